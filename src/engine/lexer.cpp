// engine/lexer.cpp: turns one logical line into tokens, resolving keywords and built-in names to
// indices. Runs once per stored line at load and again for text evaluated at run time.
#include "engine/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "engine/builtins.h"

const wchar_t* const kKeywordNames[kKeywordCount] = {
    L"",         L"AND",      L"OR",        L"NOT",          L"IF",        L"THEN",       L"ELSE",
    L"ELSEIF",   L"ENDIF",    L"WHILE",     L"WEND",         L"DO",        L"UNTIL",      L"FOR",
    L"NEXT",     L"TO",       L"STEP",      L"IN",           L"EXITLOOP",  L"CONTINUELOOP",
    L"SELECT",   L"CASE",     L"ENDSELECT", L"SWITCH",       L"ENDSWITCH", L"CONTINUECASE",
    L"DIM",      L"REDIM",    L"LOCAL",     L"GLOBAL",       L"CONST",     L"STATIC",     L"FUNC",
    L"ENDFUNC",  L"RETURN",   L"EXIT",      L"BYREF",        L"WITH",      L"ENDWITH",    L"TRUE",
    L"FALSE",    L"DEFAULT",  L"ENUM",
};

int FindKeyword(std::wstring_view upperWord) {
    if (upperWord.empty()) return 0;
    for (int i = 1; i < kKeywordCount; ++i) {
        // The first letter rules out nearly every entry before the full comparison.
        if (kKeywordNames[i][0] == upperWord[0] && upperWord == kKeywordNames[i]) return i;
    }
    return 0;
}

static bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
static bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
static bool IsNameChar(wchar_t c) { return IsAsciiLetter(c) || IsDigit(c) || c == L'_'; }
static bool IsHexDigit(wchar_t c) {
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

static uint32_t HexValue(wchar_t c) {
    if (IsDigit(c)) return static_cast<uint32_t>(c - L'0');
    if (c >= L'a' && c <= L'f') return static_cast<uint32_t>(c - L'a' + 10);
    return static_cast<uint32_t>(c - L'A' + 10);
}

// Upper-cased copy of a name. Names are short, so the usual case stays on the stack and only a
// very long name costs a heap allocation.
class UpperName {
public:
    explicit UpperName(std::wstring_view name) {
        wchar_t* dest = small_;
        if (name.size() > kSmallSize) {
            large_.resize(name.size());
            dest = large_.data();
        }
        for (size_t i = 0; i < name.size(); ++i) {
            wchar_t c = name[i];
            dest[i] = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
        }
        view_ = std::wstring_view(dest, name.size());
    }
    UpperName(const UpperName&) = delete;
    UpperName& operator=(const UpperName&) = delete;
    std::wstring_view View() const { return view_; }

private:
    static constexpr size_t kSmallSize = 64;
    wchar_t small_[kSmallSize];
    std::wstring large_;
    std::wstring_view view_;
};

// Value the C conversion gives when the number is beyond the double range: HUGE_VAL when the
// leading significant digit sits at a power of ten of 0 or more, else 0.
static double OutOfRangeValue(std::string_view text) {
    int64_t leadPower = 0;
    bool leadFound = false;
    int64_t intDigits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (!leadFound && text[i] != '0') {
            leadFound = true;
            leadPower = -static_cast<int64_t>(i);
        }
        ++intDigits;
    }
    if (leadFound) leadPower += intDigits - 1;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (!leadFound && text[i] != '0') {
                leadFound = true;
                leadPower = -static_cast<int64_t>(i - intDigits);  // first fraction digit is 10^-1
            }
        }
    }
    int64_t exponent = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        }
    }
    if (negative) exponent = -exponent;
    return leadPower + exponent >= 0 ? HUGE_VAL : 0.0;
}

// The scan accepts only ASCII, so the text narrows losslessly. from_chars always reads "." as the
// decimal point, whatever locale the process or the C run-time has been switched to.
static double ParseReal(std::wstring_view text) {
    char small[64];
    std::string large;
    char* buffer = small;
    if (text.size() > sizeof(small)) {
        large.resize(text.size());
        buffer = large.data();
    }
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char>(text[i]);
    double value = 0.0;  // a lone point or a mantissa without digits converts to 0, as wcstod does
    std::from_chars_result r = std::from_chars(buffer, buffer + text.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        value = OutOfRangeValue(std::string_view(buffer, text.size()));
    return value;
}

static int64_t ParseInteger(std::wstring_view digits) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (wchar_t c : digits) {
        int digit = c - L'0';
        if (value > (kMax - digit) / 10) return kMax;  // larger values clamp to the maximum
        value = value * 10 + digit;
    }
    return value;
}

namespace {

class LineLexer {
public:
    LineLexer(std::wstring_view text, bool isLastLine, TokenList& out, LexError& error)
        : text_(text), isLastLine_(isLastLine), out_(out), error_(error) {}

    bool Run();

private:
    wchar_t At(size_t i) const { return i < text_.size() ? text_[i] : L'\0'; }
    bool Fail(ErrorId id, size_t column) {
        error_.id = id;
        error_.column = static_cast<int>(column);
        return false;
    }
    void Append(TokenKind kind, size_t column) { out_.emplace_back(kind, static_cast<int>(column)); }
    void AppendText(TokenKind kind, size_t column, KString text) {
        out_.push_back(Token::MakeText(kind, static_cast<int>(column), std::move(text)));
    }
    size_t NameEnd(size_t from) const {
        while (from < text_.size() && IsNameChar(text_[from])) ++from;
        return from;
    }

    bool ScanNumberOrMember();
    bool ScanNumber(size_t& stopAt);
    bool ScanWord();
    bool ScanPrefixedName(TokenKind kind);
    bool ScanString();
    bool ScanOperator(wchar_t c);

    std::wstring_view text_;
    bool isLastLine_;
    TokenList& out_;
    LexError& error_;
    size_t pos_ = 0;
};

bool LineLexer::Run() {
    for (;;) {
        while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t')) ++pos_;
        if (pos_ >= text_.size()) {
            Append(TokenKind::EndOfLine, pos_);
            return true;
        }
        wchar_t c = text_[pos_];
        bool ok;
        if (IsDigit(c) || c == L'.') {
            ok = ScanNumberOrMember();
        } else if (IsAsciiLetter(c) || c == L'_') {
            ok = ScanWord();
        } else if (c == L'$') {
            ok = ScanPrefixedName(TokenKind::Variable);
        } else if (c == L'@') {
            ok = ScanPrefixedName(TokenKind::Macro);
        } else if (c == L'"' || c == L'\'') {
            ok = ScanString();
        } else if (c == 26) {
            // An editor's end-of-file mark is tolerated only as the whole of the script's last line.
            if (pos_ != 0 || text_.size() != 1 || !isLastLine_) return Fail(ErrorId::CannotParseLine, pos_);
            Append(TokenKind::EndOfLine, text_.size());
            return true;
        } else {
            ok = ScanOperator(c);
        }
        if (!ok) return false;
    }
}

// A number; when that fails at a point, ".name" is a member of an object.
bool LineLexer::ScanNumberOrMember() {
    size_t start = pos_;
    size_t stopAt = start;
    if (ScanNumber(stopAt)) return true;
    if (text_[start] != L'.') return Fail(ErrorId::CannotParseLine, stopAt);
    size_t end = NameEnd(start + 1);
    if (end == start + 1) return Fail(ErrorId::BadName, start);
    AppendText(TokenKind::Member, start, KString(text_.substr(start + 1, end - start - 1)));
    pos_ = end;
    return true;
}

// 0x<hex digits> | digits [. digits] [e [+|-] digits], where a lone point is the number 0.0.
// On failure stopAt is the column to report: where the scan stopped, or the start when a letter
// is glued to the number (so "12abc" points at the whole word).
bool LineLexer::ScanNumber(size_t& stopAt) {
    size_t start = pos_;
    if (text_[start] == L'0' && (At(start + 1) == L'x' || At(start + 1) == L'X')) {
        size_t digitsStart = start + 2;
        size_t end = digitsStart;
        while (end < text_.size() && IsHexDigit(text_[end])) ++end;
        if (end - digitsStart > 8) {
            stopAt = end;
            return false;
        }
        uint32_t bits = 0;
        for (size_t i = digitsStart; i < end; ++i) bits = (bits << 4) | HexValue(text_[i]);
        out_.push_back(
            Token::MakeInt32(TokenKind::Int32, static_cast<int>(start), static_cast<int32_t>(bits)));
        pos_ = end;
        return true;
    }

    bool seenPoint = false;
    bool seenExponent = false;
    bool afterExponentLetter = false;  // a sign is accepted only here
    bool incomplete = false;           // an exponent still waits for its first digit
    bool real = false;
    size_t i = start;
    for (; i < text_.size(); ++i) {
        wchar_t c = text_[i];
        if (IsDigit(c)) {
            incomplete = false;
            afterExponentLetter = false;
        } else if (c == L'.') {
            real = true;  // even a point that ends the number, as in 1.2.3
            if (seenPoint || seenExponent) break;
            seenPoint = true;
        } else if ((c == L'e' || c == L'E') && !seenExponent) {
            // Before any exponent the text always ends in a digit or a point here.
            real = true;
            seenExponent = true;
            afterExponentLetter = true;
            incomplete = true;
        } else if ((c == L'+' || c == L'-') && afterExponentLetter) {
            afterExponentLetter = false;
        } else if (IsAsciiLetter(c) || c == L'_') {
            stopAt = start;
            return false;
        } else {
            break;
        }
    }
    if (incomplete) {
        stopAt = i;
        return false;
    }
    std::wstring_view number = text_.substr(start, i - start);
    Token token(real ? TokenKind::Double : TokenKind::Int32, static_cast<int>(start));
    if (real) {
        token.value.dbl = ParseReal(number);
    } else {
        int64_t value = ParseInteger(number);
        if (value <= std::numeric_limits<int32_t>::max()) {
            token.value.i32 = static_cast<int32_t>(value);
        } else {
            token.kind = TokenKind::Int64;
            token.value.i64 = value;
        }
    }
    out_.push_back(std::move(token));
    pos_ = i;
    return true;
}

// A keyword must be followed by white space, "(", ")", ",", "=", "]" or the end of the line; any
// other word is a call and must be followed by "(", a space or a tab.
bool LineLexer::ScanWord() {
    size_t start = pos_;
    size_t end = NameEnd(start);
    wchar_t next = At(end);
    UpperName word(text_.substr(start, end - start));
    int keyword = FindKeyword(word.View());
    if (keyword > 0) {
        bool separated = end == text_.size() || next == L' ' || next == L'\t' || next == L'(' ||
                         next == L')' || next == L',' || next == L'=' || next == L']';
        if (!separated) return Fail(ErrorId::MissingSeparator, end);
        out_.push_back(Token::MakeInt32(TokenKind::Keyword, static_cast<int>(start), keyword));
    } else {
        if (end == text_.size() || (next != L'(' && next != L' ' && next != L'\t'))
            return Fail(ErrorId::MissingSeparator, end);
        int builtin = FindBuiltin(word.View());
        if (builtin >= 0)
            out_.push_back(Token::MakeInt32(TokenKind::Builtin, static_cast<int>(start), builtin));
        else
            AppendText(TokenKind::UserFunction, start, KString(word.View()));
    }
    pos_ = end;
    return true;
}

// $name or @name; the name is upper-cased once here so that lookups compare plain text.
bool LineLexer::ScanPrefixedName(TokenKind kind) {
    size_t start = pos_;
    size_t end = NameEnd(start + 1);
    if (end == start + 1) return Fail(ErrorId::BadName, start);
    UpperName name(text_.substr(start + 1, end - start - 1));
    AppendText(kind, start, KString(name.View()));
    pos_ = end;
    return true;
}

// "text" or 'text'; the opening quote doubled inside stands for itself. No escape sequences.
bool LineLexer::ScanString() {
    size_t start = pos_;
    wchar_t quote = text_[start];
    size_t i = start + 1;
    size_t doubled = 0;
    for (;;) {
        if (i >= text_.size()) return Fail(ErrorId::UnterminatedString, start);
        if (text_[i] == quote) {
            if (At(i + 1) != quote) break;
            ++doubled;
            i += 2;
        } else {
            ++i;
        }
    }
    std::wstring_view inside = text_.substr(start + 1, i - start - 1);
    if (doubled == 0) {
        AppendText(TokenKind::String, start, KString(inside));
    } else {
        std::wstring collapsed;
        collapsed.reserve(inside.size() - doubled);
        for (size_t k = 0; k < inside.size(); ++k) {
            collapsed.push_back(inside[k]);
            if (inside[k] == quote) ++k;  // skip the second quote of the pair
        }
        AppendText(TokenKind::String, start, KString(std::wstring_view(collapsed)));
    }
    pos_ = i + 1;
    return true;
}

bool LineLexer::ScanOperator(wchar_t c) {
    size_t start = pos_;
    TokenKind single;
    TokenKind withEqual;
    switch (c) {
    case L'=': single = TokenKind::Equal; withEqual = TokenKind::StrictEqual; break;
    case L'<': single = TokenKind::Less; withEqual = TokenKind::LessEqual; break;
    case L'>': single = TokenKind::Greater; withEqual = TokenKind::GreaterEqual; break;
    case L'+': single = TokenKind::Plus; withEqual = TokenKind::PlusAssign; break;
    case L'-': single = TokenKind::Minus; withEqual = TokenKind::MinusAssign; break;
    case L'*': single = TokenKind::Multiply; withEqual = TokenKind::MultiplyAssign; break;
    case L'/': single = TokenKind::Divide; withEqual = TokenKind::DivideAssign; break;
    case L'&': single = TokenKind::Concat; withEqual = TokenKind::ConcatAssign; break;
    case L'(': single = withEqual = TokenKind::LeftParen; break;
    case L')': single = withEqual = TokenKind::RightParen; break;
    case L'[': single = withEqual = TokenKind::LeftBracket; break;
    case L']': single = withEqual = TokenKind::RightBracket; break;
    case L',': single = withEqual = TokenKind::Comma; break;
    case L'^': single = withEqual = TokenKind::Power; break;  // "^=" stays two tokens
    default: return Fail(ErrorId::CannotParseLine, start);  // also every character of 128 and above
    }
    wchar_t next = At(start + 1);
    if (withEqual != single && next == L'=') {
        Append(withEqual, start);
        pos_ = start + 2;
    } else if (c == L'<' && next == L'>') {
        Append(TokenKind::NotEqual, start);
        pos_ = start + 2;
    } else {
        Append(single, start);
        pos_ = start + 1;
    }
    return true;
}

}  // namespace

bool LexLine(std::wstring_view text, bool isLastLine, TokenList& out, LexError& error) {
    out.clear();
    LineLexer lexer(text, isLastLine, out, error);
    return lexer.Run();
}
