// engine/type_builtins.cpp: built-ins of the value types family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kTypeRows[] = {
    // name               min  max handler
    {L"BINARY",         1,   1, BiNotImplemented},
    {L"DEC",            1,   2, BiNotImplemented},
    {L"HWND",           1,   1, BiNotImplemented},
    {L"INT",            1,   2, BiNotImplemented},
    {L"ISARRAY",        1,   1, BiNotImplemented},
    {L"ISBINARY",       1,   1, BiNotImplemented},
    {L"ISBOOL",         1,   1, BiNotImplemented},
    {L"ISFLOAT",        1,   1, BiNotImplemented},
    {L"ISHWND",         1,   1, BiNotImplemented},
    {L"ISINT",          1,   1, BiNotImplemented},
    {L"ISKEYWORD",      1,   1, BiNotImplemented},
    {L"ISNUMBER",       1,   1, BiNotImplemented},
    {L"ISPTR",          1,   1, BiNotImplemented},
    {L"ISSTRING",       1,   1, BiNotImplemented},
    {L"NUMBER",         1,   2, BiNotImplemented},
    {L"PTR",            1,   1, BiNotImplemented},
    {L"STRING",         1,   1, BiNotImplemented},
    {L"VARGETTYPE",     1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> TypeBuiltins() { return kTypeRows; }
