// interop/interop_internal.h: declarations the files of the native calls family share; no other folder
// includes this.
#pragma once
#include "engine/builtin_args.h"
#include "engine/builtins.h"

class ScriptEngine;

// Reports message 103 and ends the process at once with the fatal-error exit code: after a callee left
// the stack elsewhere than its convention says, no further script code may run.
[[noreturn]] int StackCorrupted(ScriptEngine& engine);

int BiDllCallbackRegister(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiDllCallbackGetPtr(ScriptEngine& engine, ArgumentList& args, Variant& result);
int BiDllCallbackFree(ScriptEngine& engine, ArgumentList& args, Variant& result);
