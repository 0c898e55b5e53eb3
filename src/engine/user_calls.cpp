// engine/user_calls.cpp: calls of user functions. Functions are scanned before the run, but this
// version cannot call them yet, so a call stops the script with a clear report instead of a made-up value.
#include "engine/user_calls.h"

#include <string>

#include "engine/script_engine.h"

int CallUserFunction(ScriptEngine& engine, TokenList& tokens, int& pos, Variant&) {
    const Token& name = tokens[size_t(pos)];
    if (!engine.functions.Find(name.TextPtr())) return engine.Fatal(ErrorId::UnknownFunction, name.column);
    return engine.FatalText(ErrorId::InvalidFunctionOrParameter,
                            std::wstring(L"Calls of the user function ") + name.TextPtr() +
                                L" are not available in this version.");
}
