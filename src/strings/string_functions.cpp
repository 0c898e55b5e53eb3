// strings/string_functions.cpp: built-ins of the string functions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kStringRows[] = {
    // name                         min  max handler
    {L"ASC",                      1,   1, BiNotImplemented},
    {L"ASCW",                     1,   1, BiNotImplemented},
    {L"BINARYLEN",                1,   1, BiNotImplemented},
    {L"BINARYMID",                2,   3, BiNotImplemented},
    {L"BINARYTOSTRING",           1,   2, BiNotImplemented},
    {L"CHR",                      1,   1, BiNotImplemented},
    {L"CHRW",                     1,   1, BiNotImplemented},
    {L"HEX",                      1,   2, BiNotImplemented},
    {L"STRINGADDCR",              1,   1, BiNotImplemented},
    {L"STRINGCOMPARE",            2,   3, BiNotImplemented},
    {L"STRINGFROMASCIIARRAY",     1,   4, BiNotImplemented},
    {L"STRINGINSTR",              2,   6, BiNotImplemented},
    {L"STRINGISALNUM",            1,   1, BiNotImplemented},
    {L"STRINGISALPHA",            1,   1, BiNotImplemented},
    {L"STRINGISASCII",            1,   1, BiNotImplemented},
    {L"STRINGISDIGIT",            1,   1, BiNotImplemented},
    {L"STRINGISFLOAT",            1,   1, BiNotImplemented},
    {L"STRINGISINT",              1,   1, BiNotImplemented},
    {L"STRINGISLOWER",            1,   1, BiNotImplemented},
    {L"STRINGISSPACE",            1,   1, BiNotImplemented},
    {L"STRINGISUPPER",            1,   1, BiNotImplemented},
    {L"STRINGISXDIGIT",           1,   1, BiNotImplemented},
    {L"STRINGLEFT",               2,   2, BiNotImplemented},
    {L"STRINGLEN",                1,   1, BiNotImplemented},
    {L"STRINGLOWER",              1,   1, BiNotImplemented},
    {L"STRINGMID",                2,   3, BiNotImplemented},
    {L"STRINGREPLACE",            3,   5, BiNotImplemented},
    {L"STRINGRIGHT",              2,   2, BiNotImplemented},
    {L"STRINGSPLIT",              2,   3, BiNotImplemented},
    {L"STRINGSTRIPCR",            1,   1, BiNotImplemented},
    {L"STRINGSTRIPWS",            2,   2, BiNotImplemented},
    {L"STRINGTOASCIIARRAY",       1,   4, BiNotImplemented},
    {L"STRINGTOBINARY",           1,   2, BiNotImplemented},
    {L"STRINGTRIMLEFT",           2,   2, BiNotImplemented},
    {L"STRINGTRIMRIGHT",          2,   2, BiNotImplemented},
    {L"STRINGUPPER",              1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> StringBuiltins() { return kStringRows; }
