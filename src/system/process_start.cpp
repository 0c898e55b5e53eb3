// system/process_start.cpp: CreateProcessW, CreateProcessAsUserW and CreateProcessWithLogonW with the
// standard-stream set-up they share. A child only ever receives valid handles: our pipe ends, duplicates of
// our own standard handles, or NUL.
#include "system/process_start.h"

#include <windows.h>
#include <aclapi.h>
#include <userenv.h>

#include <vector>

namespace {

constexpr DWORD kPipeBytes = 65536;
constexpr uint32_t kNewConsoleOption = 0x10000;
constexpr uint32_t kLogonProfile = 1;
constexpr uint32_t kLogonNetwork = 2;
constexpr uint32_t kLogonOwnEnvironment = 4;
constexpr DWORD kDesktopAllAccess = DESKTOP_CREATEMENU | DESKTOP_CREATEWINDOW | DESKTOP_ENUMERATE |
                                    DESKTOP_HOOKCONTROL | DESKTOP_JOURNALPLAYBACK | DESKTOP_JOURNALRECORD |
                                    DESKTOP_READOBJECTS | DESKTOP_SWITCHDESKTOP | DESKTOP_WRITEOBJECTS |
                                    STANDARD_RIGHTS_REQUIRED;

// An inheritable duplicate of a handle of this process, or null.
HANDLE InheritableCopy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// A stream the child does not pipe to us: a copy of the script's own handle, or NUL when the script has
// none or it cannot be copied (which also covers a handle value that was closed under us).
HANDLE OwnOrNul(DWORD which, bool forReading) {
    HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE) {
        if (HANDLE copy = InheritableCopy(own)) return copy;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"nul", forReading ? GENERIC_READ : GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

// A pipe whose ends are not inheritable; the child's end is then replaced by an inheritable duplicate, so
// that the child cannot inherit our end by accident.
bool MakePipe(bool childReads, UniqueHandle& parentEnd, UniqueHandle& childEnd) {
    SECURITY_ATTRIBUTES noInherit{sizeof(noInherit), nullptr, FALSE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &noInherit, kPipeBytes)) return false;
    UniqueHandle readEnd(read);
    UniqueHandle writeEnd(write);
    HANDLE copy = InheritableCopy(childReads ? read : write);
    if (!copy) return false;
    childEnd.Reset(copy);
    parentEnd = std::move(childReads ? writeEnd : readEnd);
    return true;
}

struct PendingStreams {
    bool used = false;
    UniqueHandle childInput;
    UniqueHandle childOutput;
    UniqueHandle childError;
    StreamSet set;
};

// Makes the child's handles in the order output, error, input. False when one cannot be made.
bool CreateStreams(uint32_t flags, PendingStreams& p) {
    if (flags & kStreamInherit) {
        flags = kStreamInherit;
        p.childOutput.Reset(OwnOrNul(STD_OUTPUT_HANDLE, false));
        p.childError.Reset(OwnOrNul(STD_ERROR_HANDLE, false));
        p.childInput.Reset(OwnOrNul(STD_INPUT_HANDLE, true));
    } else {
        if (flags & kStreamMerged) flags |= kStreamOutput | kStreamError;
        if (flags & kStreamOutput) {
            if (!MakePipe(false, p.set.outputRead, p.childOutput)) return false;
        } else {
            p.childOutput.Reset(OwnOrNul(STD_OUTPUT_HANDLE, false));
        }
        if (flags & kStreamMerged) {
            p.childError.Reset(InheritableCopy(p.childOutput.Get()));
        } else if (flags & kStreamError) {
            if (!MakePipe(false, p.set.errorRead, p.childError)) return false;
        } else {
            p.childError.Reset(OwnOrNul(STD_ERROR_HANDLE, false));
        }
        if (flags & kStreamInput) {
            if (!MakePipe(true, p.set.inputWrite, p.childInput)) return false;
        } else {
            p.childInput.Reset(OwnOrNul(STD_INPUT_HANDLE, true));
        }
    }
    p.set.flags = flags;
    return p.childOutput.Valid() && p.childError.Valid() && p.childInput.Valid();
}

// STARTUPINFOW with the show flag and, when the option asks for streams and they could all be made, the
// child's standard handles. Streams that fail leave the child unredirected.
STARTUPINFOW PrepareStartup(const ChildStart& start, PendingStreams& streams) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = start.showFlag;
    const uint32_t flags = start.option & 0xFFFF;
    if (flags != 0) {
        if (CreateStreams(flags, streams)) {
            streams.used = true;
            si.dwFlags |= STARTF_USESTDHANDLES;
            si.hStdInput = streams.childInput.Get();
            si.hStdOutput = streams.childOutput.Get();
            si.hStdError = streams.childError.Get();
        } else {
            streams = PendingStreams();
        }
    }
    return si;
}

DWORD CreationFlags(const ChildStart& start) {
    return (start.option & kNewConsoleOption) ? CREATE_NEW_CONSOLE : 0;
}

// After a successful start: the child holds its ends now, so ours go; the readers start and the set joins
// the list (replacing a set left behind by an earlier process with the same identifier).
void FinishStart(ProcessState& state, PendingStreams& streams, PROCESS_INFORMATION& pi, StartedChild& out) {
    CloseHandle(pi.hThread);
    out.processId = pi.dwProcessId;
    out.process.Reset(pi.hProcess);
    if (!streams.used) return;
    streams.childInput.Reset();
    streams.childOutput.Reset();
    streams.childError.Reset();
    StreamSet& set = streams.set;
    set.processId = pi.dwProcessId;
    if (set.flags & kStreamOutput) set.outputReader = PipeReader::Start(set.outputRead.Get(), false);
    if ((set.flags & kStreamError) && !(set.flags & kStreamMerged))
        set.errorReader = PipeReader::Start(set.errorRead.Get(), false);
    for (auto it = state.streams.begin(); it != state.streams.end();) {
        if (it->processId == set.processId) {
            AbandonReaders(*it);
            it = state.streams.erase(it);
        } else {
            ++it;
        }
    }
    state.streams.push_back(std::move(set));
}

// --- Starting as another user ---------------------------------------------------------------------

bool TokenHasPrivilege(const std::vector<BYTE>& privileges, const wchar_t* name) {
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(privileges.data());
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID& l = list->Privileges[i].Luid;
        if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) return true;
    }
    return false;
}

// Only a process that may assign primary tokens and raise quotas can start a child under a token of its
// own making; any other uses the secondary logon service.
bool CanCreateAsUser() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size)) return false;
    return TokenHasPrivilege(buffer, SE_ASSIGNPRIMARYTOKEN_NAME) &&
           TokenHasPrivilege(buffer, SE_INCREASE_QUOTA_NAME);
}

// Adds an allow entry for sid to the access list of a window station or desktop.
void GrantWindowObject(HANDLE object, PSID sid, DWORD rights) {
    PACL oldList = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldList,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL newList = nullptr;
    if (SetEntriesInAclW(1, &access, oldList, &newList) == ERROR_SUCCESS) {
        SetSecurityInfo(object, SE_WINDOW_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newList,
                        nullptr);
        LocalFree(newList);
    }
    LocalFree(descriptor);
}

// A child made from a logon token draws on the interactive window station and desktop, which only admit
// the logged-on user's own session: the token's logon identity is added to both.
void GrantDesktopAccess(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    PSID logonSid = nullptr;
    for (DWORD i = 0; i < groups->GroupCount && !logonSid; ++i) {
        if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID)
            logonSid = groups->Groups[i].Sid;
    }
    if (!logonSid) return;
    if (HWINSTA station = OpenWindowStationW(L"winsta0", FALSE, READ_CONTROL | WRITE_DAC)) {
        GrantWindowObject(station, logonSid, WINSTA_ALL_ACCESS | READ_CONTROL | WRITE_DAC);
        CloseWindowStation(station);
    }
    if (HDESK desktop = OpenDesktopW(L"default", 0, FALSE, READ_CONTROL | WRITE_DAC)) {
        GrantWindowObject(desktop, logonSid, kDesktopAllAccess);
        CloseDesktop(desktop);
    }
}

// The profile of a run-as child stays loaded while the child runs; this thread unloads it afterwards.
struct ProfileUnload {
    HANDLE process;
    HANDLE token;
    HANDLE profile;
};

DWORD WINAPI UnloadProfileWhenDone(void* param) {
    auto* job = static_cast<ProfileUnload*>(param);
    WaitForSingleObject(job->process, INFINITE);
    UnloadUserProfile(job->token, job->profile);
    CloseHandle(job->process);
    CloseHandle(job->token);
    delete job;
    return 0;
}

void UnloadProfileLater(HANDLE process, HANDLE token, HANDLE profile) {
    HANDLE processCopy = nullptr;
    HANDLE tokenCopy = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &processCopy, SYNCHRONIZE, FALSE, 0);
    DuplicateHandle(GetCurrentProcess(), token, GetCurrentProcess(), &tokenCopy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    auto* job = new ProfileUnload{processCopy, tokenCopy, profile};
    if (HANDLE thread = CreateThread(nullptr, 0, UnloadProfileWhenDone, job, 0, nullptr)) {
        CloseHandle(thread);
        return;
    }
    UnloadUserProfile(tokenCopy, profile);  // no thread: unload at once rather than never
    if (processCopy) CloseHandle(processCopy);
    if (tokenCopy) CloseHandle(tokenCopy);
    delete job;
}

// A primary token of the user: a network logon only gives an impersonation token, which is duplicated.
bool LogonToken(const Credentials& c, uint32_t logonFlags, UniqueHandle& token, DWORD& error) {
    const DWORD logonType = (logonFlags & kLogonNetwork) ? LOGON32_LOGON_NETWORK : LOGON32_LOGON_INTERACTIVE;
    HANDLE raw = nullptr;
    if (!LogonUserW(c.user.c_str(), c.domain.c_str(), c.password.c_str(), logonType, LOGON32_PROVIDER_DEFAULT,
                    &raw)) {
        error = GetLastError();
        return false;
    }
    token.Reset(raw);
    if (!(logonFlags & kLogonNetwork)) return true;
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(token.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                          &primary)) {
        error = GetLastError();
        return false;
    }
    token.Reset(primary);
    return true;
}

bool StartWithToken(ProcessState& state, const ChildStart& start, const Credentials& c, uint32_t logonFlags,
                    StartedChild& out, DWORD& error) {
    UniqueHandle token;
    if (!LogonToken(c, logonFlags, token, error)) return false;
    GrantDesktopAccess(token.Get());
    PROFILEINFOW profile{};
    profile.dwSize = sizeof(profile);
    std::wstring profileUser = c.user;
    profile.lpUserName = profileUser.data();
    const bool profileLoaded = (logonFlags & kLogonProfile) && LoadUserProfileW(token.Get(), &profile);
    void* environment = nullptr;
    if (!(logonFlags & kLogonOwnEnvironment)) CreateEnvironmentBlock(&environment, token.Get(), FALSE);
    PendingStreams streams;
    STARTUPINFOW si = PrepareStartup(start, streams);
    wchar_t desktopName[] = L"winsta0\\default";
    si.lpDesktop = desktopName;
    std::wstring commandLine = start.commandLine;
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessAsUserW(token.Get(), nullptr, commandLine.data(), nullptr, nullptr,
                                         streams.used, CreationFlags(start) | CREATE_UNICODE_ENVIRONMENT,
                                         environment, start.workingDir.c_str(), &si, &pi);
    error = ok ? 0 : GetLastError();
    if (environment) DestroyEnvironmentBlock(environment);
    if (!ok) {
        if (profileLoaded) UnloadUserProfile(token.Get(), profile.hProfile);
        return false;
    }
    if (profileLoaded) UnloadProfileLater(pi.hProcess, token.Get(), profile.hProfile);
    FinishStart(state, streams, pi, out);
    return true;
}

bool StartWithLogon(ProcessState& state, const ChildStart& start, const Credentials& c, uint32_t logonFlags,
                    StartedChild& out, DWORD& error) {
    const DWORD withLogon = (logonFlags & kLogonProfile) ? LOGON_WITH_PROFILE : (logonFlags & kLogonNetwork);
    void* environment = nullptr;
    if (logonFlags & kLogonOwnEnvironment) {
        HANDLE raw = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) {
            UniqueHandle own(raw);
            CreateEnvironmentBlock(&environment, own.Get(), FALSE);
        }
    }
    PendingStreams streams;
    STARTUPINFOW si = PrepareStartup(start, streams);
    std::wstring commandLine = start.commandLine;
    PROCESS_INFORMATION pi{};
    SetLastError(ERROR_SUCCESS);  // Wine 8 fails here without setting an error; report 0, not a stale one
    const BOOL ok = CreateProcessWithLogonW(
        c.user.c_str(), c.domain.c_str(), c.password.c_str(), withLogon, nullptr, commandLine.data(),
        CreationFlags(start) | CREATE_UNICODE_ENVIRONMENT, environment, start.workingDir.c_str(), &si, &pi);
    error = ok ? 0 : GetLastError();
    if (environment) DestroyEnvironmentBlock(environment);
    if (!ok) return false;
    FinishStart(state, streams, pi, out);
    return true;
}

}  // namespace

Credentials::~Credentials() {
    for (std::wstring* text : {&user, &domain, &password}) {
        SecureZeroMemory(text->data(), text->capacity() * sizeof(wchar_t));
    }
}

bool StartChild(ProcessState& state, const ChildStart& start, StartedChild& out, DWORD& error) {
    PendingStreams streams;
    STARTUPINFOW si = PrepareStartup(start, streams);
    std::wstring commandLine = start.commandLine;  // CreateProcessW may write into it
    const wchar_t* dir = start.workingDir.empty() ? nullptr : start.workingDir.c_str();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, streams.used, CreationFlags(start),
                        nullptr, dir, &si, &pi)) {
        error = GetLastError();
        return false;
    }
    FinishStart(state, streams, pi, out);
    return true;
}

bool StartChildAsUser(ProcessState& state, const ChildStart& start, const Credentials& credentials,
                      uint32_t logonFlags, StartedChild& out, DWORD& error) {
    ChildStart withDir = start;
    if (withDir.workingDir.empty()) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        withDir.workingDir = system;
    }
    if (CanCreateAsUser()) return StartWithToken(state, withDir, credentials, logonFlags, out, error);
    return StartWithLogon(state, withDir, credentials, logonFlags, out, error);
}
