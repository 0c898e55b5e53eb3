// strings/regex.cpp: built-ins of the regular expressions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kRegexRows[] = {
    // name                        min  max handler
    {L"STRINGREGEXP",            2,   4, BiNotImplemented},
    {L"STRINGREGEXPREPLACE",     3,   4, BiNotImplemented},
};
std::span<const BuiltinRow> RegexBuiltins() { return kRegexRows; }
