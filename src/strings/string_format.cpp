// strings/string_format.cpp: built-ins of the string formatting family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kStringFormatRows[] = {
    // name                 min  max handler
    {L"STRINGFORMAT",     1,  33, BiNotImplemented},
};
std::span<const BuiltinRow> StringFormatBuiltins() { return kStringFormatRows; }
