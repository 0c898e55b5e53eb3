// engine/macros.h: the read-only @ values. A name outside the table is read as the variable "@" + name,
// which is how the run loop and the event layers publish their values.
#pragma once
#include <string_view>

#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;

// Index of an upper-case name in the macro table, or -1.
int FindMacro(std::wstring_view upperName);
// Computes the macro of a table index into out (fresh on every use: nothing is cached).
void MacroValue(ScriptEngine& engine, int index, Variant& out);
// The value of @name: a table macro, else a copy of the variable "@" + name. False when neither exists.
bool EvaluateMacro(ScriptEngine& engine, std::wstring_view upperName, Variant& out);
// The same for a macro token, which caches what its name resolved to. Error 134 at the token when the
// name is unknown; returns 0 or 1.
int EvaluateMacroToken(ScriptEngine& engine, Token& token, Variant& out);
