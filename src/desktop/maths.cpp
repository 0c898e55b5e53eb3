// desktop/maths.cpp: built-ins of the maths, random numbers and bit operations family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kMathRows[] = {
    // name              min  max handler
    {L"ABS",           1,   1, BiNotImplemented},
    {L"ACOS",          1,   1, BiNotImplemented},
    {L"ASIN",          1,   1, BiNotImplemented},
    {L"ATAN",          1,   1, BiNotImplemented},
    {L"BITAND",        2, 255, BiNotImplemented},
    {L"BITNOT",        1,   1, BiNotImplemented},
    {L"BITOR",         2, 255, BiNotImplemented},
    {L"BITROTATE",     1,   3, BiNotImplemented},
    {L"BITSHIFT",      2,   2, BiNotImplemented},
    {L"BITXOR",        2, 255, BiNotImplemented},
    {L"CEILING",       1,   1, BiNotImplemented},
    {L"COS",           1,   1, BiNotImplemented},
    {L"EXP",           1,   1, BiNotImplemented},
    {L"FLOOR",         1,   1, BiNotImplemented},
    {L"LOG",           1,   1, BiNotImplemented},
    {L"MOD",           2,   2, BiNotImplemented},
    {L"RANDOM",        0,   3, BiNotImplemented},
    {L"ROUND",         1,   2, BiNotImplemented},
    {L"SIN",           1,   1, BiNotImplemented},
    {L"SQRT",          1,   1, BiNotImplemented},
    {L"SRANDOM",       1,   1, BiNotImplemented},
    {L"TAN",           1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> MathBuiltins() { return kMathRows; }
