// tests/unit/regex_test.cpp: the regular-expression session: UTF-16 positions against UTF-8 offsets
// (multi-byte characters, surrogate pairs, lone surrogates), compile-error positions, and the
// empty-match rule of global searches.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "strings/regex.h"

namespace {

// Every match of a global search as (start, end) UTF-16 positions.
std::vector<std::pair<int64_t, int64_t>> AllMatches(const wchar_t* pattern, std::wstring_view subject) {
    RegexSession session;
    EXPECT_TRUE(session.Compile(pattern));
    session.SetSubject(subject);
    std::vector<std::pair<int64_t, int64_t>> matches;
    while (session.FindNext(true)) matches.emplace_back(session.MatchStartUnit(), session.MatchEndUnit());
    return matches;
}

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// "a", "é" (2 bytes), a surrogate pair (4 bytes, 2 units), "b": units 0, 1, 2-3, 4.
const std::wstring kMixed = L"a\u00e9\U0001F600b";

TEST(RegexSession, PositionsCountUtf16Units) {
    EXPECT_EQ(AllMatches(L"b", kMixed), (Spans{{4, 5}}));
    EXPECT_EQ(AllMatches(L".", kMixed), (Spans{{0, 1}, {1, 2}, {2, 4}, {4, 5}}));
    EXPECT_EQ(AllMatches(L"z", L"\xD800z"), (Spans{{1, 2}}));  // a lone surrogate stays one unit
}

TEST(RegexSession, SeekMovesByUnitsAndPastHalfPairs) {
    RegexSession session;
    ASSERT_TRUE(session.Compile(L"."));
    session.SetSubject(kMixed);
    ASSERT_TRUE(session.Seek(3));  // inside the pair: the search starts after it
    ASSERT_TRUE(session.FindNext(false));
    EXPECT_EQ(session.MatchStartUnit(), 4);
    EXPECT_EQ(session.GroupText(0), L"b");
    EXPECT_TRUE(session.Seek(5));   // the end itself is a place to match
    EXPECT_FALSE(session.FindNext(false));
    EXPECT_FALSE(session.Seek(6));  // beyond the end
    EXPECT_TRUE(session.Seek(1));   // backwards again
    ASSERT_TRUE(session.FindNext(false));
    EXPECT_EQ(session.GroupText(0), L"\u00e9");
}

TEST(RegexSession, CompileErrorPositionsAreUnits) {
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"a(", 2}, {L"*a", 0}, {L"\u00e9\u00e9(", 3}, {L"\U0001F600[", 3},
    };
    for (const auto& [pattern, position] : cases) {
        RegexSession session;
        EXPECT_FALSE(session.Compile(pattern)) << pattern;
        EXPECT_EQ(session.ErrorPosition(), position) << pattern;
    }
}

TEST(RegexSession, EmptyMatchRule) {
    // After an empty match the same place may still give a non-empty one; an empty match at the end
    // is the last.
    EXPECT_EQ(AllMatches(L"x*", L"axxb"), (Spans{{0, 0}, {1, 3}, {3, 3}, {4, 4}}));
    EXPECT_EQ(AllMatches(L"", L"ab"), (Spans{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(AllMatches(L"", L"\U0001F600"), (Spans{{0, 0}, {2, 2}}));  // never inside a pair
    EXPECT_EQ(AllMatches(L"a|", L"aa"), (Spans{{0, 1}, {1, 2}, {2, 2}}));
}

TEST(RegexSession, GroupsThatDidNotTakePartAreEmpty) {
    RegexSession session;
    ASSERT_TRUE(session.Compile(L"(a)|(b)"));
    EXPECT_EQ(session.CaptureCount(), 2);
    session.SetSubject(L"b");
    ASSERT_TRUE(session.FindNext(false));
    EXPECT_EQ(session.MatchCount(), 3);
    EXPECT_EQ(session.GroupText(1), L"");
    EXPECT_EQ(session.GroupText(2), L"b");
    EXPECT_EQ(session.GroupText(7), L"");
}

TEST(RegexSession, UnicodePropertiesWork) {
    RegexSession session;
    ASSERT_TRUE(session.Compile(L"(*UCP)^\\w+$"));
    EXPECT_TRUE(session.Matches(L"\u00e9t\u00e9"));
    ASSERT_TRUE(session.Compile(L"^\\w+$"));
    EXPECT_FALSE(session.Matches(L"\u00e9t\u00e9"));
}

TEST(RegexSession, LargeSubjectUsesTheSamePositions) {
    // Big enough for the just-in-time compilation; the positions must not change with it.
    std::wstring subject(100000, L'\u00e9');
    subject += L"x";
    EXPECT_EQ(AllMatches(L"x", subject), (Spans{{100000, 100001}}));
    EXPECT_EQ(AllMatches(L"(*NO_JIT)x", subject), (Spans{{100000, 100001}}));  // a pattern may refuse it
    EXPECT_EQ(AllMatches(L"\\C\\Cx", subject), (Spans{{99999, 100001}}));  // \C matches bytes; no JIT
}

}  // namespace
