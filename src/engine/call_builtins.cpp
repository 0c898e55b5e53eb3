// engine/call_builtins.cpp: built-ins of the calls by name family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kCallRows[] = {
    // name         min  max handler
    {L"CALL",     1, 255, BiNotImplemented},
};
std::span<const BuiltinRow> CallBuiltins() { return kCallRows; }
