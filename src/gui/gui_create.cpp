// gui/gui_create.cpp: built-ins of the GUI control creation family. Every creator reads its arguments
// with one parser into a request and goes through CreateControl: id, placement, the type's own step from
// one table of classes, styles and defaults, then fonts, auto-size, the resizing base and tab pages.
// Tests: tests/scripts/gui/.
#include <ole2.h>
#include <olectl.h>

#include <algorithm>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "gui/gui_internal.h"

namespace {

// These bits combine in TypeInfo::flags and are read only by Create. kNoPosition sends the type to
// ItemStep instead of window creation. kAutoSize replaces the row's default size with the measured
// text. kFromPlacement makes PlaceControl reuse the previous size instead of the row's default.
enum TypeFlags : uint8_t {
    kNoFont = 1,         // the window's default font is not applied
    kNoPosition = 2,     // no rectangle: items, menus, dummies, up-downs
    kAutoSize = 4,       // measured from the text when no size is given
    kGuiFont = 8,        // gets the default GUI font at once
    kFromPlacement = 16, // the default size is the placement state's
};

// This is one row per control type. StyleFor uses style only when the script gives no style, but
// ORs always in every time. width and height are defaults for PlaceControl. Create copies resizing
// to the control when the resize option is 0.
struct TypeInfo {
    const wchar_t* className;
    DWORD style;      // default style
    DWORD always;     // bits added to any style
    DWORD exStyle;    // default extended style
    int16_t width, height;
    uint16_t resizing;  // when GUIResizeMode is 0
    uint8_t flags;
};

// Up-down also carries these flags. Its window is made inside ItemStep at zero size, because the
// buddy input places it.
constexpr uint8_t kItem = kNoFont | kNoPosition;

const TypeInfo kTypes[kTypeCount] = {
    /* combo */ {L"ComboBox", 0x210042, WS_TABSTOP, WS_EX_CLIENTEDGE, 200, 150, 0x200, kGuiFont},
    /* list */ {L"ListBox", 0xA10003, WS_TABSTOP | 0x1, WS_EX_CLIENTEDGE, 200, 150, 1, kGuiFont},
    /* edit */ {L"Edit", 0x3010C0, 0, WS_EX_CLIENTEDGE, 200, 150, 1, kGuiFont},
    /* input */ {L"Edit", 0x80, 0, WS_EX_CLIENTEDGE, 200, 20, 0x200, kGuiFont},
    /* group */ {L"Button", 0x20007, 0x20007, 0, 200, 150, 1, kGuiFont},
    /* date */ {L"SysDateTimePick32", 0x10004, WS_TABSTOP, WS_EX_CLIENTEDGE, 200, 20, 0x200, kGuiFont},
    /* pic */ {L"Static", 0x10E, 0xE, 0, 150, 150, 0x300, kNoFont},
    /* icon */ {L"Static", 0x10103, 0x10003, 0, 32, 32, 0x300, kNoFont},
    /* progress */ {L"msctls_progress32", 0, 0, 0, 0, 0, 1, kNoFont | kFromPlacement},
    /* avi */ {L"SysAnimate32", 0x2, 0, 0, 150, 150, 0x300, kNoFont},
    /* tab */ {L"SysTabControl32", 0, WS_CLIPSIBLINGS | WS_TABSTOP, 0, 150, 150, 0x300, kGuiFont},
    /* tab item */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* context menu */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* 13 */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* menu */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* menu item */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* tree view */ {L"SysTreeView32", 0x10037, WS_TABSTOP, 0, 150, 150, 1, 0},
    /* tree item */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* slider */ {L"msctls_trackbar32", 0x1, 0, 0, 0, 0, 1, kNoFont | kFromPlacement},
    /* list view */ {L"SysListView32", 0x1000D, WS_TABSTOP | 0x1, 0x220, 150, 150, 1, 0},
    /* list item */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* dummy */ {nullptr, 0, 0, 0, 0, 0, 0, kItem},
    /* up-down */ {L"msctls_updown32", 0x4, 0x2, 0, 0, 0, 0, kItem},
    /* label */ {L"Static", 0x100, 0x100, 0, 0, 0, 1, kAutoSize | kGuiFont},
    /* button */ {L"Button", WS_TABSTOP, WS_TABSTOP, WS_EX_WINDOWEDGE, 0, 0, 0x300, kAutoSize | kGuiFont},
    /* checkbox */ {L"Button", 0x10003, WS_TABSTOP, 0, 0, 0, 0x200, kAutoSize | kGuiFont},
    /* radio */ {L"Button", 0x9, 0x9, 0, 0, 0, 0x200, kAutoSize | kGuiFont},
    /* graphic */ {L"Static", 0x100, 0, 0, 150, 150, 0x300, kNoFont | kGuiFont},
    /* month calendar */ {L"SysMonthCal32", WS_TABSTOP, WS_TABSTOP, WS_EX_CLIENTEDGE, 0, 0, 0x300, kGuiFont},
    /* object */ {nullptr, WS_TABSTOP, WS_TABSTOP, WS_EX_CONTROLPARENT, 150, 150, 0x300, kNoFont},
};

// What a creator asks for; -1 means not given.
struct CreateRequest {
    // All fields but type start as "not given". The creators fill only the fields their built-in
    // accepts.
    explicit CreateRequest(int t) : type(t) {}
    int type;
    std::wstring text;
    // A script that passes -1 is read the same as one that omits the argument. For left and top
    // this means the placement coordinate is left unchanged.
    int left = -1, top = -1, width = -1, height = -1;
    int style = -1, exStyle = -1;
    int parentId = -1;  // items and menus
    int position = -1;  // menus and menu items
    // For a menu item, only the value 1 means radio. For an icon, LoadControlIcon reads a negative
    // value as a resource id. For an AVI, any value below -1 fails the creation.
    int extra = -1;     // radio flag of a menu item, icon number, AVI sub-file id
};

// The one placement parser: [text,] left, top [, width [, height [, style [, exStyle]]]] from argument
// `first`; creators without a text pass withText false.
CreateRequest ParsePlacement(int type, const ArgumentList& args, int first, bool withText) {
    // The text is read with ArgText without a presence check, so the built-in's minimum argument
    // count must cover it.
    CreateRequest r(type);
    int i = first;
    if (withText) r.text = ArgText(args, i++).str();
    // The fields are filled in argument order, and the index advances even past a missing
    // argument. For example, ("OK", 10, 20) gives text "OK", left 10 and top 20, and leaves width,
    // height, style and exStyle at -1.
    int* fields[] = {&r.left, &r.top, &r.width, &r.height, &r.style, &r.exStyle};
    for (int* field : fields) {
        if (args.Has(i)) *field = ArgInt32(args, i);
        ++i;
    }
    return r;
}

// This is the final rectangle in the parent window's client coordinates, after any type step has
// changed it.
struct Placed {
    int x, y, w, h;
};

// The control rectangle from the placement state and the given values (coordinate modes 0, 1, 2); the size
// is the given one, else in cell mode the placement's, else the type's default, else the placement's. The
// result is the new placement state.
Placed PlaceControl(ScriptEngine& engine, GuiWindow& window, const CreateRequest& r, int defaultW, int defaultH,
                    bool fromPlacement) {
    // Mode 1 is absolute. Mode 0 adds to the previous position. Mode 2 adds to the previous
    // corner. For example, in mode 2 with placeX 10, placeW 100 and left 5, x becomes 115. Because
    // x and y are references, the window's placement state is updated in place.
    const int mode = engine.options.guiCoordMode;
    int& x = window.placeX;
    int& y = window.placeY;
    if (mode == 1) {
        if (r.left != -1) x = r.left;
        if (r.top != -1) y = r.top;
    } else if (mode == 0) {
        if (r.left != -1) x += r.left;
        if (r.top != -1) y += r.top;
    } else {
        if (r.left != -1) x += r.left + window.placeW;
        if (r.top != -1) y += r.top + window.placeH;
    }
    // A given size of 0 counts as not given. Progress and slider rows have kFromPlacement, so they
    // take the last control's size. With a previous size below 0 the result is 0.
    auto size = [&](int given, int placed, int fallback) {
        if (given > 0) return given;
        if (fromPlacement) return std::max(placed, 0);
        if (mode == 2 && placed > 0) return placed;
        return std::max(fallback, 0);
    };
    // Each dimension is decided on its own. A call with only a width can still inherit the height
    // in mode 2.
    window.placeW = size(r.width, window.placeW, defaultW);
    window.placeH = size(r.height, window.placeH, defaultH);
    return {x, y, window.placeW, window.placeH};
}

// The text's size in the font the control will have.
SIZE MeasureText(const std::wstring& text, HFONT font) {
    // The text is measured on a screen DC. The stock GUI font is used when the control gets no
    // window font.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, 0, 0};
    // Empty text is measured as a space so the height is one line. Its width is then zeroed, so ""
    // gives zero width and a full line height.
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX);
    if (text.empty()) r.right = 0;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {r.right - r.left, r.bottom - r.top};
}

// For example, a checkbox whose text measures 40 by 13 becomes 40+12+8 by 13+8, that is 60 by 21.
// Buttons get 4 extra in height, checkboxes 12 and radios 8 extra in width for the box, and every
// type gets 8 of padding.
SIZE MeasuredSize(int type, const std::wstring& text, HFONT font) {
    SIZE s = MeasureText(text, font);
    if (type == kButton) s.cy += 4;
    if (type == kCheckbox) s.cx += 12;
    if (type == kRadio) s.cx += 8;
    return {s.cx + 8, s.cy + 8};
}

// The window for a new control: the current one, or the owner of the parent control of an item or menu.
int TargetWindow(GuiManager& gui, const CreateRequest& r) {
    // Only the menu and item types look at their parent. A context menu or menu given -1, or a
    // parent id that is gone, falls back to the current window.
    const bool byParent = r.type == kContextMenu || r.type == kMenu || r.type == kMenuItem ||
                          r.type == kTreeItem || r.type == kListItem;
    if (byParent && r.parentId > 0)
        if (GuiControl* parent = gui.Control(r.parentId)) return parent->window;
    return gui.current;
}

// An entry with empty text and no submenu becomes a separator. The text buffer is only borrowed
// for the call, so the caller's string must outlive it.
bool InsertMenuEntry(HMENU menu, int position, UINT id, const std::wstring& text, HMENU subMenu, bool radio) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_ID | MIIM_FTYPE;
    mi.wID = id;
    if (text.empty() && !subMenu) {
        mi.fType = MFT_SEPARATOR;
    } else {
        mi.fMask |= MIIM_STRING;
        mi.dwTypeData = const_cast<wchar_t*>(text.c_str());
        mi.fType = radio ? MFT_RADIOCHECK : MFT_STRING;
    }
    if (subMenu) {
        mi.fMask |= MIIM_SUBMENU;
        mi.hSubMenu = subMenu;
    }
    const int count = GetMenuItemCount(menu);
    // A negative or too large position appends the entry. For example, with 3 entries and position
    // 7, the entry is inserted at 3.
    const UINT at = position < 0 || position > count ? UINT(count) : UINT(position);
    return InsertMenuItemW(menu, at, TRUE, &mi) != 0;
}

// The menu a menu or menu item goes into: the bar for parent -1, else the parent menu's pop-up.
HMENU ParentMenu(GuiManager& gui, GuiWindow& window, const CreateRequest& r, bool makeBar) {
    // Parent -1 and parent 0 both mean the window's bar. The bar is created and attached on first
    // use, but only when makeBar is true. A menu item therefore fails while no menu has made the
    // bar.
    if (r.parentId == -1 || r.parentId == 0) {
        if (!window.menuBar && makeBar) {
            window.menuBar = CreateMenu();
            SetMenu(window.hwnd, window.menuBar);
        }
        return window.menuBar;
    }
    GuiControl* parent = gui.Control(r.parentId);
    // Only menus and context menus have a pop-up that can hold entries. Any other parent type, or
    // a stale id, returns null, and the caller fails the creation.
    if (!parent || (parent->type != kMenu && parent->type != kContextMenu)) return nullptr;
    return parent->subMenu;
}

// The whole file is read into movable global memory, which is handed to a stream. With TRUE the
// stream owns the memory, so releasing the stream frees it. A missing file, an empty file or a
// short read returns null. width and height are in-out: they are replaced by the picture's natural
// size only when neither is positive.
HBITMAP LoadPicture(const std::wstring& file, int& width, int& height) {
    HANDLE f = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    const DWORD size = GetFileSize(f, nullptr);
    HGLOBAL memory = size != INVALID_FILE_SIZE && size > 0 ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
    DWORD read = 0;
    bool ok = memory && ReadFile(f, GlobalLock(memory), size, &read, nullptr) && read == size;
    CloseHandle(f);
    // The block must be unlocked before the stream takes it over. It is freed here only on the
    // paths where no stream was made.
    if (memory) GlobalUnlock(memory);
    if (!ok) {
        if (memory) GlobalFree(memory);
        return nullptr;
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    IPicture* picture = nullptr;
    HRESULT hr = OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture) return nullptr;
    OLE_XSIZE_HIMETRIC hw = 0;
    OLE_YSIZE_HIMETRIC hh = 0;
    picture->get_Width(&hw);
    picture->get_Height(&hh);
    HDC screen = GetDC(nullptr);
    // IPicture sizes are in HIMETRIC, that is hundredths of a millimetre, and 2540 of them make an
    // inch. For example, 2540 at 96 DPI gives 96 pixels.
    const int naturalW = MulDiv(hw, GetDeviceCaps(screen, LOGPIXELSX), 2540);
    const int naturalH = MulDiv(hh, GetDeviceCaps(screen, LOGPIXELSY), 2540);
    if (width <= 0 && height <= 0) {
        width = naturalW;
        height = naturalH;
    }
    // Rendered into a bitmap of the control's size, whatever the picture's kind (bitmap, icon, metafile).
    HDC dc = CreateCompatibleDC(screen);
    // The minimum of 1 keeps a bitmap valid when a dimension is 0 or negative.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(width, 1), std::max(height, 1));
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    // The button-face fill shows through transparent parts of icons and metafiles.
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    // Starting the source at hh with height -hh flips the HIMETRIC y axis, which grows upward,
    // into device coordinates.
    picture->Render(dc, 0, 0, width, height, 0, hh, hw, -hh, nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    picture->Release();
    return bitmap;
}

// The type's own step after its window exists; false fails the creation.
bool TypeStep(GuiManager& gui, ScriptEngine& engine, GuiWindow& window, GuiControl& control,
              const CreateRequest& r, Placed& at) {
    // This runs after the window exists and after its fonts are set. Create looks up the window
    // and control again afterwards. For an auto-sized type, at is the measured size already.
    HWND hwnd = control.hwnd;
    switch (r.type) {
    case kCombo:
    case kList:
        // The text becomes the only entry and is selected. The list window itself was made with
        // empty text. MoveWindow then re-applies the placed rectangle.
        if (!r.text.empty()) {
            const bool combo = r.type == kCombo;
            SendMessageW(hwnd, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, LPARAM(r.text.c_str()));
            SendMessageW(hwnd, combo ? CB_SETCURSEL : LB_SETCURSEL, 0, 0);
        }
        MoveWindow(hwnd, at.x, at.y, at.w, at.h, FALSE);
        return true;
    case kEdit: {
        // Setting the selection start and end to the text length puts the caret after the initial
        // text instead of selecting it.
        const LRESULT length = GetWindowTextLengthW(hwnd);
        SendMessageW(hwnd, EM_SETSEL, WPARAM(length), LPARAM(length));
        return true;
    }
    case kDate: {
        SYSTEMTIME t;
        // The date text is parsed with one flag taken from the picker's style. If parsing fails,
        // the picker keeps its own default date.
        if (ParseDateText(r.text, (GetWindowLongW(hwnd, GWL_STYLE) & 0x8) != 0, t))
            SendMessageW(hwnd, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&t));
        return true;
    }
    case kMonthCal: {
        SYSTEMTIME t;
        if (ParseDateText(r.text, false, t)) SendMessageW(hwnd, MCM_SETCURSEL, 0, LPARAM(&t));
        // Month calendars have no default size in their row. When a size is 0, the control's
        // minimum rectangle is used and written back to the placement state, so a later relative
        // placement follows it.
        if (at.w == 0 || at.h == 0) {
            RECT min{};
            SendMessageW(hwnd, MCM_GETMINREQRECT, 0, LPARAM(&min));
            at.w = min.right - min.left;
            at.h = min.bottom - min.top;
            window.placeW = at.w;
            window.placeH = at.h;
            MoveWindow(hwnd, at.x, at.y, at.w, at.h, FALSE);
        }
        return true;
    }
    case kPic: {
        // With empty text the static is left blank and the creation succeeds. If a file is given
        // but cannot be loaded, the creation fails.
        if (r.text.empty()) return true;
        int w = at.w, h = at.h;
        control.bitmap = LoadPicture(r.text, w, h);
        (void)gui;
        if (!control.bitmap) return false;
        SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(control.bitmap));
        // The natural size is used only when neither width nor height was given. The placement
        // state follows, as for month calendars.
        if (at.w <= 0 && at.h <= 0) {
            at.w = window.placeW = w;
            at.h = window.placeH = h;
        }
        MoveWindow(hwnd, at.x, at.y, at.w, at.h, FALSE);
        return true;
    }
    case kIcon: {
        // Only the width sets the icon's square size, and it is at least 1.
        control.icon = LoadControlIcon(r.text, r.extra, std::max(at.w, 1));
        if (!control.icon) return false;
        SendMessageW(hwnd, STM_SETICON, WPARAM(control.icon), 0);
        MoveWindow(hwnd, at.x, at.y, at.w, at.h, FALSE);
        return true;
    }
    case kProgress:
        // The bar's range is 0 to 100, moved 1 per step.
        SendMessageW(hwnd, PBM_SETRANGE32, 0, 100);
        SendMessageW(hwnd, PBM_SETSTEP, 1, 0);
        return true;
    case kAvi: {
        // First the text is tried as an AVI file. Only when that fails and a sub-file id of 0 or
        // more is given is the file loaded as a data module and its resource opened.
        if (r.text.empty() || r.extra < -1) return false;
        if (SendMessageW(hwnd, ACM_OPENW, 0, LPARAM(r.text.c_str()))) return true;
        if (r.extra < 0) return false;
        HMODULE module = LoadLibraryExW(r.text.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        return module && SendMessageW(hwnd, ACM_OPENW, WPARAM(module), LPARAM(MAKEINTRESOURCEW(r.extra)));
    }
    case kTab:
        // Moving the tab to the top of the z-order keeps it drawn above the page controls. Opening
        // the definition makes Create hide later controls and assign them to pages until an empty
        // tab item closes it.
        if (window.tab) return false;  // one tab control per window
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        window.tab = hwnd;
        window.tabOpen = true;
        window.tabCount = 0;
        return true;
    case kTreeView:
        // StyleFor strips this bit from the creation style. It is added only after the window
        // exists, and only when the script gave it.
        if (r.style != -1 && (r.style & TVS_CHECKBOXES))
            SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | TVS_CHECKBOXES);
        return true;
    case kSlider:
        // The range 0 to 100 and a tick every 10 are set only for sliders created with automatic
        // ticks.
        SendMessageW(hwnd, TBM_SETPOS, TRUE, 0);
        if (GetWindowLongW(hwnd, GWL_STYLE) & TBS_AUTOTICKS) {
            SendMessageW(hwnd, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
            SendMessageW(hwnd, TBM_SETTICFREQ, 10, 0);
        }
        return true;
    case kListView: {
        // The extended list-view style is sent as a message, because CreateWindowExW's extended
        // style is a different bit set.
        const DWORD ex = r.exStyle == -1 ? kTypes[kListView].exStyle : DWORD(r.exStyle);
        SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(ex));
        int column = 0;
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        // Each separated part of the text becomes a column, in order. Its width is the part plus
        // five dashes in the control's font, capped at 150 pixels.
        for (const std::wstring& part : SplitData(r.text, engine.options.guiDataSeparatorChar)) {
            LVCOLUMNW c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.pszText = const_cast<wchar_t*>(part.c_str());
            c.cx = std::min(int(MeasureText(part + L"-----", font).cx), 150);
            SendMessageW(hwnd, LVM_INSERTCOLUMNW, WPARAM(column++), LPARAM(&c));
        }
        control.lastColumn = -1;
        return true;
    }
    case kButton:
        // StyleFor removes the default push style from the window, so a script's default button is
        // registered here instead with DM_SETDEFID on the parent window.
        if (r.style != -1 && (r.style & BS_DEFPUSHBUTTON)) {
            window.defaultButton = control.id;
            SendMessageW(window.hwnd, DM_SETDEFID, WPARAM(control.id), 0);
        }
        return true;
    default: return true;
    }
}

// A given style replaces the row's default, and the row's always bits are OR'd in either way. The
// type cases then adjust the result. Child and visible are always added; Create may take visible
// away while a tab is open.
DWORD StyleFor(const CreateRequest& r, const TypeInfo& info) {
    const bool given = r.style != -1;
    DWORD style = given ? DWORD(r.style) : info.style;
    style |= info.always;
    switch (r.type) {
    // Edits are always multiline. Only writable ones are tab stops.
    case kEdit:
        style |= ES_MULTILINE;
        if (!(style & ES_READONLY)) style |= WS_TABSTOP;
        break;
    case kInput:
        if (style & ES_READONLY)
            style &= ~DWORD(ES_MULTILINE);
        else
            style |= WS_TABSTOP;
        break;
    case kCheckbox:
        // A given checkbox style whose three low bits are zero gets 0x3 added. A style without a
        // given value keeps the row's default.
        if (given && !(style & 0x7)) style |= 0x3;
        break;
    case kAvi:
        // The bit 0x2 is forced for default styles and for any given style below 16.
        if (!given || r.style < 16) style |= 0x2;
        break;
    case kUpDown:
        // With neither alignment bit set, the up-down is aligned to the right of its buddy.
        if (!(style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT))) style |= UDS_ALIGNRIGHT;
        break;
    case kButton: style &= ~DWORD(BS_DEFPUSHBUTTON); break;
    case kTreeView: style &= ~DWORD(TVS_CHECKBOXES); break;
    default: break;
    }
    return style | WS_CHILD | WS_VISIBLE;
}

// The step of the types without a window of their own (items, menus, dummy, tab item); false fails.
bool ItemStep(GuiManager& gui, ScriptEngine& engine, GuiWindow& window, GuiControl& control,
              const CreateRequest& r) {
    // Every case here either makes no window or, for up-down, makes its own. A type missing from
    // the switch fails.
    const UINT id = UINT(control.id);
    switch (r.type) {
    case kDummy: return true;
    case kTabItem: {
        if (!window.tab) return false;
        // An empty text adds no page. Create treats it as closing the tab definition and frees the
        // id.
        if (r.text.empty()) return true;  // closes the tab definition (below)
        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = const_cast<wchar_t*>(r.text.c_str());
        item.iImage = -1;
        // The page goes at index tabCount, which is the end. tabPage records that index, and
        // controls created afterwards are assigned to it by Create.
        if (SendMessageW(window.tab, TCM_INSERTITEMW, WPARAM(window.tabCount), LPARAM(&item)) < 0) return false;
        control.tabPage = window.tabCount++;
        control.hwnd = nullptr;
        control.parentHwnd = window.tab;
        window.tabOpen = true;
        return true;
    }
    case kMenu: {
        // A menu may create the bar. The pop-up it owns is what later menu items name as their
        // parent.
        HMENU parent = ParentMenu(gui, window, r, true);
        if (!parent) return false;
        control.subMenu = CreatePopupMenu();
        control.holder = parent;
        // A parentId of 0 records that the holder is the window's bar, not a menu control.
        control.parentId = r.parentId > 0 ? r.parentId : 0;
        // If the entry cannot be inserted, the pop-up is destroyed here so nothing outlives the
        // failed id.
        if (!InsertMenuEntry(parent, r.position, id, r.text, control.subMenu, false)) {
            DestroyMenu(control.subMenu);
            control.subMenu = nullptr;
            return false;
        }
        DrawMenuBar(window.hwnd);
        return true;
    }
    case kMenuItem: {
        HMENU parent = ParentMenu(gui, window, r, false);
        if (!parent) return false;
        control.holder = parent;
        control.parentId = r.parentId > 0 ? r.parentId : 0;
        // Only an extra value of exactly 1 makes the entry a radio-check item.
        if (!InsertMenuEntry(parent, r.position, id, r.text, nullptr, r.extra == 1)) return false;
        DrawMenuBar(window.hwnd);
        return true;
    }
    case kContextMenu: {
        // A positive parent attaches the menu to that control. Edits, inputs, menus, menu items
        // and controls that already have one are refused. Without a parent the menu belongs to the
        // window, which can hold only one. The pop-up is not inserted anywhere here.
        if (r.parentId > 0) {
            GuiControl* target = gui.Control(r.parentId);
            if (!target || target->type == kEdit || target->type == kInput || target->type == kMenu ||
                target->type == kMenuItem || target->contextMenuId != 0)
                return false;
            target->contextMenuId = control.id;
        } else {
            if (window.contextMenuId != 0) return false;
            window.contextMenuId = control.id;
        }
        control.subMenu = CreatePopupMenu();
        control.parentId = r.parentId > 0 ? r.parentId : 0;
        return true;
    }
    case kTreeItem: {
        GuiControl* parent = gui.Control(r.parentId);
        // A parent tree item gives its own handle as hParent. Its parentHwnd holds the tree
        // window, so nested items reach the same tree.
        if (!parent || (parent->type != kTreeView && parent->type != kTreeItem)) return false;
        HWND tree = parent->type == kTreeView ? parent->hwnd : parent->parentHwnd;
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent->type == kTreeView ? TVI_ROOT : parent->treeItem;
        GuiControl* last = gui.Control(window.lastTreeItem);
        // The item goes after the window's last tree item when that item is in the same tree, else
        // first.
        ins.hInsertAfter = last && last->parentHwnd == tree ? last->treeItem : TVI_FIRST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<wchar_t*>(r.text.c_str());
        ins.item.lParam = LPARAM(control.id);
        HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&ins)));
        if (!item) return false;
        control.treeItem = item;
        // hwnd is set to the tree, not to a window of the item's own. Create's failure path
        // therefore skips DestroyWindow for tree items.
        control.hwnd = tree;
        control.parentHwnd = tree;
        control.parentId = r.parentId;
        window.lastTreeItem = control.id;
        return true;
    }
    case kListItem: {
        GuiControl* list = gui.Control(r.parentId);
        // A list view that is being sorted takes no new items.
        if (!list || list->type != kListView || gui.sortingListView == list->id) return false;
        HWND lv = list->hwnd;
        HWND header = reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0));
        const int columns = std::max(int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)), 0);
        const std::vector<std::wstring> parts = SplitData(r.text, engine.options.guiDataSeparatorChar);
        // The text may not have more parts than columns, and one part is allowed when there are
        // none. For example, three columns and four parts fails the creation.
        if (int(parts.size()) > std::max(columns, 1)) return false;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // With INT_MAX as the index the item is appended. The returned index is used for its
        // sub-items.
        item.iItem = INT_MAX;
        item.pszText = const_cast<wchar_t*>(parts.empty() ? L"" : parts[0].c_str());
        item.lParam = LPARAM(control.id);
        const int index = int(SendMessageW(lv, LVM_INSERTITEMW, 0, LPARAM(&item)));
        if (index < 0) return false;
        const bool report = (GetWindowLongW(lv, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
        HFONT font = report ? reinterpret_cast<HFONT>(SendMessageW(lv, WM_GETFONT, 0, 0)) : nullptr;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                LVITEMW sub{};
                sub.iSubItem = int(i);
                sub.pszText = const_cast<wchar_t*>(parts[i].c_str());
                SendMessageW(lv, LVM_SETITEMTEXTW, WPARAM(index), LPARAM(&sub));
            }
            // Only report views widen columns. Each column grows to fit its part plus 12 pixels,
            // capped at 150, and never shrinks.
            if (report) {
                const int wanted = std::min(int(MeasureText(parts[i], font).cx) + 12, 150);
                if (SendMessageW(lv, LVM_GETCOLUMNWIDTH, i, 0) < wanted)
                    SendMessageW(lv, LVM_SETCOLUMNWIDTH, i, wanted);
            }
        }
        control.parentHwnd = lv;
        control.parentId = list->id;
        control.columns = columns;
        return true;
    }
    case kUpDown: {
        GuiControl* buddy = gui.Control(r.parentId);
        // The buddy must be an input of the same window. The up-down is hidden while a tab
        // definition is open, like the positioned controls in Create.
        if (!buddy || buddy->type != kInput || buddy->window != window.index) return false;
        const TypeInfo& info = kTypes[kUpDown];
        HWND hwnd = CreateWindowExW(0, info.className, L"", StyleFor(r, info) & ~(window.tabOpen ? WS_VISIBLE : 0),
                                    0, 0, 0, 0, window.hwnd, reinterpret_cast<HMENU>(INT_PTR(id)),
                                    GetModuleHandleW(nullptr), nullptr);
        if (!hwnd) return false;
        control.hwnd = hwnd;
        control.parentHwnd = buddy->hwnd;
        // The buddy message attaches the control, and the alignment style from StyleFor places it
        // beside the input. This is why it was created at zero size.
        SendMessageW(hwnd, UDM_SETBUDDY, WPARAM(buddy->hwnd), 0);
        SendMessageW(hwnd, UDM_SETRANGE32, WPARAM(-32767), 32767);
        return true;
    }
    default: return false;
    }
}

}  // namespace

namespace {

// wanted is 0-based. seen counts the groups enumerated so far. name receives the wanted group's
// name.
struct IconSearch {
    int wanted;
    int seen;
    LPWSTR name;
};

// Returning FALSE stops the enumeration at the wanted group. The name is used by LoadControlIcon
// before the module is freed.
BOOL CALLBACK NthIconGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* search = reinterpret_cast<IconSearch*>(param);
    if (search->seen++ < search->wanted) return TRUE;
    search->name = name;
    return FALSE;
}

}  // namespace

// The file is first tried as an icon file, then as a module loaded as data. A negative n is the
// resource id -n, so GUICTRLCREATEICON(file, -5, ...) loads resource 5. An n of 0 or more picks
// the n-th icon group, with 0 and 1 both the first. For example, n 3 skips two groups. The module
// is freed before returning, and null means nothing was found.
HICON LoadControlIcon(const std::wstring& file, int n, int size) {
    if (HICON icon = static_cast<HICON>(LoadImageW(nullptr, file.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE)))
        return icon;
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return nullptr;
    HICON icon = nullptr;
    if (n < 0) {  // a resource id
        icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(-n), IMAGE_ICON, size, size, 0));
    } else {  // the n-th icon group (1-based; 0 the first)
        IconSearch find{n > 0 ? n - 1 : 0, 0, nullptr};
        EnumResourceNamesW(module, RT_GROUP_ICON, NthIconGroup, LONG_PTR(&find));
        if (find.name) icon = static_cast<HICON>(LoadImageW(module, find.name, IMAGE_ICON, size, size, 0));
    }
    FreeLibrary(module);
    return icon;
}

namespace {

// Create is the common path for every creator. It finds the window, allocates an id, then either
// runs ItemStep or places, styles and creates a window and runs TypeStep. It then cleans up on
// failure, handles the closing tab item, and assigns the tab page. On success the result is the
// new id.
int Create(ScriptEngine& engine, const CreateRequest& r, Variant& result) {
    GuiManager& gui = Gui(engine);
    const int windowIndex = TargetWindow(gui, r);
    GuiWindow* window = gui.Window(windowIndex);
    if (!window) return BuiltinFail(engine, result, 1);
    const int id = AllocateControlId(gui, windowIndex);
    if (id < 0) return BuiltinFail(engine, result, 1);
    const TypeInfo& info = kTypes[r.type];
    GuiControl* control = gui.Control(id);
    control->type = r.type;
    const bool menuLike = r.type == kMenu || r.type == kMenuItem || r.type == kContextMenu;
    // Menus, menu items and context menus start with no show or enable state. Other controls start
    // shown and enabled.
    control->state = menuLike ? 0 : kStateShow | kStateEnable;
    control->resizing = 0;
    bool ok;
    Placed at{};
    if (info.flags & kNoPosition) {
        ok = ItemStep(gui, engine, *window, *control, r);
    } else {
        // The window's font counts as the control's font for measuring, unless the row has
        // kNoFont.
        HFONT font = !(info.flags & kNoFont) ? window->font : nullptr;
        int defaultW = info.width, defaultH = info.height;
        if (info.flags & kAutoSize) {
            const SIZE measured = MeasuredSize(r.type, r.text, font);
            defaultW = measured.cx;
            defaultH = measured.cy;
        }
        at = PlaceControl(engine, *window, r, defaultW, defaultH, (info.flags & kFromPlacement) != 0);
        DWORD style = StyleFor(r, info);
        // The layered extended style is removed from any request.
        DWORD exStyle = (r.exStyle == -1 ? info.exStyle : DWORD(r.exStyle)) & ~DWORD(WS_EX_LAYERED);
        if (r.type == kListView) exStyle &= ~DWORD(0x10);  // header drag and drop: a list view style only
        if (r.type == kObject) exStyle |= WS_EX_CONTROLPARENT;
        // A group start set by GUISTARTGROUP, or WS_GROUP in the style, is consumed by this
        // control. It arms radioTabStop, so only the next radio gets the tab stop.
        if (window->groupStart || (style & WS_GROUP)) {
            style |= WS_GROUP;
            window->groupStart = false;
            window->radioTabStop = true;
        }
        if (r.type == kRadio && window->radioTabStop) {
            style |= WS_TABSTOP;
            window->radioTabStop = false;
        }
        // While a tab definition is open, new controls are hidden. The page switch shows them
        // later.
        if (window->tabOpen && r.type != kTab) style &= ~DWORD(WS_VISIBLE);
        // For these types the text names an entry, a date or a file, so the window itself gets
        // empty text.
        const wchar_t* text = r.type == kList || r.type == kDate || r.type == kMonthCal || r.type == kPic ||
                                      r.type == kIcon || r.type == kAvi
                                  ? L""
                                  : r.text.c_str();
        HWND hwnd = CreateWindowExW(exStyle, info.className, text, style, at.x, at.y, at.w, at.h, window->hwnd,
                                    reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
        // Neither pointer is kept across CreateWindowExW. Both are looked up again, and the call
        // fails if either is gone.
        window = gui.Window(windowIndex);
        control = gui.Control(id);
        if (!window || !control) return BuiltinFail(engine, result, 1);
        control->hwnd = hwnd;
        ok = hwnd != nullptr;
        // The stock GUI font is sent first. A window font, when there is one, then replaces it.
        if (ok && (info.flags & kGuiFont))
            SendMessageW(hwnd, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        if (ok && font) SendMessageW(hwnd, WM_SETFONT, WPARAM(font), FALSE);
        if (ok) ok = TypeStep(gui, engine, *window, *control, r, at);
        // A non-zero resize option overrides the row's value for every type except graphic, which
        // always gets 0x300.
        const uint16_t resizing = engine.options.guiResizeMode ? uint16_t(engine.options.guiResizeMode)
                                                               : info.resizing;
        control->resizing = r.type == kGraphic ? 0x300 : resizing;
    }
    window = gui.Window(windowIndex);
    control = gui.Control(id);
    if (!ok || !window || !control) {
        if (control) {
            // The window is destroyed before the control's resources are released and its id is
            // freed. A tree item's hwnd is the tree itself, which must survive.
            if (control->hwnd && control->type != kTreeItem) DestroyWindow(control->hwnd);
            ReleaseControlResources(*control);
            FreeControlId(gui, id);
        }
        return BuiltinFail(engine, result, 1);
    }
    if (r.type == kTabItem && r.text.empty()) {
        // The closing call ends the tab definition; it makes no control (its id goes back).
        FreeControlId(gui, id);
        window->tabOpen = false;
        // The page to show is the pending page, else page 0 for a window not yet shown, else the
        // current page clamped to 0. No page is switched when the definition has no tabs.
        const int page = window->pendingPage >= 0 ? window->pendingPage
                                                  : (window->notShown ? 0 : std::max(window->currentPage, 0));
        if (window->tabCount > 0) SwitchTabPage(gui, *window, page);
        window->pendingPage = -1;
        if (window->visible) InvalidateRect(window->hwnd, nullptr, TRUE);
        result.SetInt32(1);
        return kBuiltinDone;
    }
    gui.lastCreated = id;
    // Only positioned controls get a resizing base. Items and menus have no rectangle of their
    // own.
    if (!(info.flags & kNoPosition)) RecomputeResizingBase(gui, *control);
    if (window->tabOpen && r.type != kTab && r.type != kTabItem && !menuLike && r.type != kDummy) {
        // Tree and list items keep the tabPage they already have. Other controls go to the pending
        // page, else the last tab item. For example, after two tab items the page is 1. With no
        // tab item yet, the result is -1, which becomes kNoTabPage.
        control->tabPage = r.type == kTreeItem || r.type == kListItem
                               ? control->tabPage
                               : (window->pendingPage >= 0 ? window->pendingPage : window->tabCount - 1);
        if (control->tabPage < 0) control->tabPage = kNoTabPage;
    }
    // A new tab item clears any pending page, so the controls after it go to the new tab.
    if (r.type == kTabItem) window->pendingPage = -1;
    result.SetInt32(id);
    return kBuiltinDone;
}

// Creators of the common pattern: text, left, top [, width [, height [, style [, exStyle]]]].
template <int Type>
int BiCreateCommon(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The text is argument 0 and the placement follows, as in the table rows with 3 to 7
    // arguments.
    return Create(engine, ParsePlacement(Type, args, 0, true), result);
}

// Creators without a text: left, top [, width [, height [, style [, exStyle]]]].
template <int Type>
int BiCreatePlaced(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return Create(engine, ParsePlacement(Type, args, 0, false), result);
}

// GUICTRLCREATEICON(file, icon, left, top ...), GUICTRLCREATEAVI(file, sub-file id, left, top ...)
template <int Type>
int BiCreateWithResource(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The placement starts at argument 2. Argument 0 is the file and argument 1 the icon number or
    // sub-file id, both required by the table's minimum of 4.
    CreateRequest r = ParsePlacement(Type, args, 2, false);
    r.text = ArgText(args, 0).str();
    r.extra = ArgInt32(args, 1);
    return Create(engine, r, result);
}

int BiCreateTabItem(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // Only the text is read. An empty text closes the tab definition in Create instead of adding a
    // page.
    CreateRequest r(kTabItem);
    r.text = ArgText(args, 0).str();
    return Create(engine, r, result);
}

int BiCreateContextMenu(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    CreateRequest r(kContextMenu);
    // With no argument the parent is -1, so the context menu belongs to the current window.
    r.parentId = ArgOptInt32(args, 0, -1);
    return Create(engine, r, result);
}

int BiCreateMenu(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    CreateRequest r(kMenu);
    r.text = ArgText(args, 0).str();
    // Parent -1 puts the menu on the bar, and position -1 appends it.
    r.parentId = ArgOptInt32(args, 1, -1);
    r.position = ArgOptInt32(args, 2, -1);
    return Create(engine, r, result);
}

int BiCreateMenuItem(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    CreateRequest r(kMenuItem);
    r.text = ArgText(args, 0).str();
    // The parent is required here, unlike for a menu. An extra value of 0 makes a plain entry.
    r.parentId = ArgInt32(args, 1);
    r.position = ArgOptInt32(args, 2, -1);
    r.extra = ArgOptInt32(args, 3, 0);
    return Create(engine, r, result);
}

// Items of a tree view or list view: text, parent id.
template <int Type>
int BiCreateItem(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The parent must be a tree view or tree item for tree items, and a list view for list items.
    // ItemStep checks this and fails otherwise.
    CreateRequest r(Type);
    r.text = ArgText(args, 0).str();
    r.parentId = ArgInt32(args, 1);
    return Create(engine, r, result);
}

int BiCreateDummy(ScriptEngine& engine, ArgumentList&, Variant& result) {
    return Create(engine, CreateRequest(kDummy), result);
}

int BiCreateUpDown(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    CreateRequest r(kUpDown);
    // The parent is the id of the input that becomes the buddy. Style -1 keeps the row's default
    // with right alignment.
    r.parentId = ArgInt32(args, 0);
    r.style = ArgOptInt32(args, 1, -1);
    return Create(engine, r, result);
}

int BiCreateGraphic(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The exStyle is forced back to "not given", so the row's default applies. With at most 5
    // arguments the style is the last one a script can pass.
    CreateRequest r = ParsePlacement(kGraphic, args, 0, false);
    r.exStyle = -1;
    return Create(engine, r, result);
}

// GUISTARTGROUP([window])
int BiGuiStartGroup(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    GuiManager& gui = Gui(engine);
    // The window argument is optional. Without a window the result is 0. The flag set here is
    // consumed by the next positioned control Create makes in that window.
    GuiWindow* window = WindowOrCurrent(gui, args, 0);
    if (!window) return result.SetInt32(0), kBuiltinDone;
    window->groupStart = true;
    result.SetInt32(1);
    return kBuiltinDone;
}

}  // namespace

// The min and max columns bound the argument count before a handler runs. The handlers rely on the
// minimum when they read required arguments without a presence check.
static const BuiltinRow kGuiCreateRows[] = {
    // name                              min  max handler
    {L"GUICTRLCREATEAVI",              4,   8, BiCreateWithResource<kAvi>},
    {L"GUICTRLCREATEBUTTON",           3,   7, BiCreateCommon<kButton>},
    {L"GUICTRLCREATECHECKBOX",         3,   7, BiCreateCommon<kCheckbox>},
    {L"GUICTRLCREATECOMBO",            3,   7, BiCreateCommon<kCombo>},
    {L"GUICTRLCREATECONTEXTMENU",      0,   1, BiCreateContextMenu},
    {L"GUICTRLCREATEDATE",             3,   7, BiCreateCommon<kDate>},
    {L"GUICTRLCREATEDUMMY",            0,   0, BiCreateDummy},
    {L"GUICTRLCREATEEDIT",             3,   7, BiCreateCommon<kEdit>},
    {L"GUICTRLCREATEGRAPHIC",          2,   5, BiCreateGraphic},
    {L"GUICTRLCREATEGROUP",            3,   7, BiCreateCommon<kGroup>},
    {L"GUICTRLCREATEICON",             4,   8, BiCreateWithResource<kIcon>},
    {L"GUICTRLCREATEINPUT",            3,   7, BiCreateCommon<kInput>},
    {L"GUICTRLCREATELABEL",            3,   7, BiCreateCommon<kLabel>},
    {L"GUICTRLCREATELIST",             3,   7, BiCreateCommon<kList>},
    {L"GUICTRLCREATELISTVIEW",         3,   7, BiCreateCommon<kListView>},
    {L"GUICTRLCREATELISTVIEWITEM",     2,   2, BiCreateItem<kListItem>},
    {L"GUICTRLCREATEMENU",             1,   3, BiCreateMenu},
    {L"GUICTRLCREATEMENUITEM",         2,   4, BiCreateMenuItem},
    {L"GUICTRLCREATEMONTHCAL",         3,   7, BiCreateCommon<kMonthCal>},
    {L"GUICTRLCREATEOBJ",              3,   7, BiNotImplemented},
    {L"GUICTRLCREATEPIC",              3,   7, BiCreateCommon<kPic>},
    {L"GUICTRLCREATEPROGRESS",         2,   6, BiCreatePlaced<kProgress>},
    {L"GUICTRLCREATERADIO",            3,   7, BiCreateCommon<kRadio>},
    {L"GUICTRLCREATESLIDER",           2,   6, BiCreatePlaced<kSlider>},
    {L"GUICTRLCREATETAB",              2,   6, BiCreatePlaced<kTab>},
    {L"GUICTRLCREATETABITEM",          1,   1, BiCreateTabItem},
    {L"GUICTRLCREATETREEVIEW",         2,   6, BiCreatePlaced<kTreeView>},
    {L"GUICTRLCREATETREEVIEWITEM",     2,   2, BiCreateItem<kTreeItem>},
    {L"GUICTRLCREATEUPDOWN",           1,   2, BiCreateUpDown},
    {L"GUISTARTGROUP",                 0,   1, BiGuiStartGroup},
};
// The span views the static table, so it stays valid for the program's life.
std::span<const BuiltinRow> GuiCreateBuiltins() { return kGuiCreateRows; }
