// host/service.h: the services around the run loop's service step (declared in host/run_loop.h): the
// message pump, the blocking waits built on nested levels, the precise delay, and the end of a run.
#pragma once
#include <windows.h>

#include <string_view>

#include "host/host_state.h"

class ScriptEngine;
class Variant;

// Between statements and during long file walks the message queue is looked at once per slice of this
// many milliseconds; waits poll their condition at the same interval.
constexpr DWORD kPollMs = 10;
// Between plain statements (a fraction of a microsecond each) the clock is read only every this many; a
// built-in call, which may take long, makes the next step read it.
constexpr int32_t kStatementsPerClockRead = 16;

// Takes every waiting message off the queue at once (not during a native callback, nor in a GUI message
// handler while lines run). The quit message sets the quit flag and stops the script.
void PumpMessages(ScriptEngine& engine);

// Runs a nested level in a wait state until its condition is met, the time-out passes (timeoutMs 0: none) or
// the script stops; result receives the wait's result (Int32 0 unless the condition wrote one).
void RunWait(ScriptEngine& engine, WaitState state, DWORD timeoutMs, Variant& result);

// Waits ms milliseconds: 0 yields the processor once, below 15 ms spins on the performance counter (yielding
// between reads), longer waits sleep.
void PreciseSleep(int ms);

// Whether two names (any case) name the same function.
bool SameFunctionName(std::wstring_view a, std::wstring_view b);

// Calls the user function of a name (any case) with no arguments from a service (adlib, hot key, event and
// exit functions); the interrupted statement or wait resumes afterwards. False when no such function exists.
bool CallFunctionByName(ScriptEngine& engine, std::wstring_view name);

// Publishes @EXITCODE and @EXITMETHOD and runs the exit functions in registration order, once per process;
// the run state is stopping afterwards.
void RunExitSequence(ScriptEngine& engine);

// Stops background downloads and pipe readers through the hooks their families installed.
void StopBackgroundTransfers(ScriptEngine& engine);

// The end of the outermost level: stops transfers and, unless a quit message ended the run, runs the exit
// sequence, destroys the main window and takes the remaining messages until the quit message.
void LeaveOutermostLevel(ScriptEngine& engine);
