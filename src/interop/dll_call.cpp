// interop/dll_call.cpp: built-ins of the native calls and callbacks family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kDllCallRows[] = {
    // name                        min  max handler
    {L"DLLCALL",                 3,  67, BiNotImplemented},
    {L"DLLCALLADDRESS",          2,  66, BiNotImplemented},
    {L"DLLCALLBACKFREE",         1,   1, BiNotImplemented},
    {L"DLLCALLBACKGETPTR",       1,   1, BiNotImplemented},
    {L"DLLCALLBACKREGISTER",     3,   3, BiNotImplemented},
    {L"DLLCLOSE",                1,   1, BiNotImplemented},
    {L"DLLOPEN",                 1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> DllCallBuiltins() { return kDllCallRows; }
