// engine/builtin_args.h: the evaluated arguments of a built-in call, the helpers handlers read them
// with, the recoverable-failure helpers for @error and @extended, and the call path itself.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/kstring.h"
#include "engine/rt_assert.h"
#include "engine/token.h"
#include "engine/variant.h"

class ScriptEngine;

// The arguments in call order: copies of the values, never the caller's variables.
struct ArgumentList {
    std::vector<Variant> values;

    int Count() const { return int(values.size()); }
    bool Has(int i) const { return i < Count(); }
    // The table checked the count: a handler that reads past it asks for an optional argument unasked.
    Variant& operator[](int i) {
        RT_ASSERT(i >= 0 && i < Count(), "argument read without Has");
        return values[size_t(i)];
    }
    const Variant& operator[](int i) const {
        RT_ASSERT(i >= 0 && i < Count(), "argument read without Has");
        return values[size_t(i)];
    }
};

// Conversions of argument i (which must exist).
inline KString ArgText(const ArgumentList& args, int i) { return args[i].ToText(); }
inline int32_t ArgInt32(const ArgumentList& args, int i) { return args[i].ToInt32(); }
inline int64_t ArgInt64(const ArgumentList& args, int i) { return args[i].ToInt64(); }
inline double ArgDouble(const ArgumentList& args, int i) { return args[i].ToDouble(); }
inline bool ArgBool(const ArgumentList& args, int i) { return args[i].ToBool(); }
inline HWND ArgHwnd(const ArgumentList& args, int i) { return reinterpret_cast<HWND>(args[i].ToPtr()); }
// Argument i when it was given, else the fallback.
inline int32_t ArgOptInt32(const ArgumentList& args, int i, int32_t fallback) {
    return args.Has(i) ? args[i].ToInt32() : fallback;
}

// A recoverable failure: @error and @extended are set (not explicitly) and the result becomes the failure
// value (Int32 0 unless given). Returns kBuiltinDone so that a handler can `return BuiltinFail(...)`.
int BuiltinFail(ScriptEngine& engine, Variant& result, int32_t error, int32_t extended = 0);
int BuiltinFail(ScriptEngine& engine, Variant& result, int32_t error, int32_t extended, Variant failValue);
// Extra information on success, read by the script as @extended.
void SetExtendedInfo(ScriptEngine& engine, int32_t extended);
// The allocation-failure end of the process, for a result too large to be held (the same report as a
// failed allocation anywhere).
[[noreturn]] void AllocationFailure();

// Calls the built-in whose name token stands at pos: parses and evaluates the arguments, checks their
// number (errors 111, 112), resets @error and @extended and runs the handler. pos ends after the ")".
// Returns 0, or 1 after a fatal error has been reported.
int CallBuiltin(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result);

// Handles a call of a name that is neither a user function nor a built-in (the plug-in libraries): reports
// its own fatal errors (133, 112) at nameColumn. Returns kBuiltinDone or non-zero after a fatal error.
using ExternalCallFn = int (*)(ScriptEngine& engine, const wchar_t* name, int nameColumn, ArgumentList& args,
                               Variant& result);
// Evaluates the arguments of the call whose name token stands at pos as a built-in call does (@error and
// @extended reset, result Int32 1) and hands them to call. pos ends after the ")". Returns 0 or 1.
int CallExternal(ScriptEngine& engine, TokenList& tokens, int& pos, Variant& result, ExternalCallFn call);
