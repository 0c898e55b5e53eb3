// strings/regex.cpp: the regular-expression session on PCRE2 (8-bit, UTF mode) and the built-ins
// STRINGREGEXP and STRINGREGEXPREPLACE. The subject is converted to UTF-8 once per call; results are cut
// from the script's own UTF-16 text at positions counted incrementally, so work over megabytes is linear.
#include "strings/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "strings/strings_internal.h"
#include "strings/text_convert.h"

namespace {

// Below this many subject bytes the JIT compilation costs more than it saves.
constexpr size_t kJitMinSubjectBytes = 4096;

bool IsContinuationByte(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// UTF-16 units of the UTF-8 bytes [begin, end): one per sequence, two for a four-byte sequence.
int64_t CountUnits(std::string_view utf8, size_t begin, size_t end) {
    int64_t units = 0;
    for (size_t i = begin; i < end; ++i) {
        uint8_t b = uint8_t(utf8[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

// --- RegexSession ---------------------------------------------------------------------------------------

RegexSession::~RegexSession() { Release(); }

void RegexSession::Release() {
    if (matchData_) pcre2_match_data_free(matchData_);
    if (code_) pcre2_code_free(code_);
    matchData_ = nullptr;
    code_ = nullptr;
}

// Compile options UTF and NO_UTF_CHECK: the pattern comes from our own encoder, which only makes valid
// UTF-8. The library is built with Unicode properties, so a leading (*UCP) works as documented.
bool RegexSession::Compile(std::wstring_view pattern) {
    Release();
    jitTried_ = false;
    jitReady_ = false;
    errorPosition_ = 0;
    std::string utf8 = WideToUtf8(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                          PCRE2_UTF | PCRE2_NO_UTF_CHECK, &errorCode, &errorOffset, nullptr);
    if (!code_) {
        errorPosition_ = int32_t(CountUnits(utf8, 0, std::min<size_t>(errorOffset, utf8.size())));
        return false;
    }
    uint32_t captures = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
    captureCount_ = int(captures);
    matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    return matchData_ != nullptr;
}

void RegexSession::SetSubject(std::wstring_view subject) {
    subject16_ = subject;
    subject_ = WideToUtf8(subject);
    position_ = 0;
    retryNotEmpty_ = false;
    exhausted_ = false;
    matchCount_ = 0;
    matchStart_ = matchEnd_ = 0;
    cacheByte_ = 0;
    cacheUnits_ = 0;
    if (code_ && !jitTried_ && subject_.size() >= kJitMinSubjectBytes) {
        jitTried_ = true;
        // A failed compilation, or a pattern that opts out with (*NO_JIT), leaves matching interpretive.
        size_t jitSize = 0;
        if (pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0)
            pcre2_pattern_info(code_, PCRE2_INFO_JITSIZE, &jitSize);
        jitReady_ = jitSize > 0;
    }
}

int64_t RegexSession::UnitsAtByte(size_t byteOffset) {
    byteOffset = std::min(byteOffset, subject_.size());
    if (byteOffset >= cacheByte_)
        cacheUnits_ += CountUnits(subject_, cacheByte_, byteOffset);
    else  // groups can lie before the last answer: step back from it rather than from the start
        cacheUnits_ -= CountUnits(subject_, byteOffset, cacheByte_);
    cacheByte_ = byteOffset;
    return cacheUnits_;
}

// The byte offset of the first character that starts at or after UTF-16 position units; npos when
// the subject is shorter than that.
size_t RegexSession::ByteAtUnits(int64_t units) {
    size_t i = 0;
    int64_t counted = 0;
    if (cacheUnits_ <= units) {
        i = cacheByte_;
        counted = cacheUnits_;
    }
    const size_t n = subject_.size();
    for (; i < n; ++i) {
        uint8_t b = uint8_t(subject_[i]);
        if ((b & 0xC0) == 0x80) continue;
        if (counted >= units) break;
        counted += b >= 0xF0 ? 2 : 1;
    }
    if (counted < units) return std::string::npos;
    cacheByte_ = i;
    cacheUnits_ = counted;
    return i;
}

bool RegexSession::Seek(int64_t unitPosition) {
    retryNotEmpty_ = false;
    size_t offset = ByteAtUnits(std::max<int64_t>(unitPosition, 0));
    exhausted_ = offset == std::string::npos;
    position_ = exhausted_ ? subject_.size() + 1 : offset;
    return !exhausted_;
}

// Empty-match rule of the global modes: after an empty match the next attempt must be a non-empty match
// anchored at the same place; when that fails the search moves on by one character. An empty match at
// the very end is the last one.
bool RegexSession::FindNext(bool global) {
    if (!code_ || !matchData_ || exhausted_) return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(subject_.data());
    const size_t n = subject_.size();
    for (;;) {
        // A match end can fall inside a character only through \C; NO_UTF_CHECK needs a boundary.
        while (position_ < n && IsContinuationByte(subject_[position_])) ++position_;
        if (position_ > n) break;
        uint32_t options = PCRE2_NO_UTF_CHECK;
        if (retryNotEmpty_) options |= PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        // The JIT entry skips the general entry's per-call checks; ANCHORED needs the interpreter.
        int rc = jitReady_ && !retryNotEmpty_
                     ? pcre2_jit_match(code_, subject, n, position_, options, matchData_, nullptr)
                     : pcre2_match(code_, subject, n, position_, options, matchData_, nullptr);
        // Deep backtracking can exhaust the JIT stack; the interpreter keeps its frames on the heap.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(code_, subject, n, position_, options | PCRE2_NO_JIT, matchData_, nullptr);
        if (rc < 0) {
            if (!retryNotEmpty_ || position_ >= n) break;
            retryNotEmpty_ = false;
            ++position_;  // one character on; the loop head skips its continuation bytes
            continue;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
        matchCount_ = rc == 0 ? int(pcre2_get_ovector_count(matchData_)) : rc;
        matchStart_ = ovector[0];
        matchEnd_ = std::max(ovector[1], ovector[0]);
        retryNotEmpty_ = false;
        position_ = matchEnd_;
        if (global && matchStart_ == matchEnd_) {
            if (matchEnd_ >= n)
                position_ = n + 1;
            else
                retryNotEmpty_ = true;
        }
        return true;
    }
    exhausted_ = true;
    return false;
}

std::string_view RegexSession::GroupBytes(int group) const {
    if (!matchData_ || group < 0 || group >= matchCount_) return {};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
    PCRE2_SIZE start = ovector[2 * group], end = ovector[2 * group + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return {};
    return std::string_view(subject_).substr(start, end - start);
}

std::wstring_view RegexSession::GroupText(int group) {
    std::string_view bytes = GroupBytes(group);
    if (bytes.empty()) return {};
    size_t startByte = size_t(bytes.data() - subject_.data());
    int64_t start = UnitsAtByte(startByte);
    int64_t end = UnitsAtByte(startByte + bytes.size());
    return subject16_.substr(size_t(start), size_t(end - start));
}

bool RegexSession::Matches(std::wstring_view text) {
    SetSubject(text);
    return FindNext(false);
}

// --- Built-ins ------------------------------------------------------------------------------------------

namespace {

// Groups first..count-1 of the session's last match.
void CollectGroups(RegexSession& session, int first, std::vector<std::wstring_view>& out) {
    for (int g = first; g < session.MatchCount(); ++g) out.push_back(session.GroupText(g));
}

// Flags 1 and 3 use the groups when the match has any, else the whole match.
int FirstGroup(const RegexSession& session) { return session.MatchCount() >= 2 ? 1 : 0; }

int SetEmptyText(Variant& result) {
    result = Variant::FromString(KString());
    return kBuiltinDone;
}

int CompileFailure(ScriptEngine& engine, Variant& result, const RegexSession& session, Variant failValue) {
    return BuiltinFail(engine, result, 2, session.ErrorPosition() + 1, std::move(failValue));
}

// STRINGREGEXP(subject, pattern [, flag [, offset]])
int BiStringRegExp(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    int32_t flag = ArgOptInt32(args, 2, 0);
    if (flag < 0 || flag > 4) flag = 0;
    int32_t offset = std::max(ArgOptInt32(args, 3, 1), 1);
    RegexSession session;
    if (!session.Compile(ArgText(args, 1).view())) return CompileFailure(engine, result, session, Variant());
    std::wstring_view subject = args[0].ToTextView();
    session.SetSubject(subject);
    bool inRange = session.Seek(int64_t(offset) - 1);
    if (flag == 0) {
        result.SetInt32(inRange && session.FindNext(false) ? 1 : 0);
        return kBuiltinDone;
    }
    if (flag == 1 || flag == 2) {
        if (!inRange || !session.FindNext(false))
            return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(flag == 1 ? 0 : 1));
        std::vector<std::wstring_view> groups;
        CollectGroups(session, flag == 1 ? FirstGroup(session) : 0, groups);
        result = MakeTextArray(groups);
        SetExtendedInfo(engine, int32_t(session.MatchEndUnit() + 1));
        return kBuiltinDone;
    }
    std::vector<std::wstring_view> groups;
    std::vector<Variant> matches;
    bool any = false;
    while (inRange && session.FindNext(true)) {
        any = true;
        if (flag == 3) {
            CollectGroups(session, FirstGroup(session), groups);
        } else {
            std::vector<std::wstring_view> one;
            CollectGroups(session, 0, one);
            matches.push_back(MakeTextArray(one));
        }
    }
    if (!any) return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(1));
    if (flag == 3) {
        result = MakeTextArray(groups);
    } else {
        result = Variant::MakeArray({int32_t(matches.size())});
        if (result.Type() == VariantType::Array)
            for (size_t i = 0; i < matches.size(); ++i)
                result.Array().Write(int32_t(i)) = std::move(matches[i]);
    }
    return kBuiltinDone;
}

// A parsed replacement: literal UTF-8 runs and group references, in order.
struct ReplacementPiece {
    std::wstring literal;
    int group = -1;  // -1: a literal run
};

struct Replacement {
    std::vector<ReplacementPiece> pieces;
    int32_t tally = 1;  // what one replacement adds to @extended: its group references, at least 1
};

// Reads decimal digits at text[i...] into a group number (saturating, so a huge number is simply a
// group that does not exist) and moves i past them.
int ReadGroupNumber(std::wstring_view text, size_t& i) {
    int number = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        number = std::min(number * 10 + (text[i] - L'0'), 1000000);
    return number;
}

// "\\" and "\$" are literal; "\" with digits, "$" with digits and "${digits}" name groups; a "\" before
// anything else is dropped, and a "$" that starts no reference is literal.
Replacement ParseReplacement(std::wstring_view text) {
    Replacement parsed;
    std::wstring literal;
    int references = 0;
    auto addGroup = [&](int group) {
        if (!literal.empty()) parsed.pieces.push_back({literal, -1});
        literal.clear();
        parsed.pieces.push_back({std::wstring(), group});
        ++references;
    };
    size_t i = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        if (c == L'\\') {
            ++i;
            if (i == text.size()) break;
            wchar_t next = text[i];
            if (next == L'\\' || next == L'$') {
                literal.push_back(next);
                ++i;
            } else if (next >= L'0' && next <= L'9') {
                addGroup(ReadGroupNumber(text, i));
            }
            continue;  // any other character is processed normally
        }
        if (c == L'$' && i + 1 < text.size()) {
            size_t j = i + 1;
            if (text[j] >= L'0' && text[j] <= L'9') {
                addGroup(ReadGroupNumber(text, j));
                i = j;
                continue;
            }
            if (text[j] == L'{') {
                size_t k = j + 1;
                int group = ReadGroupNumber(text, k);
                if (k > j + 1 && k < text.size() && text[k] == L'}') {
                    addGroup(group);
                    i = k + 1;
                    continue;
                }
            }
        }
        literal.push_back(c);
        ++i;
    }
    if (!literal.empty()) parsed.pieces.push_back({literal, -1});
    parsed.tally = references > 0 ? references : 1;
    return parsed;
}

// STRINGREGEXPREPLACE(subject, pattern, replacement [, count]): the text between matches is copied from
// the subject as it is, so only the matched parts change.
int BiStringRegExpReplace(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    KString subjectText = ArgText(args, 0);
    RegexSession session;
    if (!session.Compile(ArgText(args, 1).view()))
        return CompileFailure(engine, result, session, Variant::FromString(subjectText));
    std::wstring_view subject = subjectText.view();
    if (subject.empty()) return SetEmptyText(result);
    Replacement replacement = ParseReplacement(args[2].ToTextView());
    int32_t limit = ArgOptInt32(args, 3, 0);

    session.SetSubject(subject);
    std::wstring out;
    out.reserve(subject.size() + subject.size() / 4 + 16);
    size_t copied = 0;  // units of the subject already handled
    int32_t replaced = 0;
    int64_t tally = 0;
    while ((limit <= 0 || replaced < limit) && session.FindNext(true)) {
        size_t start = std::max(size_t(session.MatchStartUnit()), copied);
        size_t end = std::max(size_t(session.MatchEndUnit()), start);
        out.append(subject.substr(copied, start - copied));
        for (const ReplacementPiece& piece : replacement.pieces)
            out.append(piece.group < 0 ? std::wstring_view(piece.literal) : session.GroupText(piece.group));
        copied = end;
        ++replaced;
        tally += replacement.tally;
    }
    if (replaced == 0) {
        result = Variant::FromString(std::move(subjectText));
        return kBuiltinDone;
    }
    out.append(subject.substr(copied));
    result = Variant::FromString(std::wstring_view(out));
    SetExtendedInfo(engine, int32_t(std::min<int64_t>(tally, INT32_MAX)));
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kRegexRows[] = {
    // name                        min  max handler
    {L"STRINGREGEXP",            2,   4, BiStringRegExp},
    {L"STRINGREGEXPREPLACE",     3,   4, BiStringRegExpReplace},
};
std::span<const BuiltinRow> RegexBuiltins() { return kRegexRows; }
