// engine/executor.h: runs one statement, dispatched on its first token, and the declaration statements
// (Dim, Local, Global, Const, Static, Enum, ReDim) that it hands to engine/declarations.cpp.
#pragma once

#include "engine/token.h"

class ScriptEngine;

// Runs the statement that starts at pos; engine.nextLine is already the following line and statements
// that jump overwrite it. Returns 0, or 1 after a fatal error or when the script is stopping.
int ExecuteStatement(ScriptEngine& engine, TokenList& tokens, int pos);

// The declaration statement whose keyword (DIM, LOCAL, GLOBAL, REDIM, CONST, STATIC or ENUM) is at pos.
int ExecuteDeclaration(ScriptEngine& engine, TokenList& tokens, int pos);
