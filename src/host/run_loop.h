// host/run_loop.h: runs the prepared script from line 1 until it ends.
#pragma once

class ScriptEngine;

// Runs the script; sets the engine's exit code and exit method.
void RunScript(ScriptEngine& engine);
