// host/host_state.h: the run control that the main window, the tray icon and the service step share:
// pause and exit requests, the hot-key queue, the adlib and exit-function lists, the wait parameters, the
// tray icon, and the hooks through which later families join the service step. One lives in the engine.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/variant.h"

class ScriptEngine;

// Run states of the blocking built-ins, the values 2 to 10 of the engine's run state.
enum class WaitState : int32_t {
    Sleep = 2,
    WinWait = 3,
    WinWaitClose = 4,
    WinWaitActive = 5,
    WinWaitNotActive = 6,
    ProcessHandle = 7,  // RUNWAIT, RUNASWAIT, SHELLEXECUTEWAIT
    ProcessWait = 8,
    ProcessWaitClose = 9,
    Download = 10,  // a foreground download, running on its own thread
};
constexpr int kFirstWaitState = 2;
constexpr int kLastWaitState = 10;

// What one poll of a wait condition found.
enum class WaitCheck { Pending, Met, Failed };
// Polls the condition of a wait state once. On Met or Failed it has written the built-in's result (and, on
// Failed, @error); the service step then ends the wait. The process-handle and download states wait their
// own 10 ms here.
using WaitConditionFn = WaitCheck (*)(ScriptEngine& engine, Variant& result);

struct AdlibEntry {
    std::wstring name;      // as the script wrote it
    bool running = false;
    bool removed = false;   // dropped at the end of the current adlib pass
    DWORD lastStartMs = 0;  // GetTickCount reading
    DWORD intervalMs = 250;
};

// Services that later families plug into the main window and the service step. A null hook means the family
// has nothing to offer yet.
struct HostHooks {
    // Runs the function of a queued hot-key id (sets @HOTKEYPRESSED first); false when the id has no entry.
    bool (*runHotKey)(ScriptEngine& engine, int32_t hotKeyId) = nullptr;
    // Gives a message to the GUI accelerators and dialog handling; true when they took it.
    bool (*preTranslateMessage)(ScriptEngine& engine, MSG& msg) = nullptr;
    // Each dispatches at most one pending event to its function; true when a function ran. The service step
    // sets the inside-GUI-event or inside-tray-event flag around the call. Installing one raises the host's
    // serviceWanted, so that the service step starts calling it; the GUI's raises it only while events wait
    // (guiEventsPending), so that an open window costs the statements nothing.
    bool (*dispatchGuiEvent)(ScriptEngine& engine) = nullptr;
    bool (*dispatchComEvent)(ScriptEngine& engine) = nullptr;
    bool (*dispatchTrayEvent)(ScriptEngine& engine) = nullptr;
    // Tray icon mouse event for the tray event queue (ids -7 to -14).
    void (*queueTrayEvent)(ScriptEngine& engine, int32_t eventId) = nullptr;
    // Chooses the tray menu's default script item (double-click on the icon).
    void (*chooseTrayDefault)(ScriptEngine& engine) = nullptr;
    // A tray menu command that is not one of the default items; true when a script item took it.
    bool (*trayMenuCommand)(ScriptEngine& engine, UINT commandId) = nullptr;
    // Stop background downloads and end pipe reader threads (closing the main window, leaving the run).
    std::vector<void (*)(ScriptEngine& engine)> stopBackgroundTransfers;
    // Conditions of the wait states, indexed by state; Sleep needs none.
    WaitConditionFn waitConditions[kLastWaitState + 1] = {};
};

// Whether the icon is shown and whether it flashes are the engine's trayIconShown and trayIconFlashing.
struct TrayState {
    HMENU menu = nullptr;  // the popup menu, made when the main window is created
    HICON smallIcon = nullptr;   // the default icon (the window class's small icon)
    HICON scriptIcon = nullptr;  // set by the tray family; null uses smallIcon
    HICON pausedIcon = nullptr;  // resource 164
    HICON flashIcon = nullptr;   // resource 162
    HICON displayed = nullptr;   // what the notification area shows now
    std::wstring customTip;      // the script's tooltip; empty uses the script's file name
    bool menuAllowed = true;     // BREAK
    uint32_t clickMask = 9;      // mouse actions that open the menu: left down, right down
    UINT taskbarCreatedMessage = 0;
};

struct HostState {
    // Raised by whatever gives the service step more to do than the message pump: a queued hot key, an exit
    // request, pausing, an adlib registration, an installed event hook. While it is down and the script
    // simply runs, the step between statements only polls the message queue; the full step lowers it again
    // once nothing is left.
    bool serviceWanted = true;
    bool paused = false;
    bool exitRequested = false;
    bool quit = false;                 // the quit message was taken from the queue
    bool exitSequenceDone = false;     // the exit functions ran (they run once per process)
    std::deque<int32_t> hotKeyQueue;   // ids in arrival order
    bool insideAdlib = false;
    int32_t insideNativeCallback = 0;  // depth: callbacks re-enter, and the outer one still runs
    bool insideGuiMessageHandler = false;
    bool insideGuiEvent = false;
    bool insideTrayEvent = false;
    bool guiEventsPending = false;  // the GUI event queue is not empty

    std::vector<AdlibEntry> adlibs;
    std::vector<std::wstring> exitFunctions;  // as registered

    DWORD waitStartMs = 0;
    DWORD waitTimeoutMs = 0;  // 0: no time-out
    Variant waitResult;

    DWORD lastPumpMs = 0;  // GetTickCount of the last message pump between statements
    int32_t statementsToClock = 0;  // statements left before the step between them reads the clock again
    TrayState tray;
    HostHooks hooks;
};
