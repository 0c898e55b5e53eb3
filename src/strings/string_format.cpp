// strings/string_format.cpp: STRINGFORMAT. The format is split by one regular expression; each
// conversion specification is printed by the C runtime's wide formatting routine with one value, so
// numbers look exactly as the platform prints them (three exponent digits for %e with msvcrt).
#include "strings/string_format.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "strings/regex.h"

namespace {

// A backslash escape, "%%", or "%" with at most one flag, a width, a precision, a size letter and the
// conversion letter. Anything else, including a "%" that starts no valid specification, is plain text.
constexpr wchar_t kSpecificationPattern[] =
    LR"(\\[\\nrt]|%%|%[-+ 0#]?([0-9]*|\*)?(\.[0-9]*|\.\*)?[hlL]?[diouxXeEfgGs])";

// Size of each scratch buffer: a formatted piece and a text value are each cut to one less than this.
constexpr size_t kScratchUnits = 65536;
constexpr size_t kMaxPieceUnits = kScratchUnits - 1;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Copies the digits at spec[i...] to out, capped at the piece size; moves i past them.
void CopyCappedNumber(std::wstring_view spec, size_t& i, std::wstring& out) {
    size_t start = i;
    size_t value = 0;
    for (; i < spec.size() && IsDigit(spec[i]); ++i)
        value = std::min(value * 10 + size_t(spec[i] - L'0'), kScratchUnits);
    if (i == start) return;
    if (value > kMaxPieceUnits)
        out += std::to_wstring(kMaxPieceUnits);
    else
        out.append(spec.substr(start, i - start));
}

// What the formatting routine may safely receive for a matched specification. It gets exactly one
// value, so a "*" (which would make it fetch a second one) is removed. Widths and precisions are capped
// at the piece buffer, which is how a piece too large for the buffer gets cut, and which keeps an absurd
// width from making the routine count through billions of padding characters. Size letters stay only
// where they mean something for the value we pass: h and l on integers; an h on s would make the
// routine read our wide text as 8-bit text, and L on an integer would make it fetch 64 bits.
std::wstring SafeSpecification(std::wstring_view spec) {
    const wchar_t conversion = spec.back();
    const bool integer = std::wstring_view(L"diouxX").find(conversion) != std::wstring_view::npos;
    std::wstring out(1, L'%');
    size_t i = 1;
    if (std::wstring_view(L"-+ 0#").find(spec[i]) != std::wstring_view::npos) out.push_back(spec[i++]);
    if (spec[i] == L'*')
        ++i;
    else
        CopyCappedNumber(spec, i, out);
    if (spec[i] == L'.') {
        if (spec[i + 1] == L'*') {
            i += 2;
        } else {
            out.push_back(spec[i++]);
            CopyCappedNumber(spec, i, out);
        }
    }
    if (spec[i] == L'h' || spec[i] == L'l' || spec[i] == L'L') {
        if (integer && spec[i] != L'L') out.push_back(spec[i]);
        ++i;
    }
    out.push_back(conversion);
    return out;
}

// The working buffers of one STRINGFORMAT call, allocated once per call.
class Formatter {
public:
    Formatter() : piece_(kScratchUnits), text_(kScratchUnits) {}

    // Appends one specification printed with one value.
    void AppendConversion(std::wstring_view spec, const Variant& value, std::wstring& out) {
        std::wstring safe = SafeSpecification(spec);
        wchar_t* target = piece_.data();
        target[kMaxPieceUnits] = 0;
        int written;
        switch (spec.back()) {
        case L'e': case L'E': case L'f': case L'g': case L'G':
            written = _snwprintf(target, kMaxPieceUnits, safe.c_str(), value.ToDouble());
            break;
        case L's': {
            std::wstring_view text = value.ToTextView().substr(0, kMaxPieceUnits);
            std::copy(text.begin(), text.end(), text_.begin());
            text_[text.size()] = 0;
            written = _snwprintf(target, kMaxPieceUnits, safe.c_str(), text_.data());
            break;
        }
        default:
            written = _snwprintf(target, kMaxPieceUnits, safe.c_str(), value.ToInt32());
            break;
        }
        // -1 means the piece filled the buffer without its terminator.
        size_t length = written >= 0 ? size_t(written) : wcsnlen(target, kMaxPieceUnits);
        out.append(target, std::min(length, kMaxPieceUnits));
    }

private:
    std::vector<wchar_t> piece_;
    std::vector<wchar_t> text_;
};

wchar_t EscapedCharacter(wchar_t letter) {
    switch (letter) {
    case L'n': return L'\n';
    case L'r': return L'\r';
    case L't': return L'\t';
    default: return letter;  // the backslash itself
    }
}

}  // namespace

std::wstring FormatText(std::wstring_view format, std::span<const Variant> values) {
    std::wstring out;
    out.reserve(std::max<size_t>(1024, format.size() + format.size() / 2));
    RegexSession session;
    if (!session.Compile(kSpecificationPattern)) return std::wstring(format);
    session.SetSubject(format);
    Formatter formatter;
    size_t nextValue = 0;
    size_t current = 0;
    while (current < format.size() && session.FindNext(false)) {
        size_t start = size_t(session.MatchStartUnit());
        size_t end = size_t(session.MatchEndUnit());
        out.append(format.substr(current, start - current));
        current = end;
        std::wstring_view spec = format.substr(start, end - start);
        if (spec[0] == L'\\') {
            out.push_back(EscapedCharacter(spec[1]));
        } else if (spec == L"%%") {
            out.push_back(L'%');
        } else if (nextValue < values.size()) {
            formatter.AppendConversion(spec, values[nextValue++], out);
        }
    }
    out.append(format.substr(std::min(current, format.size())));
    return out;
}

namespace {

// STRINGFORMAT(format [, value1 ... value32])
int BiStringFormat(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::span<const Variant> values(args.values.data() + 1, args.values.size() - 1);
    result = Variant::FromString(KString(FormatText(args[0].ToTextView(), values)));
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kStringFormatRows[] = {
    // name                 min  max handler
    {L"STRINGFORMAT",     1,  33, BiStringFormat},
};
std::span<const BuiltinRow> StringFormatBuiltins() { return kStringFormatRows; }
