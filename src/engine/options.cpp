// engine/options.cpp: built-ins of the options family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kOptionRows[] = {
    // name                    min  max handler
    {L"KORVEXSETOPTION",     1,   2, BiNotImplemented},
    {L"OPT",                 1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> OptionBuiltins() { return kOptionRows; }
