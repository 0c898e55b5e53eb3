// automation/mouse.cpp: built-ins of the mouse functions family: the real cursor moved and its buttons and
// wheel pressed through the system input stream, in the coordinates that MouseCoordMode chooses.
// Tests: tests/scripts/mouse.
#include "automation/mouse.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "host/service.h"

namespace {

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - (L'a' - L'A')) : c; }

bool EqualsNoCase(std::wstring_view text, std::wstring_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (UpperAscii(text[i]) != upper[i]) return false;
    return true;
}

// The user's choice in the mouse settings; read at every use, as the user may change it meanwhile.
bool ButtonsSwapped() {
    wchar_t value[32] = {};
    DWORD size = sizeof value - sizeof value[0];
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Mouse", L"SwapMouseButtons", RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return false;
    return value[0] == L'1';
}

// Where coordinates start for the mode: the foreground window's corner (0), the screen (1), the foreground
// window's client area (2). Without a foreground window, or when it cannot be measured, the screen.
POINT Origin(const ScriptEngine& engine) {
    POINT origin{0, 0};
    const int mode = engine.options.mouseCoordMode;
    if (mode == 1) return origin;
    const HWND foreground = GetForegroundWindow();
    if (!foreground) return origin;
    if (mode == 0) {
        RECT rect;
        if (GetWindowRect(foreground, &rect)) origin = {rect.left, rect.top};
    } else {
        POINT client{0, 0};
        if (ClientToScreen(foreground, &client)) origin = client;
    }
    return origin;
}

SIZE DesktopEdges() {
    RECT rect{0, 0, 1, 1};
    GetWindowRect(GetDesktopWindow(), &rect);
    return {std::max<LONG>(rect.right, 2), std::max<LONG>(rect.bottom, 2)};
}

// Screen to absolute units, in 64 bits so that far coordinates cannot overflow.
LONG Absolute(LONG coordinate, LONG edge) {
    return static_cast<LONG>((int64_t(coordinate) + 1) * 65536 / edge - 1);
}

void AbsoluteMove(LONG x, LONG y) {
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, static_cast<DWORD>(x), static_cast<DWORD>(y), 0, 0);
}

// Moves the cursor to (x, y) in the script's coordinates: at once for speed 0 (then settles 10 ms when
// asked), else in steps of the remaining distance / speed, at least 32 units, 10 ms apart.
void MoveTo(const ScriptEngine& engine, int32_t x, int32_t y, int32_t speed, bool settle) {
    const POINT origin = Origin(engine);
    const SIZE edges = DesktopEdges();
    const LONG targetX = Absolute(LONG(int64_t(x) + origin.x), edges.cx);
    const LONG targetY = Absolute(LONG(int64_t(y) + origin.y), edges.cy);
    if (speed == 0) {
        AbsoluteMove(targetX, targetY);
        if (settle) PreciseSleep(10);
        return;
    }
    if (speed < 1 || speed > 100) speed = 10;
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    LONG currentX = LONG(int64_t(cursor.x) * 65535 / (edges.cx - 1) + 1);
    LONG currentY = LONG(int64_t(cursor.y) * 65535 / (edges.cy - 1) + 1);
    auto step = [speed](LONG current, LONG target) {
        const LONG distance = target - current;
        LONG move = std::max<LONG>(std::abs(distance) / speed, 32);
        move = std::min<LONG>(move, std::abs(distance));
        return distance < 0 ? current - move : current + move;
    };
    while (currentX != targetX || currentY != targetY) {
        currentX = step(currentX, targetX);
        currentY = step(currentY, targetY);
        AbsoluteMove(currentX, currentY);
        PreciseSleep(10);
    }
}

// The cursor position in the script's coordinates.
POINT CursorPosition(const ScriptEngine& engine) {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    const POINT origin = Origin(engine);
    return {cursor.x - origin.x, cursor.y - origin.y};
}

bool IsDefault(const ArgumentList& args, int i) {
    return !args.Has(i) || args[i].Type() == VariantType::Keyword;
}

void Click(const ScriptEngine& engine, MouseButton button) {
    MouseButtonInput(button, true);
    PreciseSleep(engine.options.mouseClickDownDelayMs);
    MouseButtonInput(button, false);
    PreciseSleep(engine.options.mouseClickDelayMs);
}

// MOUSEMOVE(x, y [, speed]): 1.
int BiMouseMove(ScriptEngine& engine, ArgumentList& args, Variant&) {
    MoveTo(engine, ArgInt32(args, 0), ArgInt32(args, 1), IsDefault(args, 2) ? -1 : ArgInt32(args, 2), false);
    return kBuiltinDone;
}

// MOUSECLICK(button [, x, y, clicks, speed]): 1; 0 for an unknown button; x without y is error 5. A
// coordinate given as Default is the cursor's own in the chosen coordinates.
int BiMouseClick(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    MouseButton button;
    if (!ParseMouseButton(ArgText(args, 0).view(), button)) return BuiltinFail(engine, result, 0);
    if (args.Count() == 2) return BuiltinFail(engine, result, 5);
    if (args.Count() >= 3 && !(IsDefault(args, 1) && IsDefault(args, 2))) {
        const POINT cursor = CursorPosition(engine);
        const int32_t x = IsDefault(args, 1) ? cursor.x : ArgInt32(args, 1);
        const int32_t y = IsDefault(args, 2) ? cursor.y : ArgInt32(args, 2);
        MoveTo(engine, x, y, IsDefault(args, 4) ? -1 : ArgInt32(args, 4), true);
    }
    const int32_t clicks = IsDefault(args, 3) ? 1 : ArgInt32(args, 3);
    for (int32_t i = 0; i < clicks; ++i) Click(engine, button);
    return kBuiltinDone;
}

// MOUSECLICKDRAG(button, x1, y1, x2, y2 [, speed]): 1; 0 for an unknown button.
int BiMouseClickDrag(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    MouseButton button;
    if (!ParseMouseButton(ArgText(args, 0).view(), button)) return BuiltinFail(engine, result, 0);
    int32_t speed = IsDefault(args, 5) ? -1 : ArgInt32(args, 5);
    MoveTo(engine, ArgInt32(args, 1), ArgInt32(args, 2), speed, true);
    if (speed == 0 || speed == 1) speed = 2;  // the drag itself needs intermediate moves
    const int dragDelayMs = engine.options.mouseClickDragDelayMs;
    MouseButtonInput(button, true);
    PreciseSleep(dragDelayMs);
    MoveTo(engine, ArgInt32(args, 3), ArgInt32(args, 4), speed, true);
    PreciseSleep(dragDelayMs);
    MouseButtonInput(button, false);
    PreciseSleep(engine.options.mouseClickDelayMs);
    return kBuiltinDone;
}

int MouseDownOrUp(ScriptEngine& engine, ArgumentList& args, Variant& result, bool down) {
    MouseButton button;
    if (!ParseMouseButton(ArgText(args, 0).view(), button)) return BuiltinFail(engine, result, 0);
    MouseButtonInput(button, down);
    return kBuiltinDone;
}

// MOUSEDOWN(button), MOUSEUP(button): 1; 0 for an unknown button.
int BiMouseDown(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return MouseDownOrUp(engine, args, result, true);
}
int BiMouseUp(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return MouseDownOrUp(engine, args, result, false);
}

// MOUSEWHEEL(direction [, clicks]): one notch per click "UP" or "DOWN"; 0 for another direction.
int BiMouseWheel(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const int32_t clicks = IsDefault(args, 1) ? 1 : ArgInt32(args, 1);
    if (clicks <= 0) return kBuiltinDone;
    const KString direction = ArgText(args, 0);
    int delta = 0;
    if (EqualsNoCase(direction.view(), L"UP")) delta = WHEEL_DELTA;
    else if (EqualsNoCase(direction.view(), L"DOWN")) delta = -WHEEL_DELTA;
    else return BuiltinFail(engine, result, 0);
    for (int32_t i = 0; i < clicks; ++i) {
        mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta), 0);
        PreciseSleep(engine.options.mouseClickDelayMs);
    }
    return kBuiltinDone;
}

// MOUSEGETPOS([dimension]): [x, y], or x for 0 and y for 1; another number leaves 1, a non-number is
// error 1.
int BiMouseGetPos(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    const POINT position = CursorPosition(engine);
    if (!args.Has(0)) {
        result = Variant::MakeArray({2});
        ArrayObject& out = result.Array();
        out.Write(0).SetInt32(position.x);
        out.Write(1).SetInt32(position.y);
        return kBuiltinDone;
    }
    if (!args[0].IsNumber()) return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(1));
    const int32_t dimension = ArgInt32(args, 0);
    if (dimension == 0) result.SetInt32(position.x);
    else if (dimension == 1) result.SetInt32(position.y);
    return kBuiltinDone;
}

// MOUSEGETCURSOR(): the number of the standard cursor now shown, 0 for any other. Cursor handles belong to
// a process, so over another program's windows this is 0.
int BiMouseGetCursor(ScriptEngine&, ArgumentList&, Variant& result) {
    static const LPCWSTR kCursors[] = {IDC_APPSTARTING, IDC_ARROW,    IDC_CROSS,  IDC_HELP,     IDC_IBEAM,
                                       IDC_ICON,        IDC_NO,       IDC_SIZE,   IDC_SIZEALL,  IDC_SIZENESW,
                                       IDC_SIZENS,      IDC_SIZENWSE, IDC_SIZEWE, IDC_UPARROW,  IDC_WAIT,
                                       IDC_HAND};
    CURSORINFO info{};
    info.cbSize = sizeof info;
    int32_t id = 0;
    if (GetCursorInfo(&info) && info.hCursor) {
        for (size_t i = 0; i < std::size(kCursors); ++i)
            if (LoadCursorW(nullptr, kCursors[i]) == info.hCursor) {
                id = int32_t(i + 1);
                break;
            }
    }
    result.SetInt32(id);
    return kBuiltinDone;
}

}  // namespace

bool ParseMouseButton(std::wstring_view name, MouseButton& button) {
    if (name.empty() || EqualsNoCase(name, L"LEFT")) button = MouseButton::Left;
    else if (EqualsNoCase(name, L"RIGHT")) button = MouseButton::Right;
    else if (EqualsNoCase(name, L"MIDDLE")) button = MouseButton::Middle;
    else if (EqualsNoCase(name, L"MAIN") || EqualsNoCase(name, L"PRIMARY"))
        button = ButtonsSwapped() ? MouseButton::Right : MouseButton::Left;
    else if (EqualsNoCase(name, L"MENU") || EqualsNoCase(name, L"SECONDARY"))
        button = ButtonsSwapped() ? MouseButton::Left : MouseButton::Right;
    else
        return false;
    return true;
}

void MouseButtonInput(MouseButton button, bool down) {
    DWORD flags = 0;
    DWORD data = 0;
    switch (button) {
    case MouseButton::Left: flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case MouseButton::Right: flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case MouseButton::Middle: flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    case MouseButton::X1:
    case MouseButton::X2:
        flags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        data = button == MouseButton::X1 ? XBUTTON1 : XBUTTON2;
        break;
    }
    mouse_event(flags, 0, 0, data, 0);
}

static const BuiltinRow kMouseRows[] = {
    // name                   min  max handler
    {L"MOUSECLICK",         1,   5, BiMouseClick},
    {L"MOUSECLICKDRAG",     5,   6, BiMouseClickDrag},
    {L"MOUSEDOWN",          1,   1, BiMouseDown},
    {L"MOUSEGETCURSOR",     0,   0, BiMouseGetCursor},
    {L"MOUSEGETPOS",        0,   1, BiMouseGetPos},
    {L"MOUSEMOVE",          2,   3, BiMouseMove},
    {L"MOUSEUP",            1,   1, BiMouseUp},
    {L"MOUSEWHEEL",         1,   2, BiMouseWheel},
};
std::span<const BuiltinRow> MouseBuiltins() { return kMouseRows; }
