// gui/tray.cpp: built-ins of the tray menu items and events family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kTrayRows[] = {
    // name                       min  max handler
    {L"TRAYCREATEITEM",         1,   4, BiNotImplemented},
    {L"TRAYCREATEMENU",         1,   4, BiNotImplemented},
    {L"TRAYGETMSG",             0,   1, BiNotImplemented},
    {L"TRAYITEMDELETE",         1,   1, BiNotImplemented},
    {L"TRAYITEMGETHANDLE",      1,   1, BiNotImplemented},
    {L"TRAYITEMGETSTATE",       1,   1, BiNotImplemented},
    {L"TRAYITEMGETTEXT",        1,   1, BiNotImplemented},
    {L"TRAYITEMSETONEVENT",     2,   2, BiNotImplemented},
    {L"TRAYITEMSETSTATE",       2,   2, BiNotImplemented},
    {L"TRAYITEMSETTEXT",        2,   2, BiNotImplemented},
    {L"TRAYSETCLICK",           0,   1, BiNotImplemented},
    {L"TRAYSETICON",            0,   2, BiNotImplemented},
    {L"TRAYSETONEVENT",         2,   2, BiNotImplemented},
    {L"TRAYSETPAUSEICON",       0,   2, BiNotImplemented},
    {L"TRAYSETSTATE",           0,   1, BiNotImplemented},
    {L"TRAYSETTOOLTIP",         0,   1, BiNotImplemented},
};
std::span<const BuiltinRow> TrayBuiltins() { return kTrayRows; }
