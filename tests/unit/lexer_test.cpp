// tests/unit/lexer_test.cpp: token kinds, values and columns of the lexer, with the error ids and
// columns of malformed lines. Each line is rendered as compact text so a table states the expectation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/builtins.h"
#include "engine/lexer.h"

namespace {

// Maps each operator kind, and EndOfLine, to the spelling the expectation tables use. Any other
// kind reaching here renders as "?", so a case that yields an unlisted kind fails by mismatch
// rather than by crashing.
const wchar_t* OperatorText(TokenKind kind) {
    switch (kind) {
    case TokenKind::Comma: return L",";
    case TokenKind::Equal: return L"=";
    case TokenKind::Greater: return L">";
    case TokenKind::Less: return L"<";
    case TokenKind::NotEqual: return L"<>";
    case TokenKind::GreaterEqual: return L">=";
    case TokenKind::LessEqual: return L"<=";
    case TokenKind::LeftParen: return L"(";
    case TokenKind::RightParen: return L")";
    case TokenKind::Plus: return L"+";
    case TokenKind::Minus: return L"-";
    case TokenKind::Divide: return L"/";
    case TokenKind::Multiply: return L"*";
    case TokenKind::Concat: return L"&";
    case TokenKind::LeftBracket: return L"[";
    case TokenKind::RightBracket: return L"]";
    case TokenKind::StrictEqual: return L"==";
    case TokenKind::Power: return L"^";
    case TokenKind::PlusAssign: return L"+=";
    case TokenKind::MinusAssign: return L"-=";
    case TokenKind::DivideAssign: return L"/=";
    case TokenKind::MultiplyAssign: return L"*=";
    case TokenKind::ConcatAssign: return L"&=";
    case TokenKind::EndOfLine: return L"EOL";
    default: return L"?";
    }
}

std::wstring DoubleText(double value) {
    // Infinity is spelled out here because %g may print it as "inf" or "infinity" depending on the
    // runtime. The table case "1e999" expects "inf".
    if (std::isinf(value)) return value > 0 ? L"inf" : L"-inf";
    char buffer[40];
    // %.15g drops trailing zeros, so 1000.0 prints "1000" and 0.01 prints "0.01", as the "D:"
    // expectations require. The output is plain ASCII, so widening byte by byte is exact.
    std::snprintf(buffer, sizeof(buffer), "%.15g", value);
    return std::wstring(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Builds "KIND:value@column" for one token. Columns are 0-based character offsets. EndOfLine sits
// at the line length, so "$a=1" ends with "EOL@4".
std::wstring Describe(const Token& t) {
    std::wstring text;
    switch (t.kind) {
    // For keywords and builtins, value.i32 holds an index into the keyword name table or the
    // builtin table, not a character.
    case TokenKind::Keyword: text = L"KW:" + std::wstring(kKeywordNames[t.value.i32]); break;
    case TokenKind::Builtin: text = L"BI:" + std::wstring(BuiltinAt(t.value.i32).name); break;
    case TokenKind::Int32: text = L"I32:" + std::to_wstring(t.value.i32); break;
    case TokenKind::Int64: text = L"I64:" + std::to_wstring(t.value.i64); break;
    case TokenKind::Double: text = L"D:" + DoubleText(t.value.dbl); break;
    case TokenKind::Macro: text = L"Mac:" + std::wstring(t.TextPtr()); break;
    case TokenKind::Variable: text = L"Var:" + std::wstring(t.TextPtr()); break;
    case TokenKind::UserFunction: text = L"UF:" + std::wstring(t.TextPtr()); break;
    case TokenKind::Member: text = L"Mem:" + std::wstring(t.TextPtr()); break;
    case TokenKind::String: text = L"Str[" + std::wstring(t.TextPtr()) + L"]"; break;
    default: text = OperatorText(t.kind); break;
    }
    return text + L"@" + std::to_wstring(t.column);
}

// "Var:A@0 =@2 ..." on success, "E5004@2" on failure.
std::wstring Lex(std::wstring_view line, bool isLastLine, TokenList& tokens) {
    LexError error;
    // On failure only the error id and column are shown; whatever tokens were produced are
    // ignored.
    if (!LexLine(line, isLastLine, tokens, error))
        return L"E" + std::to_wstring(static_cast<int>(error.id)) + L"@" + std::to_wstring(error.column);
    std::wstring text;
    // Joins tokens with single spaces and no leading space, matching the table strings.
    for (const Token& t : tokens) text += (text.empty() ? L"" : L" ") + Describe(t);
    return text;
}

struct LexCase {
    const wchar_t* line;
    const wchar_t* expected;
};

// Examples: "2147483648" no longer fits Int32, so it becomes Int64. An integer too large for 64
// bits clamps to 9223372036854775807. "0xFFFFFFFF" keeps its 32-bit pattern and reads as -1. Nine
// hex digits are an error reported at the literal's end (column 14). "1.2.3" splits into 1.2 and
// .3.
const LexCase kNumberCases[] = {
    {L"$a=1", L"Var:A@0 =@2 I32:1@3 EOL@4"},
    {L"2147483647", L"I32:2147483647@0 EOL@10"},
    {L"2147483648", L"I64:2147483648@0 EOL@10"},
    {L"007 99999999999999999999", L"I32:7@0 I64:9223372036854775807@4 EOL@24"},
    {L"1e3 1. .5 1.e2 1E-2", L"D:1000@0 D:1@4 D:0.5@7 D:100@10 D:0.01@15 EOL@19"},
    {L"1e999,1e-999,0", L"D:inf@0 ,@5 D:0@6 ,@12 I32:0@13 EOL@14"},
    {L"0x7FFFFFFF 0xFFFFFFFF 0Xff 0x", L"I32:2147483647@0 I32:-1@11 I32:255@22 I32:0@27 EOL@29"},
    {L"$a=0x123456789", L"E5000@14"},
    {L"1e+5 1e5", L"D:100000@0 D:100000@5 EOL@8"},
    {L"1+5", L"I32:1@0 +@1 I32:5@2 EOL@3"},
    {L"1e5+3", L"D:100000@0 +@3 I32:3@4 EOL@5"},
    {L"1.2.3", L"D:1.2@0 D:0.3@3 EOL@5"},
    {L"$a = 12abc", L"E5000@5"},
    {L"$a = 1e5x", L"E5000@5"},
    {L"$a = 1e", L"E5000@7"},
    {L"$a = 1e+)", L"E5000@8"},
    {L"$a = 1e-+2", L"E5000@8"},
    // A point that starts no number starts a member name, kept as written.
    {L"$obj.Method", L"Var:OBJ@0 Mem:Method@4 EOL@11"},
    {L"$o.E $o.e5x", L"Var:O@0 Mem:E@2 Var:O@5 Mem:e5x@7 EOL@11"},
    {L"$o.a.b_1()", L"Var:O@0 Mem:a@2 Mem:b_1@4 (@8 )@9 EOL@10"},
};

// Variable, function and builtin names come out upper-cased, while member names keep their case. A
// bare name with no argument after it ("Foo", "Foo,1") is E5004 at the column just past the name.
// A lone "$" or "@" is E5003 at its own column.
const LexCase kWordCases[] = {
    {L"If $a Then", L"KW:IF@0 Var:A@3 KW:THEN@6 EOL@10"},
    {L"IF$a", L"E5004@2"},
    {L"Then.", L"E5004@4"},
    {L"Dim $a[3], $b=True", L"KW:DIM@0 Var:A@4 [@6 I32:3@7 ]@8 ,@9 Var:B@11 =@13 KW:TRUE@14 EOL@18"},
    {L"Return($x[False])", L"KW:RETURN@0 (@6 Var:X@7 [@9 KW:FALSE@10 ]@15 )@16 EOL@17"},
    {L"endif", L"KW:ENDIF@0 EOL@5"},
    {L"Foo(1) bar\t2", L"UF:FOO@0 (@3 I32:1@4 )@5 UF:BAR@7 I32:2@11 EOL@12"},
    {L"StringLen($s)", L"BI:STRINGLEN@0 (@9 Var:S@10 )@12 EOL@13"},
    {L"Foo", L"E5004@3"},
    {L"Foo,1", L"E5004@3"},
    {L"$_x1 @error", L"Var:_X1@0 Mac:ERROR@5 EOL@11"},
    {L"$", L"E5003@0"},
    {L"$a = @", L"E5003@5"},
};

// "^=" is not a compound operator and lexes as "^" then "=". A doubled quote of the enclosing kind
// stands for one quote, and the other kind needs no doubling. A non-ASCII character is an error
// outside a string but is kept inside one. An unterminated string reports E5002 at its opening
// quote.
const LexCase kOtherCases[] = {
    {L"", L"EOL@0"},
    {L" \t$a\t=\t1  ", L"Var:A@2 =@5 I32:1@7 EOL@10"},
    {L"$a^=2", L"Var:A@0 ^@2 =@3 I32:2@4 EOL@5"},
    {L"1<>2", L"I32:1@0 <>@1 I32:2@3 EOL@4"},
    {L"<= >= == += -= *= /= &= < > = + - * / & ( ) [ ] , ^",
     L"<=@0 >=@3 ==@6 +=@9 -=@12 *=@15 /=@18 &=@21 <@24 >@26 =@28 +@30 -@32 *@34 /@36 &@38 (@40 )@42 "
     L"[@44 ]@46 ,@48 ^@50 EOL@51"},
    {L"$a = 1 ?", L"E5000@7"},
    {L"!", L"E5000@0"},
    {L"$a = \u00e9", L"E5000@5"},
    {L"\"a\"\"b\"\"c\" '' 'it''s' \"x'y\" \"\u00e9\"",
     L"Str[a\"b\"c]@0 Str[]@10 Str[it's]@13 Str[x'y]@21 Str[\u00e9]@27 EOL@30"},
    {L"$a = \"", L"E5002@5"},
    {L"$a = 'abc''", L"E5002@5"},
};

void CheckTable(const LexCase* begin, const LexCase* end) {
    // Always passes isLastLine false, so the Ctrl-Z rule is tested separately below.
    TokenList tokens;  // reused: every call must empty it first
    for (const LexCase* c = begin; c != end; ++c)
        EXPECT_EQ(Lex(c->line, false, tokens), c->expected) << c->line;
}

TEST(Lexer, Numbers) { CheckTable(std::begin(kNumberCases), std::end(kNumberCases)); }
TEST(Lexer, KeywordsNamesAndCalls) { CheckTable(std::begin(kWordCases), std::end(kWordCases)); }
TEST(Lexer, OperatorsStringsAndBadCharacters) { CheckTable(std::begin(kOtherCases), std::end(kOtherCases)); }

TEST(Lexer, CtrlZOnlyAsTheWholeLastLine) {
    // Character 0x1A is accepted only when it is the entire last line. It then yields just EOL at
    // column 1. Anywhere else it is E5000 at its own column.
    TokenList tokens;
    EXPECT_EQ(Lex(L"\x1a", true, tokens), L"EOL@1");
    EXPECT_EQ(Lex(L"\x1a", false, tokens), L"E5000@0");
    EXPECT_EQ(Lex(L"$a\x1a", true, tokens), L"E5000@2");
    EXPECT_EQ(Lex(L"\x1a$a", true, tokens), L"E5000@0");
}

TEST(Lexer, KeywordTable) {
    // Index 0 is FindKeyword's "not found" result, so real keywords start at 1 and each must map
    // back to its own index. Prefixes and longer words must not match.
    for (int i = 1; i < kKeywordCount; ++i) EXPECT_EQ(FindKeyword(kKeywordNames[i]), i) << i;
    EXPECT_EQ(FindKeyword(L""), 0);
    EXPECT_EQ(FindKeyword(L"ENDI"), 0);
    EXPECT_EQ(FindKeyword(L"ELSEIFX"), 0);
    // Ties the enum to the name table: Enum must be the last keyword, so adding one elsewhere in
    // the enum breaks this check.
    EXPECT_EQ(static_cast<int>(Keyword::Enum), kKeywordCount - 1);
    EXPECT_STREQ(kKeywordNames[static_cast<int>(Keyword::ContinueCase)], L"CONTINUECASE");
}

}  // namespace
