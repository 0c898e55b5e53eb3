// automation/mouse.cpp: built-ins of the mouse functions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kMouseRows[] = {
    // name                   min  max handler
    {L"MOUSECLICK",         1,   5, BiNotImplemented},
    {L"MOUSECLICKDRAG",     5,   6, BiNotImplemented},
    {L"MOUSEDOWN",          1,   1, BiNotImplemented},
    {L"MOUSEGETCURSOR",     0,   0, BiNotImplemented},
    {L"MOUSEGETPOS",        0,   1, BiNotImplemented},
    {L"MOUSEMOVE",          2,   3, BiNotImplemented},
    {L"MOUSEUP",            1,   1, BiNotImplemented},
    {L"MOUSEWHEEL",         1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> MouseBuiltins() { return kMouseRows; }
