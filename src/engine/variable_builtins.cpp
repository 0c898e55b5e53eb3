// engine/variable_builtins.cpp: built-ins of the variables and arrays family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kVariableRows[] = {
    // name           min  max handler
    {L"UBOUND",     1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> VariableBuiltins() { return kVariableRows; }
