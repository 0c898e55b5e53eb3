// gui/gui_looks.cpp: built-ins of the GUI colours, fonts, images and drawing family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kGuiLookRows[] = {
    // name                         min  max handler
    {L"GUICTRLSETBKCOLOR",        2,   2, BiNotImplemented},
    {L"GUICTRLSETCOLOR",          2,   2, BiNotImplemented},
    {L"GUICTRLSETCURSOR",         2,   2, BiNotImplemented},
    {L"GUICTRLSETDEFBKCOLOR",     1,   2, BiNotImplemented},
    {L"GUICTRLSETDEFCOLOR",       1,   2, BiNotImplemented},
    {L"GUICTRLSETFONT",           2,   6, BiNotImplemented},
    {L"GUICTRLSETGRAPHIC",        2,   8, BiNotImplemented},
    {L"GUICTRLSETIMAGE",          2,   4, BiNotImplemented},
};
std::span<const BuiltinRow> GuiLookBuiltins() { return kGuiLookRows; }
