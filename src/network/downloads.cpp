// network/downloads.cpp: built-ins of the Internet downloads family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kDownloadRows[] = {
    // name                     min  max handler
    {L"FTPSETPROXY",          1,   4, BiNotImplemented},
    {L"HTTPSETPROXY",         1,   4, BiNotImplemented},
    {L"HTTPSETUSERAGENT",     1,   1, BiNotImplemented},
    {L"INETCLOSE",            1,   1, BiNotImplemented},
    {L"INETGET",              1,   4, BiNotImplemented},
    {L"INETGETINFO",          0,   2, BiNotImplemented},
    {L"INETGETSIZE",          1,   2, BiNotImplemented},
    {L"INETREAD",             1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> DownloadBuiltins() { return kDownloadRows; }
