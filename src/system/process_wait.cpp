// system/process_wait.cpp: the conditions of the process wait states and the set-up around each wait.
// The fields a condition reads are set aside while the wait runs, because a hot-key function may start a
// wait of its own in the middle of ours.
#include "system/process_wait.h"

#include <utility>

#include "engine/script_engine.h"
#include "host/service.h"
#include "system/process_find.h"

namespace {

constexpr DWORD kNoHandleExitCode = 0xCCCCCCCC;
constexpr DWORD kHandlePollMs = 10;

// Wait state 7: the process handle is waited on for 10 ms per poll (the poll's whole sleep).
WaitCheck PollProcessHandle(ScriptEngine& engine, Variant& result) {
    ProcessWaitFields& w = engine.processes.wait;
    const DWORD waited = WaitForSingleObject(w.process, kHandlePollMs);
    if (waited == WAIT_TIMEOUT) return WaitCheck::Pending;
    DWORD code = 0;
    result.SetInt32(int32_t(GetExitCodeProcess(w.process, &code) ? code : waited));
    w.met = true;
    return WaitCheck::Met;
}

// Wait state 8: a process of the name exists.
WaitCheck PollProcessStart(ScriptEngine& engine, Variant& result) {
    ProcessWaitFields& w = engine.processes.wait;
    DWORD id = 0;
    if (FindProcess(w.processName, w.moduleNames, id) != ProcessFind::Found) return WaitCheck::Pending;
    result.SetDouble(double(id));
    w.met = true;
    return WaitCheck::Met;
}

// Wait state 9: no process of the name exists any more. A failed snapshot proves nothing, so it waits on.
WaitCheck PollProcessGone(ScriptEngine& engine, Variant& result) {
    ProcessWaitFields& w = engine.processes.wait;
    DWORD id = 0;
    if (FindProcess(w.processName, w.moduleNames, id) != ProcessFind::NotFound) return WaitCheck::Pending;
    DWORD code = kNoHandleExitCode;
    if (w.process && !GetExitCodeProcess(w.process, &code)) code = kNoHandleExitCode;
    w.exitCode = code;
    result.SetInt32(1);
    w.met = true;
    return WaitCheck::Met;
}

// Runs the wait with fresh fields and gives back the finished ones; the caller's fields are restored.
ProcessWaitFields RunProcessWait(ScriptEngine& engine, ProcessWaitFields fields, WaitState state,
                                 DWORD timeoutMs, Variant& result) {
    WaitConditionFn* conditions = engine.host.hooks.waitConditions;
    conditions[int(WaitState::ProcessHandle)] = PollProcessHandle;
    conditions[int(WaitState::ProcessWait)] = PollProcessStart;
    conditions[int(WaitState::ProcessWaitClose)] = PollProcessGone;
    ProcessWaitFields saved = std::exchange(engine.processes.wait, std::move(fields));
    RunWait(engine, state, timeoutMs, result);
    return std::exchange(engine.processes.wait, std::move(saved));
}

}  // namespace

void WaitForProcessEnd(ScriptEngine& engine, UniqueHandle process, Variant& result) {
    ProcessWaitFields fields;
    fields.process = process.Get();
    RunProcessWait(engine, std::move(fields), WaitState::ProcessHandle, 0, result);
}

void WaitForProcessStart(ScriptEngine& engine, std::wstring nameOrId, DWORD timeoutMs, Variant& result) {
    ProcessWaitFields fields;
    fields.processName = std::move(nameOrId);
    fields.moduleNames = engine.os.is2000;
    RunProcessWait(engine, std::move(fields), WaitState::ProcessWait, timeoutMs, result);
}

void WaitForProcessGone(ScriptEngine& engine, std::wstring nameOrId, UniqueHandle process, DWORD timeoutMs,
                        Variant& result) {
    ProcessWaitFields fields;
    fields.processName = std::move(nameOrId);
    fields.moduleNames = engine.os.is2000;
    fields.process = process.Get();
    const ProcessWaitFields done =
        RunProcessWait(engine, std::move(fields), WaitState::ProcessWaitClose, timeoutMs, result);
    if (done.met) SetExtendedInfo(engine, int32_t(done.exitCode));
}

void StopPipeReaders(ScriptEngine& engine) {
    for (StreamSet& set : engine.processes.streams) {
        if (set.outputReader) set.outputReader->ForceStop();
        if (set.errorReader) set.errorReader->ForceStop();
    }
}

void InstallPipeReaderStop(ScriptEngine& engine) {
    if (engine.processes.stopHookInstalled) return;
    engine.host.hooks.stopBackgroundTransfers.push_back(StopPipeReaders);
    engine.processes.stopHookInstalled = true;
}
