// engine/builtin_families.h: the row tables of every built-in family, joined by engine/builtins.cpp.
#pragma once
#include <span>

#include "engine/builtins.h"

std::span<const BuiltinRow> HostBuiltins();  // run loop and main window
std::span<const BuiltinRow> FileInstallBuiltins();  // installed files
std::span<const BuiltinRow> TypeBuiltins();  // value types
std::span<const BuiltinRow> VariableBuiltins();  // variables and arrays
std::span<const BuiltinRow> CallBuiltins();  // calls by name
std::span<const BuiltinRow> ErrorBuiltins();  // error and extended values
std::span<const BuiltinRow> OptionBuiltins();  // options
std::span<const BuiltinRow> DynamicEvalBuiltins();  // dynamic evaluation
std::span<const BuiltinRow> WindowBuiltins();  // window functions
std::span<const BuiltinRow> ControlBuiltins();  // control functions
std::span<const BuiltinRow> KeyBuiltins();  // key sequences
std::span<const BuiltinRow> MouseBuiltins();  // mouse functions
std::span<const BuiltinRow> HotKeyBuiltins();  // hot keys
std::span<const BuiltinRow> DllStructBuiltins();  // native structures
std::span<const BuiltinRow> DllCallBuiltins();  // native calls and callbacks
std::span<const BuiltinRow> ComBuiltins();  // COM automation
std::span<const BuiltinRow> GuiWindowBuiltins();  // GUI windows
std::span<const BuiltinRow> GuiCreateBuiltins();  // GUI control creation
std::span<const BuiltinRow> GuiEventBuiltins();  // GUI messages and events
std::span<const BuiltinRow> GuiDataBuiltins();  // GUI control data and state
std::span<const BuiltinRow> TrayBuiltins();  // tray menu items and events
std::span<const BuiltinRow> GuiLookBuiltins();  // GUI colours, fonts, images and drawing
std::span<const BuiltinRow> FileHandleBuiltins();  // file handles
std::span<const BuiltinRow> FileOpsBuiltins();  // file-system operations on files
std::span<const BuiltinRow> DirOpsBuiltins();  // file-system operations on folders
std::span<const BuiltinRow> DriveOpsBuiltins();  // drives and mapped drives
std::span<const BuiltinRow> IniRegistryBuiltins();  // INI files and registry
std::span<const BuiltinRow> ProcessBuiltins();  // processes and standard streams
std::span<const BuiltinRow> StringBuiltins();  // string functions
std::span<const BuiltinRow> RegexBuiltins();  // regular expressions
std::span<const BuiltinRow> StringFormatBuiltins();  // string formatting
std::span<const BuiltinRow> SocketBuiltins();  // sockets and ping
std::span<const BuiltinRow> DownloadBuiltins();  // Internet downloads
std::span<const BuiltinRow> MessageBoxBuiltins();  // message and input boxes
std::span<const BuiltinRow> PixelBuiltins();  // pixel functions
std::span<const BuiltinRow> MathBuiltins();  // maths, random numbers and bit operations
std::span<const BuiltinRow> FeedbackBuiltins();  // splash, progress and tip windows
std::span<const BuiltinRow> SoundClipEnvBuiltins();  // sound, clipboard, environment and timers
std::span<const BuiltinRow> FileDialogBuiltins();  // file dialogs and input blocking
std::span<const BuiltinRow> PluginBuiltins();  // plug-in libraries
