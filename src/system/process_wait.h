// system/process_wait.h: the blocking process built-ins hand their wait to the run loop (wait states 7, 8
// and 9) through these; the conditions are polled by the service step, so messages and hot keys go on.
#pragma once
#include <windows.h>

#include <string>

#include "system/win_handles.h"

class ScriptEngine;
class Variant;

// Waits until the process ends (wait state 7, no time-out); result becomes its exit code, or -1 when the
// handle cannot be waited on. The handle is closed afterwards.
void WaitForProcessEnd(ScriptEngine& engine, UniqueHandle process, Variant& result);

// Waits until a process of that name or identifier exists (wait state 8); result becomes its identifier,
// or Int32 0 when timeoutMs (0: none) passes first. The run loop sleeps the window wait delay after a find.
void WaitForProcessStart(ScriptEngine& engine, std::wstring nameOrId, DWORD timeoutMs, Variant& result);

// Waits until no process of that name or identifier exists (wait state 9); result becomes 1 and @extended
// the exit code read from process (0xCCCCCCCC without a handle), or Int32 0 when timeoutMs passes first.
// The run loop sleeps the window wait delay after the end. The handle is closed either way.
void WaitForProcessGone(ScriptEngine& engine, std::wstring nameOrId, UniqueHandle process, DWORD timeoutMs,
                        Variant& result);

// Ends the reader threads of every child's redirected pipe (terminate with code 502, wait up to 1000 ms
// each). Called when the main window closes and when the outermost run level ends.
void StopPipeReaders(ScriptEngine& engine);
// Makes sure StopPipeReaders runs when the host stops background transfers (installed once).
void InstallPipeReaderStop(ScriptEngine& engine);
