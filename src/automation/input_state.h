// automation/input_state.h: what the key, mouse and hot-key families keep for the life of the engine: the
// key sender with the modifiers the script holds, and the hot-key table. Made on first use.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "automation/key_send.h"

class ScriptEngine;

// One registered hot key; its identifier is its slot in the table.
struct HotKeyEntry {
    int32_t keyCode = 0;  // virtual key × 65536 + MOD_... bits
    std::wstring function;
    std::wstring keyText;  // as first given to HOTKEYSET (@HOTKEYPRESSED)
};

struct InputState {
    KeySender keys;
    // Free slots are null and are taken again first.
    std::vector<std::unique_ptr<HotKeyEntry>> hotKeys;
};

InputState& Input(ScriptEngine& engine);
