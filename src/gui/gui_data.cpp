// gui/gui_data.cpp: built-ins of the GUI control data and state family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kGuiDataRows[] = {
    // name                       min  max handler
    {L"GUICTRLDELETE",          1,   1, BiNotImplemented},
    {L"GUICTRLGETHANDLE",       1,   1, BiNotImplemented},
    {L"GUICTRLGETSTATE",        0,   1, BiNotImplemented},
    {L"GUICTRLREAD",            1,   2, BiNotImplemented},
    {L"GUICTRLSETDATA",         2,   3, BiNotImplemented},
    {L"GUICTRLSETLIMIT",        2,   3, BiNotImplemented},
    {L"GUICTRLSETPOS",          2,   5, BiNotImplemented},
    {L"GUICTRLSETRESIZING",     2,   2, BiNotImplemented},
    {L"GUICTRLSETSTATE",        2,   2, BiNotImplemented},
    {L"GUICTRLSETSTYLE",        2,   3, BiNotImplemented},
    {L"GUICTRLSETTIP",          2,   5, BiNotImplemented},
};
std::span<const BuiltinRow> GuiDataBuiltins() { return kGuiDataRows; }
