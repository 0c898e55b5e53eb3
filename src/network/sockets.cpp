// network/sockets.cpp: built-ins of the sockets and ping family (tests: tests/scripts/network/).
// A TCP socket is the script's bare socket handle; a UDP socket is a four-element array carrying its own
// destination. The script owns every socket it opens. Failures set only @error, never @extended. Each
// call blocks the script thread for at most its bounded wait (TCPTimeout, 100 ms for UDP, the ping
// time-out); connects, sends, name lookups and pings wait as long as the system does.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <ipexport.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "network/winsock_scope.h"
#include "strings/text_convert.h"

namespace {

constexpr int32_t kUdpMarker = 45454545;
constexpr int32_t kTcpRecvLimit = 1 << 20;  // a recv never returns more than is queued
constexpr int32_t kUdpRecvLimit = 65536;    // no datagram is larger
constexpr DWORD kUdpWaitMs = 100;

// A socket made by a built-in, closed unless it is handed to the script.
class UniqueSocket {
public:
    explicit UniqueSocket(SOCKET s) : socket_(s) {}
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    ~UniqueSocket() {
        if (Valid()) {
            const int saved = WSAGetLastError();  // the caller reports the error that made it give up
            closesocket(socket_);
            WSASetLastError(saved);
        }
    }
    bool Valid() const { return socket_ != INVALID_SOCKET; }
    SOCKET Get() const { return socket_; }
    SOCKET Release() { return std::exchange(socket_, INVALID_SOCKET); }

private:
    SOCKET socket_;
};

SOCKET ArgSocket(const ArgumentList& args, int i) { return SOCKET(uint32_t(ArgInt32(args, i))); }
Variant SocketValue(SOCKET s) { return Variant::FromInt32(int32_t(uint32_t(s))); }

// The script's address and port as a socket address: 0, or the error value 1 (address) or 2 (port). Only
// the exact text "255.255.255.255" may parse as the all-ones address; a port must lie in 1..65535 (a
// negative one would otherwise wrap to a port the script never named).
int32_t ConvertAddress(const Variant& address, const Variant& port, sockaddr_in& out) {
    const std::string text = WideToAnsi(address.ToTextView());
    const unsigned long ip = inet_addr(text.c_str());
    if (ip == INADDR_NONE && text != "255.255.255.255") return 1;
    const int64_t number = port.ToInt64();
    if (number < 1 || number > 65535) return 2;
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = ip;
    out.sin_port = htons(u_short(number));
    return 0;
}

// Waits at most timeoutMs for the socket to become readable: 1 readable, 0 not, SOCKET_ERROR failed.
int WaitReadable(SOCKET s, DWORD timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{long(timeoutMs / 1000), long(timeoutMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait);
}

// Received bytes as String when they hold no zero byte and Binary is not forced (read as ANSI text; a
// last lead byte of a split double-byte character converts alone), else as Binary.
Variant ReceivedValue(const uint8_t* bytes, size_t size, bool forceBinary) {
    if (!forceBinary && std::memchr(bytes, 0, size) == nullptr)
        return Variant::FromString(AnsiToWide({reinterpret_cast<const char*>(bytes), size}));
    return Variant::FromBinary(std::span<const uint8_t>(bytes, size));
}

// The receive buffer of the script thread, grown to the largest maximum asked for (at most 1 MiB).
std::vector<char>& ReceiveBuffer(int32_t size) {
    static std::vector<char> buffer;
    if (buffer.size() < size_t(size)) buffer.resize(size_t(size));
    return buffer;
}

// The data argument as the bytes to send (the conversion to Binary keeps every byte of the ANSI text).
Variant SendBytes(const Variant& data) {
    Variant bytes = data;
    bytes.ToBinary();
    return bytes;
}

int FailWithSocketError(ScriptEngine& engine, Variant& result, Variant failValue) {
    return BuiltinFail(engine, result, WSAGetLastError(), 0, std::move(failValue));
}

int BiTcpStartup(ScriptEngine& engine, ArgumentList&, Variant& result) {
    WSADATA data;
    const int status = WSAStartup(MAKEWORD(2, 2), &data);
    if (status != 0) return BuiltinFail(engine, result, status);
    result.SetInt32(1);
    return kBuiltinDone;
}

int BiTcpShutdown(ScriptEngine& engine, ArgumentList&, Variant& result) {
    if (WSACleanup() != 0) return BuiltinFail(engine, result, WSAGetLastError());
    result.SetInt32(1);
    return kBuiltinDone;
}

int BiTcpListen(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int32_t backlog = ArgOptInt32(args, 2, 5);
    sockaddr_in address;
    if (const int32_t bad = ConvertAddress(args[0], args[1], address))
        return BuiltinFail(engine, result, bad, 0, Variant::FromInt32(-1));
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.Valid() || bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(s.Get(), backlog) != 0)
        return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    result = SocketValue(s.Release());
    return kBuiltinDone;
}

int BiTcpConnect(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    sockaddr_in address;
    if (const int32_t bad = ConvertAddress(args[0], args[1], address))
        return BuiltinFail(engine, result, bad, 0, Variant::FromInt32(-1));
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s.Valid() || connect(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    result = SocketValue(s.Release());
    return kBuiltinDone;
}

int BiTcpAccept(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const SOCKET listener = ArgSocket(args, 0);
    const int ready = WaitReadable(listener, DWORD(engine.options.tcpTimeoutMs));
    if (ready == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    // A plain time-out sets 0 itself rather than trusting the last error to be unchanged.
    if (ready == 0) return BuiltinFail(engine, result, 0, 0, Variant::FromInt32(-1));
    const SOCKET accepted = accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    result = SocketValue(accepted);
    return kBuiltinDone;
}

int BiTcpSend(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const Variant bytes = SendBytes(args[1]);
    const std::vector<uint8_t>& data = bytes.BinaryBytes();
    const auto* bytesToSend = reinterpret_cast<const char*>(data.data());
    const int sent = send(ArgSocket(args, 0), bytesToSend, int(data.size()), 0);
    if (sent == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromInt32(0));
    result.SetInt32(sent);
    return kBuiltinDone;
}

int BiTcpRecv(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result = Variant::FromString(KString());
    const SOCKET s = ArgSocket(args, 0);
    if (s == INVALID_SOCKET) return BuiltinFail(engine, result, -1, 0, Variant::FromString(KString()));
    // A maximum below 1 receives nothing: recv of 0 bytes would read as a closed peer on a live connection.
    const int32_t maximum = ArgInt32(args, 1);
    if (maximum < 1) return kBuiltinDone;
    const int ready = WaitReadable(s, DWORD(engine.options.tcpTimeoutMs));
    if (ready == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromString(KString()));
    if (ready == 0) return kBuiltinDone;
    const int32_t size = std::min(maximum, kTcpRecvLimit);
    std::vector<char>& buffer = ReceiveBuffer(size);
    const int got = recv(s, buffer.data(), size, 0);
    if (got == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromString(KString()));
    if (got == 0) return BuiltinFail(engine, result, -1, 0, Variant::FromString(KString()));  // peer closed
    const bool binary = args.Has(2) && ArgInt32(args, 2) != 0;
    result = ReceivedValue(reinterpret_cast<const uint8_t*>(buffer.data()), size_t(got), binary);
    return kBuiltinDone;
}

int BiTcpCloseSocket(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (closesocket(ArgSocket(args, 0)) != 0)
        return FailWithSocketError(engine, result, Variant::FromInt32(0));
    result.SetInt32(1);
    return kBuiltinDone;
}

int BiTcpNameToIp(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const std::string name = WideToAnsi(args[0].ToTextView());
    const hostent* host = gethostbyname(name.c_str());
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0])
        return FailWithSocketError(engine, result, Variant::FromString(KString()));
    in_addr first;
    std::memcpy(&first, host->h_addr_list[0], sizeof(first));
    result = Variant::FromString(AnsiToWide(inet_ntoa(first)));
    return kBuiltinDone;
}

// --- UDP ---

Variant UdpArray(SOCKET s, const Variant& address, const Variant& port) {
    Variant array = Variant::MakeArray({4});
    ArrayObject& items = array.Array();
    items.Write(0) = Variant::FromInt32(kUdpMarker);
    items.Write(1) = SocketValue(s);
    items.Write(2) = Variant::FromString(address.ToText());
    items.Write(3) = port;
    return array;
}

// Checks a UDP socket array: 0, or the error value -1 (no array) or -2 (no marker). A hand-made array
// too small or of more dimensions to hold the four elements counts as one without the marker.
int32_t CheckUdpArray(Variant& value) {
    if (value.Type() != VariantType::Array) return -1;
    ArrayObject& items = value.Array();
    if (items.DimensionCount() != 1 || items.ElementCount() < 4) return -2;
    const Variant& marker = items.Read(0);
    if (!marker.IsNumber() && marker.Type() != VariantType::String) return -2;
    return marker.ToInt64() == kUdpMarker ? 0 : -2;
}

int BiUdpOpen(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    UniqueSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!s.Valid()) return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    if (args.Has(2) && (ArgInt32(args, 2) & 1)) {
        const BOOL on = TRUE;
        const auto* value = reinterpret_cast<const char*>(&on);
        if (setsockopt(s.Get(), SOL_SOCKET, SO_BROADCAST, value, sizeof(on)) != 0)
            return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    }
    result = UdpArray(s.Release(), args[0], args[1]);
    return kBuiltinDone;
}

int BiUdpBind(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    sockaddr_in address;
    if (const int32_t bad = ConvertAddress(args[0], args[1], address))
        return BuiltinFail(engine, result, bad, 0, Variant::FromInt32(-1));
    UniqueSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!s.Valid() || bind(s.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return FailWithSocketError(engine, result, Variant::FromInt32(-1));
    result = UdpArray(s.Release(), args[0], args[1]);
    return kBuiltinDone;
}

int BiUdpSend(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (const int32_t bad = CheckUdpArray(args[0])) return BuiltinFail(engine, result, bad);
    ArrayObject& items = args[0].Array();
    sockaddr_in address;
    if (const int32_t bad = ConvertAddress(items.Read(2), items.Read(3), address))
        return BuiltinFail(engine, result, bad, 0, Variant::FromInt32(-1));
    const SOCKET s = SOCKET(uint32_t(items.Read(1).ToInt32()));
    const Variant bytes = SendBytes(args[1]);
    const std::vector<uint8_t>& data = bytes.BinaryBytes();
    const int sent = sendto(s, reinterpret_cast<const char*>(data.data()), int(data.size()), 0,
                            reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (sent == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromInt32(0));
    result.SetInt32(sent);
    return kBuiltinDone;
}

int BiUdpRecv(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    result = Variant::FromString(KString());
    if (const int32_t bad = CheckUdpArray(args[0]))
        return BuiltinFail(engine, result, bad, 0, Variant::FromString(KString()));
    const SOCKET s = SOCKET(uint32_t(args[0].Array().Read(1).ToInt32()));
    const int32_t maximum = ArgInt32(args, 1);
    if (maximum < 1) return kBuiltinDone;  // as TCPRECV: nothing asked, nothing received
    const int ready = WaitReadable(s, kUdpWaitMs);
    if (ready == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromString(KString()));
    if (ready == 0) return kBuiltinDone;
    const int32_t size = std::min(maximum, kUdpRecvLimit);
    std::vector<char>& buffer = ReceiveBuffer(size);
    sockaddr_in sender{};
    int senderSize = sizeof(sender);
    // A datagram longer than the maximum fails with WSAEMSGSIZE and its rest is gone: reported as such.
    const int got = recvfrom(s, buffer.data(), size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (got == SOCKET_ERROR) return FailWithSocketError(engine, result, Variant::FromString(KString()));
    const int32_t flag = ArgOptInt32(args, 2, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    Variant data = ReceivedValue(bytes, size_t(got), (flag & 1) != 0);
    if (!(flag & 2)) {
        result = std::move(data);
        return kBuiltinDone;
    }
    result = Variant::MakeArray({3});
    ArrayObject& items = result.Array();
    items.Write(0) = std::move(data);
    items.Write(1) = Variant::FromString(AnsiToWide(inet_ntoa(sender.sin_addr)));
    items.Write(2) = Variant::FromInt32(ntohs(sender.sin_port));
    return kBuiltinDone;
}

int BiUdpCloseSocket(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    if (const int32_t bad = CheckUdpArray(args[0])) return BuiltinFail(engine, result, bad);
    if (closesocket(SOCKET(uint32_t(args[0].Array().Read(1).ToInt32()))) != 0)
        return FailWithSocketError(engine, result, Variant::FromInt32(0));
    result.SetInt32(1);
    return kBuiltinDone;
}

// --- PING ---

// The ICMP library, loaded for one call only: scripts that never ping never pay for it.
class IcmpLibrary {
public:
    using CreateFn = HANDLE(WINAPI*)();
    using SendEchoFn =
        DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
    using CloseFn = BOOL(WINAPI*)(HANDLE);

    IcmpLibrary() : module_(LoadLibraryW(L"icmp.dll")) {
        if (!module_) module_ = LoadLibraryW(L"iphlpapi.dll");
        if (!module_) return;
        create = Function<CreateFn>("IcmpCreateFile");
        sendEcho = Function<SendEchoFn>("IcmpSendEcho");
        close = Function<CloseFn>("IcmpCloseHandle");
    }
    IcmpLibrary(const IcmpLibrary&) = delete;
    IcmpLibrary& operator=(const IcmpLibrary&) = delete;
    ~IcmpLibrary() {
        if (module_) FreeLibrary(module_);
    }
    bool Ready() const { return create && sendEcho && close; }

    CreateFn create = nullptr;
    SendEchoFn sendEcho = nullptr;
    CloseFn close = nullptr;

private:
    template <typename Fn>
    Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    HMODULE module_;
};

// The error value of a ping without an answer, from a reply status or (no reply at all) the last error.
int32_t PingError(DWORD status) {
    if (status == IP_REQ_TIMED_OUT) return 1;
    if (status >= IP_DEST_NET_UNREACHABLE && status <= IP_DEST_PORT_UNREACHABLE) return 2;
    if (status == IP_BAD_DESTINATION) return 3;
    return 4;
}

int BiPing(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int32_t given = ArgOptInt32(args, 1, 0);
    const DWORD timeoutMs = given > 0 ? DWORD(given) : 4000;
    IcmpLibrary icmp;
    WinsockScope winsock(MAKEWORD(1, 1));  // its own start-up: the script's count stays as it was
    if (!icmp.Ready() || !winsock.Started()) return BuiltinFail(engine, result, 4);
    const std::string target = WideToAnsi(args[0].ToTextView());
    IPAddr address = inet_addr(target.c_str());
    if (address == INADDR_NONE && target != "255.255.255.255") {
        const hostent* host = gethostbyname(target.c_str());
        if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0])
            return BuiltinFail(engine, result, 4);
        std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    }
    const HANDLE handle = icmp.create();
    if (handle == INVALID_HANDLE_VALUE) return BuiltinFail(engine, result, 4);
    char payload[36];
    std::memset(payload, 0xAA, sizeof(payload));
    // The documented minimum: one reply, the payload and room for an ICMP error's 8 bytes.
    alignas(8) uint8_t reply[sizeof(ICMP_ECHO_REPLY) + sizeof(payload) + 8 + 64] = {};
    const DWORD replies =
        icmp.sendEcho(handle, address, payload, WORD(sizeof(payload)), nullptr, reply, sizeof(reply),
                      timeoutMs);
    const DWORD lastError = GetLastError();
    icmp.close(handle);
    // No reply leaves the buffer as it was, whose zero status would read as success: the error says why.
    if (replies == 0) return BuiltinFail(engine, result, PingError(lastError));
    const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
    if (echo->Status != IP_SUCCESS) return BuiltinFail(engine, result, PingError(echo->Status));
    result.SetInt32(echo->RoundTripTime == 0 ? 1 : int32_t(echo->RoundTripTime));
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kSocketRows[] = {
    // name                   min  max handler
    {L"PING",               1,   2, BiPing},
    {L"TCPACCEPT",          1,   1, BiTcpAccept},
    {L"TCPCLOSESOCKET",     1,   1, BiTcpCloseSocket},
    {L"TCPCONNECT",         2,   2, BiTcpConnect},
    {L"TCPLISTEN",          2,   3, BiTcpListen},
    {L"TCPNAMETOIP",        1,   1, BiTcpNameToIp},
    {L"TCPRECV",            2,   3, BiTcpRecv},
    {L"TCPSEND",            2,   2, BiTcpSend},
    {L"TCPSHUTDOWN",        0,   0, BiTcpShutdown},
    {L"TCPSTARTUP",         0,   0, BiTcpStartup},
    {L"UDPBIND",            2,   2, BiUdpBind},
    {L"UDPCLOSESOCKET",     1,   1, BiUdpCloseSocket},
    {L"UDPOPEN",            2,   3, BiUdpOpen},
    {L"UDPRECV",            2,   3, BiUdpRecv},
    {L"UDPSEND",            2,   2, BiUdpSend},
    {L"UDPSHUTDOWN",        0,   0, BiTcpShutdown},
    {L"UDPSTARTUP",         0,   0, BiTcpStartup},
};
std::span<const BuiltinRow> SocketBuiltins() { return kSocketRows; }
