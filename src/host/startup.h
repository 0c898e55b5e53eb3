// host/startup.h: the process start: switches, script selection and loading, preparation, the
// administrator relaunch, and the hand-over to the run loop.
#pragma once
#include <windows.h>

class ScriptEngine;

// The whole life of the process after the entry point; returns the process exit code.
int RunProcess(ScriptEngine& engine, HINSTANCE instance, const wchar_t* commandLine);

// True when the process may lock the service database, which only administrators can.
bool IsAdministrator();
