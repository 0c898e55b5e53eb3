// engine/executor.h: runs one statement, dispatched on its first token, and the declaration statements
// (Dim, Local, Global, Const, Static, Enum, ReDim) that it hands to engine/declarations.cpp.
#pragma once
#include <cstdint>

#include "engine/token.h"

class ScriptEngine;

// The kinds of statement ExecuteStatement tells apart by their first token.
int ExecuteKeywordStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteAssignmentStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteCallOnlyStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int RejectStatement(ScriptEngine& engine, const Token& first);  // a member or anything else

// "$var = value", "$var += value" and "$var -= value" making up a whole line, the value an Int32 number, a
// plain variable or "$other[index]", and the same for "$var[index]", each index a number or a plain
// variable: the preparation of the script marks the token after the variable (the operator or the "["; its
// aux field serves nothing else in such a line) with this, and the statement tries AssignInt32 first.
constexpr int32_t kInt32AssignMark = INT32_MIN + 8;
void MarkInt32Assignment(TokenList& tokens);
// The marked assignment at pos when the variable exists and is no constant, an element lies inside a
// one-dimensional array, the value (and the index) is an Int32 and so is the target for "+=" and "-=",
// and the sum stays an Int32: done, true. False, with nothing done, leaves the statement to
// ExecuteAssignmentStatement, which then has the same effect or reports the error.
bool AssignInt32(ScriptEngine& engine, TokenList& tokens, int pos);

// Runs the statement that starts at pos; engine.nextLine is already the following line and statements
// that jump overwrite it. Returns 0, or 1 after a fatal error or when the script is stopping. The
// dispatch is inline, so that the run loop takes it in without the statements themselves.
inline int ExecuteStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::Keyword: return ExecuteKeywordStatement(engine, tokens, pos);
    case TokenKind::Builtin:
    case TokenKind::UserFunction: return ExecuteCallOnlyStatement(engine, tokens, pos);
    case TokenKind::Variable:
        if (tokens[size_t(pos) + 1].aux == kInt32AssignMark && AssignInt32(engine, tokens, pos)) return 0;
        return ExecuteAssignmentStatement(engine, tokens, pos);
    case TokenKind::EndOfLine: return 0;
    default: return RejectStatement(engine, t);
    }
}

// The declaration statement whose keyword (DIM, LOCAL, GLOBAL, REDIM, CONST, STATIC or ENUM) is at pos.
int ExecuteDeclaration(ScriptEngine& engine, TokenList& tokens, int pos);
