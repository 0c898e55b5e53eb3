// tests/helpers/keylog.cpp: a target for the key and mouse tests. A window with a multi-line edit that takes
// the foreground; after every change it writes the edit's text to OUT (UTF-16 with a byte-order mark) and
// the key messages its edit received to OUT.log, one per line:
//   down|up|sysdown|sysup VK ext   (VK in hex, ext 1 for an extended key)
//   char CODE                      (the character's code in hex)
// plus, after each character, "shift N ctrl N alt N win N" with the key state the edit saw (1 = down), and
// the mouse: "left down", "left up", "left double", "middle down", "middle up", "wheel DELTA".
// OUT.rect holds the window's place on the screen. The files are replaced as a whole, so a reader never sees half of them. F8 empties the edit and the log.
// Usage: keylog.exe OUT
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND gEdit = nullptr;
WNDPROC gEditProc = nullptr;
std::wstring gOut;
std::wstring gLog;

void WriteFile(const std::wstring& path, const std::wstring& text) {
    const std::wstring temp = path + L".tmp";
    FILE* f = _wfopen(temp.c_str(), L"wb");
    if (!f) return;
    const wchar_t bom = 0xFEFF;
    fwrite(&bom, sizeof bom, 1, f);
    fwrite(text.data(), sizeof(wchar_t), text.size(), f);
    fclose(f);
    // The replace fails while a reader has the file open: it is tried again, or the last state would be
    // lost until the next key.
    for (int i = 0; i < 200 && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING); ++i)
        Sleep(10);
}

// OUT.rect: "left,top,clientLeft,clientTop" of the window on the screen, for the mouse tests.
void SaveRect(HWND main) {
    RECT rect{};
    GetWindowRect(main, &rect);
    POINT client{0, 0};
    ClientToScreen(main, &client);
    wchar_t text[80];
    swprintf(text, 80, L"%ld,%ld,%ld,%ld", rect.left, rect.top, client.x, client.y);
    WriteFile(gOut + L".rect", text);
}

void Save() {
    const int length = GetWindowTextLengthW(gEdit);
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(gEdit, text.data(), length + 1)));
    WriteFile(gOut + L".log", gLog);  // the log first: a reader that sees the text sees its keys
    WriteFile(gOut, text);
}

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && wParam == VK_F8) {  // F8 starts afresh
        if (msg == WM_KEYDOWN) {
            gLog.clear();
            SetWindowTextW(gEdit, L"");
            Save();
        }
        return 0;
    }
    wchar_t line[80];
    line[0] = 0;
    const int ext = (lParam >> 24) & 1;
    switch (msg) {
    case WM_KEYDOWN: swprintf(line, 80, L"down %02X %d\n", unsigned(wParam), ext); break;
    case WM_KEYUP: swprintf(line, 80, L"up %02X %d\n", unsigned(wParam), ext); break;
    case WM_SYSKEYDOWN: swprintf(line, 80, L"sysdown %02X %d\n", unsigned(wParam), ext); break;
    case WM_SYSKEYUP: swprintf(line, 80, L"sysup %02X %d\n", unsigned(wParam), ext); break;
    case WM_CHAR:
        swprintf(line, 80, L"char %04X\nshift %d ctrl %d alt %d win %d\n", unsigned(wParam), Down(VK_SHIFT),
                 Down(VK_CONTROL), Down(VK_MENU), Down(VK_LWIN) || Down(VK_RWIN));
        break;
    case WM_LBUTTONDOWN: swprintf(line, 80, L"left down\n"); break;
    case WM_LBUTTONUP: swprintf(line, 80, L"left up\n"); break;
    case WM_LBUTTONDBLCLK: swprintf(line, 80, L"left double\n"); break;
    case WM_MBUTTONDOWN: swprintf(line, 80, L"middle down\n"); break;
    case WM_MBUTTONUP: swprintf(line, 80, L"middle up\n"); break;
    case WM_MOUSEWHEEL: swprintf(line, 80, L"wheel %d\n", int(short(HIWORD(wParam)))); break;
    default: break;
    }
    if (line[0]) {
        gLog += line;
        const LRESULT r = CallWindowProcW(gEditProc, hwnd, msg, wParam, lParam);
        Save();
        return r;
    }
    return CallWindowProcW(gEditProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE: MoveWindow(gEdit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE); return 0;
    case WM_MOVE: SaveRect(hwnd); return 0;
    case WM_SETFOCUS: SetFocus(gEdit); return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_CHANGE) Save();
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    gOut = commandLine;
    if (gOut.size() >= 2 && gOut.front() == L'"') gOut = gOut.substr(1, gOut.size() - 2);
    if (gOut.empty()) return 2;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"KorvexKeyLog";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, wc.lpszClassName, L"Korvex key log", WS_OVERLAPPEDWINDOW, 100, 100, 400,
                                300, nullptr, nullptr, instance, nullptr);
    const DWORD editStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL;
    gEdit = CreateWindowExW(0, L"EDIT", L"", editStyle, 0, 0, 400, 300, main, nullptr, instance, nullptr);
    gEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(gEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
    ShowWindow(main, SW_SHOW);
    SetForegroundWindow(main);
    SetFocus(gEdit);
    MSG msg;
    // The files appear once the window has the foreground and its edit the focus.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetForegroundWindow() == main && GetFocus() == gEdit) break;
        SetForegroundWindow(main);
        SetFocus(gEdit);
        Sleep(20);
    }
    SaveRect(main);
    Save();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
