// gui/gui_events.cpp: built-ins of the GUI messages and events family, and the window procedure's
// handling of commands, notifications, system commands and the other messages that make events.
// Tests: tests/scripts/gui/.
#include <algorithm>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "engine/user_calls.h"
#include "gui/gui_internal.h"
#include "host/service.h"

namespace {

constexpr int kIdleSpins = 100;  // GUIGETMSG calls that only yield before the idle ones sleep

// The handler slot is id + 13, so the special ids -13 to 0 that GUISETONEVENT accepts map to slots
// 0 to 13; the event carries the window's handle, no control handle, and the window's last stored
// mouse position.
void QueueWindowEvent(GuiManager& gui, GuiWindow& window, int id) {
    QueueEvent(gui, id, window.onEvent[id + 13], window.hwnd, nullptr, window.mouse.x, window.mouse.y);
}

// System commands: minimize, maximize and restore become events (and run unless GUIEventOptions says
// no); close only becomes an event: the script decides.
bool OnSysCommand(GuiManager& gui, GuiWindow& window, WPARAM wParam) {
    // The low four bits of a WM_SYSCOMMAND value are used by the system, so they are masked off
    // before comparing with the SC_ constants.
    const UINT command = UINT(wParam) & 0xFFF0;
    // Bit 0 of GUIEventOptions makes the minimize, maximize and restore cases return true,
    // reporting the command as handled, as SC_CLOSE always does.
    const bool suppress = (gui.engine->options.guiEventOptions & 1) != 0;
    switch (command) {
    // Sizing only records that a drag has begun and returns false so it goes on; WM_EXITSIZEMOVE
    // clears the flag.
    case SC_SIZE: window.resizing = true; return false;
    case SC_MINIMIZE: QueueWindowEvent(gui, window, kEventMinimize); return suppress;
    case SC_MAXIMIZE: QueueWindowEvent(gui, window, kEventMaximize); return suppress;
    case SC_RESTORE: QueueWindowEvent(gui, window, kEventRestore); return suppress;
    case SC_CLOSE: QueueWindowEvent(gui, window, kEventClose); return true;
    default: return false;
    }
}

// A radio-check menu item is checked, and the neighbours of its run of radio-check items unchecked.
void CheckRadioMenuItem(GuiControl& item) {
    HMENU menu = item.holder;
    const int count = GetMenuItemCount(menu);
    int at = -1;
    // The item's position is found by its command ID; if two items share an ID, the last one wins.
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(menu, i) == UINT(item.id)) at = i;
    if (at < 0) return;
    auto isRadio = [&](int i) {
        // Only the type flags are requested, which is enough to test MFT_RADIOCHECK.
        MENUITEMINFOW mi = MenuInfo(MIIM_FTYPE);
        return GetMenuItemInfoW(menu, UINT(i), TRUE, &mi) && (mi.fType & MFT_RADIOCHECK);
    };
    if (!isRadio(at)) return;
    // The range grows outward over adjacent radio-check items; with radio items at positions 2, 3
    // and 4 and the click at 3, first is 2 and last is 4.
    int first = at, last = at;
    while (first > 0 && isRadio(first - 1)) --first;
    while (last + 1 < count && isRadio(last + 1)) ++last;
    // CheckMenuRadioItem checks position at and clears every other item in first..last, all
    // addressed by position.
    CheckMenuRadioItem(menu, UINT(first), UINT(last), UINT(at), MF_BYPOSITION);
}

bool OnCommand(GuiManager& gui, GuiWindow& window, WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // A zero lParam means the command came from the keyboard or a menu rather than a control; Esc
    // returns true whether or not it posts a close, so it never reaches a control.
    if (id == IDCANCEL && lParam == 0) {  // Esc
        if (gui.engine->options.guiCloseOnEsc) PostMessageW(window.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    // Enter turns a pending edit change in the focused control into a code-0 WM_COMMAND from that
    // control, which ControlCommand treats as an event for edits and inputs.
    if (id == IDOK && lParam == 0) {  // Enter
        GuiControl* focused = gui.Control(GetDlgCtrlID(GetFocus()));
        if (focused && focused->id == window.pendingEdit) {
            window.pendingEdit = 0;
            PostMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(focused->id, 0), LPARAM(focused->hwnd));
        }
        return true;
    }
    // For control notifications the ID is read from the control's window instead of the 16-bit
    // copy in wParam.
    int controlId = id;
    if (lParam) {
        controlId = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    }
    GuiControl* control = gui.Control(controlId);
    // Controls that belong to another window are left to default processing.
    if (!control || control->window != window.index) return false;
    // Radio-check marks are updated before the event is queued.
    if (control->type == kMenuItem) CheckRadioMenuItem(*control);
    ControlCommand(gui, controlId, code);
    return true;
}

// Tree view: the newly selected item; list view: column clicks (with sorting) and item clicks; tab page
// changes; date and month calendar changes.
int CALLBACK CompareByScript(LPARAM a, LPARAM b, LPARAM param) {
    // LVM_SORTITEMS passes the two items' lParam values as a and b, and its wParam, the list's
    // control ID, as param.
    GuiManager* gui = GuiIfMade();
    const int listId = int(param);
    if (!gui) return 0;
    GuiControl* list = gui->Control(listId);
    if (!list || list->type != kListView) return 0;  // deleted by an earlier comparison
    // The name is copied because the script call may change or free the list's fields.
    const std::wstring name = list->sortFunction;
    // The script receives the list ID, the two item values and the last clicked column.
    const Variant args[4] = {Variant::FromInt32(listId), Variant::FromInt32(int32_t(a)),
                             Variant::FromInt32(int32_t(b)), Variant::FromInt32(list->lastColumn)};
    Variant value;
    bool hadReturn = false;
    // A failed call or a function with no Return value makes the pair compare equal.
    if (!CallScriptFromWindowProc(*gui, name, args, 4, value, hadReturn) || !hadReturn) return 0;
    return value.ToInt32();
}

void SortListView(GuiManager& gui, int listId) {
    GuiControl* list = gui.Control(listId);
    // Only one list view sorts at a time: a column click that arrives while a comparison script
    // runs is not sorted.
    if (!list || list->sortFunction.empty() || gui.sortingListView) return;
    gui.sortingListView = listId;
    SendMessageW(list->hwnd, LVM_SORTITEMS, WPARAM(listId), LPARAM(CompareByScript));
    // SendMessageW returns only after the sort is finished, so the guard is cleared after every
    // comparison has run.
    gui.sortingListView = 0;
}

// The shared tip of a tab control asks for the hovered tab's text: the first control of that page (its
// tab item, made before the page's controls) supplies its stored text.
bool OnTabTipText(GuiManager& gui, GuiWindow& window, const NMHDR& header) {
    // Only the tooltip that belongs to the window's tab control is answered here.
    GuiControl* tab = gui.Control(GetDlgCtrlID(window.tab));
    if (!tab || tab->tip != header.hwndFrom) return false;
    TCHITTESTINFO hit{};
    GetCursorPos(&hit.pt);
    ScreenToClient(window.tab, &hit.pt);
    // The cursor is converted to tab client coordinates for the hit test, which gives -1 when no
    // tab is under it.
    const int page = int(SendMessageW(window.tab, TCM_HITTEST, 0, LPARAM(&hit)));
    // NMHDR is the first member of NMTTDISPINFOW, so the header is the whole structure; the const
    // is removed because the reply is written into it.
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    // The text starts empty, so no tab under the cursor or no matching control shows an empty tip.
    info.szText[0] = L'\0';
    info.lpszText = info.szText;
    // Controls are scanned in ID order, so the first control found on the page is taken; a page of
    // -1 ends the loop before it starts.
    for (size_t id = kFirstControlId; id < gui.controls.size() && page >= 0; ++id) {
        GuiControl* c = gui.controls[id].get();
        if (!c || c->window != window.index || c->tabPage != page) continue;
        // 80 is the length of szText, and lstrcpynW truncates longer text and terminates it.
        lstrcpynW(info.szText, c->tipText.c_str(), 80);
        break;
    }
    return true;
}

bool OnNotify(GuiManager& gui, GuiWindow& window, const NMHDR& header, LRESULT& result) {
    // Tab tooltip requests are checked before the ID lookup; every other notification needs a
    // control of this window.
    if (header.code == TTN_GETDISPINFOW && window.tab) return OnTabTipText(gui, window, header);
    const int id = int(header.idFrom);
    GuiControl* control = gui.Control(id);
    if (!control || control->window != window.index) return false;
    result = 0;
    switch (control->type) {
    case kTab:
        if (header.code == TCN_SELCHANGE) {
            ControlCommand(gui, id, 0);
            return true;
        }
        return false;
    case kTreeView:
        if (header.code == TVN_SELCHANGEDW) {
            const auto& nm = reinterpret_cast<const NMTREEVIEWW&>(header);
            // TVC_UNKNOWN marks a selection changed without a mouse or keyboard action, which
            // makes no event; otherwise the event belongs to the selected item, whose lParam holds
            // its control ID.
            if (nm.action != TVC_UNKNOWN) ControlCommand(gui, int(nm.itemNew.lParam), 0);
            return true;
        }
        return false;
    case kListView:
        if (header.code == LVN_COLUMNCLICK) {
            const auto& nm = reinterpret_cast<const NMLISTVIEW&>(header);
            // The column is stored before the event and the sort so that both can use it as the
            // comparison's fourth argument.
            control->lastColumn = int16_t(nm.iSubItem);
            ControlCommand(gui, id, 0);
            SortListView(gui, id);
            return true;
        }
        if (header.code == NM_CLICK) {
            const auto& nm = reinterpret_cast<const NMITEMACTIVATE&>(header);
            // iItem is -1 when the click misses every item; otherwise the item's lParam, its
            // control ID, receives the event.
            if (nm.iItem >= 0) {
                LVITEMW item{};
                item.mask = LVIF_PARAM;
                item.iItem = nm.iItem;
                if (SendMessageW(header.hwndFrom, LVM_GETITEMW, 0, LPARAM(&item)))
                    ControlCommand(gui, int(item.lParam), 0);
            }
            return true;
        }
        return false;
    case kDate:
        if (header.code == DTN_DATETIMECHANGE) {
            ControlCommand(gui, id, 0);
            return true;
        }
        return false;
    case kMonthCal:
        if (header.code == MCN_SELECT) {
            ControlCommand(gui, id, 0);
            return true;
        }
        return false;
    default: return false;
    }
}

bool OnContextMenu(GuiManager& gui, GuiWindow& window, HWND target, LPARAM lParam) {
    GuiControl* menu = nullptr;
    // wParam is the window that was right-clicked: the window itself uses its own menu, and a
    // control uses its menu only when the handle found by its ID is that same window.
    if (target == window.hwnd) {
        menu = gui.Control(window.contextMenuId);
    } else if (GuiControl* control = gui.Control(GetDlgCtrlID(target)); control && control->hwnd == target) {
        menu = gui.Control(control->contextMenuId);
    }
    if (!menu || !menu->subMenu) return false;
    // Coordinates are signed screen positions; lParam -1 means the menu was asked for from the
    // keyboard, so the cursor position is used.
    POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
    if (lParam == -1) GetCursorPos(&p);
    // The window owns the popup, so the chosen item's WM_COMMAND comes back through OnCommand.
    TrackPopupMenuEx(menu->subMenu, 0, p.x, p.y, window.hwnd, nullptr);
    return true;
}

bool OnEraseBackground(GuiWindow& window, HDC dc) {
    // -1 leaves the default background; other values are 0xRRGGBB and are reordered into a
    // COLORREF, so 0xFF8000 gives red 255, green 128, blue 0.
    if (window.bkColor == -1) return false;
    const COLORREF colour = RGB((window.bkColor >> 16) & 0xFF, (window.bkColor >> 8) & 0xFF, window.bkColor & 0xFF);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r;
    GetClientRect(window.hwnd, &r);
    FillRect(dc, &r, brush);
    // The brush is made and deleted on each erase, so none is held between paints.
    DeleteObject(brush);
    return true;
}

// Indexed by cursor ID 0 to 15; null entries fall back to the arrow, and ID 16 hides the cursor.
const LPCWSTR kCursors[] = {IDC_HAND, IDC_APPSTARTING, IDC_ARROW, IDC_CROSS, IDC_HELP, IDC_IBEAM, nullptr,
                            IDC_NO, nullptr, IDC_SIZEALL, IDC_SIZENESW, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZEWE,
                            IDC_UPARROW, IDC_WAIT};

bool OnSetCursor(GuiWindow& window, WPARAM wParam) {
    // Without an override the cursor is set only while over the window itself, so controls keep
    // their own cursors.
    if (!window.cursorOverride && HWND(wParam) != window.hwnd) return false;
    const int id = window.cursorId;
    if (id == 16) {
        SetCursor(nullptr);
        return true;
    }
    // Out-of-range IDs and null entries show the arrow; ID 6 gives IDC_ARROW.
    const LPCWSTR name = id >= 0 && id < 16 && kCursors[id] ? kCursors[id] : IDC_ARROW;
    SetCursor(LoadCursorW(nullptr, name));
    return true;
}

bool OnHelp(GuiWindow& window) {
    if (window.help.empty()) return false;
    // CreateProcessW may write to its command-line buffer, so a mutable copy is passed.
    std::wstring command = window.help;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        // Both handles are closed at once, and the process is never waited for; the message counts
        // as handled even if the launch fails.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return true;
}

// The event function runs when the service step finds one; macros first.
void SetMacro(ScriptEngine& engine, const wchar_t* name, Variant value) {
    VariableStore& vars = engine.variables;
    // The value is stored as a global variable under the interned name.
    vars.Create(LookupMode::Global, vars.names.Intern(name), 0, std::move(value));
}

bool FunctionExists(ScriptEngine& engine, const KString& name) {
    // An empty name is accepted, so a handler can be cleared.
    return name.empty() || FindUserFunction(engine, name.view()) != nullptr;
}

// GUIGETMSG([advanced])
int BiGuiGetMsg(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // In on-event mode events go to functions, so polling fails with error 1.
    if (engine.options.guiOnEventMode) return BuiltinFail(engine, result, 1);
    GuiManager& gui = Gui(engine);
    // The message pump runs only when the queue is empty, since pumping may queue new events.
    if (gui.events.empty()) {
        // Idle: a few calls only yield, then each waits up to 10 ms for a message and takes what came.
        if (gui.emptyPolls < kIdleSpins) {
            ++gui.emptyPolls;
            Sleep(0);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
        }
        PumpMessages(engine);
    }
    // With no event waiting, the result is id 0 with null handles.
    GuiEvent event{0, {}, nullptr, nullptr, 0, 0};
    if (!gui.events.empty()) {
        event = std::move(gui.events.front());
        gui.events.pop_front();
        // Taking an event resets the idle counter, so polling after activity yields again before
        // sleeping.
        gui.emptyPolls = 0;
    }
    engine.host.guiEventsPending = !gui.events.empty();
    // An advanced value of 1 returns the array [id, window handle, control handle, x, y]; anything
    // else returns just the id.
    if (ArgOptInt32(args, 0, 0) == 1) {
        Variant info = Variant::MakeArray({5});
        ArrayObject& a = info.Array();
        a.Write(0).SetInt32(event.id);
        a.Write(1) = Variant::FromPtr(uintptr_t(event.window));
        a.Write(2) = Variant::FromPtr(uintptr_t(event.control));
        a.Write(3).SetInt32(event.x);
        a.Write(4).SetInt32(event.y);
        result = std::move(info);
    } else {
        result.SetInt32(event.id);
    }
    return kBuiltinDone;
}

// GUISETONEVENT(special id, function [, window])
int BiGuiSetOnEvent(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const KString name = ArgText(args, 1);
    if (!FunctionExists(engine, name)) return BuiltinFail(engine, result, 1);
    GuiWindow* window = WindowOrCurrent(gui, args, 2);
    const int id = ArgInt32(args, 0);
    // An unknown window or an id outside -13 to 0 returns 0; id -3, for example, sets slot 10.
    if (!window || id < -13 || id > 0) return result.SetInt32(0), kBuiltinDone;
    window->onEvent[id + 13] = name.str();
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUICTRLSETONEVENT(control id, function)
int BiGuiCtrlSetOnEvent(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const KString name = ArgText(args, 1);
    if (!FunctionExists(engine, name)) return BuiltinFail(engine, result, 1);
    GuiControl* control = FindGuiControl(gui, ArgInt32(args, 0));
    if (!control) return result.SetInt32(0), kBuiltinDone;
    control->onEvent = name.str();
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUIREGISTERMSG(message id, function)
int BiGuiRegisterMsg(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const KString name = ArgText(args, 1);
    if (!FunctionExists(engine, name)) return BuiltinFail(engine, result, 1);
    const UINT message = UINT(ArgInt32(args, 0));
    // Any earlier hook for the message is removed first, so each message has at most one, and an
    // empty name only unregisters.
    std::erase_if(gui.hooks, [&](const GuiHook& h) { return h.message == message; });
    if (!name.empty()) gui.hooks.push_back(GuiHook{message, name.str()});
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUICTRLREGISTERLISTVIEWSORT(control id, function)
int BiGuiCtrlRegisterListViewSort(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const KString name = ArgText(args, 1);
    const UserFunction* fn = FindUserFunction(engine, name.view());
    // Error 2 means no such function; error 1 means it takes more than the four arguments a
    // comparison passes.
    if (!fn) return BuiltinFail(engine, result, 2);
    if (fn->maxArgs > 4) return BuiltinFail(engine, result, 1);
    GuiControl* control = FindGuiControl(gui, ArgInt32(args, 0));
    if (!control || control->type != kListView) return result.SetInt32(0), kBuiltinDone;
    control->sortFunction = name.str();
    control->sortParams = fn->maxArgs;
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUICTRLSENDTODUMMY(control id [, value])
int BiGuiCtrlSendToDummy(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* control = FindGuiControl(gui, ArgInt32(args, 0));
    if (!control || control->type != kDummy) return result.SetInt32(0), kBuiltinDone;
    // Without a value the dummy's data becomes an empty string.
    control->data = args.Has(1) ? args[1] : Variant::FromString(KString());
    const size_t before = gui.events.size();
    ControlCommand(gui, control->id, 0);
    // ControlCommand can drop the event for a hidden window or an inactive tab page, so 1 is
    // returned only if the queue grew.
    result.SetInt32(gui.events.size() > before ? 1 : 0);
    return kBuiltinDone;
}

// A message parameter: a String as a pointer to a private writable copy (texts are shared and immutable,
// and the message may write through it), anything else as its number.
WPARAM MessageParameter(const Variant& value, std::vector<wchar_t>& copy) {
    // Non-strings are passed as their 32-bit integer value.
    if (value.Type() != VariantType::String) return WPARAM(value.ToInt32());
    const std::wstring_view text = value.ToTextView();
    // The copy holds at least 4096 zeroed characters, so a message writing back has room and the
    // text stays terminated; "abc" gets 4096 characters, three of them copied.
    copy.assign(std::max(text.size() + 1, size_t(4096)), L'\0');
    std::copy(text.begin(), text.end(), copy.begin());
    return WPARAM(copy.data());
}

// GUICTRLSENDMSG(control id, message, wParam, lParam)
int BiGuiCtrlSendMsg(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* control = FindGuiControl(gui, ArgInt32(args, 0));
    if (!control || !control->hwnd) return result.SetInt32(0), kBuiltinDone;
    // Both copies outlive the SendMessageW call that uses their pointers.
    std::vector<wchar_t> wCopy, lCopy;
    const WPARAM w = MessageParameter(args[2], wCopy);
    const LPARAM l = LPARAM(MessageParameter(args[3], lCopy));
    result.SetInt32(int32_t(SendMessageW(control->hwnd, UINT(ArgInt32(args, 1)), w, l)));
    return kBuiltinDone;
}

// GUICTRLRECVMSG(control id, message [, wParam [, kind]]): every buffer the message may fill is larger
// than what is read back, and text buffers fit the text they receive.
int BiGuiCtrlRecvMsg(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* control = FindGuiControl(gui, ArgInt32(args, 0));
    const int kind = ArgOptInt32(args, 3, 0);
    // kind 0 reads two integers, 1 a text and 2 a rectangle; any other kind fails with error 1.
    if (!control || !control->hwnd || kind < 0 || kind > 2) return BuiltinFail(engine, result, 1);
    const UINT message = UINT(ArgInt32(args, 1));
    WPARAM wParam = WPARAM(ArgOptInt32(args, 2, 0));
    HWND hwnd = control->hwnd;
    if (kind == 1) {
        size_t chars = 4096;
        // For list and combo item text the length is asked first, and an error below zero fails; a
        // length of 5000 makes chars 5001.
        if (message == LB_GETTEXT || message == CB_GETLBTEXT) {
            const LRESULT length =
                SendMessageW(hwnd, message == LB_GETTEXT ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, wParam, 0);
            if (length < 0) return BuiltinFail(engine, result, 1);
            chars = std::max(size_t(length) + 1, chars);
        }
        // One extra element holds a terminator at index chars.
        std::vector<wchar_t> buffer(chars + 1, L'\0');
        // The first character holds the capacity for messages that read the buffer size from it,
        // capped at 0xFFFF; 4096 characters give 4095.
        buffer[0] = wchar_t(std::min<size_t>(chars - 1, 0xFFFF));
        // WM_GETTEXT's wParam is the buffer size, so it is clamped to the buffer.
        if (message == WM_GETTEXT && wParam > chars) wParam = chars;
        // A zero return counts as failure, so copying no characters also fails with error 1.
        if (SendMessageW(hwnd, message, wParam, LPARAM(buffer.data())) == 0) return BuiltinFail(engine, result, 1);
        buffer[chars] = L'\0';
        result = Variant::FromString(std::wstring_view(buffer.data()));
        return kBuiltinDone;
    }
    // Kind 0 passes two zeroed 64-byte buffers as wParam and lParam and reads the first four bytes
    // of each.
    alignas(16) uint8_t first[64] = {}, second[64] = {};
    if (kind == 0) {
        if (SendMessageW(hwnd, message, WPARAM(first), LPARAM(second)) == 0) return BuiltinFail(engine, result, 1);
        int32_t a, b;
        memcpy(&a, first, 4);
        memcpy(&b, second, 4);
        Variant pair = Variant::MakeArray({2});
        pair.Array().Write(0).SetInt32(a);
        pair.Array().Write(1).SetInt32(b);
        result = std::move(pair);
        return kBuiltinDone;
    }
    // Kind 2 sends wParam as given and reads the lParam buffer as a RECT.
    if (SendMessageW(hwnd, message, wParam, LPARAM(second)) == 0) return BuiltinFail(engine, result, 1);
    RECT r;
    memcpy(&r, second, sizeof(r));
    Variant rect = Variant::MakeArray({4});
    rect.Array().Write(0).SetInt32(r.left);
    rect.Array().Write(1).SetInt32(r.top);
    rect.Array().Write(2).SetInt32(r.right);
    rect.Array().Write(3).SetInt32(r.bottom);
    result = std::move(rect);
    return kBuiltinDone;
}

}  // namespace

// Every control event goes through this function: it filters on window and tab page, decides from
// type and code whether an event is due, and queues it.
void ControlCommand(GuiManager& gui, int id, int code) {
    GuiControl* control = gui.Control(id);
    if (!control) return;
    GuiWindow* window = gui.Window(control->window);
    if (!window) return;
    PollMouse(gui, *window, false);
    // The control is looked up again after PollMouse, so no pointer from before that call is used.
    control = gui.Control(id);
    if (!control || !window->visible) return;
    // Controls on a tab page other than the current one make no events; tab items are exempt.
    if (control->tabPage != kNoTabPage && control->type != kTabItem && control->tabPage != window->currentPage)
        return;
    bool event = false;
    switch (control->type) {
    case kCombo:
    // Combos and lists make an event only for code 1, their selection-change code.
    case kList: event = code == 1; break;
    case kEdit:
    case kInput:
        // Edits make one event per change session: EN_CHANGE marks the control pending, flushing
        // another pending edit first, and code 0 or losing focus while pending makes the event.
        if (code == 0) {
            event = true;
        } else if (code == EN_CHANGE) {
            if (window->pendingEdit && window->pendingEdit != id)
                if (GuiControl* other = gui.Control(window->pendingEdit)) QueueControlEvent(gui, *other);
            window->pendingEdit = id;
        } else if (code == EN_KILLFOCUS && window->pendingEdit == id) {
            // The selection of a multi-line edit is saved when it loses focus.
            if (control->type == kEdit) window->editSelection = DWORD(SendMessageW(control->hwnd, EM_GETSEL, 0, 0));
            window->pendingEdit = 0;
            event = true;
        }
        break;
    case kGroup:
    case kPic:
    case kLabel:
        // When the extended style has bit 0x100000, a click drags the window, sent as a caption
        // button-down after releasing capture.
        if (code == 0 && (GetWindowLongW(control->hwnd, GWL_EXSTYLE) & 0x100000)) {
            ReleaseCapture();
            SendMessageW(window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        event = code == 0;
        break;
    case kDate:
    case kProgress:
    case kMenu:
    case kMenuItem:
    case kTreeView:
    case kTreeItem:
    case kSlider:
    case kListView:
    case kListItem:
    case kDummy:
    case kUpDown:
    case kMonthCal: event = true; break;
    case kTab: {
        // The tab's current selection, -1 when none, picks the page to show before the event.
        const int page = int(SendMessageW(control->hwnd, TCM_GETCURSEL, 0, 0));
        if (page >= 0) SwitchTabPage(gui, *window, page);
        event = true;
        break;
    }
    // A radio button makes an event only when it ends up checked.
    case kRadio: event = SendMessageW(control->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; break;
    case kTabItem:
    case kContextMenu: break;
    // Other types, such as buttons, make an event for code 0 only.
    default: event = code == 0; break;
    }
    // The control is looked up again after the calls above, and its tooltip is hidden whether or
    // not an event was queued.
    control = gui.Control(id);
    if (event && control) QueueControlEvent(gui, *control);
    if (control && control->tip) SendMessageW(control->tip, TTM_POP, 0, 0);
}

// Returns true when the message is handled here with result as its reply; false leaves it to
// default processing.
bool HandleGuiMessage(GuiManager& gui, GuiWindow& window, UINT msg, WPARAM wParam, LPARAM lParam,
                      LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_SYSCOMMAND: return OnSysCommand(gui, window, wParam);
    case WM_COMMAND: return OnCommand(gui, window, wParam, lParam);
    case WM_NOTIFY: return OnNotify(gui, window, *reinterpret_cast<const NMHDR*>(lParam), result);
    case WM_HSCROLL:
    case WM_VSCROLL:
        // lParam is the sending trackbar or up-down; sliders make an event at TB_ENDTRACK and
        // up-downs at SB_THUMBPOSITION, and a zero lParam means the window's own scroll bars.
        if (lParam) {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            GuiControl* control = gui.Control(id);
            if (control && control->type == kSlider && LOWORD(wParam) == TB_ENDTRACK) ControlCommand(gui, id, 0);
            if (control && control->type == kUpDown && LOWORD(wParam) == SB_THUMBPOSITION)
                ControlCommand(gui, id, 0);
            return control != nullptr;
        }
        return false;
    case WM_CONTEXTMENU: return OnContextMenu(gui, window, reinterpret_cast<HWND>(wParam), lParam);
    case WM_EXITSIZEMOVE:
        // A resize becomes a maximize event if the window ended zoomed, otherwise a resized event.
        if (window.resized) QueueWindowEvent(gui, window, IsZoomed(window.hwnd) ? kEventMaximize : kEventResized);
        window.resized = false;
        window.resizing = false;
        return false;
    case WM_ERASEBKGND:
        if (!OnEraseBackground(window, reinterpret_cast<HDC>(wParam))) return false;
        // A nonzero result tells the system the background is already erased.
        result = 1;
        return true;
    case WM_SETCURSOR:
        if (!OnSetCursor(window, wParam)) return false;
        // TRUE stops further processing of the cursor.
        result = TRUE;
        return true;
    case WM_HELP: return OnHelp(window);
    case WM_NCHITTEST:
        // With WS_EX_CONTROLPARENT every hit test reports the caption, so dragging anywhere moves
        // the window.
        if (!(GetWindowLongW(window.hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) return false;
        result = HTCAPTION;
        return true;
    case WM_SETFOCUS:
        // Focus returns to the control that last had it; false lets default processing continue.
        if (window.lastFocus) FocusControl(gui, window, window.lastFocus);
        return false;
    default: return false;
    }
}

// Events are taken in order until one names an existing function; the rest are dropped, and after
// the three macros are set that function runs and true is returned.
bool DispatchGuiEvent(ScriptEngine& engine) {
    GuiManager* gui = engine.gui.get();
    if (!gui) return false;
    while (!gui->events.empty()) {
        GuiEvent event = std::move(gui->events.front());
        gui->events.pop_front();
        // The pending flag follows the queue after each removal, so it is correct even when the
        // function runs.
        engine.host.guiEventsPending = !gui->events.empty();
        if (event.function.empty()) continue;
        const UserFunction* fn = FindUserFunction(engine, event.function);
        if (!fn) continue;
        SetMacro(engine, L"@GUI_CTRLID", Variant::FromInt32(event.id));
        SetMacro(engine, L"@GUI_WINHANDLE", Variant::FromPtr(uintptr_t(event.window)));
        SetMacro(engine, L"@GUI_CTRLHANDLE", Variant::FromPtr(uintptr_t(event.control)));
        CallFunctionWithoutArguments(engine, *fn);
        return true;
    }
    engine.host.guiEventsPending = false;
    return false;
}

static const BuiltinRow kGuiEventRows[] = {
    // name                                min  max handler
    {L"GUICTRLRECVMSG",                  2,   4, BiGuiCtrlRecvMsg},
    {L"GUICTRLREGISTERLISTVIEWSORT",     2,   2, BiGuiCtrlRegisterListViewSort},
    {L"GUICTRLSENDMSG",                  4,   4, BiGuiCtrlSendMsg},
    {L"GUICTRLSENDTODUMMY",              1,   2, BiGuiCtrlSendToDummy},
    {L"GUICTRLSETONEVENT",               2,   2, BiGuiCtrlSetOnEvent},
    {L"GUIGETMSG",                       0,   1, BiGuiGetMsg},
    {L"GUIREGISTERMSG",                  2,   2, BiGuiRegisterMsg},
    {L"GUISETONEVENT",                   2,   3, BiGuiSetOnEvent},
};
// The table has static storage, so the returned span stays valid.
std::span<const BuiltinRow> GuiEventBuiltins() { return kGuiEventRows; }
