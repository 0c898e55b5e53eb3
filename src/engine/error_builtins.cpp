// engine/error_builtins.cpp: built-ins of the error and extended values family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kErrorRows[] = {
    // name                min  max handler
    {L"SETERROR",        1,   3, BiNotImplemented},
    {L"SETEXTENDED",     1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> ErrorBuiltins() { return kErrorRows; }
