// interop/dll_struct.cpp: built-ins of the native structures family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kDllStructRows[] = {
    // name                     min  max handler
    {L"DLLSTRUCTCREATE",      1,   2, BiNotImplemented},
    {L"DLLSTRUCTGETDATA",     2,   3, BiNotImplemented},
    {L"DLLSTRUCTGETPTR",      1,   2, BiNotImplemented},
    {L"DLLSTRUCTGETSIZE",     1,   1, BiNotImplemented},
    {L"DLLSTRUCTSETDATA",     3,   4, BiNotImplemented},
    {L"ISDLLSTRUCT",          1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> DllStructBuiltins() { return kDllStructRows; }
