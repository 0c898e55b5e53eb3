// host/tray_icon.h: the notification-area icon of the main window: adding and removing it, its tooltip, the
// flashing and paused icons on the 750 ms timer, the mouse notifications and the default menu commands.
#pragma once
#include <windows.h>

#include <string>

class ScriptEngine;

constexpr UINT kTrayCallbackMessage = WM_USER + 1;  // 1025
constexpr UINT kTrayIconUid = 1;
constexpr int kPausedIconId = 164;
constexpr int kFlashIconId = 162;
// Command ids of the default menu items and their separators.
constexpr UINT kTrayExitCommand = 3;
constexpr UINT kTrayPauseCommand = 4;
constexpr UINT kTraySeparatorBefore = 5;
constexpr UINT kTraySeparatorAfter = 6;
constexpr size_t kTrayTipChars = 127;

// Shows the current icon (adds it, or modifies it when already shown) and refreshes the tooltip.
void TrayAdd(ScriptEngine& engine);
// Removes the icon when it is shown.
void TrayRemove(ScriptEngine& engine);
// Removes the icon when the run ends. The shell takes the removal from its queue whether or not the
// sender still waits for the answer, so the end of the run waits for it at most kTrayExitWaitMs: a busy
// notification area (or one that takes seconds to hide itself, as Wine's stand-alone one does on a display
// without a window manager) would otherwise hold up the end of every script.
constexpr DWORD kTrayExitWaitMs = 50;
void TrayRemoveAtExit(ScriptEngine& engine);
// TrayAdd or TrayRemove; installed as engine.showTrayIcon for Opt("TrayIconHide").
void TrayShow(ScriptEngine& engine, bool show);
// The tooltip text from the pause state, TrayIconDebug, the custom tooltip and the script's name.
std::wstring TrayTipText(ScriptEngine& engine);
// Sets the tooltip from TrayTipText.
void TrayRefreshTip(ScriptEngine& engine);
// The 750 ms tick: restarts the timer, refreshes the tooltip and alternates the paused or flash icon.
void TrayTimerTick(ScriptEngine& engine);
// A mouse notification (the message in lParam): queues the tray event and opens the menu when the click
// mask asks for it.
void TrayMouseNotification(ScriptEngine& engine, LPARAM lParam);
// A menu command; true when the default items or a script item handled it.
bool TrayMenuCommand(ScriptEngine& engine, UINT commandId);
