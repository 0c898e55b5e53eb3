// system/ini_registry.cpp: built-ins of the INI files and registry family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kIniRegistryRows[] = {
    // name                        min  max handler
    {L"INIDELETE",               2,   3, BiNotImplemented},
    {L"INIREAD",                 4,   4, BiNotImplemented},
    {L"INIREADSECTION",          2,   2, BiNotImplemented},
    {L"INIREADSECTIONNAMES",     1,   1, BiNotImplemented},
    {L"INIRENAMESECTION",        3,   4, BiNotImplemented},
    {L"INIWRITE",                4,   4, BiNotImplemented},
    {L"INIWRITESECTION",         3,   4, BiNotImplemented},
    {L"REGDELETE",               1,   2, BiNotImplemented},
    {L"REGENUMKEY",              2,   2, BiNotImplemented},
    {L"REGENUMVAL",              2,   2, BiNotImplemented},
    {L"REGREAD",                 2,   2, BiNotImplemented},
    {L"REGWRITE",                1,   4, BiNotImplemented},
};
std::span<const BuiltinRow> IniRegistryBuiltins() { return kIniRegistryRows; }
