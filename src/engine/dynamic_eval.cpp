// engine/dynamic_eval.cpp: built-ins of the dynamic evaluation family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kDynamicEvalRows[] = {
    // name               min  max handler
    {L"ASSIGN",         2,   3, BiNotImplemented},
    {L"EVAL",           1,   1, BiNotImplemented},
    {L"EXECUTE",        1,   1, BiNotImplemented},
    {L"ISDECLARED",     1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> DynamicEvalBuiltins() { return kDynamicEvalRows; }
