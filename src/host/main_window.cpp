// host/main_window.cpp: the main window's class, creation and window procedure. The procedure never runs
// script code itself, except the exit functions at the end of a session: hot keys and tray clicks are only
// queued or flagged here and the service step acts on them between statements.
#include "host/main_window.h"

#include <cstdint>

#include "engine/script_engine.h"
#include "host/service.h"
#include "host/tray_icon.h"

namespace {

constexpr wchar_t kClassName[] = L"Korvex v3";
constexpr wchar_t kWindowTitle[] = L"Korvex v3";
constexpr int kEditId = 1;
constexpr int kSmallIconSize = 16;

#pragma pack(push, 2)
struct IconDirEntry {  // one image of an icon group resource
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

// The 16x16 image with 4 bits per pixel of an icon group, made directly from its resource, because systems
// before XP load a group's larger or deeper image when asked for the small size.
HICON SmallImageOfGroup(HINSTANCE instance, int groupId) {
    HRSRC group = FindResourceW(instance, MAKEINTRESOURCEW(groupId), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (!group) return nullptr;
    const auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(instance, group)));
    if (!dir) return nullptr;
    for (int i = 0; i < dir->count; ++i) {
        const IconDirEntry& e = dir->entries[i];
        if (e.width != kSmallIconSize || e.height != kSmallIconSize || e.bitCount != 4) continue;
        HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));  // RT_ICON
        if (!image) return nullptr;
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(instance, image)));
        DWORD size = SizeofResource(instance, image);
        if (!bits) return nullptr;
        return CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, kSmallIconSize, kSmallIconSize, 0);
    }
    return nullptr;
}

HICON LoadIconSized(HINSTANCE instance, int id, int size) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

HICON LoadSmallIcon(ScriptEngine& engine) {
    if (!engine.os.isXPOrLater)
        if (HICON icon = SmallImageOfGroup(engine.instance, kMainIconId)) return icon;
    return LoadIconSized(engine.instance, kMainIconId, kSmallIconSize);
}

ScriptEngine* EngineOf(HWND hwnd) {
    return reinterpret_cast<ScriptEngine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void OnCreate(ScriptEngine& engine, HWND hwnd) {
    SetTimer(hwnd, kTrayTimerId, kTrayTimerMs, nullptr);
    engine.host.tray.taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    if (!engine.host.tray.menu) engine.host.tray.menu = CreatePopupMenu();
}

// Log-off (the top bit of lParam) or shut-down: the session may end at any moment after this returns, so the
// exit functions run now, inside the window procedure.
void OnQueryEndSession(ScriptEngine& engine, LPARAM lParam) {
    engine.exitMethod = (static_cast<uint32_t>(lParam) & ENDSESSION_LOGOFF) != 0 ? 3 : 4;
    engine.host.exitRequested = false;
    StopBackgroundTransfers(engine);
    RunExitSequence(engine);
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        if (auto* engine = static_cast<ScriptEngine*>(cs->lpCreateParams)) engine->mainWindow = hwnd;
    }
    // Other windows of this class (the feedback windows) carry no engine and get default processing.
    ScriptEngine* engine = EngineOf(hwnd);
    if (!engine) return DefWindowProcW(hwnd, msg, wParam, lParam);
    HostState& host = engine->host;
    switch (msg) {
    case WM_CREATE: OnCreate(*engine, hwnd); return 0;
    case WM_DESTROY:
        KillTimer(hwnd, kTrayTimerId);
        TrayRemoveAtExit(*engine);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        engine->mainWindow = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_SIZE:
        MoveWindow(GetDlgItem(hwnd, kEditId), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS: SetFocus(GetDlgItem(hwnd, kEditId)); return 0;
    case WM_CLOSE:  // ends the script; the window itself stays until the run is over
        host.exitRequested = true;
        host.serviceWanted = true;
        StopBackgroundTransfers(*engine);
        return 0;
    case WM_QUERYENDSESSION: OnQueryEndSession(*engine, lParam); break;
    case WM_COMMAND:
        // Menu commands come with lParam 0; the edit child's notifications carry its handle.
        if (lParam == 0 && TrayMenuCommand(*engine, LOWORD(wParam))) return 0;
        break;
    case WM_TIMER:
        if (wParam != kTrayTimerId) break;  // a timer with its own procedure is run by default processing
        TrayTimerTick(*engine);
        return 0;
    case WM_HOTKEY:
        if (!host.paused) {
            host.hotKeyQueue.push_back(static_cast<int32_t>(wParam));
            host.serviceWanted = true;
        }
        break;
    case kTrayCallbackMessage: TrayMouseNotification(*engine, lParam); return 0;
    default:
        if (msg == host.tray.taskbarCreatedMessage && msg != 0 && engine->trayIconShown) {
            // Explorer restarted and forgot the icon.
            TrayRemove(*engine);
            TrayAdd(*engine);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterMainClass(ScriptEngine& engine, HICON smallIcon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = engine.instance;
    wc.hIcon = LoadIconW(engine.instance, MAKEINTRESOURCEW(kMainIconId));
    wc.hIconSm = smallIcon;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    // A second engine in the same process (the unit tests) finds the class already there.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool CreateMainWindow(ScriptEngine& engine) {
    if (!engine.instance) engine.instance = GetModuleHandleW(nullptr);
    TrayState& tray = engine.host.tray;
    tray.smallIcon = LoadSmallIcon(engine);
    tray.pausedIcon = LoadIconSized(engine.instance, kPausedIconId, kSmallIconSize);
    tray.flashIcon = LoadIconSized(engine.instance, kFlashIconId, kSmallIconSize);
    if (!RegisterMainClass(engine, tray.smallIcon)) return false;
    HWND hwnd = CreateWindowExW(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 300, 100, nullptr, nullptr, engine.instance, &engine);
    if (!hwnd) return false;
    HWND edit = CreateWindowExW(0, L"edit", L"",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_READONLY |
                                    ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE,
                                0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)),
                                engine.instance, nullptr);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (edit) MoveWindow(edit, 0, 0, client.right, client.bottom, FALSE);
    engine.showTrayIcon = TrayShow;
    return true;
}

void DestroyMainWindow(ScriptEngine& engine) {
    if (engine.mainWindow) DestroyWindow(engine.mainWindow);
}
