// system/process_start.h: starting child processes, directly or as another user, with their standard
// streams redirected into pipes that the script reads through the StreamSet list.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "system/process_state.h"
#include "system/win_handles.h"

struct ChildStart {
    std::wstring commandLine;
    std::wstring workingDir;  // empty: the default of the starting built-in
    WORD showFlag = SW_SHOWNORMAL;
    uint32_t option = 0;  // stream flags in the low 16 bits; 0x10000 asks for a new console
};

struct StartedChild {
    DWORD processId = 0;
    UniqueHandle process;
};

// User, domain and password of RUNAS. The copies are wiped from memory when this is destroyed.
struct Credentials {
    std::wstring user;
    std::wstring domain;
    std::wstring password;
    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();
};

// Starts a child with CreateProcessW (working directory default: the current one). On success the
// redirected streams, if any, join state.streams. False with error = the failing call's system error
// (which can be 0: Wine 8 fails some calls without setting one).
bool StartChild(ProcessState& state, const ChildStart& start, StartedChild& out, DWORD& error);

// Starts a child as another user (working directory default: the system directory). logonFlags: 1 loads
// the user's profile, 2 uses the credentials on the network only, 4 keeps the script's own environment.
// Returns as StartChild.
bool StartChildAsUser(ProcessState& state, const ChildStart& start, const Credentials& credentials,
                      uint32_t logonFlags, StartedChild& out, DWORD& error);
