// automation/key_send.cpp: built-ins of the key sequences family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kKeyRows[] = {
    // name                   min  max handler
    {L"SEND",               1,   2, BiNotImplemented},
    {L"SENDKEEPACTIVE",     1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> KeyBuiltins() { return kKeyRows; }
