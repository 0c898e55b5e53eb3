// host/run_loop.h: the run loop. One level executes statements from the engine's next-line index until
// the level returns (Return, EndFunc) or the script stops; user functions run in nested levels.
#pragma once

class ScriptEngine;

// The service step, performed before every statement of every level (host/service.cpp): the message
// pump, hot keys, adlib functions, events and the wait states of blocking built-ins. Returns true when
// the statement is due, false when the level is to end (a finished wait, or the script is stopping).
bool ServiceStep(ScriptEngine& engine);

// Runs one level from engine.nextLine. The level is refused with error 154 when kMaxRunDepth levels
// are already running; the outermost level first calls the start-up functions. Returns 0, or 1 when
// the level was refused.
int RunLevel(ScriptEngine& engine);

// Runs the prepared script from line 1 as the outermost level; sets the engine's exit code and method.
void RunScript(ScriptEngine& engine);
