// automation/window_functions.cpp: built-ins of the window functions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

// Each row holds a built-in's name, its minimum and maximum argument counts, and its handler. For
// example, WINMENUSELECTITEM accepts 3 to 9 arguments, and a 0, 0 row such as WINMINIMIZEALL takes
// none. Every row here shares the same handler, BiNotImplemented, so changing a built-in means
// replacing the handler in its row while keeping the counts consistent with what the new handler
// reads.
static const BuiltinRow kWindowRows[] = {
    // name                       min  max handler
    {L"WINACTIVATE",            1,   2, BiNotImplemented},
    {L"WINACTIVE",              1,   2, BiNotImplemented},
    {L"WINCLOSE",               1,   2, BiNotImplemented},
    {L"WINEXISTS",              1,   2, BiNotImplemented},
    {L"WINFLASH",               1,   4, BiNotImplemented},
    {L"WINGETCARETPOS",         0,   0, BiNotImplemented},
    {L"WINGETCLASSLIST",        1,   2, BiNotImplemented},
    {L"WINGETCLIENTSIZE",       1,   2, BiNotImplemented},
    {L"WINGETHANDLE",           1,   2, BiNotImplemented},
    {L"WINGETPOS",              1,   2, BiNotImplemented},
    {L"WINGETPROCESS",          1,   2, BiNotImplemented},
    {L"WINGETSTATE",            1,   2, BiNotImplemented},
    {L"WINGETTEXT",             1,   2, BiNotImplemented},
    {L"WINGETTITLE",            1,   2, BiNotImplemented},
    {L"WINKILL",                1,   2, BiNotImplemented},
    {L"WINLIST",                0,   2, BiNotImplemented},
    {L"WINMENUSELECTITEM",      3,   9, BiNotImplemented},
    {L"WINMINIMIZEALL",         0,   0, BiNotImplemented},
    {L"WINMINIMIZEALLUNDO",     0,   0, BiNotImplemented},
    {L"WINMOVE",                4,   7, BiNotImplemented},
    {L"WINSETONTOP",            3,   3, BiNotImplemented},
    {L"WINSETSTATE",            3,   3, BiNotImplemented},
    {L"WINSETTITLE",            3,   3, BiNotImplemented},
    {L"WINSETTRANS",            3,   3, BiNotImplemented},
    {L"WINWAIT",                1,   3, BiNotImplemented},
    {L"WINWAITACTIVE",          1,   3, BiNotImplemented},
    {L"WINWAITCLOSE",           1,   3, BiNotImplemented},
    {L"WINWAITNOTACTIVE",       1,   3, BiNotImplemented},
};
// The span views the static table directly. It stays valid for the whole program and lets callers
// see all 28 rows without copying them.
std::span<const BuiltinRow> WindowBuiltins() { return kWindowRows; }
