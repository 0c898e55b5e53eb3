// gui/gui_create.cpp: built-ins of the GUI control creation family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kGuiCreateRows[] = {
    // name                              min  max handler
    {L"GUICTRLCREATEAVI",              4,   8, BiNotImplemented},
    {L"GUICTRLCREATEBUTTON",           3,   7, BiNotImplemented},
    {L"GUICTRLCREATECHECKBOX",         3,   7, BiNotImplemented},
    {L"GUICTRLCREATECOMBO",            3,   7, BiNotImplemented},
    {L"GUICTRLCREATECONTEXTMENU",      0,   1, BiNotImplemented},
    {L"GUICTRLCREATEDATE",             3,   7, BiNotImplemented},
    {L"GUICTRLCREATEDUMMY",            0,   0, BiNotImplemented},
    {L"GUICTRLCREATEEDIT",             3,   7, BiNotImplemented},
    {L"GUICTRLCREATEGRAPHIC",          2,   5, BiNotImplemented},
    {L"GUICTRLCREATEGROUP",            3,   7, BiNotImplemented},
    {L"GUICTRLCREATEICON",             4,   8, BiNotImplemented},
    {L"GUICTRLCREATEINPUT",            3,   7, BiNotImplemented},
    {L"GUICTRLCREATELABEL",            3,   7, BiNotImplemented},
    {L"GUICTRLCREATELIST",             3,   7, BiNotImplemented},
    {L"GUICTRLCREATELISTVIEW",         3,   7, BiNotImplemented},
    {L"GUICTRLCREATELISTVIEWITEM",     2,   2, BiNotImplemented},
    {L"GUICTRLCREATEMENU",             1,   3, BiNotImplemented},
    {L"GUICTRLCREATEMENUITEM",         2,   4, BiNotImplemented},
    {L"GUICTRLCREATEMONTHCAL",         3,   7, BiNotImplemented},
    {L"GUICTRLCREATEOBJ",              3,   7, BiNotImplemented},
    {L"GUICTRLCREATEPIC",              3,   7, BiNotImplemented},
    {L"GUICTRLCREATEPROGRESS",         2,   6, BiNotImplemented},
    {L"GUICTRLCREATERADIO",            3,   7, BiNotImplemented},
    {L"GUICTRLCREATESLIDER",           2,   6, BiNotImplemented},
    {L"GUICTRLCREATETAB",              2,   6, BiNotImplemented},
    {L"GUICTRLCREATETABITEM",          1,   1, BiNotImplemented},
    {L"GUICTRLCREATETREEVIEW",         2,   6, BiNotImplemented},
    {L"GUICTRLCREATETREEVIEWITEM",     2,   2, BiNotImplemented},
    {L"GUICTRLCREATEUPDOWN",           1,   2, BiNotImplemented},
    {L"GUISTARTGROUP",                 0,   1, BiNotImplemented},
};
std::span<const BuiltinRow> GuiCreateBuiltins() { return kGuiCreateRows; }
