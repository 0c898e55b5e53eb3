// engine/token.h: the lexer's output. Kind numbers are fixed because other components test ranges
// (48..63 carry text, 64 and above are punctuation and operators) and compiled scripts store them.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/kstring.h"

enum class TokenKind : int16_t {
    Keyword = 0,
    Builtin = 1,
    Int32 = 5,
    Int64 = 16,
    Double = 32,
    Macro = 50,
    Variable = 51,
    UserFunction = 52,
    Member = 53,
    String = 54,
    Comma = 64,
    Equal = 65,
    Greater = 66,
    Less = 67,
    NotEqual = 68,
    GreaterEqual = 69,
    LessEqual = 70,
    LeftParen = 71,
    RightParen = 72,
    Plus = 73,
    Minus = 74,
    Divide = 75,
    Multiply = 76,
    Concat = 77,
    LeftBracket = 78,
    RightBracket = 79,
    StrictEqual = 80,
    Power = 81,
    PlusAssign = 82,
    MinusAssign = 83,
    DivideAssign = 84,
    MultiplyAssign = 85,
    ConcatAssign = 86,
    EndOfLine = 127,
};

inline bool KindCarriesText(TokenKind k) { return static_cast<int>(k) >= 48 && static_cast<int>(k) <= 63; }

// Keyword indices of the keyword table.
enum class Keyword : int32_t {
    None = 0, And, Or, Not, If, Then, Else, ElseIf, EndIf, While, WEnd, Do, Until, For, Next, To, Step,
    In, ExitLoop, ContinueLoop, Select, Case, EndSelect, Switch, EndSwitch, ContinueCase, Dim, ReDim,
    Local, Global, Const, Static, Func, EndFunc, Return, Exit, ByRef, With, EndWith, True, False,
    Default, Enum,
};
constexpr int kKeywordCount = 43;  // including the unused index 0
extern const wchar_t* const kKeywordNames[kKeywordCount];

struct Token {
    union {
        int32_t i32;
        int64_t i64;
        double dbl;
        StrRep* str;
        // Beside a variable's name the engine keeps where the name was last found among the running
        // function's locals (a hint, checked on every use). On 32-bit targets it fits in the upper half
        // of the eight bytes; 64-bit builds (used for measuring) grow the union.
        struct {
            StrRep* name;
            int32_t localHint;
        } slot;
    } value;
    static_assert(sizeof(StrRep*) != sizeof(uint32_t) || sizeof(value) == 8,
                  "the local hint shares the name's eight bytes");
    TokenKind kind;
    int16_t column;
    // Free for the engine to cache what it resolved for this token (for example a matching bracket).
    int32_t aux = 0;

    Token() : kind(TokenKind::EndOfLine), column(0) { value.i64 = 0; }
    Token(TokenKind k, int column0) : kind(k), column(static_cast<int16_t>(column0)) { value.i64 = 0; }
    Token(const Token& o) : value(o.value), kind(o.kind), column(o.column), aux(o.aux) {
        if (KindCarriesText(kind)) KString::AddRef(value.str);
    }
    Token(Token&& o) noexcept : value(o.value), kind(o.kind), column(o.column), aux(o.aux) {
        o.kind = TokenKind::EndOfLine;
        o.value.i64 = 0;
    }
    Token& operator=(const Token& o) {
        if (this != &o) {
            if (KindCarriesText(o.kind)) KString::AddRef(o.value.str);
            Drop();
            value = o.value;
            kind = o.kind;
            column = o.column;
            aux = o.aux;
        }
        return *this;
    }
    Token& operator=(Token&& o) noexcept {
        if (this != &o) {
            Drop();
            value = o.value;
            kind = o.kind;
            column = o.column;
            aux = o.aux;
            o.kind = TokenKind::EndOfLine;
            o.value.i64 = 0;
        }
        return *this;
    }
    ~Token() { Drop(); }

    static Token MakeText(TokenKind k, int column0, KString text) {
        Token t(k, column0);
        t.value.str = text.Detach();
        return t;
    }
    static Token MakeInt32(TokenKind k, int column0, int32_t v) {
        Token t(k, column0);
        t.value.i32 = v;
        return t;
    }
    // The text of a text-carrying token, shared.
    KString Text() const {
        KString::AddRef(value.str);
        return KString::Adopt(value.str);
    }
    const wchar_t* TextPtr() const { return value.str ? value.str->chars : L""; }
    bool IsKeyword(Keyword k) const { return kind == TokenKind::Keyword && value.i32 == static_cast<int32_t>(k); }

private:
    void Drop() {
        if (KindCarriesText(kind)) KString::Release(value.str);
    }
};

using TokenList = std::vector<Token>;
