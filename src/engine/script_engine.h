// engine/script_engine.h: the interpreter object, one per process. It owns the loaded script, its
// token lists, the function table and the run state that error reports and the run loop read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/control_flow.h"
#include "engine/errors.h"
#include "engine/function_table.h"
#include "engine/options.h"
#include "engine/rt_assert.h"
#include "engine/user_calls.h"
#include "engine/variables.h"
#include "engine/variant.h"
#include "host/host_state.h"
#include "host/os_info.h"
#include "loader/source_reader.h"
#include "system/file_handles.h"
#include "system/process_state.h"

struct BuiltinRow;
struct GuiManager;
struct InputState;
struct InputStateDelete {
    void operator()(InputState* state) const;
};
struct NetworkState;
struct NetworkStateDeleter {  // network/downloads.cpp
    void operator()(NetworkState* state) const;
};

enum class RunMode : int32_t { Refused = 0, Line = 1, SourceFile = 2, ScriptPath = 3, Attached = 4 };

// Run-loop levels (and CALL built-ins) allowed at once: a deeper call is error 154.
constexpr int kMaxRunDepth = 3900;

// 0 runs lines, 1 is stopping, 2 to 10 are the wait states of blocking built-ins.
enum class RunState : int32_t { Running = 0, Stopping = 1 };

struct StartupOptions {
    bool errorStdOut = false;
    bool outputDebug = false;
    bool noTrayIcon = false;
};

// An expression in postfix order: its code starts at first (engine/evaluator.cpp describes the items), was
// compiled for the end position endPos and for starting with its first operand read or not, and needs
// depth operands at most.
struct CompiledExpression {
    int32_t first;
    int32_t endPos;
    int32_t depth;
    bool firstOperandRead;
};

// One running user function or handler, or the main script: its return value and its error and extended
// values. The set flags say whether SETERROR or SETEXTENDED set them, which decides what a caller sees.
struct CallFrame {
    Variant returnValue;
    // Where Return puts the value: returnValue, or straight the caller's target for a call from an expression
    // (nothing of the caller runs between the Return and the end of the call, so nothing can see it early).
    Variant* result = nullptr;
    bool hasReturn = false;
    int32_t errorValue = 0;
    bool errorSet = false;
    int32_t extendedValue = 0;
    bool extendedSet = false;
};

// What an event handler must leave as it found it in the statement it interrupts: RunFunctionBody saves
// this before the handler runs and restores it after. Per-call state of other subsystems (wait
// parameters, window-function state) belongs here too.
struct InterruptedState {
    int currentLine;
    int nextLine;
    int32_t numParams;
    RunState runState;  // also the wait state of a blocking built-in
    DWORD waitStartMs;  // the wait's parameters, which a handler that waits itself overwrites
    DWORD waitTimeoutMs;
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
    bool errorReported = false;   // a fatal error was shown; the exit functions run after it, so later
                                  // errors must not rely on the stopping state to stay silent
    bool optSetExitCode = false;  // the SetExitCode option
    int currentBuiltin = -1;      // table index of the running built-in, for its own reports
    HWND mainWindow = nullptr;

    std::wstring scriptFullPath;  // @SCRIPTFULLPATH
    std::wstring scriptName;      // @SCRIPTNAME
    std::wstring scriptDir;       // @SCRIPTDIR
    std::wstring cmdlineRaw;                // CMDLINERAW: the command line exactly as received
    std::vector<std::wstring> cmdlineArgs;  // CMDLINE: the arguments after the switches and script

    VariableStore variables;
    // Call frames, the main script's first. Slots are reused (the first frameCount are live) so that a
    // call allocates nothing; the deque keeps them in place while it grows, and frameSlots indexes them.
    std::deque<CallFrame> frames{1};
    std::vector<CallFrame*> frameSlots{&frames.front()};
    size_t frameCount = 1;
    CallFrame* currentFrame = &frames.front();
    Variant withObject = Variant::FromString(KString());  // the running With block's object, or ""
    int nextLine = 0;                 // the next-line index of the running run-loop level
    int runDepth = 0;                 // run-loop levels: 1 while only the main script runs
    bool returnFromLevel = false;     // ends the current run-loop level after this statement
    int32_t callDepth = 0;            // CALL built-ins in progress

    // Open blocks of every running function. A call remembers the height and pops back to it; blocks
    // below blockBase belong to callers, so loop exits inside a function never reach them.
    std::vector<BlockRecord> blocks;
    size_t blockBase = 0;
    CallStaging callStaging;  // argument staging of user-function calls, reused
    ExternalCallFn pluginCall = nullptr;  // calls of unknown names, once a plug-in library was opened

    bool optMustDeclareVars = false;   // the MustDeclareVars option
    bool optExpandEnvStrings = false;  // the ExpandEnvStrings option
    bool optExpandVarStrings = false;  // the ExpandVarStrings option

    // Evaluator stacks, shared by nested evaluations (each works above the height it found), so that an
    // expression allocates nothing once they have grown.
    std::vector<Variant> evalOperands;
    std::vector<uint8_t> evalOperators;
    // Expressions of the script's lines that the operator-precedence loop has put into postfix order
    // once (engine/evaluator.cpp), and their code.
    std::vector<CompiledExpression> compiledExpressions;
    std::vector<int32_t> compiledCode;
    // Argument lists of built-in calls, one per nesting level of calls in progress, reused.
    std::vector<std::unique_ptr<ArgumentList>> argumentLists;
    int argumentDepth = 0;
    // The built-in table's first row, taken on the first call: the table's own accessor passes the guard
    // of its function-local static on every use.
    const BuiltinRow* builtinRows = nullptr;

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

    InterruptedState SaveInterrupted() const {
        return {currentLine, nextLine, numParams, runState, host.waitStartMs, host.waitTimeoutMs};
    }
    // A handler that stopped the script leaves the stopping state in place.
    void RestoreInterrupted(const InterruptedState& s) {
        currentLine = s.currentLine;
        nextLine = s.nextLine;
        numParams = s.numParams;
        host.waitStartMs = s.waitStartMs;
        host.waitTimeoutMs = s.waitTimeoutMs;
        if (!Stopping()) runState = s.runState;
    }

    CallFrame& Frame() { return *currentFrame; }
    // A fresh frame for a starting call (no return value, error and extended 0), and its removal. A slot's
    // return value is empty when it is taken: a new slot starts so, and the removal empties it.
    [[gnu::always_inline]] CallFrame& PushFrame() {
        if (frameCount == frameSlots.size()) [[unlikely]]
            AddFrameSlot();
        CallFrame& f = *frameSlots[frameCount++];
        f.result = &f.returnValue;
        f.hasReturn = false;
        f.errorValue = 0;
        f.errorSet = false;
        f.extendedValue = 0;
        f.extendedSet = false;
        currentFrame = &f;
        return f;
    }
    [[gnu::noinline]] void AddFrameSlot() { frameSlots.push_back(&frames.emplace_back()); }
    void PopFrame() {
        RT_ASSERT(frameCount > 1, "the main script's frame is never popped");
        currentFrame->returnValue.Clear();
        currentFrame = frameSlots[--frameCount - 1];
    }
    // Built-ins report through these with isExplicit false; only SETERROR and SETEXTENDED pass true.
    void SetErrorValue(int32_t value, bool isExplicit) {
        CallFrame& f = Frame();
        f.errorValue = value;
        f.errorSet = isExplicit;
    }
    void SetExtendedValue(int32_t value, bool isExplicit) {
        CallFrame& f = Frame();
        f.extendedValue = value;
        f.extendedSet = isExplicit;
    }

    // --- Macros and options ---
    ScriptOptions options;          // the OPT settings other than the opt... fields above
    int32_t numParams = 0;          // @NUMPARAMS: arguments given to the running user function (per call)
    std::wstring hotKeyPressed;     // @HOTKEYPRESSED: key text of the hot key whose function runs
    bool trayIconShown = false;     // @TRAYICONVISIBLE, kept by the tray icon code
    bool trayIconFlashing = false;  // @TRAYICONFLASHING, kept by the tray icon code
    // Adds (true) or removes (false) the tray icon; installed by the tray icon code. While it is null the
    // process has no tray icon, and asking OPT for one stops the script with a clear error.
    void (*showTrayIcon)(ScriptEngine& engine, bool show) = nullptr;

    // --- Host ---
    // Pause and exit requests, hot-key queue, adlib and exit functions, waits, tray icon and service hooks.
    HostState host;

    // --- The script's own GUI ---
    // Windows, controls and events (gui/gui_internal.h), made on first use. Shared rather than unique only so
    // that the type may stay incomplete here.
    std::shared_ptr<GuiManager> gui;
    // --- Keys, mouse and hot keys (automation/input_state.h); made on first use ---
    std::unique_ptr<InputState, InputStateDelete> input;

    // --- Files ---
    // Open files and file searches by script handle. Declared last so that it is destroyed first: the
    // engine's destruction at process end closes whatever the script left open.
    FileHandleTable files;

    // --- Processes ---
    // Redirected streams of children, the reader of the script's own standard input, process waits.
    ProcessState processes;

    // --- Network ---
    // Internet settings and downloads, made by the first download built-in.
    std::unique_ptr<NetworkState, NetworkStateDeleter> network;
};
