// engine/lexer.h: turns one logical line into tokens. Keywords and built-in names become table
// indices here, once, so that the executor dispatches on integers.
#pragma once
#include <string_view>

#include "engine/errors.h"
#include "engine/token.h"

struct LexError {
    ErrorId id = ErrorId::CannotParseLine;
    int column = 0;
};

// Lexes text into out (emptied first). isLastLine allows a lone Ctrl-Z character. Returns true on
// success; on failure fills error (5000, 5002, 5003 or 5004 with the column) and out is unspecified.
bool LexLine(std::wstring_view text, bool isLastLine, TokenList& out, LexError& error);

// Keyword index of an upper-case word, or 0 when it is no keyword.
int FindKeyword(std::wstring_view upperWord);
