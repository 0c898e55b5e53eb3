// automation/hotkeys.cpp: built-ins of the hot keys family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kHotKeyRows[] = {
    // name              min  max handler
    {L"HOTKEYSET",     1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> HotKeyBuiltins() { return kHotKeyRows; }
