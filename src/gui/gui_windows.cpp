// gui/gui_windows.cpp: built-ins of the GUI windows family: creating, deleting, switching and showing the
// script's windows, the placement state and the window settings. Tests: tests/scripts/gui/.
#include <cwctype>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "gui/gui_internal.h"

namespace {

constexpr DWORD kDefaultStyle = 0x80CA0000;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX

void SetPtrResult(Variant& result, HWND hwnd) { result = Variant::FromPtr(uintptr_t(hwnd)); }

// Reads an optional integer argument, giving -1 when it is absent, so an omitted argument and an
// explicit -1 both mean "keep the default" in the built-ins below.
int Number(const ArgumentList& args, int i) { return ArgOptInt32(args, i, -1); }

// GUICREATE(title [, width [, height [, left [, top [, style [, exStyle [, parent]]]]]]])
int BiGuiCreate(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const KString title = ArgText(args, 0);
    int width = Number(args, 1), height = Number(args, 2), left = Number(args, 3), top = Number(args, 4);
    // Because -1 selects kDefaultStyle, a style whose bits are all set cannot be requested; a
    // style with the top bit set must be passed as a negative 32-bit integer.
    DWORD style = args.Has(5) && ArgInt32(args, 5) != -1 ? DWORD(ArgInt32(args, 5)) : kDefaultStyle;
    DWORD exStyle = args.Has(6) && ArgInt32(args, 6) != -1 ? DWORD(ArgInt32(args, 6)) : 0;
    HWND parent = args.Has(7) && ArgInt32(args, 7) != -1 ? ArgHwnd(args, 7) : nullptr;
    // WS_CLIPSIBLINGS is added to every style, the default one included.
    style |= WS_CLIPSIBLINGS;
    // A maximize box or sizing border always brings the system menu with it.
    if (style & (WS_MAXIMIZEBOX | WS_SIZEBOX)) style |= WS_SYSMENU;
    const bool mdiChild = (exStyle & WS_EX_MDICHILD) != 0;
    // An MDI child without a parent fails; otherwise the flag is stripped before CreateWindowExW,
    // and the child behaviour is kept only in window->mdiChild.
    if (mdiChild) {
        if (!parent) return BuiltinFail(engine, result, 1, 0, Variant::FromPtr(0));
        exStyle &= ~DWORD(WS_EX_MDICHILD);
    }
    // Width and height are client sizes; 400 is used for each one that is missing or -1.
    if (width == -1) width = 400;
    if (height == -1) height = 400;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centres on the work area; e.g. a work area from 0 to 1920, width 400 and a frame metric of 3
    // give (1920 - 400 - 3) / 2 = 758.
    if (left == -1) left = (work.left + work.right - width - GetSystemMetrics(SM_CXDLGFRAME)) / 2;
    if (top == -1) {
        top = (work.top + work.bottom - height - GetSystemMetrics(SM_CYDLGFRAME)) / 2;
        // With a dialog frame the window is raised by half a caption height.
        if (style & WS_DLGFRAME) top -= GetSystemMetrics(SM_CYCAPTION) / 2;
    }
    // For an MDI child the position is moved past the parent's non-client border: window width
    // minus client width (e.g. 816 - 800 = 16) less the frame metric, plus a caption height when
    // the child has a full caption.
    if (mdiChild) {
        RECT pr, pc;
        GetWindowRect(parent, &pr);
        GetClientRect(parent, &pc);
        left += (pr.right - pr.left - pc.right) - GetSystemMetrics(SM_CXDLGFRAME);
        top += (pr.bottom - pr.top - pc.bottom) - GetSystemMetrics(SM_CYDLGFRAME);
        if ((style & WS_CAPTION) == WS_CAPTION) top += GetSystemMetrics(SM_CYCAPTION);
    }
    // Turns the client size into the outer size for these styles; WS_VISIBLE is masked out because
    // the window is always created hidden.
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, style & ~WS_VISIBLE, FALSE, exStyle);
    // A free slot, else a new one at the end.
    size_t slot = 0;
    while (slot < gui.windows.size() && gui.windows[slot]) ++slot;
    // Slots of deleted windows are reused, so an index stays fixed for the life of its window.
    if (slot == gui.windows.size()) gui.windows.emplace_back();
    auto record = std::make_unique<GuiWindow>();
    GuiWindow* window = record.get();
    window->index = int(slot);
    window->parent = parent;
    window->mdiChild = mdiChild;
    window->clientWidth = width;
    window->clientHeight = height;
    // The record is installed in its slot and counted before CreateWindowExW and is passed as the
    // creation parameter, so it already exists for the messages the window receives while it is
    // being created.
    gui.windows[slot] = std::move(record);
    ++gui.liveWindows;
    HWND hwnd = CreateWindowExW(exStyle, L"Korvex v3 GUI", title.c_str(), style & ~WS_VISIBLE, left, top,
                                frame.right - frame.left, frame.bottom - frame.top, parent, nullptr,
                                GetModuleHandleW(nullptr), window);
    // Looked up again by slot, so that a record emptied from gui.windows while CreateWindowExW ran
    // shows up here as null.
    window = gui.Window(int(slot));
    if (!hwnd || !window) {
        // Undoes the slot and count, then drops trailing empty slots so that failed creations do
        // not grow gui.windows.
        if (window) {
            gui.windows[slot].reset();
            --gui.liveWindows;
            while (!gui.windows.empty() && !gui.windows.back()) gui.windows.pop_back();
        }
        return BuiltinFail(engine, result, 1, 0, Variant::FromPtr(0));
    }
    if (mdiChild) {
        // Marks the parent as an MDI parent only when the parent is one of the script's own
        // windows.
        const int parentIndex = WindowIndexOf(gui, parent);
        if (GuiWindow* p = gui.Window(parentIndex)) p->mdiParent = true;
    }
    RECT placed;
    // The actual screen position is stored, as the system may place the window elsewhere than
    // requested.
    GetWindowRect(hwnd, &placed);
    window->left = placed.left;
    window->top = placed.top;
    SendMessageW(hwnd, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // Takes a first mouse state for the new window and starts the GUI timer; the new window then
    // becomes the current one.
    PollMouse(gui, *window, false);
    StartGuiTimer(gui);
    gui.current = int(slot);
    if (style & WS_VISIBLE) {
        // A zero-size window is destroyed rather than shown, and the call fails.
        if (width == 0 || height == 0) {
            DestroyWindow(hwnd);
            return BuiltinFail(engine, result, 1, 0, Variant::FromPtr(0));
        }
        // SW_SHOWNOACTIVATE shows it without taking the focus from the active window.
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        window->visible = true;
        window->notShown = false;
    }
    SetPtrResult(result, hwnd);
    return kBuiltinDone;
}

// GUIDELETE([window])
int BiGuiDelete(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    // Uses the current window when no window is given.
    const int index = args.Has(0) ? WindowArg(gui, args, 0) : gui.current;
    GuiWindow* window = gui.Window(index);
    // An unknown window gives 0 and sets no error.
    if (!window) return result.SetInt32(0), kBuiltinDone;
    // Only the native window is destroyed here; this function does not touch the slot in
    // gui.windows.
    DestroyWindow(window->hwnd);
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUISWITCH(window [, tab item])
int BiGuiSwitch(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const int index = WindowArg(gui, args, 0);
    GuiWindow* window = gui.Window(index);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    // The item must be a tab item of this same window, otherwise the call returns 0 and the
    // current window is left unchanged.
    if (args.Has(1) && ArgInt32(args, 1) != -1) {
        GuiControl* item = gui.Control(ArgInt32(args, 1));
        if (!item || item->type != kTabItem || item->window != index) return result.SetInt32(0), kBuiltinDone;
        window->pendingPage = item->tabPage;
        window->tabOpen = true;
    }
    // The result is the handle of the window that was current before, or a null pointer when there
    // was none.
    GuiWindow* previous = gui.Window(gui.current);
    SetPtrResult(result, previous ? previous->hwnd : nullptr);
    gui.current = index;
    return kBuiltinDone;
}

// Shows the window, optionally brings it to the foreground, and marks it visible and shown; it
// always returns true.
bool Show(GuiWindow& window, int flag, bool foreground) {
    ShowWindow(window.hwnd, flag);
    if (foreground) SetForegroundWindow(window.hwnd);
    window.visible = true;
    window.notShown = false;
    return true;
}

// GUISETSTATE([flag [, window]])
int BiGuiSetState(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 1);
    // A missing flag or -1 means SW_SHOW.
    const int flag = args.Has(0) && ArgInt32(args, 0) != -1 ? ArgInt32(args, 0) : SW_SHOW;
    if (!window) return result.SetInt32(0), kBuiltinDone;
    // Before the first show, a window with tabs opens its pending page, else page 0 when it has
    // any tabs; e.g. no pending page and tabCount 3 select page 0.
    if (window->notShown && window->tab) {
        const int page = window->pendingPage >= 0 ? window->pendingPage : (window->tabCount > 0 ? 0 : -1);
        if (page >= 0) SwitchTabPage(gui, *window, page);
        window->pendingPage = -1;
    }
    int ok = 1;
    // The result is 1 unless a show is asked for a visible window, or a minimize, maximize or
    // restore for a hidden one; unknown flags do nothing and still give 1.
    switch (flag) {
    case SW_HIDE:
        ShowWindow(window->hwnd, SW_HIDE);
        window->visible = false;
        break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
        if (window->visible) {
            ok = 0;
            break;
        }
        // Only SW_SHOWNORMAL and SW_SHOW bring the window to the foreground.
        Show(*window, flag, flag != SW_SHOWNA && flag != SW_SHOWNOACTIVATE);
        break;
    // A minimized show needs no visibility check and works on a hidden window.
    case SW_SHOWMINIMIZED:
        Show(*window, SW_SHOWMINIMIZED, false);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMAXIMIZED:
    case SW_RESTORE:
        if (!window->visible) {
            ok = 0;
            break;
        }
        ShowWindow(window->hwnd, flag);
        // Minimizing does not bring the window to the foreground.
        if (flag != SW_MINIMIZE) SetForegroundWindow(window->hwnd);
        break;
    // Flag 64 enables the window, 65 disables it, 66 locks its drawing and 67 releases the lock.
    case 64: EnableWindow(window->hwnd, TRUE); break;
    case 65: EnableWindow(window->hwnd, FALSE); break;
    // locked records whether LockWindowUpdate succeeded; the system allows only one locked window
    // at a time.
    case 66: window->locked = LockWindowUpdate(window->hwnd) != 0; break;
    case 67:
        // Passing null releases whichever window is locked, then the whole window is repainted.
        LockWindowUpdate(nullptr);
        window->locked = false;
        InvalidateRect(window->hwnd, nullptr, TRUE);
        break;
    default: break;
    }
    result.SetInt32(ok);
    return kBuiltinDone;
}

// GUISETCOORD(left, top [, width [, height [, window]]])
int BiGuiSetCoord(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 4);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    // Only the placement fields are stored; the window itself is not moved here.
    window->placeX = ArgInt32(args, 0);
    window->placeY = ArgInt32(args, 1);
    // Width and height change only when above 0, so GUISETCOORD(10, 20, -1) keeps the stored
    // width.
    if (Number(args, 2) > 0) window->placeW = ArgInt32(args, 2);
    if (Number(args, 3) > 0) window->placeH = ArgInt32(args, 3);
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUISETBKCOLOR(colour [, window]): the colour is given as 0xRRGGBB.
int BiGuiSetBkColor(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 1);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    window->bkColor = ArgInt32(args, 0);
    // A hidden window is not repainted.
    if (window->visible) InvalidateRect(window->hwnd, nullptr, TRUE);
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUISETFONT(size [, weight [, attribute [, face [, window [, quality]]]]])
int BiGuiSetFont(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    result.SetInt32(0);
    // A face that is not a string, or a window that is not a pointer, makes the call return 0 with
    // nothing changed.
    if (args.Has(3) && args[3].Type() != VariantType::String) return kBuiltinDone;
    if (args.Has(4) && args[4].Type() != VariantType::Ptr) return kBuiltinDone;
    GuiWindow* window = WindowOrCurrent(gui, args, 4);
    if (!window) return kBuiltinDone;
    const double size = ArgDouble(args, 0);
    // The size is kept in tenths of a point and truncated: 8.5 gives 85, 8.55 also gives 85.
    if (size != -1) window->fontSize = int(size * 10);
    if (Number(args, 1) != -1) window->fontWeight = ArgInt32(args, 1);
    if (Number(args, 2) != -1) window->fontAttributes = ArgInt32(args, 2);
    // Unlike size, weight and attributes, the face and quality are reset on every call when
    // omitted.
    window->fontFace = args.Has(3) ? ArgText(args, 3).str() : std::wstring();
    window->fontQuality = ArgOptInt32(args, 5, 2);
    if (window->font) DeleteObject(window->font);
    window->font = nullptr;
    // With the initial settings (empty face, 85, 400, 0, 2) no font is created and font stays
    // null; e.g. GUISETFONT(8.5) on an otherwise unchanged window gives null.
    const bool initial = window->fontFace.empty() && window->fontSize == 85 && window->fontWeight == 400 &&
                         window->fontAttributes == 0 && window->fontQuality == 2;
    if (!initial)
        window->font = MakeFont(window->fontFace, window->fontSize, window->fontWeight, window->fontAttributes,
                                window->fontQuality);
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUISETICON(file [, icon number [, window]])
int BiGuiSetIcon(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 2);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    const KString file = ArgText(args, 0);
    const int n = ArgOptInt32(args, 1, -1);
    // The small icon is loaded at 16 pixels and the large one at the system icon width.
    HICON small = LoadControlIcon(file.str(), n, 16);
    HICON large = LoadControlIcon(file.str(), n, GetSystemMetrics(SM_CXICON));
    if (small) {
        SendMessageW(window->hwnd, WM_SETICON, ICON_SMALL, LPARAM(small));
        // The old icon is destroyed only after the window has been given its replacement.
        if (window->smallIcon) DestroyIcon(window->smallIcon);
        window->smallIcon = small;
    }
    if (large) {
        SendMessageW(window->hwnd, WM_SETICON, ICON_BIG, LPARAM(large));
        if (window->largeIcon) DestroyIcon(window->largeIcon);
        window->largeIcon = large;
    }
    // 1 when at least one size loaded; an icon that failed to load leaves the previous one in
    // place.
    result.SetInt32(small || large ? 1 : 0);
    return kBuiltinDone;
}

// GUISETCURSOR([cursor id [, override [, window]]])
int BiGuiSetCursor(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    // The result is 1 even when no window is found.
    result.SetInt32(1);
    GuiWindow* window = WindowOrCurrent(gui, args, 2);
    if (!window) return kBuiltinDone;
    window->cursorId = ArgOptInt32(args, 0, 2);
    window->cursorOverride = ArgOptInt32(args, 1, 0) != 0;
    // Posts a client-area WM_SETCURSOR, so the new cursor applies without waiting for the mouse to
    // move.
    PostMessageW(window->hwnd, WM_SETCURSOR, WPARAM(window->hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return kBuiltinDone;
}

// GUISETHELP(command line [, window])
int BiGuiSetHelp(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 1);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    window->help = ArgText(args, 0).str();
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUISETSTYLE(style [, exStyle [, window]])
int BiGuiSetStyle(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 2);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    int ok = 1;
    LONG previous = 0;
    const int style = ArgInt32(args, 0);
    // The old style is read first so that a gain or loss of the caption can be detected.
    const LONG oldStyle = GetWindowLongW(window->hwnd, GWL_STYLE);
    // -1 leaves a style unchanged; any failed change makes the result 0, but the other change
    // still goes ahead.
    if (style != -1 && !SetWindowLongChecked(window->hwnd, GWL_STYLE, style, previous)) ok = 0;
    if (Number(args, 1) != -1 && !SetWindowLongChecked(window->hwnd, GWL_EXSTYLE, ArgInt32(args, 1), previous))
        ok = 0;
    if (window->visible && style != -1) {
        const bool hadCaption = (oldStyle & WS_CAPTION) == WS_CAPTION;
        const bool hasCaption = (style & WS_CAPTION) == WS_CAPTION;
        // Keeps clientHeight in step with the caption; e.g. with SM_CYCAPTION at 23, adding a
        // caption turns 400 into 423.
        if (!hadCaption && hasCaption) window->clientHeight += GetSystemMetrics(SM_CYCAPTION);
        if (hadCaption && !hasCaption) window->clientHeight -= GetSystemMetrics(SM_CYCAPTION);
        // SWP_FRAMECHANGED makes the system apply the new frame styles; SWP_SHOWWINDOW also shows
        // the window.
        SetWindowPos(window->hwnd, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    result.SetInt32(ok);
    return kBuiltinDone;
}

// GUIGETSTYLE([window])
int BiGuiGetStyle(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 0);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    // Element 0 is the style and element 1 the extended style.
    Variant styles = Variant::MakeArray({2});
    styles.Array().Write(0).SetInt32(GetWindowLongW(window->hwnd, GWL_STYLE));
    styles.Array().Write(1).SetInt32(GetWindowLongW(window->hwnd, GWL_EXSTYLE));
    result = std::move(styles);
    return kBuiltinDone;
}

// The point is the input; found and area hold the smallest matching child so far.
struct ChildSearch {
    POINT point;
    HWND found;
    LONG area;
};

// Skips hidden children and those with id 0, tests the point with inclusive edges, and keeps the
// smallest area; with <=, an equal area replaces the earlier match. It returns TRUE each time, so
// every child is visited.
BOOL CALLBACK SmallestChildAt(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    if (!IsWindowVisible(child) || GetDlgCtrlID(child) == 0) return TRUE;
    RECT r;
    GetWindowRect(child, &r);
    const POINT& p = search->point;
    if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) return TRUE;
    const LONG area = (r.right - r.left) * (r.bottom - r.top);
    if (!search->found || area <= search->area) {
        search->found = child;
        search->area = area;
    }
    return TRUE;
}

// GUIGETCURSORINFO([window])
int BiGuiGetCursorInfo(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = nullptr;
    // Without an argument the current window counts only while it is the foreground window;
    // otherwise the call fails.
    if (args.Has(0)) {
        window = gui.Window(WindowArg(gui, args, 0));
    } else {
        window = gui.Window(gui.current);
        if (window && GetForegroundWindow() != window->hwnd) window = nullptr;
    }
    if (!window) return BuiltinFail(engine, result, 1);
    PollMouse(gui, *window, false);
    ChildSearch search{{}, nullptr, 0};
    GetCursorPos(&search.point);
    // EnumChildWindows also visits nested children, so a control inside a group can be found.
    EnumChildWindows(window->hwnd, SmallestChildAt, LPARAM(&search));
    int id = search.found ? GetDlgCtrlID(search.found) : 0;
    GuiControl* control = gui.Control(id);
    // The id is reported only when the control table holds this very handle under it; other child
    // windows give 0.
    if (!control || control->hwnd != search.found) id = 0;
    // Elements are mouse x, mouse y, primary button, secondary button and control id.
    Variant info = Variant::MakeArray({5});
    ArrayObject& a = info.Array();
    a.Write(0).SetInt32(window->mouse.x);
    a.Write(1).SetInt32(window->mouse.y);
    a.Write(2).SetInt32(window->primaryDown ? 1 : 0);
    a.Write(3).SetInt32(window->secondaryDown ? 1 : 0);
    a.Write(4).SetInt32(id);
    result = std::move(info);
    return kBuiltinDone;
}

struct KeyName {
    const wchar_t* name;
    BYTE vk;
};
// Names of the keys an accelerator may use between braces.
const KeyName kAcceleratorKeys[] = {
    {L"ENTER", VK_RETURN}, {L"ESC", VK_ESCAPE}, {L"ESCAPE", VK_ESCAPE}, {L"TAB", VK_TAB}, {L"SPACE", VK_SPACE},
    {L"BS", VK_BACK}, {L"BACKSPACE", VK_BACK}, {L"DEL", VK_DELETE}, {L"DELETE", VK_DELETE},
    {L"INS", VK_INSERT}, {L"INSERT", VK_INSERT}, {L"HOME", VK_HOME}, {L"END", VK_END}, {L"PGUP", VK_PRIOR},
    {L"PGDN", VK_NEXT}, {L"UP", VK_UP}, {L"DOWN", VK_DOWN}, {L"LEFT", VK_LEFT}, {L"RIGHT", VK_RIGHT},
};

// One key with its Shift (+), Ctrl (^) and Alt (!) prefixes; false when it cannot be read.
bool ParseAcceleratorKey(std::wstring_view text, ACCEL& accel) {
    // FVIRTKEY is always set, so key holds a virtual-key code.
    accel.fVirt = FVIRTKEY;
    size_t i = 0;
    // Prefixes may come in any order and repeat; "+" alone leaves an empty key and is refused.
    for (; i < text.size(); ++i) {
        if (text[i] == L'+') accel.fVirt |= FSHIFT;
        else if (text[i] == L'^') accel.fVirt |= FCONTROL;
        else if (text[i] == L'!') accel.fVirt |= FALT;
        else break;
    }
    std::wstring_view key = text.substr(i);
    if (key.size() == 1) {
        // VkKeyScanW returns -1 for a character without a key; bit 0x100 means Shift is needed, so
        // "A" becomes Shift+A and "^a" becomes Ctrl+A.
        const SHORT scan = VkKeyScanW(key[0]);
        if (scan == -1) return false;
        accel.key = WORD(scan & 0xFF);
        if (scan & 0x100) accel.fVirt |= FSHIFT;
        return true;
    }
    // Braces must enclose at least one character.
    if (key.size() < 3 || key.front() != L'{' || key.back() != L'}') return false;
    std::wstring name(key.substr(1, key.size() - 2));
    // Names are matched without regard to case.
    for (wchar_t& c : name) c = wchar_t(towupper(c));
    if (name.size() >= 2 && name[0] == L'F' && iswdigit(name[1])) {
        // _wtoi reads only leading digits: "{F5}" gives VK_F1 + 4, "{F3X}" gives F3, and "{F0}" or
        // "{F25}" are refused.
        const int n = _wtoi(name.c_str() + 1);
        if (n < 1 || n > 24) return false;
        accel.key = WORD(VK_F1 + n - 1);
        return true;
    }
    for (const KeyName& k : kAcceleratorKeys)
        if (name == k.name) {
            accel.key = k.vk;
            return true;
        }
    return false;
}

// GUISETACCELERATORS(table [, window])
int BiGuiSetAccelerators(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiWindow* window = WindowOrCurrent(gui, args, 1);
    result.SetInt32(0);
    if (!window) return kBuiltinDone;
    std::vector<ACCEL> table;
    // An argument that is not an array leaves the table empty, which removes the window's
    // accelerators and still gives 1.
    Variant& arg = args[0];
    if (arg.Type() == VariantType::Array) {
        ArrayObject& a = arg.Array();
        // Only a table of rows with two columns at least can be read without going past its end.
        if (a.DimensionCount() != 2 || a.DimensionSize(1) < 2) return kBuiltinDone;
        for (int row = 0; row < a.DimensionSize(0); ++row) {
            const int32_t keyAt[2] = {row, 0}, idAt[2] = {row, 1};
            ACCEL accel{};
            // One unreadable key stops the call with 0, and the old table stays in place.
            if (!ParseAcceleratorKey(a.Read(a.FlatIndex(keyAt)).ToText().view(), accel)) return kBuiltinDone;
            // The command id is cut to 16 bits.
            accel.cmd = WORD(a.Read(a.FlatIndex(idAt)).ToInt32());
            table.push_back(accel);
        }
    }
    if (window->accelerators) DestroyAcceleratorTable(window->accelerators);
    // The old table is always destroyed; an empty list leaves none.
    window->accelerators = table.empty() ? nullptr : CreateAcceleratorTableW(table.data(), int(table.size()));
    // Records the window as active only while it is the foreground window.
    if (GetForegroundWindow() == window->hwnd) gui.activeWindow = window->index;
    result.SetInt32(1);
    return kBuiltinDone;
}

}  // namespace

// Each row gives a name, the smallest and largest argument count, and the handler.
static const BuiltinRow kGuiWindowRows[] = {
    // name                       min  max handler
    {L"GUICREATE",              1,   8, BiGuiCreate},
    {L"GUIDELETE",              0,   1, BiGuiDelete},
    {L"GUIGETCURSORINFO",       0,   1, BiGuiGetCursorInfo},
    {L"GUIGETSTYLE",            0,   1, BiGuiGetStyle},
    {L"GUISETACCELERATORS",     1,   2, BiGuiSetAccelerators},
    {L"GUISETBKCOLOR",          1,   2, BiGuiSetBkColor},
    {L"GUISETCOORD",            2,   5, BiGuiSetCoord},
    {L"GUISETCURSOR",           0,   3, BiGuiSetCursor},
    {L"GUISETFONT",             1,   6, BiGuiSetFont},
    {L"GUISETHELP",             1,   2, BiGuiSetHelp},
    {L"GUISETICON",             1,   3, BiGuiSetIcon},
    {L"GUISETSTATE",            0,   2, BiGuiSetState},
    {L"GUISETSTYLE",            1,   3, BiGuiSetStyle},
    {L"GUISWITCH",              1,   2, BiGuiSwitch},
};
std::span<const BuiltinRow> GuiWindowBuiltins() { return kGuiWindowRows; }
