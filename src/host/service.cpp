// host/service.cpp: the service step between statements, the wait states of blocking built-ins, the precise
// delay, and the exit sequence. Under Wine every message-queue call is a round trip to the
// server, so between statements the queue is polled only once per 10 ms slice, as waits do.
#include "host/service.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/interpreter_lock.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "host/main_window.h"
#include "host/run_loop.h"

namespace {

constexpr int kSpinLimitMs = 15;

bool IsWaitState(RunState state) {
    const auto value = static_cast<int32_t>(state);
    return value >= kFirstWaitState && value <= kLastWaitState;
}

// Whether ms have passed from since to now on the wrapping 32-bit millisecond timer. The difference wraps
// with the counter; a reading before since (a difference beyond half the range) counts as not elapsed.
bool Elapsed(DWORD now, DWORD since, DWORD ms) {
    const DWORD diff = now - since;
    return diff < 0x80000000u && diff >= ms;
}

// Script names are ASCII; the lexer upper-cases them the same way.
std::wstring UpperAscii(std::wstring_view name) {
    std::wstring upper(name);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
    return upper;
}

// Between statements the queue is read once per poll slice (the system timer itself moves in steps of about
// 16 ms on Windows; under Wine it moves every millisecond, and each look at the queue is a server round
// trip of some 50 us); in a wait on every poll.
bool PumpDue(ScriptEngine& engine) {
    if (IsWaitState(engine.runState)) return true;
    const DWORD now = GetTickCount();
    if (now - engine.host.lastPumpMs < kPollMs) return false;
    engine.host.lastPumpMs = now;
    return true;
}

bool RunQueuedHotKey(ScriptEngine& engine) {
    HostState& host = engine.host;
    if (host.hotKeyQueue.empty()) return false;
    const int32_t id = host.hotKeyQueue.front();
    host.hotKeyQueue.pop_front();
    // An id whose hot key was unregistered meanwhile is dropped.
    return host.hooks.runHotKey && host.hooks.runHotKey(engine, id);
}

// One pass over the adlib list; true when at least one function ran. An entry unregistered during the pass
// keeps its place until the pass is over, so the indices stay valid while functions run.
bool RunDueAdlibs(ScriptEngine& engine) {
    HostState& host = engine.host;
    if (host.adlibs.empty() || host.insideAdlib) return false;
    bool ran = false;
    host.insideAdlib = true;
    for (size_t i = 0; i < host.adlibs.size() && !engine.Stopping(); ++i) {
        const DWORD now = GetTickCount();
        AdlibEntry& entry = host.adlibs[i];
        if (entry.removed || !Elapsed(now, entry.lastStartMs, entry.intervalMs)) continue;
        entry.lastStartMs = now;
        entry.running = true;
        const std::wstring name = entry.name;  // the function may register more and move the list
        CallFunctionByName(engine, name);
        host.adlibs[i].running = false;
        ran = true;
    }
    host.insideAdlib = false;
    std::erase_if(host.adlibs, [](const AdlibEntry& e) { return e.removed; });
    return ran;
}

// Runs the function of one pending event with the family's inside flag set; true when one ran.
bool DispatchWithFlag(ScriptEngine& engine, bool (*dispatch)(ScriptEngine&), bool& insideFlag) {
    insideFlag = true;
    const bool ran = dispatch(engine);
    insideFlag = false;
    return ran;
}

// Whether an adlib entry is registered (unregistered ones keep their place in the list).
bool AnyAdlib(const HostState& host) {
    return std::any_of(host.adlibs.begin(), host.adlibs.end(),
                       [](const AdlibEntry& e) { return !e.removed; });
}

bool DispatchEvents(ScriptEngine& engine) {
    HostState& host = engine.host;
    const HostHooks& hooks = host.hooks;
    const bool guiEventsDue = hooks.dispatchGuiEvent && engine.options.guiOnEventMode &&
                              !host.insideGuiEvent && !host.insideGuiMessageHandler;
    if (guiEventsDue && DispatchWithFlag(engine, hooks.dispatchGuiEvent, host.insideGuiEvent)) return true;
    if (hooks.dispatchComEvent && hooks.dispatchComEvent(engine)) return true;
    return hooks.dispatchTrayEvent && engine.options.trayOnEventMode && !host.insideTrayEvent &&
           DispatchWithFlag(engine, hooks.dispatchTrayEvent, host.insideTrayEvent);
}

void EndWait(ScriptEngine& engine) {
    engine.runState = RunState::Running;
    engine.returnFromLevel = true;
}

// After a met window condition the window wait delay follows: precise for the window waits, a plain sleep
// for the process waits, none for a process handle.
void DelayAfterMet(ScriptEngine& engine, WaitState state) {
    const int delayMs = engine.options.winWaitDelayMs;
    if (state >= WaitState::WinWait && state <= WaitState::WinWaitNotActive)
        PreciseSleep(delayMs);
    else if (state == WaitState::ProcessWait || state == WaitState::ProcessWaitClose)
        Sleep(static_cast<DWORD>(std::max(delayMs, 0)));
}

// One poll of the running wait; true when the wait is over and its level ends.
bool PollWait(ScriptEngine& engine) {
    HostState& host = engine.host;
    const auto state = static_cast<WaitState>(engine.runState);
    const WaitConditionFn condition = host.hooks.waitConditions[static_cast<int32_t>(state)];
    if (state != WaitState::Sleep && !condition) {  // a family that installed no condition cannot wait
        host.waitResult.SetInt32(0);
        EndWait(engine);
        return true;
    }
    DWORD sliceMs = kPollMs;
    if (host.waitTimeoutMs != 0) {  // never sleep past the time-out
        const DWORD spent = GetTickCount() - host.waitStartMs;
        if (spent < host.waitTimeoutMs) sliceMs = std::min(sliceMs, host.waitTimeoutMs - spent);
    }
    // Those conditions wait on a handle themselves.
    if (state != WaitState::ProcessHandle && state != WaitState::Download) {
        UnlockedInterpreterScope unlocked;  // callbacks of native threads run while the script sleeps
        Sleep(sliceMs);
    }
    if (condition) {
        const WaitCheck check = condition(engine, host.waitResult);
        if (check != WaitCheck::Pending) {
            if (check == WaitCheck::Met) DelayAfterMet(engine, state);
            EndWait(engine);
            return true;
        }
    }
    if (host.waitTimeoutMs != 0 && Elapsed(GetTickCount(), host.waitStartMs, host.waitTimeoutMs)) {
        host.waitResult.SetInt32(0);
        EndWait(engine);
        return true;
    }
    return false;
}

void SetGlobalInt(ScriptEngine& engine, const wchar_t* name, int32_t value) {
    VariableStore& vars = engine.variables;
    vars.Create(LookupMode::Global, vars.names.Intern(name), 0, Variant::FromInt32(value));
}

}  // namespace

// One pass serves one thing and starts over, so that a hot key or event never waits behind the others for
// longer than a function run. Adlib functions get one pass per statement or wait poll: one that runs longer
// than its interval is due again at once, and would otherwise starve the script and the wait for good.
// Returns true when the statement is due, false when the level is to end (a finished wait set the
// return-from-level flag, or the script is stopping).
[[gnu::noinline]] static bool FullServiceStep(ScriptEngine& engine) {
    HostState& host = engine.host;
    bool adlibsServed = false;
    for (;;) {
        if (PumpDue(engine)) PumpMessages(engine);
        if (host.exitRequested) {
            host.exitRequested = false;
            host.paused = false;
            engine.runState = RunState::Stopping;
        }
        if (engine.Stopping()) {
            engine.Frame().returnValue.SetInt32(0);
            return false;
        }
        if (RunQueuedHotKey(engine)) continue;
        if (host.paused && !host.insideNativeCallback) {
            Sleep(kPollMs);
            continue;
        }
        if (!adlibsServed && RunDueAdlibs(engine)) {
            adlibsServed = true;
            continue;
        }
        if (DispatchEvents(engine)) continue;
        if (!IsWaitState(engine.runState)) {
            const HostHooks& hooks = host.hooks;
            host.serviceWanted = !host.hotKeyQueue.empty() || host.paused || host.exitRequested ||
                                 AnyAdlib(host) || (host.guiEventsPending && engine.options.guiOnEventMode) ||
                                 hooks.dispatchComEvent ||
                                 hooks.dispatchTrayEvent;
            return true;
        }
        if (PollWait(engine)) return false;
        adlibsServed = false;
    }
}

// Between the statements of a script that simply runs, only the message queue needs a look now and then;
// everything else raises the service-wanted flag (or changes the run state) and takes the full step.
bool ServiceStep(ScriptEngine& engine) {
    HostState& host = engine.host;
    if (InterpreterLockWanted()) [[unlikely]]
        YieldInterpreterLock();
    if (!host.serviceWanted && engine.runState == RunState::Running) [[likely]] {
        if (--host.statementsToClock > 0) return true;
        host.statementsToClock = kStatementsPerClockRead;
        if (!PumpDue(engine)) return true;
        PumpMessages(engine);
        if (!host.serviceWanted && engine.runState == RunState::Running) return true;
    }
    return FullServiceStep(engine);
}

void PumpMessages(ScriptEngine& engine) {
    HostState& host = engine.host;
    // A native callback or a GUI message handler may run inside a window procedure: taking messages there
    // would re-enter it.
    if (host.insideNativeCallback) return;
    if (host.insideGuiMessageHandler && engine.runState == RunState::Running) return;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            host.quit = true;
            engine.runState = RunState::Stopping;
            return;
        }
        if (host.hooks.preTranslateMessage && host.hooks.preTranslateMessage(engine, msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void RunWait(ScriptEngine& engine, WaitState state, DWORD timeoutMs, Variant& result) {
    HostState& host = engine.host;
    host.waitStartMs = GetTickCount();
    host.waitTimeoutMs = timeoutMs;
    host.waitResult.SetInt32(0);
    engine.runState = static_cast<RunState>(state);
    RunLevel(engine);
    if (IsWaitState(engine.runState)) engine.runState = RunState::Running;  // the level could not start
    result = host.waitResult;
}

void PreciseSleep(int ms) {
    if (ms <= 0) {
        Sleep(0);
        return;
    }
    if (ms >= kSpinLimitMs) {  // the scheduler's own resolution is good enough here
        Sleep(static_cast<DWORD>(ms));
        return;
    }
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG ticks = frequency.QuadPart * ms / 1000;
    do {
        Sleep(0);
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < ticks);
}

bool SameFunctionName(std::wstring_view a, std::wstring_view b) { return UpperAscii(a) == UpperAscii(b); }

bool CallFunctionByName(ScriptEngine& engine, std::wstring_view name) {
    const UserFunction* function = FindUserFunction(engine, name);
    if (!function) return false;
    CallFunctionWithoutArguments(engine, *function);
    return true;
}

void RunExitSequence(ScriptEngine& engine) {
    HostState& host = engine.host;
    // A log-off runs the sequence from the window procedure; the end of the run must not repeat it.
    if (host.exitSequenceDone) return;
    host.exitSequenceDone = true;
    SetGlobalInt(engine, L"@EXITCODE", engine.exitCode);
    SetGlobalInt(engine, L"@EXITMETHOD", engine.exitMethod);
    host.paused = false;
    engine.runState = RunState::Running;
    // A copy, because exit functions may unregister others; those are skipped when their turn comes.
    const std::vector<std::wstring> names = host.exitFunctions;
    for (const std::wstring& name : names) {
        const bool registered = std::any_of(host.exitFunctions.begin(), host.exitFunctions.end(),
                                            [&](const std::wstring& n) { return SameFunctionName(n, name); });
        if (registered) CallFunctionByName(engine, name);
    }
    engine.runState = RunState::Stopping;
}

void StopBackgroundTransfers(ScriptEngine& engine) {
    for (auto stop : engine.host.hooks.stopBackgroundTransfers) stop(engine);
}

void LeaveOutermostLevel(ScriptEngine& engine) {
    StopBackgroundTransfers(engine);
    if (engine.host.quit) return;
    RunExitSequence(engine);
    LockWindowUpdate(nullptr);
    if (!engine.mainWindow) return;  // without a window no quit message would ever come
    DestroyMainWindow(engine);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
