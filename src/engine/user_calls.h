// engine/user_calls.h: calls of the script's own functions from expressions and statements.
#pragma once

#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;

// Calls the user function whose name token stands at pos; pos ends after the ")". The result is the
// function's return value. Returns 0, or 1 after a fatal error or when the script is stopping.
int CallUserFunction(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result);
