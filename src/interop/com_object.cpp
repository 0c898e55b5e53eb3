// interop/com_object.cpp: built-ins of the COM automation family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kComRows[] = {
    // name                       min  max handler
    {L"ISOBJ",                  1,   1, BiNotImplemented},
    {L"OBJCREATE",              1,   4, BiNotImplemented},
    {L"OBJCREATEINTERFACE",     2,   4, BiNotImplemented},
    {L"OBJEVENT",               1,   3, BiNotImplemented},
    {L"OBJGET",                 1,   2, BiNotImplemented},
    {L"OBJNAME",                1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> ComBuiltins() { return kComRows; }
