// host/main_window.h: the hidden main window of class "Korvex v3" with its read-only edit child. Its window
// procedure turns tray clicks, menu commands, hot keys, close and end-of-session requests into run control.
#pragma once
#include <windows.h>

class ScriptEngine;

constexpr int kMainIconId = 99;
constexpr UINT_PTR kTrayTimerId = 1;
constexpr UINT kTrayTimerMs = 750;

// Registers the "Korvex v3" class (once per process), loads the tray icons and creates the hidden main
// window with its edit child; sets engine.mainWindow and installs engine.showTrayIcon. False when no window
// was made.
bool CreateMainWindow(ScriptEngine& engine);

// Destroys the main window; its destroy handler removes the tray icon and posts the quit message.
void DestroyMainWindow(ScriptEngine& engine);
