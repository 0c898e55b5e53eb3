// automation/key_send.cpp: built-ins of the key sequences family, and the key sender that delivers parsed
// sequences through the system input stream. Tests: tests/scripts/keys, tests/unit/key_sequence_test.cpp.
#include "automation/key_send.h"

#include <algorithm>

#include "automation/input_state.h"
#include "automation/mouse.h"
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "host/service.h"

namespace {

void InjectKey(uint8_t vk, uint8_t scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void InjectCharacter(wchar_t character, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = character;
    input.ki.dwFlags = KEYEVENTF_UNICODE | flags;
    SendInput(1, &input, sizeof input);
}

// The modifier keys in the order they are pressed, with the key each pending bit presses.
struct ModifierKey {
    uint8_t bit;
    uint8_t vk;         // injected
    uint8_t postedVk;   // posted to a child target
};
constexpr ModifierKey kModifierKeys[] = {
    {kPendingShift, VK_LSHIFT, VK_SHIFT},  {kPendingRShift, VK_RSHIFT, VK_SHIFT},
    {kPendingCtrl, VK_CONTROL, VK_CONTROL}, {kPendingAlt, VK_MENU, VK_MENU},
    {kPendingWin, VK_LWIN, VK_LWIN},
};

DWORD ModifierFlags(uint8_t vk) { return vk == VK_LWIN ? KEYEVENTF_EXTENDEDKEY : 0; }

bool IsLockKey(uint8_t vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

// Attaches this thread's input to the foreground window's thread and, for a target, both of them to the
// target's thread; undone in reverse when it ends.
class InputAttachment {
public:
    InputAttachment(bool attachForeground, HWND target) {
        self_ = GetCurrentThreadId();
        foreground_ = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        target_ = target ? GetWindowThreadProcessId(target, nullptr) : 0;
        if (attachForeground || target) selfForeground_ = Attach(self_, foreground_);
        if (target) {
            foregroundTarget_ = Attach(foreground_, target_);
            selfTarget_ = Attach(self_, target_);
        }
    }
    ~InputAttachment() {
        if (selfTarget_) AttachThreadInput(self_, target_, FALSE);
        if (foregroundTarget_) AttachThreadInput(foreground_, target_, FALSE);
        if (selfForeground_) AttachThreadInput(self_, foreground_, FALSE);
    }
    InputAttachment(const InputAttachment&) = delete;
    InputAttachment& operator=(const InputAttachment&) = delete;

    // The target belongs to this very thread, which has the foreground too: nothing to attach, and the
    // keys go through the input stream like SEND's.
    bool TargetIsOwnThread() const { return target_ == self_ && foreground_ == self_; }

private:
    static bool Attach(DWORD from, DWORD to) {
        return from != 0 && to != 0 && from != to && AttachThreadInput(from, to, TRUE);
    }
    DWORD self_, foreground_, target_;
    bool selfForeground_ = false, foregroundTarget_ = false, selfTarget_ = false;
};

}  // namespace

void InputStateDelete::operator()(InputState* state) const { delete state; }

InputState& Input(ScriptEngine& engine) {
    if (!engine.input) engine.input.reset(new InputState);
    return *engine.input;
}

KeySender::KeySender() {
    for (int vk = 0; vk < 256; ++vk)
        scan_[vk] = static_cast<uint8_t>(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC));
}

void KeySender::SendKeys(ScriptEngine& engine, std::wstring_view keys, bool raw, HWND target) {
    const ScriptOptions& options = engine.options;
    keyDelayMs_ = options.sendKeyDelayMs;
    keyDownDelayMs_ = options.sendKeyDownDelayMs;
    InputAttachment attachment(options.sendAttachMode, target);
    if (target && attachment.TargetIsOwnThread()) target = nullptr;
    target_ = target;
    postModifiers_ = target && GetParent(target) != nullptr;
    if (target) {  // posted keys: the target reads the key state at once, so the delays must not be 0
        keyDelayMs_ = std::max(keyDelayMs_, 2);
        keyDownDelayMs_ = std::max(keyDownDelayMs_, 2);
    }
    bool capsWasOn = false;
    uint8_t userModifiers = 0;
    if (options.sendCapsLockMode) {
        capsWasOn = SetToggle(VK_CAPITAL, false);
        userModifiers = UserModifiers();
    }

    ParseKeySequence(keys, raw, parsed_);
    sequence_ = &parsed_;
    for (const KeyAction& action : parsed_.actions) Run(action);
    sequence_ = nullptr;

    if (options.sendCapsLockMode) {
        // The keys the user holds are down again, as they were before the call.
        if (target_) {
            for (const ModifierKey& m : kModifierKeys)
                if (userModifiers & m.bit) SetKeyStateBytes({m.vk, m.postedVk}, 0x80);
        } else {
            Modifiers(userModifiers, false);
        }
        SetToggle(VK_CAPITAL, capsWasOn);
    }
    target_ = nullptr;
}

void KeySender::Run(const KeyAction& action) {
    switch (action.kind) {
    case KeyActionKind::Character:
        SendCharacter(action.character, action.mode, action.count, action.modifiers);
        break;
    case KeyActionKind::TableKey:
        if (action.mode == KeyMode::On || action.mode == KeyMode::Off)
            SetToggle(action.vk, action.mode == KeyMode::On);
        else
            SendKey(action.vk, action.mode, action.count, action.modifiers);
        break;
    case KeyActionKind::Special: RunSpecial(action); break;
    }
}

void KeySender::SendCharacter(wchar_t character, KeyMode mode, int32_t count, uint8_t pending) {
    const SHORT scan = VkKeyScanW(character);
    if (scan == -1) {
        // No key on the layout: the character itself goes through the input stream, or as WM_CHAR.
        for (int32_t i = 0; i < count; ++i) {
            if (target_) {
                if (mode != KeyMode::Up) PostCharacter(character);
                continue;
            }
            if (mode != KeyMode::Up) {
                InjectCharacter(character, 0);
                PreciseSleep(keyDownDelayMs_);
            }
            if (mode != KeyMode::Down) {
                InjectCharacter(character, KEYEVENTF_KEYUP);
                PreciseSleep(keyDelayMs_);
            }
        }
        return;
    }
    if (scan & 0x100) pending |= kPendingShift;
    if (scan & 0x200) pending |= kPendingCtrl;
    if (scan & 0x400) pending |= kPendingAlt;
    SendKey(LOBYTE(scan), mode, count, pending);
}

void KeySender::SendKey(uint8_t vk, KeyMode mode, int32_t count, uint8_t pending) {
    if (mode == KeyMode::Down || mode == KeyMode::Up) {
        Key(vk, mode == KeyMode::Up);
        return;
    }
    const uint8_t pressed = PressPending(pending);
    active_ = pending;
    for (int32_t i = 0; i < count; ++i) {
        Key(vk, false);
        Key(vk, true);
    }
    active_ = 0;
    ReleasePending(pressed);
}

void KeySender::SetKeyStateBytes(std::initializer_list<uint8_t> vks, BYTE value) {
    BYTE state[256];
    if (!GetKeyboardState(state)) return;
    for (uint8_t vk : vks) state[vk] = value;
    SetKeyboardState(state);
}

uint8_t KeySender::UserModifiers() const {
    uint8_t down = 0;
    if (target_) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        for (const ModifierKey& m : kModifierKeys) {
            const bool isDown = (state[m.vk] & 0x80) || (m.bit == kPendingShift && (state[VK_SHIFT] & 0x80));
            if (isDown) down |= m.bit;
        }
    } else {
        for (const ModifierKey& m : kModifierKeys)
            if (GetAsyncKeyState(m.vk) & 0x8000) down |= m.bit;
    }
    return down & uint8_t(~held_);
}

uint8_t KeySender::PressPending(uint8_t pending) {
    pending &= uint8_t(~held_);
    // A modifier the user holds would change the key: it is released first (and pressed again at the end
    // of the call in CapsLock mode 1). For a target only its thread's key state is cleared.
    const uint8_t user = UserModifiers();
    if (target_) {
        BYTE state[256];
        if (GetKeyboardState(state)) {
            for (const ModifierKey& m : kModifierKeys) {
                if (held_ & m.bit) continue;
                state[m.vk] = 0;
                if (m.vk != m.postedVk && !(held_ & (kPendingShift | kPendingRShift))) state[m.postedVk] = 0;
            }
            SetKeyboardState(state);
        }
    } else if (user) {
        for (const ModifierKey& m : kModifierKeys)
            if (user & m.bit) InjectKey(m.vk, scan_[m.vk], KEYEVENTF_KEYUP | ModifierFlags(m.vk));
    }
    if (pending) {
        Modifiers(pending, false);
        PreciseSleep(keyDownDelayMs_);
    }
    return pending;
}

void KeySender::ReleasePending(uint8_t pressed) {
    if (!pressed) return;
    Modifiers(pressed, true);
    PreciseSleep(keyDelayMs_);
}

void KeySender::Modifiers(uint8_t bits, bool up) {
    for (const ModifierKey& m : kModifierKeys) {
        if (!(bits & m.bit)) continue;
        if (!postModifiers_) {
            InjectKey(m.vk, scan_[m.vk], (up ? KEYEVENTF_KEYUP : 0) | ModifierFlags(m.vk));
            continue;
        }
        SetKeyStateBytes({m.vk, m.postedVk}, up ? 0 : 0x80);
        // Alt without Ctrl makes system keys.
        const bool system = m.bit == kPendingAlt && !((bits | held_) & kPendingCtrl);
        const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
        LPARAM lParam = LPARAM(scan_[m.vk]) << 16 | (up ? LPARAM(0xC0000001) : 1);
        if (system) lParam |= LPARAM(1) << 29;
        PostMessageW(target_, message, m.postedVk, lParam);
    }
}

void KeySender::Key(uint8_t vk, bool up, bool extended) {
    extended = extended || IsExtendedKey(vk);
    if (!target_ || IsLockKey(vk)) {
        InjectKey(vk, scan_[vk], (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0));
    } else {
        BYTE state[256];
        if (GetKeyboardState(state)) {
            state[vk] = up ? 0 : 0x80;
            SetKeyboardState(state);
        }
        const uint8_t modifiers = active_ | held_;
        const bool system = ((modifiers & kPendingAlt) || vk == VK_MENU) && !(modifiers & kPendingCtrl);
        const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
        LPARAM lParam = LPARAM(scan_[vk]) << 16 | (up ? LPARAM(0xC0000001) : 1);
        if (extended) lParam |= 0x1000000;
        if (system) lParam |= LPARAM(1) << 29;
        PostMessageW(target_, message, vk, lParam);
    }
    PreciseSleep(up ? keyDelayMs_ : keyDownDelayMs_);
}

void KeySender::PostCharacter(uint32_t code) {
    if (code > 0xFFFF) {  // beyond the basic plane: the surrogate pair
        code -= 0x10000;
        PostMessageW(target_, WM_CHAR, 0xD800 + (code >> 10), 1);
        PostMessageW(target_, WM_CHAR, 0xDC00 + (code & 0x3FF), 1);
    } else {
        PostMessageW(target_, WM_CHAR, code, 1);
    }
    PreciseSleep(keyDelayMs_);
}

bool KeySender::SetToggle(uint8_t vk, bool on) {
    const bool wasOn = (GetKeyState(vk) & 1) != 0;
    if (wasOn != on) {
        Key(vk, false);
        Key(vk, true);
    }
    return wasOn;
}

void KeySender::Hold(uint8_t bit, uint8_t vk, bool down) {
    if (((held_ & bit) != 0) == down) return;
    Key(vk, !down);
    held_ = down ? uint8_t(held_ | bit) : uint8_t(held_ & ~bit);
}

void KeySender::RunSpecial(const KeyAction& action) {
    const bool down = action.mode == KeyMode::Down;
    const bool up = action.mode == KeyMode::Up;
    switch (action.special) {
    case KeySpecial::None: break;
    case KeySpecial::CtrlDown: Hold(kPendingCtrl, VK_CONTROL, true); break;
    case KeySpecial::CtrlUp: Hold(kPendingCtrl, VK_CONTROL, false); break;
    case KeySpecial::AltDown: Hold(kPendingAlt, VK_MENU, true); break;
    case KeySpecial::AltUp: Hold(kPendingAlt, VK_MENU, false); break;
    case KeySpecial::ShiftDown: Hold(kPendingShift, VK_SHIFT, true); break;
    case KeySpecial::ShiftUp: Hold(kPendingShift, VK_SHIFT, false); break;
    case KeySpecial::LWinDown: Hold(kPendingWin, VK_LWIN, true); break;
    case KeySpecial::LWinUp: Hold(kPendingWin, VK_LWIN, false); break;
    case KeySpecial::RWinDown: Hold(kHeldRWin, VK_RWIN, true); break;
    case KeySpecial::RWinUp: Hold(kHeldRWin, VK_RWIN, false); break;
    case KeySpecial::NumpadEnter:
        if (!up) Key(VK_RETURN, false, true);
        if (!down) Key(VK_RETURN, true, true);
        break;
    case KeySpecial::Alt:
    case KeySpecial::LShift:
    case KeySpecial::RShift: {
        const uint8_t bit = action.special == KeySpecial::Alt      ? kPendingAlt
                            : action.special == KeySpecial::LShift ? kPendingShift
                                                                   : kPendingRShift;
        if (down || up) {
            Hold(bit, action.vk, down);
        } else {
            Key(action.vk, false);
            Key(action.vk, true);
        }
        break;
    }
    case KeySpecial::Asc: {
        if (target_) {  // the control gets the character code itself
            PostCharacter(uint32_t(action.count));
            break;
        }
        // Alt with the code's digits on the number pad; the system composes the character.
        const bool altHeld = held_ & kPendingAlt;
        if (!altHeld) Key(VK_MENU, false);
        const std::wstring_view digits =
            std::wstring_view(sequence_->digits).substr(action.digitsFirst, action.digitsLength);
        for (wchar_t digit : digits) {
            if (digit < L'0' || digit > L'9') continue;  // anything else would name an unrelated key
            const uint8_t vk = static_cast<uint8_t>(VK_NUMPAD0 + (digit - L'0'));
            Key(vk, false);
            Key(vk, true);
        }
        if (!altHeld) Key(VK_MENU, true);
        break;
    }
    case KeySpecial::MouseLeft:
    case KeySpecial::MouseRight:
    case KeySpecial::MouseMiddle:
    case KeySpecial::MouseX1:
    case KeySpecial::MouseX2: {
        // The mouse buttons are pressed with the mouse where the cursor is (never for a target), and no
        // modifier key is touched for them.
        if (target_) break;
        const auto button = static_cast<MouseButton>(int(action.special) - int(KeySpecial::MouseLeft));
        for (int32_t i = 0; i < (down || up ? 1 : action.count); ++i) {
            if (!up) {
                MouseButtonInput(button, true);
                PreciseSleep(keyDownDelayMs_);
            }
            if (!down) {
                MouseButtonInput(button, false);
                PreciseSleep(keyDelayMs_);
            }
        }
        break;
    }
    }
}

namespace {

// SEND(keys [, raw]): types keys into the window that has the keyboard focus; always 1.
int BiSend(ScriptEngine& engine, ArgumentList& args, Variant&) {
    const KString keys = ArgText(args, 0);
    const bool raw = args.Has(1) && ArgInt32(args, 1) != 0;
    Input(engine).keys.SendKeys(engine, keys.view(), raw);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kKeyRows[] = {
    // name                   min  max handler
    {L"SEND",               1,   2, BiSend},
    {L"SENDKEEPACTIVE",     1,   2, BiNotImplemented},
};
std::span<const BuiltinRow> KeyBuiltins() { return kKeyRows; }
