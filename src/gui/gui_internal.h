// gui/gui_internal.h: the registry of the script's own windows and controls, shared by the gui_ files.
// Everything runs on the script's thread. Script code (message hooks, sort functions, on-event functions)
// can run inside the window procedure while a built-in is on the stack, so window and control records
// live behind pointers that never move, and every handler looks its records up again by index or id
// after anything that can send a message to a script window.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/variant.h"

class ScriptEngine;

// Control types; the numbers are part of the script interface (GUICTRLREAD results, tests).
enum GuiType : int {
    kCombo = 0, kList = 1, kEdit = 2, kInput = 3, kGroup = 4, kDate = 5, kPic = 6, kIcon = 7, kProgress = 8,
    kAvi = 9, kTab = 10, kTabItem = 11, kContextMenu = 12, kMenu = 14, kMenuItem = 15, kTreeView = 16,
    kTreeItem = 17, kSlider = 18, kListView = 19, kListItem = 20, kDummy = 21, kUpDown = 22, kLabel = 23,
    kButton = 24, kCheckbox = 25, kRadio = 26, kGraphic = 27, kMonthCal = 28, kObject = 29, kTypeCount = 30,
};

// Control state flags.
constexpr uint8_t kStateDrop = 8, kStateShow = 16, kStateHide = 32, kStateEnable = 64, kStateDisable = 128;
constexpr int kNoTabPage = 255;
constexpr int kFirstControlId = 3;
constexpr int kLastControlId = 65535;
// Special window event ids.
constexpr int kEventClose = -3, kEventMinimize = -4, kEventRestore = -5, kEventMaximize = -6,
              kEventPrimaryDown = -7, kEventPrimaryUp = -8, kEventSecondaryDown = -9,
              kEventSecondaryUp = -10, kEventMouseMove = -11, kEventResized = -12, kEventDropped = -13;

struct GuiControl {
    int id = 0;
    int window = -1;  // owning window index
    int type = 0;
    HWND hwnd = nullptr;  // a tree view item holds its tree view's window; menus and dummies none
    uint8_t state = 0;
    uint16_t resizing = 0;
    int16_t left = 0, top = 0, width = 0, height = 0;  // recorded rectangle: the base of resizing
    int tabPage = kNoTabPage;  // for a tab item: its tab index
    std::wstring onEvent;
    // Items: the parent control's window (tree view, list view) or the up-down's buddy input.
    HWND parentHwnd = nullptr;
    int parentId = 0;           // tree view item: parent control id; menu, menu item: parent menu id (0 bar)
    HTREEITEM treeItem = nullptr;
    HMENU holder = nullptr;     // menus and menu items: the menu that holds them
    HMENU subMenu = nullptr;    // menu: its pop-up; context menu: the menu itself
    int contextMenuId = 0;      // the context menu control shown for this control
    int columns = 0;            // list view item: columns at creation
    int16_t lastColumn = -1;    // list view: last clicked column
    Variant data;               // dummy: its data
    HWND tip = nullptr;
    std::wstring tipText;
    std::wstring sortFunction;  // list view
    int sortParams = 0;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
};

struct GuiWindow {
    HWND hwnd = nullptr;
    int index = -1;
    HWND parent = nullptr;
    bool mdiChild = false, mdiParent = false;
    int left = 0, top = 0;
    int clientWidth = 0, clientHeight = 0;
    int placeX = -1, placeY = -1, placeW = -1, placeH = -1;  // placement state for the next control
    bool tabOpen = false;
    bool groupStart = true;  // the next control starts a group
    bool radioTabStop = false;  // the next radio is the first of its group
    std::wstring fontFace;
    int fontSize = 85, fontWeight = 400, fontAttributes = 0, fontQuality = 2;
    HFONT font = nullptr;  // made from the fields above when they differ from the initial ones
    std::wstring onEvent[14];  // special ids -13 to 0
    bool visible = false, notShown = true, locked = false;
    int currentPage = -1, pendingPage = -1;
    POINT mouse{};
    bool primaryDown = false, secondaryDown = false, resizing = false, resized = false;
    bool mouseEvents = true;
    int pendingEdit = 0;  // the changed edit control whose event waits for the focus to leave
    HACCEL accelerators = nullptr;
    HICON smallIcon = nullptr, largeIcon = nullptr;
    std::wstring help;
    int32_t bkColor = -1;
    int cursorId = 2;
    bool cursorOverride = false;
    HWND tab = nullptr;
    int tabCount = 0;
    HMENU menuBar = nullptr;
    int contextMenuId = 0;
    int defaultButton = 0;
    int lastFocus = 0;
    DWORD editSelection = 0;
    int lastTreeItem = 0;
};

struct GuiEvent {
    int32_t id;
    std::wstring function;
    HWND window;
    HWND control;
    int32_t x, y;
};

struct GuiHook {
    UINT message;
    std::wstring function;
};

struct GuiManager {
    ScriptEngine* engine = nullptr;
    std::vector<std::unique_ptr<GuiWindow>> windows;
    int liveWindows = 0;
    int current = -1;
    std::vector<std::unique_ptr<GuiControl>> controls{3};  // indexed by id; 0 to 2 never used
    int liveControls = 0;
    int highestId = 2;
    int lastCreated = 0;
    UINT_PTR timer = 0;
    std::deque<GuiEvent> events;
    int emptyPolls = 0;  // GUIGETMSG calls in a row that found nothing
    std::vector<GuiHook> hooks;
    UINT runningHook = UINT(-1);
    int activeWindow = -1;  // the foreground script window whose accelerators the pump translates
    int sortingListView = 0;  // the list view whose sort function runs
    HIMAGELIST dragImages = nullptr;

    ~GuiManager();
    GuiWindow* Window(int index) {
        return index >= 0 && size_t(index) < windows.size() ? windows[size_t(index)].get() : nullptr;
    }
    GuiControl* Control(int id) {
        return id >= kFirstControlId && size_t(id) < controls.size() ? controls[size_t(id)].get() : nullptr;
    }
};

// The manager, made (with the window class and the host hooks) on first use.
GuiManager& Gui(ScriptEngine& engine);
// The manager when one exists, else null: for code that must not make one.
GuiManager* GuiIfMade();

// --- Registry (gui_registry.cpp) ---
int WindowIndexOf(GuiManager& gui, HWND hwnd);
// The 40 ms timer that polls the mouse of the foreground script window, while any window exists.
void StartGuiTimer(GuiManager& gui);
// The window of a window argument: a script window's index, or -1.
int WindowArg(GuiManager& gui, const ArgumentList& args, int i);
// A window argument given and naming a script window makes it current; none given means the current one.
GuiWindow* WindowOrCurrent(GuiManager& gui, const ArgumentList& args, int i);
// Control ids resolve as the data built-ins read them: a negative id is the last created control.
GuiControl* FindGuiControl(GuiManager& gui, int id);
int AllocateControlId(GuiManager& gui, int window);
void FreeControlId(GuiManager& gui, int id);
void QueueEvent(GuiManager& gui, int32_t id, const std::wstring& function, HWND window, HWND control,
                int32_t x, int32_t y);
// Queues the control event of a control (its on-event name and the window's mouse position).
void QueueControlEvent(GuiManager& gui, GuiControl& control);
// The window's mouse state read anew; with events, changes are queued.
void PollMouse(GuiManager& gui, GuiWindow& window, bool makeEvents);
// Moves every control of the window for its present client size.
void ResizeControls(GuiManager& gui, GuiWindow& window);
// The client height the controls were laid out for (the menu bar taken off).
int BaseClientHeight(const GuiWindow& window);
// The recorded rectangle of a control recomputed (the resizing base).
void RecomputeResizingBase(GuiManager& gui, GuiControl& control);
// Destroys every resource a control holds, without its id.
void ReleaseControlResources(GuiControl& control);
// The focus to a control: recorded as the last focused one, moved there, an edit's selection restored.
void FocusControl(GuiManager& gui, GuiWindow& window, int id);
// Shows the controls of a tab page and hides those of the others.
void SwitchTabPage(GuiManager& gui, GuiWindow& window, int page);
HFONT MakeFont(const std::wstring& face, int tenthsOfPoint, int weight, int attributes, int quality);
// Calls a script function (by name) with up to four arguments as far as it declares them, from inside the
// window procedure; result is its return value, empty when it returned none. False when not called.
bool CallScriptFromWindowProc(GuiManager& gui, const std::wstring& name, const Variant* args, int count,
                              Variant& result, bool& hadReturn);
// Style setters that tell failure from a previous value of 0.
bool SetWindowLongChecked(HWND hwnd, int index, LONG value, LONG& previous);

inline MENUITEMINFOW MenuInfo(UINT mask) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = mask;
    return mi;
}

// --- Creation (gui_create.cpp) ---
// An icon of a file at a size: an icon file, else the n-th icon group of a module (1-based, 0 the first),
// or with a negative n the icon group of resource id -n.
HICON LoadControlIcon(const std::wstring& file, int n, int size);

// --- Events (gui_events.cpp) ---
// The window procedure's messages beyond the registry's own; true with *result set when handled.
bool HandleGuiMessage(GuiManager& gui, GuiWindow& window, UINT msg, WPARAM wParam, LPARAM lParam,
                      LRESULT& result);
// The control command rule for a control's notification.
void ControlCommand(GuiManager& gui, int id, int code);
bool DispatchGuiEvent(ScriptEngine& engine);

// --- Data (gui_data.cpp) ---
// Deletes a control with its type's cascade; false when the id names none.
bool DeleteControl(GuiManager& gui, int id);
// Splits a text at the separator the way list data is split.
std::vector<std::wstring> SplitData(std::wstring_view text, wchar_t separator);
// Parses a date text into t (which starts as the current local time); false when too short.
bool ParseDateText(std::wstring_view text, bool timeOnly, SYSTEMTIME& t);
void ApplyRadioRule(GuiManager& gui, GuiControl& radio, int r);
