// host/main.cpp: the wide-character GUI entry point. Everything else lives in the engine library so
// that the unit tests and the compiler tool link the same code.
#include <windows.h>

#include "engine/script_engine.h"
#include "host/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    static ScriptEngine engine;
    return RunProcess(engine, instance, commandLine);
}
