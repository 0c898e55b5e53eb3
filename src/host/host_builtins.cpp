// host/host_builtins.cpp: built-ins of the run loop and main window family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kHostRows[] = {
    // name                           min  max handler
    {L"ADLIBREGISTER",              1,   2, BiNotImplemented},
    {L"ADLIBUNREGISTER",            0,   1, BiNotImplemented},
    {L"BREAK",                      1,   1, BiNotImplemented},
    {L"KORVEXWINGETTITLE",          0,   0, BiNotImplemented},
    {L"KORVEXWINSETTITLE",          1,   1, BiNotImplemented},
    {L"ONKORVEXEXITREGISTER",       1,   1, BiNotImplemented},
    {L"ONKORVEXEXITUNREGISTER",     1,   1, BiNotImplemented},
    {L"SLEEP",                      1,   1, BiNotImplemented},
};
std::span<const BuiltinRow> HostBuiltins() { return kHostRows; }
