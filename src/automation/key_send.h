// automation/key_send.h: KeySender delivers parsed key sequences, either through the system input stream
// into whatever has the focus (SEND), or as keyboard messages posted to one control (CONTROLSEND), with the
// key delays, CapsLock handling, thread-input attachment and the modifiers the script holds across calls.
#pragma once
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "automation/key_sequence.h"

class ScriptEngine;

class KeySender {
public:
    KeySender();
    // Types keys (parsed unless raw). Without a target they go to whatever has the keyboard focus; with
    // one they are posted to it (a control of the script's own thread falls back to the focus).
    void SendKeys(ScriptEngine& engine, std::wstring_view keys, bool raw, HWND target = nullptr);

private:
    // Modifiers the script holds from one call to the next ({SHIFTDOWN} until {SHIFTUP}, ...), as
    // kPending... bits; the right Windows key has a bit of its own here.
    static constexpr uint8_t kHeldRWin = 32;

    void Run(const KeyAction& action);
    void SendCharacter(wchar_t character, KeyMode mode, int32_t count, uint8_t pending);
    void SendKey(uint8_t vk, KeyMode mode, int32_t count, uint8_t pending);
    void RunSpecial(const KeyAction& action);
    // Presses the pending modifiers the script does not hold, after releasing the user's own modifier keys;
    // returns what it pressed, for ReleasePending.
    uint8_t PressPending(uint8_t pending);
    void ReleasePending(uint8_t pressed);
    // Presses or releases modifiers (kPending... bits) without delay: injected, or for a child target
    // posted with the thread's key state to match.
    void Modifiers(uint8_t bits, bool up);
    // One press or release with its delay.
    void Key(uint8_t vk, bool up, bool extended = false);
    // Sets a toggle key (CapsLock, NumLock, ScrollLock); returns whether it was on before.
    bool SetToggle(uint8_t vk, bool on);
    // A held modifier pressed or released by its pseudo-key; nothing when it is already so.
    void Hold(uint8_t bit, uint8_t vk, bool down);
    // The user's modifier keys that are down and not held by the script (kPending... bits).
    uint8_t UserModifiers() const;
    void PostCharacter(uint32_t code);
    void SetKeyStateBytes(std::initializer_list<uint8_t> vks, BYTE value);

    uint8_t held_ = 0;
    uint8_t active_ = 0;  // the pending modifiers around the key being sent
    HWND target_ = nullptr;
    bool postModifiers_ = false;  // the target is a child window: its modifiers are posted too
    const KeySequence* sequence_ = nullptr;  // of the running call, for the ASC digits
    int keyDelayMs_ = 5;
    int keyDownDelayMs_ = 5;
    uint8_t scan_[256];  // scan codes by virtual key, read once
    KeySequence parsed_;  // reused from call to call
};
