// engine/error_builtins.cpp: built-ins of the error and extended values family. They are the only ones
// that set the values explicitly, which is what lets a user function pass them to its caller.
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"

// SETERROR(code [, extended [, value]]): the result is a copy of value, else Int32 1.
static int BiSetError(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    engine.SetErrorValue(ArgInt32(args, 0), true);
    if (args.Has(1)) engine.SetExtendedValue(ArgInt32(args, 1), true);
    if (args.Has(2)) result = args[2];
    return kBuiltinDone;
}

// SETEXTENDED(code [, value]): the result is a copy of value, else Int32 1.
static int BiSetExtended(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    engine.SetExtendedValue(ArgInt32(args, 0), true);
    if (args.Has(1)) result = args[1];
    return kBuiltinDone;
}

static const BuiltinRow kErrorRows[] = {
    // name                min  max handler
    {L"SETERROR",        1,   3, BiSetError},
    {L"SETEXTENDED",     1,   2, BiSetExtended},
};
std::span<const BuiltinRow> ErrorBuiltins() { return kErrorRows; }
