// automation/control_functions.cpp: built-ins of the control functions family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kControlRows[] = {
    // name                     min  max handler
    {L"CONTROLCLICK",         3,   7, BiNotImplemented},
    {L"CONTROLCOMMAND",       4,   5, BiNotImplemented},
    {L"CONTROLDISABLE",       3,   3, BiNotImplemented},
    {L"CONTROLENABLE",        3,   3, BiNotImplemented},
    {L"CONTROLFOCUS",         3,   3, BiNotImplemented},
    {L"CONTROLGETFOCUS",      1,   2, BiNotImplemented},
    {L"CONTROLGETHANDLE",     3,   3, BiNotImplemented},
    {L"CONTROLGETPOS",        3,   3, BiNotImplemented},
    {L"CONTROLGETTEXT",       3,   3, BiNotImplemented},
    {L"CONTROLHIDE",          3,   3, BiNotImplemented},
    {L"CONTROLLISTVIEW",      4,   6, BiNotImplemented},
    {L"CONTROLMOVE",          5,   7, BiNotImplemented},
    {L"CONTROLSEND",          4,   5, BiNotImplemented},
    {L"CONTROLSETTEXT",       4,   5, BiNotImplemented},
    {L"CONTROLSHOW",          3,   3, BiNotImplemented},
    {L"CONTROLTREEVIEW",      4,   6, BiNotImplemented},
    {L"STATUSBARGETTEXT",     1,   3, BiNotImplemented},
};
std::span<const BuiltinRow> ControlBuiltins() { return kControlRows; }
