// automation/hotkeys.cpp: built-ins of the hot keys family: system-wide key combinations registered for the
// hidden main window, whose functions the service step runs when the main window has queued their ids.
// Tests: tests/scripts/hotkeys.
#include <windows.h>

#include "automation/input_state.h"
#include "automation/key_names.h"
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "host/service.h"

namespace {

// The service step's hook: runs the function bound to a queued id; false when the id has no entry (a hot
// key removed after it was queued).
bool RunHotKey(ScriptEngine& engine, int32_t id) {
    auto& table = Input(engine).hotKeys;
    if (id < 0 || size_t(id) >= table.size() || !table[size_t(id)]) return false;
    // Copies: the function may re-bind or remove its own hot key.
    engine.hotKeyPressed = table[size_t(id)]->keyText;
    const std::wstring function = table[size_t(id)]->function;
    CallFunctionByName(engine, function);
    return true;
}

// HOTKEYSET(key [, function]): binds the key to the function, or with one argument removes it. 1 on
// success; 0 with error 1 for an unknown function or a key the layout cannot type, 0 with @extended the
// system error when the system refuses the registration (for example a key another program holds).
int BiHotKeySet(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const bool bind = args.Has(1);
    std::wstring function;
    if (bind) {
        function = ArgText(args, 1).str();
        if (!FindUserFunction(engine, function)) return BuiltinFail(engine, result, 1);
    }
    const KString text = ArgText(args, 0);
    SingleKey key;
    if (!ParseSingleKey(text.view(), key)) return BuiltinFail(engine, result, key.vk == -1 ? 1 : 0);
    // Ctrl turns the Pause key into Break.
    if (key.ctrl && key.vk == VK_PAUSE) key.vk = VK_CANCEL;
    UINT modifiers = 0;
    if (key.shift) modifiers |= MOD_SHIFT;
    if (key.ctrl) modifiers |= MOD_CONTROL;
    if (key.alt) modifiers |= MOD_ALT;
    if (key.win) modifiers |= MOD_WIN;
    const int32_t keyCode = key.vk << 16 | int32_t(modifiers);

    auto& table = Input(engine).hotKeys;
    for (size_t id = 0; id < table.size(); ++id) {
        if (!table[id] || table[id]->keyCode != keyCode) continue;
        if (bind) {
            table[id]->function = std::move(function);
        } else {
            UnregisterHotKey(engine.mainWindow, int(id));
            table[id].reset();
        }
        return kBuiltinDone;
    }
    if (!bind) return BuiltinFail(engine, result, 0);

    size_t id = 0;
    while (id < table.size() && table[id]) ++id;
    if (id == table.size()) table.emplace_back();
    if (!RegisterHotKey(engine.mainWindow, int(id), modifiers, UINT(key.vk))) {
        const DWORD error = GetLastError();
        if (id + 1 == table.size()) table.pop_back();
        return BuiltinFail(engine, result, 0, int32_t(error));
    }
    table[id] = std::make_unique<HotKeyEntry>(HotKeyEntry{keyCode, std::move(function), text.str()});
    engine.host.hooks.runHotKey = RunHotKey;
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kHotKeyRows[] = {
    // name              min  max handler
    {L"HOTKEYSET",     1,   2, BiHotKeySet},
};
std::span<const BuiltinRow> HotKeyBuiltins() { return kHotKeyRows; }
