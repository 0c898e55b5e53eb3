// system/processes.h: what the rest of the run-time calls in the processes family: the reader of the
// script's own standard input, made at start so that input arriving early is kept.
#pragma once

class ScriptEngine;

// Takes over the script's standard input with a reader thread (once; nothing when there is no usable
// input). The process's own handle is replaced by NUL. CONSOLEREAD calls it too, for a host that did not.
void StartConsoleReader(ScriptEngine& engine);
