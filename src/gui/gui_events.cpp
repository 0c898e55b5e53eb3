// gui/gui_events.cpp: built-ins of the GUI messages and events family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kGuiEventRows[] = {
    // name                                min  max handler
    {L"GUICTRLRECVMSG",                  2,   4, BiNotImplemented},
    {L"GUICTRLREGISTERLISTVIEWSORT",     2,   2, BiNotImplemented},
    {L"GUICTRLSENDMSG",                  4,   4, BiNotImplemented},
    {L"GUICTRLSENDTODUMMY",              1,   2, BiNotImplemented},
    {L"GUICTRLSETONEVENT",               2,   2, BiNotImplemented},
    {L"GUIGETMSG",                       0,   1, BiNotImplemented},
    {L"GUIREGISTERMSG",                  2,   2, BiNotImplemented},
    {L"GUISETONEVENT",                   2,   3, BiNotImplemented},
};
std::span<const BuiltinRow> GuiEventBuiltins() { return kGuiEventRows; }
