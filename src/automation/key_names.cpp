// automation/key_names.cpp: the key-name table and the single-key parser.
#include "automation/key_names.h"

#include <windows.h>

namespace {

using enum KeySpecial;

// The system's own spelling "BROWSER_FAVORTIES" is kept: scripts use it.
constexpr KeyNameRow kKeyNames[] = {
    {L"BACKSPACE", VK_BACK, None},   {L"BS", VK_BACK, None},          {L"DEL", VK_DELETE, None},
    {L"DELETE", VK_DELETE, None},    {L"DOWN", VK_DOWN, None},        {L"END", VK_END, None},
    {L"ENTER", VK_RETURN, None},     {L"ESC", VK_ESCAPE, None},       {L"ESCAPE", VK_ESCAPE, None},
    {L"F1", VK_F1, None},            {L"F2", VK_F2, None},            {L"F3", VK_F3, None},
    {L"F4", VK_F4, None},            {L"F5", VK_F5, None},            {L"F6", VK_F6, None},
    {L"F7", VK_F7, None},            {L"F8", VK_F8, None},            {L"F9", VK_F9, None},
    {L"F10", VK_F10, None},          {L"F11", VK_F11, None},          {L"F12", VK_F12, None},
    {L"HOME", VK_HOME, None},        {L"INS", VK_INSERT, None},       {L"INSERT", VK_INSERT, None},
    {L"LEFT", VK_LEFT, None},        {L"PGDN", VK_NEXT, None},        {L"PGUP", VK_PRIOR, None},
    {L"RIGHT", VK_RIGHT, None},      {L"SPACE", VK_SPACE, None},      {L"TAB", VK_TAB, None},
    {L"UP", VK_UP, None},            {L"PRINTSCREEN", VK_SNAPSHOT, None}, {L"LWIN", VK_LWIN, None},
    {L"RWIN", VK_RWIN, None},        {L"SCROLLLOCK", VK_SCROLL, None}, {L"NUMLOCK", VK_NUMLOCK, None},
    {L"BREAK", VK_CANCEL, None},     {L"PAUSE", VK_PAUSE, None},      {L"CAPSLOCK", VK_CAPITAL, None},
    {L"NUMPAD0", VK_NUMPAD0, None},  {L"NUMPAD1", VK_NUMPAD1, None},  {L"NUMPAD2", VK_NUMPAD2, None},
    {L"NUMPAD3", VK_NUMPAD3, None},  {L"NUMPAD4", VK_NUMPAD4, None},  {L"NUMPAD5", VK_NUMPAD5, None},
    {L"NUMPAD6", VK_NUMPAD6, None},  {L"NUMPAD7", VK_NUMPAD7, None},  {L"NUMPAD8", VK_NUMPAD8, None},
    {L"NUMPAD9", VK_NUMPAD9, None},  {L"NUMPADMULT", VK_MULTIPLY, None}, {L"NUMPADADD", VK_ADD, None},
    {L"NUMPADSUB", VK_SUBTRACT, None}, {L"NUMPADDOT", VK_DECIMAL, None}, {L"NUMPADDIV", VK_DIVIDE, None},
    {L"APPSKEY", VK_APPS, None},     {L"LCTRL", VK_LCONTROL, None},   {L"RCTRL", VK_RCONTROL, None},
    {L"LALT", VK_LMENU, None},       {L"RALT", VK_RMENU, None},       {L"SLEEP", VK_SLEEP, None},
    {L"BROWSER_BACK", VK_BROWSER_BACK, None},           {L"BROWSER_FORWARD", VK_BROWSER_FORWARD, None},
    {L"BROWSER_REFRESH", VK_BROWSER_REFRESH, None},     {L"BROWSER_STOP", VK_BROWSER_STOP, None},
    {L"BROWSER_SEARCH", VK_BROWSER_SEARCH, None},       {L"BROWSER_FAVORTIES", VK_BROWSER_FAVORITES, None},
    {L"BROWSER_HOME", VK_BROWSER_HOME, None},           {L"VOLUME_MUTE", VK_VOLUME_MUTE, None},
    {L"VOLUME_DOWN", VK_VOLUME_DOWN, None},             {L"VOLUME_UP", VK_VOLUME_UP, None},
    {L"MEDIA_NEXT", VK_MEDIA_NEXT_TRACK, None},         {L"MEDIA_PREV", VK_MEDIA_PREV_TRACK, None},
    {L"MEDIA_STOP", VK_MEDIA_STOP, None},               {L"MEDIA_PLAY_PAUSE", VK_MEDIA_PLAY_PAUSE, None},
    {L"LAUNCH_MAIL", VK_LAUNCH_MAIL, None},             {L"LAUNCH_MEDIA", VK_LAUNCH_MEDIA_SELECT, None},
    {L"LAUNCH_APP1", VK_LAUNCH_APP1, None},             {L"LAUNCH_APP2", VK_LAUNCH_APP2, None},
    {L"CTRLDOWN", VK_CONTROL, CtrlDown}, {L"CTRLUP", VK_CONTROL, CtrlUp},
    {L"ALTDOWN", VK_MENU, AltDown},      {L"ALTUP", VK_MENU, AltUp},
    {L"SHIFTDOWN", VK_SHIFT, ShiftDown}, {L"SHIFTUP", VK_SHIFT, ShiftUp},
    {L"LWINDOWN", VK_LWIN, LWinDown},    {L"LWINUP", VK_LWIN, LWinUp},
    {L"RWINDOWN", VK_RWIN, RWinDown},    {L"RWINUP", VK_RWIN, RWinUp},
    {L"ASC", 0, Asc},                    {L"NUMPADENTER", VK_RETURN, NumpadEnter},
    {L"ALT", VK_MENU, Alt},              {L"LSHIFT", VK_LSHIFT, LShift}, {L"RSHIFT", VK_RSHIFT, RShift},
    {L"MOUSE_LBUTTON", VK_LBUTTON, MouseLeft},   {L"MOUSE_RBUTTON", VK_RBUTTON, MouseRight},
    {L"MOUSE_MBUTTON", VK_MBUTTON, MouseMiddle}, {L"MOUSE_XBUTTON1", VK_XBUTTON1, MouseX1},
    {L"MOUSE_XBUTTON2", VK_XBUTTON2, MouseX2},
};

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - (L'a' - L'A')) : c; }

bool SameName(std::wstring_view name, const wchar_t* row) {
    size_t i = 0;
    for (; i < name.size(); ++i)
        if (row[i] == 0 || UpperAscii(name[i]) != row[i]) return false;
    return row[i] == 0;
}

}  // namespace

std::span<const KeyNameRow> KeyNameTable() { return kKeyNames; }

const KeyNameRow* FindKeyName(std::wstring_view name) {
    for (const KeyNameRow& row : kKeyNames)
        if (SameName(name, row.name)) return &row;
    return nullptr;
}

bool IsExtendedKey(uint8_t vk) {
    return (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
           (vk >= VK_LWIN && vk <= VK_APPS) || vk == VK_SLEEP || vk == VK_DIVIDE || vk == VK_RCONTROL ||
           (vk >= VK_RMENU && vk <= VK_LAUNCH_APP2);
}

bool ParseSingleKey(std::wstring_view text, SingleKey& key) {
    key = SingleKey{};
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'!') key.alt = true;
        else if (c == L'+') key.shift = true;
        else if (c == L'^') key.ctrl = true;
        else if (c == L'#') key.win = true;
        else break;
    }
    if (i >= text.size()) return false;
    wchar_t character = text[i];
    if (character == L'{') {
        const size_t close = text.find(L'}', i + 1);
        if (close == std::wstring_view::npos) return false;
        const std::wstring_view name = text.substr(i + 1, close - i - 1);
        if (const KeyNameRow* row = FindKeyName(name)) {
            if (row->special != KeySpecial::None) return false;
            key.vk = row->vk;
            return true;
        }
        if (name.empty()) return false;
        character = name[0];
    }
    const SHORT scan = VkKeyScanW(character);
    if (scan == -1) {
        key.vk = -1;
        return false;
    }
    key.vk = LOBYTE(scan);
    if (scan & 0x100) key.shift = true;
    if (scan & 0x200) key.ctrl = true;
    if (scan & 0x400) key.alt = true;
    return true;
}
