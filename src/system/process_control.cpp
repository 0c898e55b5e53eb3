// system/process_control.cpp: built-ins that find, wait for, close and inspect running processes, the
// administrator check and the system shutdown. Processes are named by executable name or identifier.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtins.h"
#include "engine/script_engine.h"
#include "host/startup.h"
#include "system/process_find.h"
#include "system/process_internal.h"
#include "system/process_wait.h"

namespace {

constexpr size_t kMaxListedProcesses = 512;
constexpr DWORD kNoHandleExitCode = 0xCCCCCCCC;

std::wstring ProcessArg(const ArgumentList& args, int i) { return std::wstring(args[i].ToTextView()); }

ProcessFind Find(ScriptEngine& engine, const std::wstring& nameOrId, DWORD& id) {
    return FindProcess(nameOrId, engine.os.is2000, id);
}

// Seconds as given (converted to an integer) in milliseconds; 0 (none) when omitted or not positive.
DWORD TimeoutArg(const ArgumentList& args, int i) {
    const int32_t seconds = ArgOptInt32(args, i, 0);
    return seconds > 0 ? DWORD(seconds) * 1000 : 0;
}

// Enables a privilege on a token. previous receives the former state for RestorePrivileges. Returns the
// error of AdjustTokenPrivileges: it succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege.
DWORD EnablePrivilege(HANDLE token, const wchar_t* name, TOKEN_PRIVILEGES& previous, bool& called) {
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    called = false;
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return GetLastError();
    DWORD previousSize = sizeof(previous);
    if (!AdjustTokenPrivileges(token, FALSE, &wanted, sizeof(previous), &previous, &previousSize))
        return GetLastError();
    called = true;
    return GetLastError();
}

// The thread's own token when it impersonates, else the process token, opened for adjusting privileges.
HANDLE OpenAdjustableToken() {
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token))
        return token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return token;
    return nullptr;
}

// Termination refused: retry with the debug privilege enabled for the moment of the open.
int OpenWithDebugPrivilege(ScriptEngine& engine, DWORD id, Variant& result, UniqueHandle& process) {
    UniqueHandle token(OpenAdjustableToken());
    if (!token.Valid()) {
        return engine.FatalText(ErrorId::InvalidFunctionOrParameter,
                                L"ProcessClose: no access token can be opened to adjust privileges");
    }
    TOKEN_PRIVILEGES previous{};
    bool called = false;
    const DWORD error = EnablePrivilege(token.Get(), SE_DEBUG_NAME, previous, called);
    if (!called) return BuiltinFail(engine, result, 0);
    if (error != ERROR_SUCCESS) return BuiltinFail(engine, result, 2, int32_t(error));
    process.Reset(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    AdjustTokenPrivileges(token.Get(), FALSE, &previous, 0, nullptr, nullptr);
    if (!process.Valid()) return BuiltinFail(engine, result, 0);
    return kBuiltinDone;
}

}  // namespace

// PROCESSEXISTS(name or identifier): the identifier, or 0.
int BiProcessExists(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    DWORD id = 0;
    switch (Find(engine, ProcessArg(args, 0), id)) {
    case ProcessFind::Found: result.SetDouble(double(id)); break;
    case ProcessFind::NotFound: result.SetInt32(0); break;
    case ProcessFind::Failed: return BuiltinFail(engine, result, 1);
    }
    return kBuiltinDone;
}

// PROCESSCLOSE(name or identifier): terminates the process with exit code 0.
int BiProcessClose(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    DWORD id = 0;
    switch (Find(engine, ProcessArg(args, 0), id)) {
    case ProcessFind::Failed: return BuiltinFail(engine, result, 4);
    case ProcessFind::NotFound: result.SetInt32(0); return kBuiltinDone;
    case ProcessFind::Found: break;
    }
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process.Valid()) {
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED) return BuiltinFail(engine, result, 1, int32_t(error));
        const int status = OpenWithDebugPrivilege(engine, id, result, process);
        if (status != kBuiltinDone || !process.Valid()) return status;
    }
    if (!TerminateProcess(process.Get(), 0)) return BuiltinFail(engine, result, 3, int32_t(GetLastError()));
    return kBuiltinDone;
}

// PROCESSWAIT(name [, timeout in seconds]): the identifier once the process exists; 0 on time-out.
int BiProcessWait(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring name = ProcessArg(args, 0);
    if (IsProcessIdText(name) && name.find_first_not_of(L'0') == std::wstring::npos)
        return BuiltinFail(engine, result, 1);
    WaitForProcessStart(engine, std::move(name), TimeoutArg(args, 1), result);
    return kBuiltinDone;
}

// PROCESSWAITCLOSE(name or identifier [, timeout]): 1 once no such process exists (at once when none runs
// now, with @extended 0xCCCCCCCC), with @extended its exit code; 0 on time-out.
int BiProcessWaitClose(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring name = ProcessArg(args, 0);
    DWORD id = 0;
    switch (Find(engine, name, id)) {
    case ProcessFind::Failed: return BuiltinFail(engine, result, 1);
    case ProcessFind::NotFound: SetExtendedInfo(engine, int32_t(kNoHandleExitCode)); return kBuiltinDone;
    case ProcessFind::Found: break;
    }
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
    WaitForProcessGone(engine, std::move(name), std::move(process), TimeoutArg(args, 1), result);
    return kBuiltinDone;
}

// PROCESSLIST([name]): [0][0] the count n, then n rows of name and identifier.
int BiProcessList(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::vector<ProcessEntry> entries;
    const std::wstring name = args.Has(0) ? ProcessArg(args, 0) : std::wstring();
    if (!ListProcesses(name, kMaxListedProcesses, entries)) return BuiltinFail(engine, result, 1);
    const int32_t count = int32_t(entries.size());
    Variant list = Variant::MakeArray({count + 1, 2});
    ArrayObject& a = list.Array();
    a.Write(0).SetInt32(count);
    for (int32_t i = 0; i < count; ++i) {
        a.Write((i + 1) * 2) = Variant::FromString(std::wstring_view(entries[size_t(i)].exeName));
        a.Write((i + 1) * 2 + 1).SetDouble(double(entries[size_t(i)].processId));
    }
    result = std::move(list);
    return kBuiltinDone;
}

// PROCESSSETPRIORITY(name or identifier, priority 0 idle to 5 real time)
int BiProcessSetPriority(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    static const DWORD kClasses[] = {IDLE_PRIORITY_CLASS,   BELOW_NORMAL_PRIORITY_CLASS,
                                     NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                                     HIGH_PRIORITY_CLASS,   REALTIME_PRIORITY_CLASS};
    const int32_t priority = ArgInt32(args, 1);
    DWORD id = 0;
    if (priority < 0 || priority > 5 || Find(engine, ProcessArg(args, 0), id) != ProcessFind::Found)
        return BuiltinFail(engine, result, 1);
    UniqueHandle process(OpenProcess(PROCESS_SET_INFORMATION, FALSE, id));
    if (!process.Valid() || !SetPriorityClass(process.Get(), kClasses[priority]))
        return BuiltinFail(engine, result, 1);
    return kBuiltinDone;
}

// PROCESSGETSTATS([name or identifier [, type]]): type 0 the working set and its peak, type 1 the six
// input/output counters. The script's own process when none (or an unknown one) is named.
int BiProcessGetStats(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    DWORD id = GetCurrentProcessId();
    const std::wstring name = args.Has(0) ? ProcessArg(args, 0) : std::wstring();
    if (!name.empty()) {
        DWORD found = 0;
        const ProcessFind f = Find(engine, name, found);
        if (f == ProcessFind::Failed) return BuiltinFail(engine, result, 1);
        if (f == ProcessFind::Found) id = found;
    }
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process.Valid()) return BuiltinFail(engine, result, 1);
    std::vector<int64_t> values;
    switch (ArgOptInt32(args, 1, 0)) {
    case 0: {
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof(memory);
        if (!GetProcessMemoryInfo(process.Get(), &memory, sizeof(memory)))
            return BuiltinFail(engine, result, 1);
        values = {int64_t(memory.WorkingSetSize), int64_t(memory.PeakWorkingSetSize)};
        break;
    }
    case 1: {
        IO_COUNTERS io{};
        if (!GetProcessIoCounters(process.Get(), &io)) return BuiltinFail(engine, result, 1);
        values = {int64_t(io.ReadOperationCount),  int64_t(io.WriteOperationCount),
                  int64_t(io.OtherOperationCount), int64_t(io.ReadTransferCount),
                  int64_t(io.WriteTransferCount),  int64_t(io.OtherTransferCount)};
        break;
    }
    default: return BuiltinFail(engine, result, 1);
    }
    Variant stats = Variant::MakeArray({int32_t(values.size())});
    for (size_t i = 0; i < values.size(); ++i) stats.Array().Write(int32_t(i)).SetInt64(values[i]);
    result = std::move(stats);
    return kBuiltinDone;
}

// ISADMIN(): 1 when the process may lock the service database.
int BiIsAdmin(ScriptEngine&, ArgumentList&, Variant& result) {
    result.SetInt32(IsAdministrator() ? 1 : 0);
    return kBuiltinDone;
}

// SHUTDOWN(code [, reason]): 0 log off, 1 shut down, 2 reboot, 4 force, 8 power down, 16 force if hung,
// 32 stand by, 64 hibernate.
int BiShutdown(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const uint32_t code = uint32_t(ArgInt32(args, 0));
    const DWORD reason = args.Has(1) ? DWORD(uint32_t(ArgInt32(args, 1)) + 0x40000000u) : 0x80000000u;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
        return BuiltinFail(engine, result, int32_t(GetLastError()));
    UniqueHandle token(raw);
    TOKEN_PRIVILEGES previous{};
    bool called = false;
    const DWORD error = EnablePrivilege(token.Get(), SE_SHUTDOWN_NAME, previous, called);
    if (error != ERROR_SUCCESS) return BuiltinFail(engine, result, int32_t(error));
    BOOL ok = FALSE;
    if (code == 32) {
        ok = SetSystemPowerState(TRUE, FALSE);
    } else if (code == 64) {
        ok = SetSystemPowerState(FALSE, FALSE);
    } else if (code & (1 | 2 | 8)) {
        ok = InitiateSystemShutdownExW(nullptr, nullptr, 0, (code & (4 | 16)) != 0, (code & 2) != 0, reason);
    } else {
        ok = ExitWindowsEx(code, reason);
    }
    if (!ok) return BuiltinFail(engine, result, int32_t(GetLastError()));
    return kBuiltinDone;
}
