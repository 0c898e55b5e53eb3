// engine/executor.h: runs one statement, dispatched on its first token, and the declaration statements
// (Dim, Local, Global, Const, Static, Enum, ReDim) that it hands to engine/declarations.cpp.
#pragma once

#include "engine/token.h"

class ScriptEngine;

// The kinds of statement ExecuteStatement tells apart by their first token.
int ExecuteKeywordStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteAssignmentStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int ExecuteCallOnlyStatement(ScriptEngine& engine, TokenList& tokens, int pos);
int RejectStatement(ScriptEngine& engine, const Token& first);  // a member or anything else

// Runs the statement that starts at pos; engine.nextLine is already the following line and statements
// that jump overwrite it. Returns 0, or 1 after a fatal error or when the script is stopping. The
// dispatch is inline, so that the run loop takes it in without the statements themselves.
inline int ExecuteStatement(ScriptEngine& engine, TokenList& tokens, int pos) {
    const Token& t = tokens[size_t(pos)];
    switch (t.kind) {
    case TokenKind::Keyword: return ExecuteKeywordStatement(engine, tokens, pos);
    case TokenKind::Builtin:
    case TokenKind::UserFunction: return ExecuteCallOnlyStatement(engine, tokens, pos);
    case TokenKind::Variable: return ExecuteAssignmentStatement(engine, tokens, pos);
    case TokenKind::EndOfLine: return 0;
    default: return RejectStatement(engine, t);
    }
}

// The declaration statement whose keyword (DIM, LOCAL, GLOBAL, REDIM, CONST, STATIC or ENUM) is at pos.
int ExecuteDeclaration(ScriptEngine& engine, TokenList& tokens, int pos);
