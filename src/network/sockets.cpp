// network/sockets.cpp: built-ins of the sockets and ping family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kSocketRows[] = {
    // name                   min  max handler
    {L"PING",               1,   2, BiNotImplemented},
    {L"TCPACCEPT",          1,   1, BiNotImplemented},
    {L"TCPCLOSESOCKET",     1,   1, BiNotImplemented},
    {L"TCPCONNECT",         2,   2, BiNotImplemented},
    {L"TCPLISTEN",          2,   3, BiNotImplemented},
    {L"TCPNAMETOIP",        1,   1, BiNotImplemented},
    {L"TCPRECV",            2,   3, BiNotImplemented},
    {L"TCPSEND",            2,   2, BiNotImplemented},
    {L"TCPSHUTDOWN",        0,   0, BiNotImplemented},
    {L"TCPSTARTUP",         0,   0, BiNotImplemented},
    {L"UDPBIND",            2,   2, BiNotImplemented},
    {L"UDPCLOSESOCKET",     1,   1, BiNotImplemented},
    {L"UDPOPEN",            2,   3, BiNotImplemented},
    {L"UDPRECV",            2,   3, BiNotImplemented},
    {L"UDPSEND",            2,   2, BiNotImplemented},
    {L"UDPSHUTDOWN",        0,   0, BiNotImplemented},
    {L"UDPSTARTUP",         0,   0, BiNotImplemented},
};
std::span<const BuiltinRow> SocketBuiltins() { return kSocketRows; }
