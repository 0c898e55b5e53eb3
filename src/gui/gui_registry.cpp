// gui/gui_registry.cpp: the registry of script windows and controls, the shared window class and its
// procedure, control ids, the event queue, mouse polling, resizing, and the host hooks of the GUI.
#include <algorithm>

#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "gui/gui_internal.h"
#include "host/main_window.h"
#include "host/service.h"

namespace {

// The class name every script window is created with; RegisterGuiClass counts an existing
// registration of it as success.
constexpr wchar_t kGuiClassName[] = L"Korvex v3 GUI";
// The mouse-polling period: 40 ms gives 25 polls a second while the timer runs.
constexpr UINT kGuiTimerMs = 40;

// The window procedure reaches the registry through this: the window's user data holds its slot index.
GuiManager* g_gui = nullptr;

// Declared ahead because RegisterGuiClass needs its address before the definition below.
LRESULT CALLBACK GuiWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// True when the class is registered now or was already registered in this process.
bool RegisterGuiClass(ScriptEngine& engine) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = GuiWindowProc;
    wc.cbWndExtra = DLGWINDOWEXTRA;  // DefDlgProcW keeps its state there
    // Falls back to the process module when the engine has no instance handle.
    wc.hInstance = engine.instance ? engine.instance : GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kMainIconId));
    wc.hIconSm = static_cast<HICON>(
        LoadImageW(wc.hInstance, MAKEINTRESOURCEW(kMainIconId), IMAGE_ICON, 16, 16, 0));
    // A system colour index plus one is the Win32 way of naming that system colour's brush as the
    // class background.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kGuiClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Accelerators of the foreground script window first, then the dialog handling (Tab, Esc, Enter) of the
// script window a message is for.
bool PreTranslateGuiMessage(ScriptEngine& engine, MSG& msg) {
    GuiManager* gui = g_gui;
    // False lets the host translate and dispatch the message as usual.
    if (!gui || gui->liveWindows == 0 || !msg.hwnd) return false;
    // The root ancestor maps a message for any control to the top-level script window that holds
    // it.
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    const int index = WindowIndexOf(*gui, root);
    if (index < 0) return false;
    (void)engine;
    // The accelerators come from the last activated script window, not from the window the message
    // is for.
    if (GuiWindow* active = gui->Window(gui->activeWindow))
        if (active->accelerators && TranslateAcceleratorW(active->hwnd, active->accelerators, &msg)) return true;
    // IsDialogMessageW consumes Tab, Esc and Enter navigation; true tells the host not to dispatch
    // the message again.
    return IsDialogMessageW(root, &msg) != 0;
}

// Polls the mouse of the foreground script window only: three server calls per tick are wasted otherwise.
void CALLBACK GuiTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    GuiManager* gui = g_gui;
    if (!gui) return;
    // A foreground window that is not a script window gives -1, and Window(-1) is null, so nothing
    // is polled.
    const int index = WindowIndexOf(*gui, GetForegroundWindow());
    if (GuiWindow* window = gui->Window(index)) PollMouse(*gui, *window, true);
}

}  // namespace

void StartGuiTimer(GuiManager& gui) {
    // A thread timer with no window; gui.timer stays 0 when none runs, so repeated calls keep a
    // single timer.
    if (!gui.timer) gui.timer = SetTimer(nullptr, 0, kGuiTimerMs, GuiTimerProc);
}

namespace {

void StopTimer(GuiManager& gui) {
    // Reset to 0 so StartGuiTimer can start a new timer later.
    if (gui.timer) KillTimer(nullptr, gui.timer);
    gui.timer = 0;
}

// Clean-up when a window is destroyed: its controls, resources and slot.
void OnDestroy(GuiManager& gui, int index) {
    GuiWindow* window = gui.Window(index);
    if (!window) return;
    if (window->accelerators) DestroyAcceleratorTable(window->accelerators);
    // The bound is re-read on each pass because FreeControlId trims empty slots off the end of the
    // table.
    for (size_t id = kFirstControlId; id < gui.controls.size(); ++id) {
        GuiControl* control = gui.controls[id].get();
        if (!control || control->window != index) continue;
        ReleaseControlResources(*control);
        FreeControlId(gui, int(id));
    }
    if (window->smallIcon) DestroyIcon(window->smallIcon);
    if (window->largeIcon) DestroyIcon(window->largeIcon);
    if (window->font) DeleteObject(window->font);
    // While the window still exists, as during WM_DESTROY, the system destroys its attached menu
    // with it, so the menu is destroyed here only otherwise.
    if (window->menuBar && !IsWindow(window->hwnd)) DestroyMenu(window->menuBar);
    // With -1 in its user data, WindowIndexOf no longer maps this window to a slot, so its later
    // messages go straight to DefDlgProcW.
    SetWindowLongPtrW(window->hwnd, GWLP_USERDATA, -1);
    gui.windows[size_t(index)].reset();
    --gui.liveWindows;
    if (gui.activeWindow == index) gui.activeWindow = -1;
    if (gui.current == index) gui.current = -1;
    // With exactly one window left, that window becomes current; the loop leaves current on the
    // only non-null slot.
    if (gui.liveWindows == 1) {
        for (size_t i = 0; i < gui.windows.size(); ++i)
            if (gui.windows[i]) gui.current = int(i);
    }
    // The timer stops with the last window, and trailing empty slots are then trimmed so their
    // indexes can be handed out again.
    if (gui.liveWindows == 0) StopTimer(gui);
    while (!gui.windows.empty() && !gui.windows.back()) gui.windows.pop_back();
}

// Pseudo-MDI children follow their parent's moves.
void OnMove(GuiManager& gui, GuiWindow& window) {
    RECT r;
    GetWindowRect(window.hwnd, &r);
    // The move is measured against the recorded position, e.g. (100,100) to (130,90) gives dx 30
    // and dy -10.
    const int dx = r.left - window.left, dy = r.top - window.top;
    window.left = r.left;
    window.top = r.top;
    // Only a pseudo-MDI parent that really moved shifts anything; each of its children is moved by
    // the same dx and dy.
    if (!window.mdiParent || (dx == 0 && dy == 0)) return;
    const HWND parent = window.hwnd;
    for (auto& slot : gui.windows) {
        if (!slot || slot->parent != parent || !slot->mdiChild) continue;
        RECT c;
        GetWindowRect(slot->hwnd, &c);
        SetWindowPos(slot->hwnd, nullptr, c.left + dx, c.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The hook of a message id, when one is registered and none for that id runs; true when it decided the
// result.
bool RunMessageHook(GuiManager& gui, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // runningHook keeps a message from re-entering its own hook: that message sent while its hook
    // runs gets normal handling, but hooks of other ids can nest.
    if (gui.hooks.empty() || gui.runningHook == msg) return false;
    auto hook = std::find_if(gui.hooks.begin(), gui.hooks.end(), [&](const GuiHook& h) { return h.message == msg; });
    if (hook == gui.hooks.end()) return false;
    const std::wstring name = hook->function;  // the hook may unregister itself
    const Variant args[4] = {Variant::FromPtr(uintptr_t(hwnd)), Variant::FromInt32(int32_t(msg)),
                             Variant::FromPtr(uintptr_t(wParam)), Variant::FromPtr(uintptr_t(lParam))};
    // The outer hook's id is saved and restored so nested hooks of different ids unwind correctly.
    const UINT outer = gui.runningHook;
    gui.runningHook = msg;
    Variant value;
    bool hadReturn = false;
    const bool called = CallScriptFromWindowProc(gui, name, args, 4, value, hadReturn);
    gui.runningHook = outer;
    // If the script destroyed the window, the message counts as handled with 0 and nothing further
    // touches it.
    if (WindowIndexOf(gui, hwnd) < 0) {  // the hook destroyed the window
        result = 0;
        return true;
    }
    // A failed call or a function that returned nothing leaves the message to normal handling.
    if (!called || !hadReturn) return false;
    // The text GUI_RUNDEFMSG, in any letter case, asks for normal handling as well.
    if (value.Type() == VariantType::String && _wcsicmp(value.ToText().c_str(), L"GUI_RUNDEFMSG") == 0)
        return false;
    // Any other return value becomes the message result, narrowed to 32 bits.
    result = LRESULT(value.ToInt32());
    return true;
}

LRESULT CALLBACK GuiWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The create parameter is the GuiWindow record; recording the handle and the slot index here
    // lets WindowIndexOf recognise the window from this message on. Messages sent before
    // WM_NCCREATE get index -1.
    if (msg == WM_NCCREATE) {
        auto* window = static_cast<GuiWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, window->index);
    }
    GuiManager* gui = g_gui;
    const int index = gui ? WindowIndexOf(*gui, hwnd) : -1;
    // Windows that are not in the registry get plain dialog processing.
    if (index < 0) return DefDlgProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    // A hook runs before any built-in handling and can decide the result of any message id.
    if (RunMessageHook(*gui, hwnd, msg, wParam, lParam, result)) return result;
    GuiWindow* window = gui->Window(index);  // again: the hook may have changed the table
    if (!window) return 0;
    switch (msg) {
    // Returns without DefDlgProcW once the slot and the window's controls have been released.
    case WM_DESTROY: OnDestroy(*gui, index); return 0;
    case WM_MOVE: OnMove(*gui, *window); break;
    case WM_SIZE:
        // A minimized window has an empty client area; skipping it keeps the layout for the
        // restore.
        if (wParam != SIZE_MINIMIZED) ResizeControls(*gui, *window);
        break;
    case WM_ACTIVATE:
        // Deactivation leaves activeWindow alone, so the last activated script window keeps its
        // accelerators until another script window activates or it is destroyed.
        if (LOWORD(wParam) != WA_INACTIVE) gui->activeWindow = index;
        break;
    default:
        // Moves, sizes, activations and messages HandleGuiMessage leaves unhandled all fall
        // through to DefDlgProcW.
        if (HandleGuiMessage(*gui, *window, msg, wParam, lParam, result)) return result;
        break;
    }
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// At the end of the process: the windows go without the per-window clean-up, which would change the table
// while it is walked here.
GuiManager::~GuiManager() {
    StopTimer(*this);
    // Cleared before the windows are destroyed so that their WM_DESTROY messages find no manager
    // and go to DefDlgProcW instead of OnDestroy.
    if (g_gui == this) g_gui = nullptr;
    for (auto& window : windows)
        if (window && IsWindow(window->hwnd)) DestroyWindow(window->hwnd);
    if (dragImages) ImageList_Destroy(dragImages);
}

GuiManager& Gui(ScriptEngine& engine) {
    // One manager per engine, held by the engine; g_gui points at the newest one for the window
    // procedure and the timer.
    if (engine.gui) return *engine.gui;
    auto gui = std::make_shared<GuiManager>();
    gui->engine = &engine;
    engine.gui = gui;
    g_gui = gui.get();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS |
                                              ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                              ICC_BAR_CLASSES | ICC_ANIMATE_CLASS};
    // The common control classes must be registered before any such control is created.
    InitCommonControlsEx(&icc);
    RegisterGuiClass(engine);
    gui->dragImages = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    // From here the host's message loop calls back into the GUI for translation and event
    // dispatch.
    engine.host.hooks.preTranslateMessage = PreTranslateGuiMessage;
    engine.host.hooks.dispatchGuiEvent = DispatchGuiEvent;
    return *gui;
}

// Reads the process-wide pointer; it never creates a manager.
GuiManager* GuiIfMade() { return g_gui; }

int WindowIndexOf(GuiManager& gui, HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return -1;
    // The user data holds the slot index written at WM_NCCREATE, or -1 after destruction.
    const LONG_PTR index = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    GuiWindow* window = gui.Window(int(index));
    // The slot's handle must match, so stale or foreign user data such as -1 or a reused index
    // yields -1.
    return window && window->hwnd == hwnd ? int(index) : -1;
}

int WindowArg(GuiManager& gui, const ArgumentList& args, int i) { return WindowIndexOf(gui, ArgHwnd(args, i)); }

GuiWindow* WindowOrCurrent(GuiManager& gui, const ArgumentList& args, int i) {
    // With no argument the current window is returned, null when current is -1; a given argument
    // that names no script window yields null and leaves current unchanged.
    if (!args.Has(i)) return gui.Window(gui.current);
    const int index = WindowArg(gui, args, i);
    if (index >= 0) gui.current = index;
    return gui.Window(index);
}

GuiControl* FindGuiControl(GuiManager& gui, int id) {
    // When lastCreated has been freed it is 0, and Control(0) returns null.
    if (id < 0) id = gui.lastCreated;
    return gui.Control(id);
}

int AllocateControlId(GuiManager& gui, int window) {
    int id = -1;
    // A live count plus 3 equal to the table size means no slot from 3 up is empty; e.g. size 5
    // with ids 3 and 4 live gives 2+3=5, so id 5 is added and the size becomes 6.
    if (gui.liveControls + kFirstControlId == int(gui.controls.size())) {  // every slot in use
        // Past id 65535 allocation fails with -1.
        if (gui.highestId >= kLastControlId) return -1;
        id = gui.highestId + 1;
        gui.controls.resize(size_t(id) + 1);
    } else {
        // Otherwise the lowest free id is reused.
        for (size_t i = kFirstControlId; i < gui.controls.size(); ++i)
            if (!gui.controls[i]) {
                id = int(i);
                break;
            }
    }
    auto control = std::make_unique<GuiControl>();
    control->id = id;
    control->window = window;
    gui.controls[size_t(id)] = std::move(control);
    ++gui.liveControls;
    gui.highestId = std::max(gui.highestId, id);
    return id;
}

void FreeControlId(GuiManager& gui, int id) {
    if (!gui.Control(id)) return;
    gui.controls[size_t(id)].reset();
    --gui.liveControls;
    // Negative ids stop resolving to a control that is gone.
    if (gui.lastCreated == id) gui.lastCreated = 0;
    while (gui.controls.size() > size_t(kFirstControlId) && !gui.controls.back()) gui.controls.pop_back();
    // highestId follows the trimmed table and never falls below 2; e.g. with ids 3, 4 and 7 live,
    // freeing 7 trims slots 5 to 7 and leaves 4.
    gui.highestId = std::max(int(gui.controls.size()) - 1, 2);
}

void QueueEvent(GuiManager& gui, int32_t id, const std::wstring& function, HWND window, HWND control,
                int32_t x, int32_t y) {
    gui.events.push_back(GuiEvent{id, function, window, control, x, y});
    // In on-event mode the service step must come and take the event; in message-loop mode
    // GUIGETMSG does.
    gui.engine->host.guiEventsPending = true;
    // In on-event mode the service step must come and take it; in message-loop mode GUIGETMSG does.
    if (gui.engine->options.guiOnEventMode) gui.engine->host.serviceWanted = true;
}

void QueueControlEvent(GuiManager& gui, GuiControl& control) {
    GuiWindow* window = gui.Window(control.window);
    if (!window) return;
    HWND handle = control.type == kTreeItem || control.type == kListItem ? control.hwnd : control.hwnd;
    // The position is the window's last polled mouse position, not one read now.
    QueueEvent(gui, control.id, control.onEvent, window->hwnd, handle, window->mouse.x, window->mouse.y);
}

void PollMouse(GuiManager& gui, GuiWindow& window, bool makeEvents) {
    POINT p;
    if (!GetCursorPos(&p)) return;
    // Kept in client coordinates of the window.
    ScreenToClient(window.hwnd, &p);
    const int index = window.index;
    if (p.x != window.mouse.x || p.y != window.mouse.y) {
        window.mouse = p;
        // Window events are stored at id+13, so the mouse move (-11) uses slot 2; moves are queued
        // whatever mouseEvents says.
        if (makeEvents) QueueEvent(gui, kEventMouseMove, window.onEvent[kEventMouseMove + 13], window.hwnd,
                                   nullptr, p.x, p.y);
    }
    // With swapped buttons the primary button is the physical right one.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    // The high bit of GetAsyncKeyState means the button is down at this moment.
    const bool primary = (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) & 0x8000) != 0;
    const bool secondary = (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) & 0x8000) != 0;
    if (!gui.Window(index)) return;
    // Button events honour mouseEvents; e.g. a primary press (-7) uses the function in slot 6.
    auto queue = [&](int id) {
        if (makeEvents && window.mouseEvents)
            QueueEvent(gui, id, window.onEvent[id + 13], window.hwnd, nullptr, p.x, p.y);
    };
    if (primary != window.primaryDown) {
        window.primaryDown = primary;
        if (primary) {
            queue(kEventPrimaryDown);
        } else {
            queue(kEventPrimaryUp);
            // Releasing the primary button ends a resizing drag: a maximized window queues the
            // maximize event, any other the resized event.
            if (window.resizing) queue(IsZoomed(window.hwnd) ? kEventMaximize : kEventResized);
            window.resizing = false;
        }
    }
    if (secondary != window.secondaryDown) {
        window.secondaryDown = secondary;
        queue(secondary ? kEventSecondaryDown : kEventSecondaryUp);
    }
}

int BaseClientHeight(const GuiWindow& window) {
    // The menu bar's height is taken off when the window has one.
    return window.clientHeight - (window.menuBar ? GetSystemMetrics(SM_CYMENU) : 0);
}

void ResizeControls(GuiManager& gui, GuiWindow& window) {
    RECT client;
    GetClientRect(window.hwnd, &client);
    const int a = client.right, b = client.bottom;
    const int c = window.clientWidth, d = BaseClientHeight(window);
    // A zero size on either side stops here, which also keeps the divisions below from dividing by
    // zero.
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0) return;
    for (size_t id = kFirstControlId; id < gui.controls.size(); ++id) {
        GuiControl* control = gui.controls[id].get();
        // Tree items share their tree view's handle and are skipped, as are controls with no
        // resizing flags.
        if (!control || control->window != window.index || !control->hwnd || control->type == kTreeItem ||
            control->resizing == 0)
            continue;
        const int e = control->left, g = control->top, l = control->width, o = control->height;
        const unsigned flags = control->resizing;
        // By default all four values scale with the client size: base width 400, client 600, left
        // 100 gives 600*100/400 = 150.
        int f = a * e / c, h = b * g / d, m = a * l / c, n = b * o / d;
        // Fixed width: with no left or right docking, either the centre follows the width change
        // or a control right of the middle keeps its scaled right gap; e.g. left 300, width 100,
        // base 400, client 800: f=600 > 400, so f = 800 - 0 - 100 = 700, still flush right.
        if (flags & 0x100) {
            m = l;
            if (!(flags & 6)) {
                if (flags & 8)
                    f = e + (a - c) / 2;
                else if (f > a / 2)
                    f = a - a * (c - e - l) / c - l;
            }
        }
        if (flags & 0x200) {
            n = o;
            if (!(flags & 0x60)) {
                if (flags & 0x80)
                    h = g + (b - d) / 2;
                else if (h > b / 2)
                    h = b - b * (d - g - o) / d - o;
            }
        }
        // Flag 2 keeps the left edge; flag 4 keeps the right gap by moving the left edge, or with
        // flag 2 by growing the width by a-c.
        if (flags & 2) f = e;
        if (flags & 4) {
            if (flags & 2)
                m = l + e + a - f - c;
            else
                f = l + e + a - m - c;
        }
        // The vertical flags 0x20 and 0x40 mirror flags 2 and 4 for the top edge and the bottom
        // gap.
        if (flags & 0x20) h = g;
        if (flags & 0x40) {
            if (flags & 0x20)
                n = o + g + b - h - d;
            else
                h = o + g + b - n - d;
        }
        // Moved without repainting; the whole window is invalidated once after the loop.
        MoveWindow(control->hwnd, f, h, m, n, FALSE);
        // A start of -1 removes the combo's edit selection after the move.
        if (control->type == kCombo) SendMessageW(control->hwnd, CB_SETEDITSEL, 0, MAKELPARAM(-1, 0));
        if (control->type == kUpDown && control->parentHwnd) {
            // The buddy is set again so the up-down rejoins its moved input; one on a page that is
            // not current is hidden again.
            SendMessageW(control->hwnd, UDM_SETBUDDY, WPARAM(control->parentHwnd), 0);
            if (control->tabPage != kNoTabPage && control->tabPage != window.currentPage)
                ShowWindow(control->hwnd, SW_HIDE);
        }
    }
    InvalidateRect(window.hwnd, nullptr, TRUE);
    window.resized = true;
}

void RecomputeResizingBase(GuiManager& gui, GuiControl& control) {
    GuiWindow* window = gui.Window(control.window);
    if (!window) return;
    // Before the window is first shown, or for a control with no window, the base is the placement
    // state of the next control.
    if (window->notShown || !control.hwnd) {
        control.left = int16_t(window->placeX);
        control.top = int16_t(window->placeY);
        control.width = int16_t(window->placeW);
        control.height = int16_t(window->placeH);
        return;
    }
    RECT client, r;
    GetClientRect(window->hwnd, &client);
    GetWindowRect(control.hwnd, &r);
    MapWindowPoints(nullptr, window->hwnd, reinterpret_cast<POINT*>(&r), 2);
    const int c = window->clientWidth, d = BaseClientHeight(*window);
    // A zero client size falls back to the base size, then to 1, to keep the divisions defined.
    const int a = client.right > 0 ? client.right : (c ? c : 1);
    const int b = client.bottom > 0 ? client.bottom : (d ? d : 1);
    const int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
    // The inverse of ResizeControls: a control at x=150 in a 600-wide client with base width 400
    // gets left = 400*150/600 = 100.
    int left = c * x / a, top = d * y / b, width = c * w / a, height = d * h / b;
    const unsigned flags = control.resizing;
    if (flags & 0x100) {
        width = w;
        if (!(flags & 6)) {
            if (flags & 8)
                left = x - (c - a) / 2;
            else if (x > a / 2)
                left = (x + w - a) * c / a + c - w;
        }
    }
    if (flags & 0x200) {
        height = h;
        if (!(flags & 0x60)) {
            if (flags & 0x80)
                top = y - (d - b) / 2;
            else if (y > b / 2)
                top = (y + h - b) * d / b + d - h;
        }
    }
    if (flags & 2) left = x;
    if (flags & 4) {
        if (flags & 2)
            width = x + c + w - left - a;
        else
            left = x + c + w - a - width;
    }
    if (flags & 0x20) top = y;
    if (flags & 0x40) {
        if (flags & 0x20)
            height = y + d + h - top - b;
        else
            top = y + d + h - height - b;
    }
    // Stored in 16 bits: values outside -32768 to 32767 wrap.
    control.left = int16_t(left);
    control.top = int16_t(top);
    control.width = int16_t(width);
    control.height = int16_t(height);
}

void ReleaseControlResources(GuiControl& control) {
    if (control.tip) DestroyWindow(control.tip);
    if (control.font) DeleteObject(control.font);
    if (control.bitmap) DeleteObject(control.bitmap);
    if (control.icon) DestroyIcon(control.icon);
    // Only a context menu owns its menu; a menu's pop-up is left to the menu that holds it.
    if (control.type == kContextMenu && control.subMenu) DestroyMenu(control.subMenu);
    if (control.hwnd && (control.type == kTreeView || control.type == kListView)) {
        if (control.type == kTreeView) {
            // Setting a null list returns the previous one, which is destroyed here.
            if (HIMAGELIST list = TreeView_SetImageList(control.hwnd, nullptr, TVSIL_NORMAL)) ImageList_Destroy(list);
        } else {
            for (int kind : {LVSIL_SMALL, LVSIL_NORMAL})
                if (HIMAGELIST list = ListView_SetImageList(control.hwnd, nullptr, kind)) ImageList_Destroy(list);
        }
    }
    control.tip = nullptr;
    control.font = nullptr;
    control.bitmap = nullptr;
    control.icon = nullptr;
    // subMenu is cleared only where it was destroyed above; the id is freed separately by
    // FreeControlId.
    control.subMenu = control.type == kContextMenu ? nullptr : control.subMenu;
}

void FocusControl(GuiManager& gui, GuiWindow& window, int id) {
    GuiControl* control = gui.Control(id);
    if (!control || !control->hwnd) return;
    window.lastFocus = id;
    // lParam TRUE makes wParam the control's handle; posting lets the move happen after the
    // current message.
    PostMessageW(window.hwnd, WM_NEXTDLGCTL, WPARAM(control->hwnd), TRUE);
    if (control->type == kEdit || control->type == kInput)
        PostMessageW(control->hwnd, EM_SETSEL, LOWORD(window.editSelection), HIWORD(window.editSelection));
}

void SwitchTabPage(GuiManager& gui, GuiWindow& window, int page) {
    const int index = window.index;
    for (size_t id = kFirstControlId; id < gui.controls.size(); ++id) {
        GuiControl* control = gui.controls[id].get();
        // Controls on no page, tab items and tree items are left as they are.
        if (!control || control->window != index || !control->hwnd || control->tabPage == kNoTabPage ||
            control->type == kTabItem || control->type == kTreeItem)
            continue;
        if (control->tabPage != page) {
            ShowWindow(control->hwnd, SW_HIDE);
            // Radios on hidden pages are disabled too, and come back enabled only when their state
            // carries the enable flag.
            if (control->type == kRadio && IsWindowEnabled(control->hwnd)) EnableWindow(control->hwnd, FALSE);
        } else if (!(control->state & kStateHide)) {
            ShowWindow(control->hwnd, SW_SHOWNA);
            if (control->type == kRadio && (control->state & kStateEnable)) EnableWindow(control->hwnd, TRUE);
        }
    }
    // The tab control's selection follows the page switch.
    if (window.tab) SendMessageW(window.tab, TCM_SETCURSEL, WPARAM(page), 0);
    window.currentPage = page;
}

HFONT MakeFont(const std::wstring& face, int tenthsOfPoint, int weight, int attributes, int quality) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTW lf{};
    // Tenths of a point to pixels: 85 (8.5 pt) at 96 dpi gives MulDiv(85, 96, 720) = 11, negated
    // to request a character height.
    lf.lfHeight = -MulDiv(tenthsOfPoint, dpi, 720);
    lf.lfWeight = weight;
    // Attribute bits: 2 italic, 4 underline, 8 strike-out.
    lf.lfItalic = (attributes & 2) != 0;
    lf.lfUnderline = (attributes & 4) != 0;
    lf.lfStrikeOut = (attributes & 8) != 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = BYTE(quality);
    // Faces longer than LF_FACESIZE-1 characters are cut off.
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

bool CallScriptFromWindowProc(GuiManager& gui, const std::wstring& name, const Variant* args, int count,
                              Variant& result, bool& hadReturn) {
    ScriptEngine& engine = *gui.engine;
    HostState& host = engine.host;
    hadReturn = false;
    // No script runs while the engine stops or the host is paused.
    if (engine.Stopping() || host.paused) return false;
    const UserFunction* fn = FindUserFunction(engine, name);
    // The function must exist and declare at most count parameters; it receives exactly as many as
    // it declares, so a hook taking two gets only the handle and the message.
    if (!fn || fn->maxArgs > count) return false;
    // The interrupted statement (or wait) and the @error of the built-in on the stack stay as they were.
    const InterruptedState interrupted = engine.SaveInterrupted();
    CallFrame& frame = engine.Frame();
    const int32_t error = frame.errorValue, extended = frame.extendedValue;
    const bool errorSet = frame.errorSet, extendedSet = frame.extendedSet;
    // The flag is saved and restored so nested calls leave it as the outer handler set it.
    const bool inside = host.insideGuiMessageHandler;
    host.insideGuiMessageHandler = true;
    // The run state is set to running so the function's statements execute.
    engine.runState = RunState::Running;
    const int status = CallUserFunctionWith(engine, *fn, std::span<const Variant>(args, size_t(fn->maxArgs)),
                                            result, &hadReturn);
    host.insideGuiMessageHandler = inside;
    CallFrame& after = engine.Frame();
    // Written to whatever frame is current after the call, restoring the @error and @extended of
    // the built-in on the stack.
    after.errorValue = error;
    after.extendedValue = extended;
    after.errorSet = errorSet;
    after.extendedSet = extendedSet;
    engine.RestoreInterrupted(interrupted);
    // Status 0 means the call completed.
    return status == 0;
}

bool SetWindowLongChecked(HWND hwnd, int index, LONG value, LONG& previous) {
    // Clearing the last error first lets a previous value of 0 with no error count as success.
    SetLastError(0);
    previous = SetWindowLongW(hwnd, index, value);
    return previous != 0 || GetLastError() == 0;
}
