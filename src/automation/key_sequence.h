// automation/key_sequence.h: the key-sequence language read into abstract key actions, apart from how
// they are delivered (automation/key_send.cpp). No system call is made here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/key_names.h"

// Pending modifiers: set by "+", "^", "!", "#" before a character or a brace group, valid for it alone.
enum : uint8_t {
    kPendingShift = 1,   // left Shift
    kPendingRShift = 2,  // right Shift (no character sets it; a character's own shift state may)
    kPendingCtrl = 4,
    kPendingAlt = 8,
    kPendingWin = 16,
};

// What to do with a key: press and release it count times, only press or only release it, or set its
// toggle state.
enum class KeyMode : uint8_t { Send, Down, Up, On, Off };

enum class KeyActionKind : uint8_t {
    Character,  // a character, turned into a key by the keyboard layout when it is sent
    TableKey,   // a virtual key of the name table
    Special,    // a special row of the name table
};

struct KeyAction {
    KeyActionKind kind;
    KeyMode mode;
    uint8_t modifiers;  // kPending... bits
    uint8_t vk;         // TableKey; the row's key for Special
    KeySpecial special; // Special
    wchar_t character;  // Character
    int32_t count;      // 1 or more
    // ASC without a target types these characters of the sequence (the argument, or the count in
    // decimal after a hexadecimal argument): offset into KeySequence::digits.
    uint32_t digitsFirst;
    uint32_t digitsLength;
};

struct KeySequence {
    std::vector<KeyAction> actions;
    std::wstring digits;  // the typed digits of every ASC group, one after the other
};

// Reads keys into out (cleared first). With raw every character is a Character action of count 1.
// Nothing in a sequence is an error: unknown brace names give their first character, an unterminated "{"
// is typed, modifier characters at the end are dropped.
void ParseKeySequence(std::wstring_view keys, bool raw, KeySequence& out);
