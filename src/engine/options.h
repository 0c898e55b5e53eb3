// engine/options.h: the process-wide settings that OPT reads and changes, the table that names them with
// their defaults and ranges, and the %env%, $var$ and @macro@ expansion of strings that two of them enable.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/kstring.h"

class ScriptEngine;

// Every setting starts at its table default and lives until the process ends. The subsystem named after
// a field reads it directly. MustDeclareVars, ExpandEnvStrings, ExpandVarStrings and SetExitCode are the
// engine's own opt... fields, which the table points at.
struct ScriptOptions {
    int32_t caretCoordMode = 1;           // caret position functions
    bool guiCloseOnEsc = true;            // GUI events
    int32_t guiCoordMode = 1;             // GUI control creation
    wchar_t guiDataSeparatorChar = L'|';  // GUI control data
    int32_t guiEventOptions = 0;          // GUI events
    bool guiOnEventMode = false;          // GUI events and the run loop
    int32_t guiResizeMode = 0;            // GUI control creation
    int32_t mouseClickDelayMs = 10;
    int32_t mouseClickDownDelayMs = 10;
    int32_t mouseClickDragDelayMs = 250;
    int32_t mouseCoordMode = 1;
    int32_t pixelCoordMode = 1;
    bool sendAttachMode = false;          // key sequences
    bool sendCapsLockMode = true;
    int32_t sendKeyDelayMs = 5;
    int32_t sendKeyDownDelayMs = 5;
    int32_t tcpTimeoutMs = 100;           // sockets
    bool trayAutoPause = true;            // tray icon and menu
    bool trayIconDebug = false;
    bool trayOnEventMode = false;
    int32_t trayMenuMode = 0;             // the bits last given to TrayMenuMode
    // The four tray-menu switches that TrayMenuMode turns off, read by the tray menu code.
    bool trayDefaultItems = true;         // "Script Paused" and "Exit" are shown
    bool trayAutoCheck = true;            // choosing a script item toggles its check mark
    bool trayDoubleClickDefault = true;   // a double-click chooses the menu's default item
    bool trayRadioAutoCheck = true;       // choosing a radio item checks it within its group
    bool winDetectHiddenText = false;     // window matching
    bool winSearchChildren = false;
    int32_t winTextMatchMode = 1;
    int32_t winTitleMatchMode = 1;        // 1 to 4, negative for the same modes without case
    int32_t winWaitDelayMs = 250;         // after a successful window wait
};

// Where a row's setting lives; the alternative must suit the row's type letter (b bool, c wchar_t,
// i m r int32_t, S wstring, v and #1 none, #2 and #3 int32_t).
using OptionStorage = std::variant<std::monostate, bool*, wchar_t*, int32_t*, std::wstring*>;

// One option: its name as scripts write it, the rule text of its default and allowed values,
// and its storage in an engine.
struct OptionRow {
    const wchar_t* name;
    const wchar_t* spec;
    OptionStorage (*storage)(ScriptEngine& engine);
};

// A specification text taken apart. The grammar: an optional default, "d" and a decimal integer or "D" and
// a text in single quotes; then one type letter: b byte, c character, i integer, m integer with a minimum
// ("m0"), r integer with a range ("r0,2"), S string, v nothing, # special handler with its number ("#3").
struct OptionSpec {
    int32_t defaultNumber = 0;
    std::wstring defaultText;
    wchar_t type = L'v';
    int32_t minimum = 0;  // m and r
    int32_t maximum = 0;  // r
    int32_t handler = 0;  // #
};

// Parses a specification text; false when it does not follow the grammar.
bool ParseOptionSpec(std::wstring_view text, OptionSpec& spec);

// The 31 rows, sorted by name without regard to case.
std::span<const OptionRow> OptionRows();
// The row of a name in any case, or null.
const OptionRow* FindOption(std::wstring_view name);

// Where ExpandStringIfEnabled is applied: a variable read keeps its text when the expansion comes out
// empty; a string literal takes the expansion as it is.
enum class ExpandSite { Literal, VariableRead };

// Applies ExpandEnvStrings and then ExpandVarStrings, those that are on, to text; true when the text
// changed. A text without any "%", "$" or "@" is left alone at no cost. Rules: "%%" is one "%" and
// %name% the environment variable's value (kept as written when it is missing or empty); "$$" and "@@"
// are one "$" and one "@", $name$ the text of the variable (current scope, then global) and @name@ the
// text of the macro (both upper-cased; kept as written when there is none). A marker without its
// closing partner leaves the rest of the text as written.
bool ExpandStringIfEnabled(ScriptEngine& engine, KString& text, ExpandSite site);
