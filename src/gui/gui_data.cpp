// gui/gui_data.cpp: built-ins of the GUI control data and state family: reading and setting a control's
// value, its state flags, position, resizing, style, limits and tip, and deleting it with its type's
// cascade. Unknown ids give the failure value without @error. Tests: tests/scripts/gui/.
#include <algorithm>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "gui/gui_internal.h"

namespace {

// Buffer length, in wide characters, for reading one list view or tree item text. GUICTRLREAD also
// cuts a list item's joined columns to two less than this, which is 4094.
constexpr size_t kItemTextChars = 4096;
// Fixed buffer for a menu label read by advanced GUICTRLREAD. GetMenuStringW truncates longer
// labels to fit.
constexpr size_t kMenuTextChars = 260;

// Allocates the reported length plus one so GetWindowTextW has room for its terminator, then
// shrinks to the count actually copied. A null handle gives an empty string.
std::wstring WindowText(HWND hwnd) {
    if (!hwnd) return {};
    std::wstring text(size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

// Replaces the result with a string. Callers set the integer failure value first, so it is only
// overwritten once text is really available.
void SetText(Variant& result, std::wstring_view text) { result = Variant::FromString(text); }

// The position of a menu or menu item in the menu that holds it, or -1.
int MenuPosition(const GuiControl& control) {
    // The search goes by position because the later GetMenuItemInfoW, GetMenuStringW,
    // SetMenuItemInfoW and DeleteMenu calls are all made by position. The position shifts whenever
    // earlier entries are added or removed.
    const int count = GetMenuItemCount(control.holder);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW mi = MenuInfo(MIIM_ID | MIIM_SUBMENU);
        if (!GetMenuItemInfoW(control.holder, UINT(i), TRUE, &mi)) continue;
        // A menu control is matched by its pop-up handle, an item by its command id, and the first
        // match wins.
        if (control.type == kMenu ? mi.hSubMenu == control.subMenu : mi.wID == UINT(control.id)) return i;
    }
    return -1;
}

// Redraws the owning window's menu bar after a menu change; nothing happens if the window is gone.
void RedrawMenu(GuiManager& gui, const GuiControl& control) {
    if (GuiWindow* window = gui.Window(control.window)) DrawMenuBar(window->hwnd);
}

// The list view index of an item control, or -1.
int ListItemIndex(const GuiControl& item) {
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = LPARAM(item.id);
    return int(SendMessageW(item.parentHwnd, LVM_FINDITEMW, WPARAM(-1), LPARAM(&find)));
}

// Reads one column of a row: iSubItem 0 is the main text, 1 and up are sub-items. Returning
// buffer.data() copies up to the first null, and texts longer than the buffer are cut by the
// control.
std::wstring ItemText(HWND list, int index, int column) {
    std::vector<wchar_t> buffer(kItemTextChars, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = int(buffer.size());
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(index), LPARAM(&item));
    return buffer.data();
}

std::wstring TreeItemText(HWND tree, HTREEITEM handle) {
    std::vector<wchar_t> buffer(kItemTextChars, L'\0');
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = handle;
    item.pszText = buffer.data();
    item.cchTextMax = int(buffer.size());
    // A failed TVM_GETITEMW, for example on a stale handle, gives an empty string rather than the
    // zeroed buffer.
    if (!SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&item))) return {};
    return buffer.data();
}

// Only the masked bits come back. The state image index sits in bits 12 to 15, which is why
// callers shift it right by 12.
int TreeItemState(HWND tree, HTREEITEM handle) {
    return int(SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(handle), TVIS_STATEIMAGEMASK | TVIS_SELECTED |
                                                                         TVIS_EXPANDED | TVIS_BOLD));
}

// GUICTRLREAD(id [, advanced])
int BiGuiCtrlRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    // The 0 stays as the answer for unknown ids and for the cases below that return early without
    // setting anything.
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    // Advanced mode needs the exact integer 1; a double or a string argument does not switch it
    // on.
    const bool advanced = args.Has(1) && args[1].Type() == VariantType::Int32 && args[1].RawInt32() == 1;
    HWND hwnd = c->hwnd;
    switch (c->type) {
    case kCombo:
    case kList: {
        const bool combo = c->type == kCombo;
        const LRESULT sel = SendMessageW(hwnd, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
        // Without a selection the control's own window text is returned, for example the typed
        // text of a combo's edit field.
        if (sel < 0) return SetText(result, WindowText(hwnd)), kBuiltinDone;
        const LRESULT length = SendMessageW(hwnd, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, WPARAM(sel), 0);
        // The length can come back negative on error, so it is clamped to 0. The extra character
        // holds the terminator, and the resize trims to the real string length.
        std::wstring text(size_t(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(hwnd, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(sel), LPARAM(text.data()));
        text.resize(wcslen(text.c_str()));
        SetText(result, text);
        return kBuiltinDone;
    }
    case kProgress: result.SetInt32(int32_t(SendMessageW(hwnd, PBM_GETPOS, 0, 0))); return kBuiltinDone;
    case kSlider: result.SetInt32(int32_t(SendMessageW(hwnd, TBM_GETPOS, 0, 0))); return kBuiltinDone;
    case kTab: {
        const int page = int(SendMessageW(hwnd, TCM_GETCURSEL, 0, 0));
        // Advanced mode returns the control id of the tab item whose page is current, found by
        // scanning the control table for this window. It stays 0 when no item has that page.
        if (!advanced) return result.SetInt32(page), kBuiltinDone;
        for (size_t id = kFirstControlId; id < gui.controls.size(); ++id) {
            GuiControl* item = gui.controls[id].get();
            if (item && item->type == kTabItem && item->window == c->window && item->tabPage == page)
                return result.SetInt32(int32_t(id)), kBuiltinDone;
        }
        return kBuiltinDone;
    }
    // Context menus have no readable value and give 0.
    case kContextMenu: return kBuiltinDone;
    case kMenu:
    case kMenuItem: {
        const int at = MenuPosition(*c);
        if (advanced) {
            wchar_t text[kMenuTextChars] = {};
            // Advanced mode returns the menu label. A menu that is no longer found in its holder
            // leaves 0.
            if (at >= 0 && GetMenuStringW(c->holder, UINT(at), text, int(kMenuTextChars), MF_BYPOSITION) >= 0)
                SetText(result, text);
            return kBuiltinDone;
        }
        MENUITEMINFOW mi = MenuInfo(MIIM_STATE);
        if (at < 0 || !GetMenuItemInfoW(c->holder, UINT(at), TRUE, &mi)) return result.SetInt32(-1), kBuiltinDone;
        // The state is packed as 64 enabled or 128 disabled, plus 256 if highlighted, plus 1
        // checked or 4 unchecked, plus 512 if default. For example, an enabled, checked default
        // item gives 64+1+512 = 577; a missing item gives -1.
        int state = (mi.fState & MFS_DISABLED) ? 128 : 64;
        if (mi.fState & MFS_HILITE) state += 256;
        state += (mi.fState & MFS_CHECKED) ? 1 : 4;
        if (mi.fState & MFS_DEFAULT) state += 512;
        result.SetInt32(state);
        return kBuiltinDone;
    }
    case kTreeView: {
        // TVGN_CARET is the selected item. Its lParam holds the item's control id, so the plain
        // read returns that id and the advanced read returns its label.
        auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(hwnd, TVM_GETNEXTITEM, TVGN_CARET, 0));
        if (!selected) return kBuiltinDone;
        if (advanced) return SetText(result, TreeItemText(hwnd, selected)), kBuiltinDone;
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = selected;
        SendMessageW(hwnd, TVM_GETITEMW, 0, LPARAM(&item));
        result.SetInt32(int32_t(item.lParam));
        return kBuiltinDone;
    }
    case kTreeItem: {
        if (advanced) return SetText(result, TreeItemText(hwnd, c->treeItem)), kBuiltinDone;
        const int s = TreeItemState(hwnd, c->treeItem);
        int state = 0;
        // With checkboxes, state image index 1 means unchecked (4); any other index reads as
        // checked (1). Without checkboxes the check part is 0. A checked, selected, expanded item
        // gives 1+256+1024 = 1281.
        if (GetWindowLongW(hwnd, GWL_STYLE) & TVS_CHECKBOXES) state = (s & TVIS_STATEIMAGEMASK) >> 12 == 1 ? 4 : 1;
        if (s & TVIS_SELECTED) state += 256;
        if (s & TVIS_EXPANDED) state += 1024;
        if (s & TVIS_BOLD) state += 512;
        result.SetInt32(state);
        return kBuiltinDone;
    }
    case kListView: {
        // Returns the control id (lParam) of the first selected row, or leaves 0 when nothing is
        // selected.
        const int index = int(SendMessageW(hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        if (index < 0) return kBuiltinDone;
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        SendMessageW(hwnd, LVM_GETITEMW, 0, LPARAM(&item));
        result.SetInt32(int32_t(item.lParam));
        return kBuiltinDone;
    }
    case kListItem: {
        const int index = ListItemIndex(*c);
        if (index < 0) return result.SetInt32(-1), kBuiltinDone;
        const DWORD ex = DWORD(SendMessageW(c->parentHwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // In advanced mode with checkboxes, image index 0 or 1 reports unchecked (4) and higher
        // indexes report checked (1). Otherwise the column texts are returned.
        if (advanced && (ex & LVS_EX_CHECKBOXES)) {
            const UINT s = UINT(SendMessageW(c->parentHwnd, LVM_GETITEMSTATE, WPARAM(index), LVIS_STATEIMAGEMASK));
            result.SetInt32((s >> 12) <= 1 ? 4 : 1);
            return kBuiltinDone;
        }
        // Every column text is followed by the separator, so the result always ends with one. Two
        // columns "a" and "b" with separator '|' give "a|b|". At least one column is read, and the
        // total is cut at 4094 characters.
        std::wstring text;
        const wchar_t separator = engine.options.guiDataSeparatorChar;
        for (int column = 0; column < std::max(c->columns, 1); ++column) {
            text += ItemText(c->parentHwnd, index, column);
            text += separator;
            if (text.size() >= kItemTextChars - 2) {
                text.resize(kItemTextChars - 2);
                break;
            }
        }
        SetText(result, text);
        return kBuiltinDone;
    }
    case kDummy:
        // Dummy controls echo their stored data: strings unchanged, anything else converted to a
        // 32-bit integer.
        if (c->data.Type() == VariantType::String)
            result = c->data;
        else
            result.SetInt32(c->data.ToInt32());
        return kBuiltinDone;
    case kCheckbox:
    case kRadio: {
        // Advanced mode returns the label, but an empty label leaves the failure value 0.
        if (advanced) {
            const std::wstring text = WindowText(hwnd);
            if (!text.empty()) SetText(result, text);
            return kBuiltinDone;
        }
        const LRESULT check = SendMessageW(hwnd, BM_GETCHECK, 0, 0);
        // Returns 1 for checked, 2 for indeterminate, and 4 for anything else.
        result.SetInt32(check == BST_CHECKED ? 1 : check == BST_INDETERMINATE ? 2 : 4);
        return kBuiltinDone;
    }
    case kMonthCal: {
        SYSTEMTIME t{};
        if (!SendMessageW(hwnd, MCM_GETCURSEL, 0, LPARAM(&t))) return kBuiltinDone;
        wchar_t text[32];
        // Formats the selection as four-digit year, two-digit month and two-digit day, joined by
        // slashes. No selection leaves 0.
        swprintf(text, 32, L"%d/%02d/%02d", t.wYear, t.wMonth, t.wDay);
        SetText(result, text);
        return kBuiltinDone;
    }
    // Any other type, such as a label or input, reads back its window text.
    default: SetText(result, WindowText(hwnd)); return kBuiltinDone;
    }
}

// Appends the parts of a list text; with a leading separator or an empty text the list is emptied first.
void FillList(HWND hwnd, bool combo, std::wstring_view data, wchar_t separator) {
    // Only one leading separator is stripped. For example, "|a|b" empties the list and adds "a"
    // and "b", while "a|b" appends to the existing entries.
    if (data.empty() || data.front() == separator) {
        SendMessageW(hwnd, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
        if (!data.empty()) data.remove_prefix(1);
    }
    for (const std::wstring& part : SplitData(data, separator))
        SendMessageW(hwnd, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, LPARAM(part.c_str()));
}

// Column titles or an item's texts set from the parts of a text; see GUICTRLSETDATA's list view rule.
int SetColumns(HWND list, int itemIndex, std::wstring_view data, wchar_t separator) {
    const std::vector<std::wstring> parts = SplitData(data, separator);
    auto setOne = [&](int column, const std::wstring& text) {
        if (itemIndex < 0) {
            LVCOLUMNW c{};
            c.mask = LVCF_TEXT;
            c.pszText = const_cast<wchar_t*>(text.c_str());
            return SendMessageW(list, LVM_SETCOLUMNW, WPARAM(column), LPARAM(&c)) != 0;
        }
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<wchar_t*>(text.c_str());
        return SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(itemIndex), LPARAM(&item)) != 0;
    };
    int column = 0;
    for (const std::wstring& part : parts) {
        // An empty part leaves that column unchanged but still advances the column, so "a||c" sets
        // columns 0 and 2 only.
        if (!part.empty() && !setOne(column, part)) return 0;
        ++column;
    }
    // A trailing separator, or empty data, also blanks the next column. "a|b|" sets columns 0 and
    // 1 and clears column 2, and fails if column 2 does not exist.
    if (!data.empty() && data.back() != separator) return 1;
    return setOne(column, L"") ? 1 : 0;
}

// GUICTRLSETDATA(id, data [, default])
int BiGuiCtrlSetData(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    const KString data = ArgText(args, 1);
    const KString def = args.Has(2) ? ArgText(args, 2) : KString();
    const wchar_t separator = engine.options.guiDataSeparatorChar;
    GuiWindow* window = gui.Window(c->window);
    HWND hwnd = c->hwnd;
    // The default argument only applies to combos, lists, edits and inputs. Any other type given a
    // non-empty default is left unchanged and returns 0.
    const bool listLike = c->type == kCombo || c->type == kList || c->type == kEdit || c->type == kInput;
    if (!listLike && !def.empty()) return kBuiltinDone;
    int ok = 1;
    switch (c->type) {
    case kCombo:
    case kList: {
        const bool combo = c->type == kCombo;
        // Data that matches an existing entry is selected rather than added, and the function
        // returns straight away with 0.
        const LRESULT found = SendMessageW(hwnd, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, WPARAM(-1),
                                           LPARAM(data.c_str()));
        if (!data.empty() && found >= 0) {
            SendMessageW(hwnd, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(found), 0);
            InvalidateRect(hwnd, nullptr, TRUE);
            return kBuiltinDone;
        }
        FillList(hwnd, combo, data.view(), separator);
        // After filling, the default entry, if present, becomes the selection; with no match the
        // selection is left alone.
        const LRESULT chosen = SendMessageW(hwnd, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, WPARAM(-1),
                                            LPARAM(def.c_str()));
        if (chosen >= 0) SendMessageW(hwnd, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(chosen), 0);
        break;
    }
    case kEdit:
    case kInput:
        // With a default, the data replaces the current selection, or is inserted at the caret, as
        // an undoable edit. Otherwise the whole text is replaced and both selection ends are
        // clamped to the end, which puts the caret after the last character.
        if (!def.empty()) {
            SendMessageW(hwnd, EM_REPLACESEL, TRUE, LPARAM(data.c_str()));
        } else {
            SetWindowTextW(hwnd, data.c_str());
            SendMessageW(hwnd, EM_SETSEL, 1000000, 999999);
            if ((window = gui.Window(c->window)) != nullptr) window->pendingEdit = 0;
        }
        break;
    case kDate:
    case kMonthCal: {
        SYSTEMTIME t;
        // For date controls, style bit 0x8 makes the text parse as a time only. ParseDateText
        // always fills t, starting from the current time.
        ParseDateText(data.view(), c->type == kDate && (GetWindowLongW(hwnd, GWL_STYLE) & 0x8), t);
        ok = c->type == kDate ? SendMessageW(hwnd, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&t)) != 0
                              : SendMessageW(hwnd, MCM_SETCURSEL, 0, LPARAM(&t)) != 0;
        break;
    }
    // Progress bars and sliders take the raw argument as a number, truncated toward zero, rather
    // than its text.
    case kProgress: SendMessageW(hwnd, PBM_SETPOS, WPARAM(int(args[1].ToDouble())), 0); break;
    case kSlider: SendMessageW(hwnd, TBM_SETPOS, TRUE, LPARAM(int(args[1].ToDouble()))); break;
    case kTabItem: {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(data.c_str());
        // The tab text is set by page index on the parent tab control, and the whole window is
        // repainted so the tab headers redraw.
        ok = SendMessageW(c->parentHwnd, TCM_SETITEMW, WPARAM(c->tabPage), LPARAM(&item)) != 0;
        if (window) InvalidateRect(window->hwnd, nullptr, TRUE);
        break;
    }
    case kMenu:
    case kMenuItem: {
        const int at = MenuPosition(*c);
        MENUITEMINFOW mi = MenuInfo(MIIM_FTYPE);
        // The item type is read first so that separators, like missing items, are refused with 0
        // instead of being given a label.
        if (at < 0 || !GetMenuItemInfoW(c->holder, UINT(at), TRUE, &mi) || (mi.fType & MFT_SEPARATOR)) {
            ok = 0;
            break;
        }
        mi.fMask = MIIM_STRING;
        mi.dwTypeData = const_cast<wchar_t*>(data.c_str());
        ok = SetMenuItemInfoW(c->holder, UINT(at), TRUE, &mi) != 0;
        RedrawMenu(gui, *c);
        break;
    }
    case kTreeItem: {
        TVITEMW item{};
        item.mask = TVIF_TEXT;
        item.hItem = c->treeItem;
        item.pszText = const_cast<wchar_t*>(data.c_str());
        ok = SendMessageW(hwnd, TVM_SETITEMW, 0, LPARAM(&item)) != 0;
        break;
    }
    // For a list view itself, the data sets its column titles.
    case kListView: ok = SetColumns(hwnd, -1, data.view(), separator); break;
    case kListItem: {
        const int index = ListItemIndex(*c);
        ok = index >= 0 ? SetColumns(c->parentHwnd, index, data.view(), separator) : 0;
        break;
    }
    case kDummy: break;
    case kPic:
    case kIcon:
    // Pictures, icons and up-downs accept no data here and report -1 without changing anything.
    // Dummies report 1.
    case kUpDown: ok = -1; break;
    case kContextMenu: ok = 0; break;
    default:
        // Any other type with a window has its window text set; without a window the result is 0.
        ok = hwnd && SetWindowTextW(hwnd, data.c_str()) ? 1 : 0;
        if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
        break;
    }
    result.SetInt32(ok);
    return kBuiltinDone;
}

// The page switch and item states set through GUICTRLSETSTATE; returns the type part's result, or -1
// when the show and enable part decides.
int SetTypeState(GuiManager& gui, GuiControl& c, int s, bool& done) {
    // The low three bits carry the check request: 1 checked, 2 indeterminate, 4 unchecked. Setting
    // done makes the caller skip the generic show and enable handling.
    const int check = s & 7;
    HWND hwnd = c.hwnd;
    done = false;
    switch (c.type) {
    case kAvi:
        // For animations, 0 stops playback and 1 plays every frame with endless repeat. Any other
        // check value sends ACM_OPENW with no file, which closes the clip.
        if (check == 0) return SendMessageW(hwnd, ACM_STOP, 0, 0) ? 1 : 0;
        if (check == 1) return SendMessageW(hwnd, ACM_PLAY, WPARAM(-1), MAKELPARAM(0, -1)) ? 1 : 0;
        SendMessageW(hwnd, ACM_OPENW, 0, 0);
        return 1;
    case kTabItem:
        // Show (16) on a tab item switches to its page and ends all further processing.
        if (s & 16) {
            if (GuiWindow* window = gui.Window(c.window)) SwitchTabPage(gui, *window, c.tabPage);
            done = true;
            return 1;
        }
        return -1;
    case kContextMenu: done = true; return 0;
    case kMenu:
    case kMenuItem: {
        done = true;
        const int at = MenuPosition(c);
        MENUITEMINFOW mi = MenuInfo(MIIM_STATE);
        // Hide (32) is not supported for menus and gives 0. The state is rebuilt from scratch: an
        // item stays checked unless 4 is given, so s = 64 on a checked item keeps the check, while
        // s = 4 clears it.
        if ((s & 32) || at < 0 || !GetMenuItemInfoW(c.holder, UINT(at), TRUE, &mi)) return 0;
        UINT state = 0;
        if (s & 128) state |= MFS_DISABLED | MFS_GRAYED;
        if ((s & 1) || ((mi.fState & MFS_CHECKED) && !(s & 4))) state |= MFS_CHECKED;
        if (s & 256) state |= MFS_HILITE;
        if (s & 512) state |= MFS_DEFAULT;
        mi.fState = state;
        SetMenuItemInfoW(c.holder, UINT(at), TRUE, &mi);
        // 512 makes this entry the menu default. Without 512, the default is cleared only if this
        // entry currently holds it.
        if (s & 512)
            SetMenuDefaultItem(c.holder, UINT(at), TRUE);
        else if (GetMenuDefaultItem(c.holder, TRUE, 0) == UINT(at))
            SetMenuDefaultItem(c.holder, UINT(-1), TRUE);
        RedrawMenu(gui, c);
        return 1;
    }
    case kTreeItem: {
        TVITEMW item{};
        item.mask = TVIF_STATE;
        item.hItem = c.treeItem;
        item.stateMask = TVIS_STATEIMAGEMASK | TVIS_BOLD;
        // Every call rewrites the check image: index 2 when bit 1 is set, otherwise index 1. Bold
        // is set or cleared by 512. done stays false, so the generic part still runs afterwards.
        item.state = INDEXTOSTATEIMAGEMASK((s & 1) ? 2 : 1) | ((s & 512) ? TVIS_BOLD : 0);
        SendMessageW(hwnd, TVM_SETITEMW, 0, LPARAM(&item));
        if (s & 1024) SendMessageW(hwnd, TVM_EXPAND, TVE_EXPAND, LPARAM(c.treeItem));
        // Selecting through 256 also focuses the tree. This is why the caller's own focus step
        // skips tree items.
        if (s & 256) {
            SetFocus(hwnd);
            SendMessageW(hwnd, TVM_SELECTITEM, TVGN_CARET, LPARAM(c.treeItem));
        }
        return 1;
    }
    case kListItem: {
        done = true;
        const int index = ListItemIndex(c);
        if (index < 0) return 0;
        HWND list = c.parentHwnd;
        int answer = 0;
        const DWORD ex = DWORD(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // The check image changes only when 1 or 4 is requested and the list has checkboxes. Index
        // 2 (checked) is used only when s equals 1.
        if ((ex & LVS_EX_CHECKBOXES) && (s & 5)) {
            LVITEMW item{};
            item.stateMask = LVIS_STATEIMAGEMASK;
            item.state = INDEXTOSTATEIMAGEMASK(s == 1 ? 2 : 1);
            answer = int(SendMessageW(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item)));
        }
        // 256 selects and focuses the row and 8192 clears both. When either is present, its result
        // replaces the checkbox answer.
        if (s & (256 | 8192)) {
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = (s & 256) ? LVIS_SELECTED | LVIS_FOCUSED : 0;
            return int(SendMessageW(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item)));
        }
        return answer;
    }
    case kUpDown:
        // This runs when none of the requested bits are already in the stored state and the
        // up-down is currently shown. The buddy is moved back to its stored rectangle and
        // re-attached. Returning -1 lets the generic show and hide part continue.
        if (!(s & c.state) && (c.state & kStateShow) && c.parentHwnd) {
            if (GuiControl* buddy = gui.Control(GetDlgCtrlID(c.parentHwnd)))
                MoveWindow(buddy->hwnd, buddy->left, buddy->top, buddy->width, buddy->height, TRUE);
            SendMessageW(hwnd, UDM_SETBUDDY, WPARAM(c.parentHwnd), 0);
        }
        return -1;
    case kButton:
        // 512 makes the button the window's default: its id is stored on the window and sent with
        // DM_SETDEFID. Focus is re-applied only when the button already has it.
        if (s & 512) {
            GuiWindow* window = gui.Window(c.window);
            if (window) {
                window->defaultButton = c.id;
                SendMessageW(window->hwnd, DM_SETDEFID, WPARAM(c.id), 0);
                if (GetFocus() == hwnd) SetFocus(hwnd);
            }
            return 1;
        }
        return -1;
    case kCheckbox:
        if (check) {
            // s & 3 chooses the check: 1 checked, 2 indeterminate, and 3, or 0 with the 4 bit,
            // unchecked.
            SendMessageW(hwnd, BM_SETCHECK, WPARAM((s & 3) == 1 ? BST_CHECKED : (s & 3) == 2 ? BST_INDETERMINATE
                                                                                            : BST_UNCHECKED), 0);
            return 1;
        }
        return -1;
    case kRadio:
        if (check) {
            // Radios go through the group rule with s & 3, so checking one unchecks its group.
            ApplyRadioRule(gui, c, s & 3);
            return 1;
        }
        return -1;
    default: return -1;
    }
}

// GUICTRLSETSTATE(id, state)
int BiGuiCtrlSetState(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    const int id = ArgInt32(args, 0);
    GuiControl* c = FindGuiControl(gui, id);
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    // Negative states are clamped to 0, which turns every bit test off.
    const int s = std::max(ArgInt32(args, 1), 0);
    int answer = 0;
    GuiWindow* window = gui.Window(c->window);
    // Focus (256) is applied here for every type except tree and list items, which select
    // themselves in SetTypeState.
    if ((s & 256) && window && c->type != kTreeItem && c->type != kListItem) {
        FocusControl(gui, *window, c->id);
        answer = 1;
    }
    // 2048 raises the control to the top of the z-order without activating it.
    if ((s & 2048) && c->hwnd) {
        SetWindowPos(c->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        answer = 1;
    }
    bool done = false;
    const int typed = SetTypeState(gui, *c, s, done);
    // A type result of -1 keeps the answer from the focus and z-order steps.
    if (typed >= 0) answer = typed;
    // The control is looked up again by id after the type step, and processing stops if it is
    // gone.
    c = gui.Control(c->id);
    if (done || !c) return result.SetInt32(answer), kBuiltinDone;
    // The generic bits are 8 drop on, 16 show, 32 hide, 64 enable, 128 disable and 4096 drop off.
    // Any of them makes the answer 1.
    if (s & (8 | 16 | 32 | 64 | 128 | 4096)) {
        answer = 1;
        HWND hwnd = c->hwnd;
        if ((s & 128) && hwnd) EnableWindow(hwnd, FALSE);
        if ((s & 64) && hwnd) EnableWindow(hwnd, TRUE);
        // Each pair's named flags are cleared before the requested bits are stored, so the state
        // remembers only the last show/hide and enable/disable request. With 64|128 together, the
        // window ends enabled, since enabling runs second.
        if (s & (64 | 128)) c->state = uint8_t((c->state & ~(kStateEnable | kStateDisable)) | (s & (64 | 128)));
        if (s & (16 | 32)) c->state = uint8_t((c->state & ~(kStateShow | kStateHide)) | (s & (16 | 32)));
        if (s & 8) c->state |= kStateDrop;
        if (s & 4096) c->state &= uint8_t(~kStateDrop);
        window = gui.Window(c->window);
        // A control on a tab page that is not current only has its state recorded; its window is
        // not shown, hidden or repainted now.
        const bool otherPage = window && c->tabPage != kNoTabPage && window->currentPage >= 0 &&
                               c->tabPage != window->currentPage;
        if (!otherPage && hwnd) {
            if (s & 32) ShowWindow(hwnd, SW_HIDE);
            if (s & 16) {
                ShowWindow(hwnd, SW_SHOWNA);
                // Showing a radio re-enables its window when its stored state says enabled.
                if (c->type == kRadio && (c->state & kStateEnable)) EnableWindow(hwnd, TRUE);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
        }
    }
    result.SetInt32(answer);
    return kBuiltinDone;
}

// GUICTRLGETSTATE([id])
int BiGuiCtrlGetState(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    // A missing id is passed as -1. Any id that does not resolve gives -1.
    GuiControl* c = FindGuiControl(gui, ArgOptInt32(args, 0, -1));
    if (!c) return result.SetInt32(-1), kBuiltinDone;
    // List views report their lastColumn field instead of the state flags.
    result.SetInt32(c->type == kListView ? c->lastColumn : c->state);
    return kBuiltinDone;
}

// GUICTRLDELETE(id)
int BiGuiCtrlDelete(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    // Returns 1 only when DeleteControl succeeds; an unknown id or a refused delete gives 0.
    result.SetInt32(c && DeleteControl(gui, c->id) ? 1 : 0);
    return kBuiltinDone;
}

// GUICTRLGETHANDLE(id)
int BiGuiCtrlGetHandle(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    uintptr_t handle = 0;
    // Tab items, menu items, list items, dummies and objects have no handle of their own and give
    // 0. Menus give their HMENU and tree items their HTREEITEM.
    switch (c->type) {
    case kTabItem:
    case kMenuItem:
    case kListItem:
    case kDummy:
    case kObject: return kBuiltinDone;
    case kContextMenu:
    case kMenu: handle = uintptr_t(c->subMenu); break;
    case kTreeItem: handle = uintptr_t(c->treeItem); break;
    default: handle = uintptr_t(c->hwnd); break;
    }
    result = Variant::FromPtr(handle);
    return kBuiltinDone;
}

// Maps the child's screen rectangle into the parent's client coordinates. A RECT is passed as two
// POINTs, which is why the count is 2.
RECT ClientRectOf(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// GUICTRLSETPOS(id, left [, top [, width [, height]]])
int BiGuiCtrlSetPos(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    // Tree items share the tree's window and cannot be moved, so they, and controls without a
    // window, give 0.
    if (!c || !c->hwnd || c->type == kTreeItem) return kBuiltinDone;
    GuiWindow* window = gui.Window(c->window);
    if (!window) return kBuiltinDone;
    // From here the result is 1, even when nothing ends up moving.
    result.SetInt32(1);
    int v[4] = {ArgInt32(args, 1), ArgOptInt32(args, 2, -1), ArgOptInt32(args, 3, -1), ArgOptInt32(args, 4, -1)};
    // Each -1 keeps that value as it is now. For example, (id, 10) moves only the left edge, and
    // all four at -1 do nothing.
    if (v[0] == -1 && v[1] == -1 && v[2] == -1 && v[3] == -1) return kBuiltinDone;
    const RECT r = ClientRectOf(window->hwnd, c->hwnd);
    const int now[4] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    for (int i = 0; i < 4; ++i)
        if (v[i] == -1) v[i] = now[i];
    // The final rectangle is recorded on the window in its place fields before the no-change
    // check, so it is kept even when no move happens.
    window->placeX = v[0];
    window->placeY = v[1];
    window->placeW = v[2];
    window->placeH = v[3];
    // Skips the move when the rectangle equals the control's stored left, top, width and height.
    if (v[0] == c->left && v[1] == c->top && v[2] == c->width && v[3] == c->height) return kBuiltinDone;
    MoveWindow(c->hwnd, v[0], v[1], v[2], v[3], TRUE);
    // After a move the resizing base is recomputed so later window resizes start from the new
    // rectangle.
    RecomputeResizingBase(gui, *c);
    // Up-downs buddied to this input are re-attached so their arrows follow the moved input.
    if (c->type == kInput)
        for (auto& slot : gui.controls)
            if (slot && slot->type == kUpDown && slot->parentHwnd == c->hwnd)
                SendMessageW(slot->hwnd, UDM_SETBUDDY, WPARAM(c->hwnd), 0);
    InvalidateRect(c->hwnd, nullptr, TRUE);
    return kBuiltinDone;
}

// GUICTRLSETRESIZING(id, flags)
int BiGuiCtrlSetResizing(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    const int flags = ArgInt32(args, 1);
    result.SetInt32(0);
    // Controls whose resizing field is 0 and flags of 1024 or more are refused. Flags of 0 or less
    // keep the current value but still re-base a shown window.
    if (!c || c->resizing == 0 || flags >= 1024) return kBuiltinDone;
    if (flags > 0) c->resizing = uint16_t(flags);
    GuiWindow* window = gui.Window(c->window);
    if (window && !window->notShown) RecomputeResizingBase(gui, *c);
    result.SetInt32(1);
    return kBuiltinDone;
}

// GUICTRLSETSTYLE(id, style [, exStyle])
int BiGuiCtrlSetStyle(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    if (!c || !c->hwnd || c->type == kUpDown || c->type == kTreeItem) return kBuiltinDone;
    HWND hwnd = c->hwnd;
    int style = ArgInt32(args, 1);
    const int exStyle = ArgOptInt32(args, 2, -1);
    bool ok = true;
    LONG previous = 0;
    if (style != -1) {
        switch (c->type) {
        // Edits always keep ES_MULTILINE. Read-only is applied through EM_SETREADONLY because
        // changing ES_READONLY through the style does not affect an existing edit. Writable edits
        // and inputs also get WS_TABSTOP.
        case kEdit: style |= ES_MULTILINE; [[fallthrough]];
        case kInput:
            SendMessageW(hwnd, EM_SETREADONLY, (style & ES_READONLY) ? TRUE : FALSE, 0);
            if (!(style & ES_READONLY)) style |= WS_TABSTOP;
            break;
        // Pictures and icons keep their static image type bits, and tabs keep WS_CLIPSIBLINGS,
        // whatever style the script passes.
        case kPic: style |= SS_BITMAP; break;
        case kIcon: style |= SS_ICON; break;
        case kTab: style |= WS_CLIPSIBLINGS; break;
        default: break;
        }
        // WS_CHILD and WS_VISIBLE are always added, so a style cannot detach or hide the control.
        ok = SetWindowLongChecked(hwnd, GWL_STYLE, LONG(DWORD(style) | WS_CHILD | WS_VISIBLE), previous);
    }
    if (exStyle != -1) {
        // When both styles are given, ok reflects only this second set. List view extended styles
        // are separate from the window's extended style, so they are also sent through
        // LVM_SETEXTENDEDLISTVIEWSTYLE.
        ok = SetWindowLongChecked(hwnd, GWL_EXSTYLE, exStyle, previous);
        if (c->type == kListView) SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(exStyle));
    }
    GuiWindow* window = gui.Window(c->window);
    // Because WS_VISIBLE was forced, a control on a page that is not current is hidden again.
    if (window && c->tabPage != kNoTabPage && c->tabPage != window->currentPage)
        ShowWindow(hwnd, SW_HIDE);
    else
        InvalidateRect(hwnd, nullptr, TRUE);
    // SWP_FRAMECHANGED makes border and edge changes from the new styles take effect.
    if (c->type == kEdit || c->type == kInput || exStyle != -1)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// GUICTRLSETLIMIT(id, max [, min])
int BiGuiCtrlSetLimit(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    const int max = ArgInt32(args, 1), min = ArgOptInt32(args, 2, 0);
    switch (c->type) {
    case kList:
        // For a list, max is the horizontal scroll extent in pixels. A max of 0 or less changes
        // nothing but still returns 1.
        if (max > 0) SendMessageW(c->hwnd, LB_SETHORIZONTALEXTENT, WPARAM(max), 0);
        break;
    case kInput:
        // Inputs select all their text before the limit is applied, then fall through to the edit
        // case.
        SendMessageW(c->hwnd, EM_SETSEL, 0, -1);
        [[fallthrough]];
    case kEdit:
        if (max > 0) SendMessageW(c->hwnd, EM_LIMITTEXT, WPARAM(max), 0);
        break;
    // The slider range takes min in the low word and max in the high word. UDM_SETRANGE takes them
    // the other way round, and both values are cut to 16 bits.
    case kSlider: SendMessageW(c->hwnd, TBM_SETRANGE, TRUE, MAKELPARAM(min, max)); break;
    case kUpDown: SendMessageW(c->hwnd, UDM_SETRANGE, 0, MAKELPARAM(int16_t(max), int16_t(min))); break;
    default: return kBuiltinDone;
    }
    result.SetInt32(1);
    return kBuiltinDone;
}

// Options bit 1 gives a balloon tip. The tip is a topmost pop-up owned by the control.
HWND MakeTip(HWND owner, int options) {
    DWORD style = WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | ((options & 1) ? TTS_BALLOON : 0);
    return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void AddTool(HWND tip, HWND tool, HWND parent, const wchar_t* text, int options) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND identifies the tool by its window handle, and TTF_SUBCLASS lets the tip see
    // mouse messages itself. Options bit 2 centres the tip. Setting a maximum width of the screen
    // width lets line breaks in the text take effect.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS | ((options & 2) ? TTF_CENTERTIP : 0);
    ti.hwnd = parent;
    ti.uId = UINT_PTR(tool);
    ti.lpszText = const_cast<wchar_t*>(text);
    SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti));
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
}

// GUICTRLSETTIP(id, text [, title [, icon [, options]]])
int BiGuiCtrlSetTip(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    GuiControl* c = FindGuiControl(gui, ArgInt32(args, 0));
    result.SetInt32(0);
    if (!c) return kBuiltinDone;
    switch (c->type) {
    case kAvi:
    case kContextMenu:
    case kMenu:
    case kMenuItem:
    case kTreeItem:
    case kListItem:
    case kDummy:
    case kGraphic:
    case kObject: return kBuiltinDone;
    default: break;
    }
    const KString text = ArgText(args, 1);
    const int options = ArgOptInt32(args, 4, 0);
    // A title is used only when the third argument is present and is not a keyword.
    const bool hasTitle = args.Has(2) && args[2].Type() != VariantType::Keyword;
    if (c->type == kTabItem) {
        // The tab control's tips serve all its items: each asks for its text when shown.
        GuiControl* tab = nullptr;
        for (auto& slot : gui.controls)
            if (slot && slot->type == kTab && slot->hwnd == c->parentHwnd) tab = slot.get();
        if (!tab) return kBuiltinDone;
        // A new callback tip is built when the tab has none, or when it has a direct tip text of
        // its own. Clearing tipText marks the tip as callback-driven, and later calls reuse it,
        // ignoring their options.
        if (!tab->tip || !tab->tipText.empty()) {
            if (tab->tip) DestroyWindow(tab->tip);
            tab->tip = MakeTip(tab->hwnd, options);
            AddTool(tab->tip, tab->hwnd, GetParent(tab->hwnd), LPSTR_TEXTCALLBACKW, options);
            SendMessageW(tab->hwnd, TCM_SETTOOLTIPS, WPARAM(tab->tip), 0);
            tab->tipText.clear();
        }
        c->tipText = text.str();
        result.SetInt32(1);
        return kBuiltinDone;
    }
    if (!c->hwnd) return kBuiltinDone;
    // Each call replaces any previous tip with a new one, so options and title are never mixed
    // with the old tip's.
    if (c->tip) DestroyWindow(c->tip);
    c->tip = MakeTip(c->hwnd, options);
    if (!c->tip) return kBuiltinDone;
    AddTool(c->tip, c->hwnd, GetParent(c->hwnd), text.c_str(), options);
    if (hasTitle) {
        const int icon = args.Has(3) && args[3].Type() != VariantType::Keyword ? ArgInt32(args, 3) : 0;
        // The icon defaults to 0, and it is only used together with a title.
        SendMessageW(c->tip, TTM_SETTITLEW, WPARAM(icon), LPARAM(ArgText(args, 2).c_str()));
    }
    c->tipText = text.str();
    result.SetInt32(1);
    return kBuiltinDone;
}

// Frees the ids of every tree item under item (the items themselves go with their parent).
void FreeTreeDescendants(GuiManager& gui, HWND tree, HTREEITEM item) {
    // Depth first, each child's own descendants are freed before the child. Only ids whose control
    // still points at this tree item handle are freed.
    auto child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(item)));
    while (child) {
        FreeTreeDescendants(gui, tree, child);
        TVITEMW info{};
        info.mask = TVIF_PARAM;
        info.hItem = child;
        if (SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&info))) {
            GuiControl* c = gui.Control(int(info.lParam));
            if (c && c->type == kTreeItem && c->treeItem == child) FreeControlId(gui, c->id);
        }
        child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(child)));
    }
}

// Frees the ids of every menu and menu item held in a menu, nested menus included.
void FreeMenuContents(GuiManager& gui, HMENU menu) {
    // Scans the whole control table for entries held in this menu. Submenus are emptied
    // recursively before their own id is freed.
    for (size_t id = kFirstControlId; id < gui.controls.size(); ++id) {
        GuiControl* c = gui.controls[id].get();
        if (!c || c->holder != menu || (c->type != kMenu && c->type != kMenuItem)) continue;
        if (c->type == kMenu) FreeMenuContents(gui, c->subMenu);
        FreeControlId(gui, int(id));
    }
}

}  // namespace

bool DeleteControl(GuiManager& gui, int id) {
    GuiControl* c = gui.Control(id);
    if (!c) return false;
    GuiWindow* window = gui.Window(c->window);
    // The window index is copied because c may point at a freed control after the recursive
    // deletes below.
    const int windowIndex = c->window;
    switch (c->type) {
    case kEdit:
    case kInput:
        // Clears the window's pendingEdit mark if it refers to this edit.
        if (window && window->pendingEdit == id) window->pendingEdit = 0;
        break;
    case kTab:
        // Deletes every tab item of the window, each of which deletes its page's controls, then
        // resets the window's tab state.
        for (size_t other = kFirstControlId; other < gui.controls.size(); ++other) {
            GuiControl* item = gui.controls[other].get();
            if (item && item->type == kTabItem && item->window == windowIndex) DeleteControl(gui, int(other));
        }
        if ((window = gui.Window(windowIndex)) != nullptr) {
            window->tab = nullptr;
            window->tabCount = 0;
            window->currentPage = window->pendingPage = -1;
            window->tabOpen = false;
        }
        break;
    case kTabItem: {
        const int page = c->tabPage;
        // Removes the tab header, deletes the controls on this page, and moves controls on later
        // pages down by one page.
        SendMessageW(c->parentHwnd, TCM_DELETEITEM, WPARAM(page), 0);
        for (size_t other = kFirstControlId; other < gui.controls.size(); ++other) {
            GuiControl* member = gui.controls[other].get();
            if (!member || member->window != windowIndex || int(other) == id) continue;
            if (member->type != kTabItem && member->tabPage == page)
                DeleteControl(gui, int(other));
            else if (member->tabPage != kNoTabPage && member->tabPage > page)
                --member->tabPage;
        }
        if ((window = gui.Window(windowIndex)) != nullptr) {
            --window->tabCount;
            int current = window->currentPage;
            // Keeps the current page on the same page where possible. With 3 pages, deleting page
            // 0 while page 2 is current makes the current page 1. Deleting the last page while it
            // is current moves to page 1.
            if (current > page || (current == page && current == window->tabCount)) --current;
            if (window->tabCount > 0 && current >= 0) SwitchTabPage(gui, *window, current);
        }
        break;
    }
    case kContextMenu:
        // Frees the menu's contents and clears every control's and the window's reference to this
        // context menu.
        FreeMenuContents(gui, c->subMenu);
        for (auto& slot : gui.controls)
            if (slot && slot->contextMenuId == id) slot->contextMenuId = 0;
        if (window && window->contextMenuId == id) window->contextMenuId = 0;
        break;
    case kMenu:
    case kMenuItem: {
        if (c->type == kMenu) FreeMenuContents(gui, c->subMenu);
        const int at = MenuPosition(*c);
        HMENU holder = c->holder;
        if (at >= 0) DeleteMenu(holder, UINT(at), MF_BYPOSITION);  // destroys the pop-up with it
        // A menu bar left empty is detached from the window and destroyed.
        if (window && holder == window->menuBar && GetMenuItemCount(holder) == 0) {
            SetMenu(window->hwnd, nullptr);
            DestroyMenu(holder);
            window->menuBar = nullptr;
        }
        if (window) DrawMenuBar(window->hwnd);
        break;
    }
    case kTreeView:
        // Frees the ids of all items; the items themselves go when the tree window is destroyed
        // below.
        FreeTreeDescendants(gui, c->hwnd, TVI_ROOT);
        break;
    case kTreeItem:
        FreeTreeDescendants(gui, c->hwnd, c->treeItem);
        // The tree item is deleted from the tree. Its hwnd is the tree, so the DestroyWindow step
        // below skips it.
        SendMessageW(c->hwnd, TVM_DELETEITEM, 0, LPARAM(c->treeItem));
        if (window && window->lastTreeItem == id) window->lastTreeItem = 0;
        break;
    case kListView:
        // A list view cannot be deleted while it is being sorted; the call gives false. Otherwise
        // its items' ids are freed and the rows go with the window.
        if (gui.sortingListView == id) return false;
        for (size_t other = kFirstControlId; other < gui.controls.size(); ++other) {
            GuiControl* item = gui.controls[other].get();
            if (item && item->type == kListItem && item->parentId == id) FreeControlId(gui, int(other));
        }
        break;
    case kListItem: {
        // The same sorting refusal applies to its items, as does a row that is no longer found.
        if (gui.sortingListView == c->parentId) return false;
        const int index = ListItemIndex(*c);
        if (index < 0) return false;
        SendMessageW(c->parentHwnd, LVM_DELETEITEM, WPARAM(index), 0);
        break;
    }
    case kUpDown:
        // The buddy is moved back to its stored rectangle, but only when the id behind the handle
        // really is that window.
        if (GuiControl* buddy = gui.Control(GetDlgCtrlID(c->parentHwnd)))
            if (buddy->hwnd == c->parentHwnd)
                MoveWindow(buddy->hwnd, buddy->left, buddy->top, buddy->width, buddy->height, TRUE);
        break;
    default: break;
    }
    // The cascade above may already have freed this id, in which case the delete still counts as
    // done.
    c = gui.Control(id);
    if (!c) return true;
    // DestroyWindow can run messages that remove the control, so it is looked up once more.
    if (c->hwnd && c->type != kTreeItem) DestroyWindow(c->hwnd);
    c = gui.Control(id);
    if (!c) return true;
    ReleaseControlResources(*c);
    // The window's lastFocus is cleared so it does not refer to the freed id.
    if ((window = gui.Window(windowIndex)) != nullptr && window->lastFocus == id) window->lastFocus = 0;
    FreeControlId(gui, id);
    return true;
}

// Empty parts between adjacent separators are kept, and a trailing separator adds no final empty
// part. "a||b|" gives "a", "", "b". A part longer than 4094 characters ends the split, dropping it
// and everything after.
std::vector<std::wstring> SplitData(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring_view::npos) end = text.size();
        if (end - start > 4094) break;
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool ParseDateText(std::wstring_view text, bool timeOnly, SYSTEMTIME& t) {
    // t starts as the current local time, so any field not given keeps its current value. Text
    // shorter than four characters returns false with t left at now.
    GetLocalTime(&t);
    t.wMilliseconds = 0;
    if (text.size() < 4) return false;
    size_t i = 0;
    auto field = [&](size_t width, WORD& out) {
        if (i >= text.size()) return false;
        const std::wstring digits(text.substr(i, width));
        out = WORD(_wtoi(digits.c_str()));
        // Fields have fixed widths with one separator character of any kind after each. A
        // date-and-time text reads the year from columns 0-3, month 5-6, day 8-9, hour 11-12 and
        // minute 14-15. Non-digits read as 0.
        i += width + 1;  // the field and one separator
        return true;
    };
    if (!timeOnly) {
        // In time-only mode parsing starts at the hour. A missing date field stops parsing but
        // still returns true.
        if (!field(4, t.wYear) || !field(2, t.wMonth) || !field(2, t.wDay)) return true;
    }
    if (field(2, t.wHour) && field(2, t.wMinute)) field(2, t.wSecond);
    return true;
}

void ApplyRadioRule(GuiManager& gui, GuiControl& radio, int r) {
    // Unchecking a radio that is not checked does nothing.
    if (r == 0 && SendMessageW(radio.hwnd, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
    auto isRadio = [&](int id) {
        GuiControl* c = gui.Control(id);
        return c && c->type == kRadio && c->window == radio.window;
    };
    auto hasGroup = [&](int id) { return (GetWindowLongW(gui.Control(id)->hwnd, GWL_STYLE) & WS_GROUP) != 0; };
    // The group is the run of consecutive ids of radios in the same window. It extends back to the
    // nearest radio with WS_GROUP and forward up to the next radio that starts a group.
    int first = radio.id;
    while (!hasGroup(first) && isRadio(first - 1)) --first;
    int last = radio.id;
    while (isRadio(last + 1) && !hasGroup(last + 1)) ++last;
    // Every radio in the group is unchecked. r equal to 1 then checks this radio; any other r
    // gives the group's first radio WS_TABSTOP so the group stays reachable by keyboard.
    for (int id = first; id <= last; ++id) SendMessageW(gui.Control(id)->hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
    if (r == 1) {
        SendMessageW(radio.hwnd, BM_SETCHECK, BST_CHECKED, 0);
    } else {
        HWND head = gui.Control(first)->hwnd;
        SetWindowLongW(head, GWL_STYLE, GetWindowLongW(head, GWL_STYLE) | WS_TABSTOP);
    }
}

// Each row gives the built-in's name, the minimum and maximum argument counts, and its handler.
static const BuiltinRow kGuiDataRows[] = {
    // name                       min  max handler
    {L"GUICTRLDELETE",          1,   1, BiGuiCtrlDelete},
    {L"GUICTRLGETHANDLE",       1,   1, BiGuiCtrlGetHandle},
    {L"GUICTRLGETSTATE",        0,   1, BiGuiCtrlGetState},
    {L"GUICTRLREAD",            1,   2, BiGuiCtrlRead},
    {L"GUICTRLSETDATA",         2,   3, BiGuiCtrlSetData},
    {L"GUICTRLSETLIMIT",        2,   3, BiGuiCtrlSetLimit},
    {L"GUICTRLSETPOS",          2,   5, BiGuiCtrlSetPos},
    {L"GUICTRLSETRESIZING",     2,   2, BiGuiCtrlSetResizing},
    {L"GUICTRLSETSTATE",        2,   2, BiGuiCtrlSetState},
    {L"GUICTRLSETSTYLE",        2,   3, BiGuiCtrlSetStyle},
    {L"GUICTRLSETTIP",          2,   5, BiGuiCtrlSetTip},
};
std::span<const BuiltinRow> GuiDataBuiltins() { return kGuiDataRows; }
