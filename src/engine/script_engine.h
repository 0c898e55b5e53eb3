// engine/script_engine.h: the interpreter object, one per process. It owns the loaded script, its
// token lists, the function table and the run state that error reports and the run loop read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/function_table.h"
#include "host/os_info.h"
#include "loader/source_reader.h"

enum class RunMode : int32_t { Refused = 0, Line = 1, SourceFile = 2, ScriptPath = 3, Attached = 4 };

// 0 runs lines, 1 is stopping, 2 to 9 are the wait states of blocking built-ins.
enum class RunState : int32_t { Running = 0, Stopping = 1 };

struct StartupOptions {
    bool errorStdOut = false;
    bool outputDebug = false;
    bool noTrayIcon = false;
};

class ScriptEngine {
public:
    OsInfo os;
    HINSTANCE instance = nullptr;
    bool themeActive = false;
    StartupOptions startup;
    RunMode runMode = RunMode::Attached;
    ScriptLoader loader;
    FunctionTable functions;

    RunState runState = RunState::Running;
    int32_t exitCode = 0;
    int32_t exitMethod = 0;
    int currentLine = 0;          // line index for error reports
    bool silent = false;          // a dynamic evaluation runs: fatal errors are not shown
    bool optSetExitCode = false;  // the SetExitCode option
    int currentBuiltin = -1;      // table index of the running built-in, for its own reports
    HWND mainWindow = nullptr;

    std::wstring scriptFullPath;  // @SCRIPTFULLPATH
    std::wstring scriptName;      // @SCRIPTNAME
    std::wstring scriptDir;       // @SCRIPTDIR
    std::wstring cmdlineRaw;                // CMDLINERAW: the command line exactly as received
    std::vector<std::wstring> cmdlineArgs;  // CMDLINE: the arguments after the switches and script

    // Lexes every stored line, checks the block structure and collects the functions. Reports the
    // first problem as a parse error and returns false. A second call does nothing.
    bool Prepare();

    // Reports a fatal run-time error marking column of the current line (-1: no caret); returns 1 so
    // that callers can write `return engine.Fatal(...)`.
    int Fatal(ErrorId id, int column);
    // The same report with an explanatory text in place of the caret line.
    int FatalText(ErrorId id, std::wstring_view text);
    // Reports a problem found while preparing line lineIndex (nothing for indices below 1).
    void ReportParseError(int lineIndex, ErrorId id, int column);

    bool Stopping() const { return runState == RunState::Stopping; }
};
