// host/tray_icon.cpp: the tray icon of the main window with its tooltip, flashing and paused icons, the
// default menu items and their commands. Script menu items and tray events belong to the tray family, which
// joins in through the host hooks.
#include "host/tray_icon.h"

#include <shellapi.h>

#include <cstdint>

#include "engine/errors.h"
#include "engine/script_engine.h"
#include "host/main_window.h"

namespace {

NOTIFYICONDATAW NotifyData(const ScriptEngine& engine, UINT flags) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE;  // the layout every shell since 2000 understands
    nid.hWnd = engine.mainWindow;
    nid.uID = kTrayIconUid;
    nid.uFlags = flags;
    return nid;
}

DWORD WINAPI RemoveIconThread(void* data) {
    auto* nid = static_cast<NOTIFYICONDATAW*>(data);
    Shell_NotifyIconW(NIM_DELETE, nid);
    delete nid;
    return 0;
}

HICON CurrentIcon(const ScriptEngine& engine) {
    const TrayState& tray = engine.host.tray;
    return tray.scriptIcon ? tray.scriptIcon : tray.smallIcon;
}

void DisplayIcon(ScriptEngine& engine, HICON icon) {
    NOTIFYICONDATAW nid = NotifyData(engine, NIF_ICON);
    nid.hIcon = icon;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
    engine.host.tray.displayed = icon;
}

bool HasCommand(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) != static_cast<UINT>(-1); }

void AppendItem(HMENU menu, UINT id, const wchar_t* text, bool checked) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | (text ? MIIM_STRING : 0);
    item.fType = text ? MFT_STRING : MFT_SEPARATOR;  // separators keep their ids so they can be deleted
    item.fState = checked ? MFS_CHECKED : MFS_UNCHECKED;
    item.wID = id;
    item.dwTypeData = const_cast<wchar_t*>(text);
    InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item);
}

// Appends "Script Paused" and "Exit" (after a separator when script items exist), or deletes them when
// TrayMenuMode switched the default items off.
void SyncDefaultItems(ScriptEngine& engine) {
    HMENU menu = engine.host.tray.menu;
    const bool present = HasCommand(menu, kTrayExitCommand);
    if (engine.options.trayDefaultItems && !present) {
        if (GetMenuItemCount(menu) > 0) AppendItem(menu, kTraySeparatorBefore, nullptr, false);
        AppendItem(menu, kTrayPauseCommand, L"Script Paused", engine.host.paused);
        AppendItem(menu, kTraySeparatorAfter, nullptr, false);
        AppendItem(menu, kTrayExitCommand, L"Exit", false);
    } else if (!engine.options.trayDefaultItems && present) {
        for (UINT id : {kTraySeparatorBefore, kTrayPauseCommand, kTraySeparatorAfter, kTrayExitCommand})
            DeleteMenu(menu, id, MF_BYCOMMAND);
    }
}

void OpenMenu(ScriptEngine& engine) {
    HMENU menu = engine.host.tray.menu;
    if (!menu || !engine.mainWindow) return;
    SyncDefaultItems(engine);
    if (GetMenuItemCount(menu) <= 0) return;
    if (engine.options.trayAutoPause && engine.options.trayDefaultItems) {
        engine.host.paused = true;
        engine.host.serviceWanted = true;
        CheckMenuItem(menu, kTrayPauseCommand, MF_BYCOMMAND | MF_CHECKED);
    }
    // Without the foreground the menu would not close when the user clicks elsewhere, and the null message
    // afterwards lets a second click on the icon open it again at once.
    SetForegroundWindow(engine.mainWindow);
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, engine.mainWindow, nullptr);
    PostMessageW(engine.mainWindow, WM_NULL, 0, 0);
    TrayRefreshTip(engine);
}

struct MouseAction {
    UINT message;
    int32_t eventId;
    uint32_t maskBit;
};
constexpr MouseAction kMouseActions[] = {
    {WM_MOUSEMOVE, -11, 64},   {WM_LBUTTONDOWN, -7, 1},  {WM_LBUTTONUP, -8, 2},    {WM_LBUTTONDBLCLK, -13, 4},
    {WM_RBUTTONDOWN, -9, 8},   {WM_RBUTTONUP, -10, 16},  {WM_RBUTTONDBLCLK, -14, 32},
};

}  // namespace

void TrayAdd(ScriptEngine& engine) {
    if (!engine.mainWindow) return;
    // The tooltip goes with the icon: each call waits for the shell, and this one is part of every start.
    NOTIFYICONDATAW nid = NotifyData(engine, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    nid.uCallbackMessage = kTrayCallbackMessage;
    nid.hIcon = CurrentIcon(engine);
    TrayTipText(engine).copy(nid.szTip, kTrayTipChars);
    Shell_NotifyIconW(engine.trayIconShown ? NIM_MODIFY : NIM_ADD, &nid);
    engine.trayIconShown = true;
    engine.host.tray.displayed = nid.hIcon;
}

void TrayRemove(ScriptEngine& engine) {
    if (!engine.trayIconShown) return;
    NOTIFYICONDATAW nid = NotifyData(engine, 0);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    engine.trayIconShown = false;
}

void TrayRemoveAtExit(ScriptEngine& engine) {
    if (!engine.trayIconShown) return;
    engine.trayIconShown = false;
    auto* nid = new NOTIFYICONDATAW(NotifyData(engine, 0));
    HANDLE thread = CreateThread(nullptr, 0, RemoveIconThread, nid, 0, nullptr);
    if (!thread) {
        RemoveIconThread(nid);
        return;
    }
    WaitForSingleObject(thread, kTrayExitWaitMs);
    CloseHandle(thread);
}

void TrayShow(ScriptEngine& engine, bool show) {
    if (show)
        TrayAdd(engine);
    else
        TrayRemove(engine);
}

std::wstring TrayTipText(ScriptEngine& engine) {
    std::wstring tip;
    if (engine.host.paused) tip = LoadMessage(ErrorId::TrayPausedPrefix).substr(0, kTrayTipChars);
    if (engine.options.trayIconDebug) {
        tip += engine.scriptName;
        const std::wstring* line = engine.loader.lines.Text(engine.currentLine);
        if (line && !line->empty()) tip += L"\nLine: " + *line;
    } else if (!engine.host.tray.customTip.empty()) {
        tip = engine.host.tray.customTip;
    } else {
        tip += engine.scriptName;
    }
    return tip.substr(0, kTrayTipChars);
}

void TrayRefreshTip(ScriptEngine& engine) {
    if (!engine.trayIconShown) return;
    NOTIFYICONDATAW nid = NotifyData(engine, NIF_TIP);
    std::wstring tip = TrayTipText(engine);
    tip.copy(nid.szTip, kTrayTipChars);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayTimerTick(ScriptEngine& engine) {
    if (!engine.mainWindow) return;
    SetTimer(engine.mainWindow, kTrayTimerId, kTrayTimerMs, nullptr);
    TrayRefreshTip(engine);
    if (!engine.trayIconShown) return;
    const TrayState& tray = engine.host.tray;
    const HICON current = CurrentIcon(engine);
    HICON next = current;
    if (engine.host.paused)
        next = tray.displayed == current ? tray.pausedIcon : current;
    else if (engine.trayIconFlashing)
        next = tray.displayed == current ? tray.flashIcon : current;
    // Whatever else is still displayed (the paused or flash icon after the state ended) goes back too.
    if (next && next != tray.displayed) DisplayIcon(engine, next);
}

void TrayMouseNotification(ScriptEngine& engine, LPARAM lParam) {
    const UINT message = static_cast<UINT>(lParam);
    const MouseAction* action = nullptr;
    for (const MouseAction& a : kMouseActions)
        if (a.message == message) action = &a;
    if (!action) return;
    const HostHooks& hooks = engine.host.hooks;
    if (message == WM_LBUTTONDBLCLK && engine.options.trayDoubleClickDefault && hooks.chooseTrayDefault)
        hooks.chooseTrayDefault(engine);
    if (hooks.queueTrayEvent) hooks.queueTrayEvent(engine, action->eventId);
    if ((engine.host.tray.clickMask & action->maskBit) != 0 && engine.host.tray.menuAllowed) OpenMenu(engine);
}

bool TrayMenuCommand(ScriptEngine& engine, UINT commandId) {
    HostState& host = engine.host;
    switch (commandId) {
    case kTrayExitCommand:
        engine.exitMethod = 2;
        host.exitRequested = true;
        host.serviceWanted = true;
        return true;
    case kTrayPauseCommand:
        host.paused = !host.paused;
        host.serviceWanted = true;
        if (host.tray.menu) {
            const UINT check = host.paused ? MF_CHECKED : MF_UNCHECKED;
            CheckMenuItem(host.tray.menu, kTrayPauseCommand, MF_BYCOMMAND | check);
        }
        TrayRefreshTip(engine);
        Sleep(500);  // the script goes on half a second after the choice, as scripts have always seen it
        return true;
    default: return host.hooks.trayMenuCommand && host.hooks.trayMenuCommand(engine, commandId);
    }
}
