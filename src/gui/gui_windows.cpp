// gui/gui_windows.cpp: built-ins of the GUI windows family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kGuiWindowRows[] = {
    // name                       min  max handler
    {L"GUICREATE",              1,   8, BiNotImplemented},
    {L"GUIDELETE",              0,   1, BiNotImplemented},
    {L"GUIGETCURSORINFO",       0,   1, BiNotImplemented},
    {L"GUIGETSTYLE",            0,   1, BiNotImplemented},
    {L"GUISETACCELERATORS",     1,   2, BiNotImplemented},
    {L"GUISETBKCOLOR",          1,   2, BiNotImplemented},
    {L"GUISETCOORD",            2,   5, BiNotImplemented},
    {L"GUISETCURSOR",           0,   3, BiNotImplemented},
    {L"GUISETFONT",             1,   6, BiNotImplemented},
    {L"GUISETHELP",             1,   2, BiNotImplemented},
    {L"GUISETICON",             1,   3, BiNotImplemented},
    {L"GUISETSTATE",            0,   2, BiNotImplemented},
    {L"GUISETSTYLE",            1,   3, BiNotImplemented},
    {L"GUISWITCH",              1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> GuiWindowBuiltins() { return kGuiWindowRows; }
