// desktop/message_box.cpp: built-ins of the message and input boxes family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kMessageBoxRows[] = {
    // name             min  max handler
    {L"INPUTBOX",     2,  10, BiNotImplemented},
    {L"MSGBOX",       3,   5, BiNotImplemented},
};
std::span<const BuiltinRow> MessageBoxBuiltins() { return kMessageBoxRows; }
