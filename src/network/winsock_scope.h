// network/winsock_scope.h: one Windows Sockets start-up balanced by its clean-up, for calls that need the
// library for their own use only (the script's TCPSTARTUP count is its own business and stays untouched).
#pragma once
#include <winsock2.h>

class WinsockScope {
public:
    explicit WinsockScope(WORD version) {
        WSADATA data;
        started_ = WSAStartup(version, &data) == 0;
    }
    WinsockScope(const WinsockScope&) = delete;
    WinsockScope& operator=(const WinsockScope&) = delete;
    ~WinsockScope() {
        if (started_) WSACleanup();
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};
