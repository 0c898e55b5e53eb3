// automation/key_names.h: the one table of key names, read by key sequences (SEND, CONTROLSEND), hot keys
// and the hot key of shortcuts, and the single-key parser of hot keys and shortcuts.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

// What a row does when it is not a plain virtual key.
enum class KeySpecial : uint8_t {
    None,  // the row sends its virtual key
    CtrlDown, CtrlUp, AltDown, AltUp, ShiftDown, ShiftUp, LWinDown, LWinUp, RWinDown, RWinUp,
    Asc,          // types a character by its code
    NumpadEnter,  // VK_RETURN as an extended key
    Alt, LShift, RShift,  // keys tracked as the held Alt, Shift and right Shift
    // Mouse buttons: pressed with the mouse, never through the modifier actions.
    MouseLeft, MouseRight, MouseMiddle, MouseX1, MouseX2,
};

struct KeyNameRow {
    const wchar_t* name;  // upper case
    uint8_t vk;           // the virtual key (for special rows the key they are about, or 0)
    KeySpecial special;
};

// All rows (98), in table order.
std::span<const KeyNameRow> KeyNameTable();
// The row of a name, compared without regard to ASCII case; null when the table has no such name.
const KeyNameRow* FindKeyName(std::wstring_view name);
// Whether a virtual key is sent with the extended-key flag.
bool IsExtendedKey(uint8_t vk);

// One key with its modifiers, as hot keys and shortcuts name it.
struct SingleKey {
    int vk = 0;  // -1: the character has no key on the keyboard layout
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool win = false;
};
// Reads leading "!", "+", "^", "#" and then one character or one "{name}"; characters after the key are
// ignored. False for an empty key, an unterminated brace, a special row, or a character the layout cannot
// type (then vk is -1).
bool ParseSingleKey(std::wstring_view text, SingleKey& key);
