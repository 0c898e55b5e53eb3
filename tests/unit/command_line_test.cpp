// tests/unit/command_line_test.cpp: the command-line splitter: quotes, doubled quotes, empty and
// unclosed arguments, runs of blanks and the 4096-character cut, as a table of texts and results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

struct SplitCase {
    const wchar_t* text;
    std::vector<std::wstring> args;
};

const SplitCase kCases[] = {
    {L"", {}},
    {L" \t  ", {}},
    {L"a b", {L"a", L"b"}},
    {L"  \ta \t \t b\t ", {L"a", L"b"}},  // blank runs never make empty arguments
    {L"\"y z\" x", {L"y z", L"x"}},
    {L"a\"b c\"d", {L"ab cd"}},            // quotes group inside an argument and are dropped
    {L"\"\"", {L""}},                      // a doubled quote alone is one empty argument
    {L"\"\" x \"\"", {L"", L"x", L""}},
    {L"\"\"\"\"", {L""}},
    {L"a\"\"b", {L"ab"}},                  // outside quotes a doubled quote adds nothing
    {L"\"a\"\"b\"", {L"a\"b"}},            // inside quotes it is one literal quote
    {L"\"a\"\"\"", {L"a\""}},
    {L"\"ab", {L"\"ab"}},                  // an unclosed quote stays where it opened
    {L"x\"ab", {L"x\"ab"}},
    {L"\"a\"\" b", {L"a\"\" b"}},          // ... which moves past a doubled quote inside
    {L"\"\"\"", {L"\""}},
    {L"a \"b", {L"a", L"\"b"}},
    {L"\"a\\\" b", {L"a\\", L"b"}},        // no backslash escapes
};

TEST(CommandLine, SplitsByTable) {
    for (const SplitCase& c : kCases) {
        CommandLine cmd(c.text);
        EXPECT_EQ(cmd.Arguments(), c.args) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(cmd.Raw(), c.text);
    }
}

// The scan stops when an argument reaches 4096 characters: the rest of the text is dropped.
TEST(CommandLine, CutsAnArgumentAt4096AndDropsTheRest) {
    const std::wstring limit(kMaxArgumentChars, L'x');
    const std::wstring longer = limit + L"yz";
    struct {
        std::wstring text;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"a " + longer + L" tail", {L"a", limit}},
        {L"\"" + longer + L" tail\"", {L"\"" + limit}},  // still in quotes at the cut
        {limit + L" b", {limit}},
        {limit.substr(1) + L" b", {limit.substr(1), L"b"}},
    };
    for (const auto& c : cases) {
        CommandLine cmd(c.text);
        EXPECT_EQ(cmd.Arguments(), c.args) << "text of " << c.text.size() << " characters";
        EXPECT_EQ(cmd.Raw(), c.text);
    }
}

}  // namespace
