// system/processes.cpp: built-ins of the processes and standard streams family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kProcessRows[] = {
    // name                       min  max handler
    {L"CONSOLEREAD",            0,   2, BiNotImplemented},
    {L"CONSOLEWRITE",           1,   1, BiNotImplemented},
    {L"CONSOLEWRITEERROR",      1,   1, BiNotImplemented},
    {L"ISADMIN",                0,   0, BiNotImplemented},
    {L"PROCESSCLOSE",           1,   1, BiNotImplemented},
    {L"PROCESSEXISTS",          1,   1, BiNotImplemented},
    {L"PROCESSGETSTATS",        0,   2, BiNotImplemented},
    {L"PROCESSLIST",            0,   1, BiNotImplemented},
    {L"PROCESSSETPRIORITY",     2,   2, BiNotImplemented},
    {L"PROCESSWAIT",            1,   2, BiNotImplemented},
    {L"PROCESSWAITCLOSE",       1,   2, BiNotImplemented},
    {L"RUN",                    1,   4, BiNotImplemented},
    {L"RUNAS",                  5,   8, BiNotImplemented},
    {L"RUNASWAIT",              5,   8, BiNotImplemented},
    {L"RUNWAIT",                1,   4, BiNotImplemented},
    {L"SHELLEXECUTE",           1,   5, BiNotImplemented},
    {L"SHELLEXECUTEWAIT",       1,   5, BiNotImplemented},
    {L"SHUTDOWN",               1,   2, BiNotImplemented},
    {L"STDERRREAD",             1,   3, BiNotImplemented},
    {L"STDINWRITE",             1,   2, BiNotImplemented},
    {L"STDIOCLOSE",             1,   1, BiNotImplemented},
    {L"STDOUTREAD",             1,   3, BiNotImplemented},
};
std::span<const BuiltinRow> ProcessBuiltins() { return kProcessRows; }
