// tests/unit/tray_exit_test.cpp: choosing "Exit" in the tray menu of a running korvex.exe ends its
// SLEEP(100000) at once, with @EXITMETHOD 2 and the exit functions run. The test plays the menu's part: it
// posts the command that the menu sends to the script's main window, found by a title the script sets.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kScript[] =
    L"OnKorvexExitRegister(\"OnEnd\")\r\n"
    L"KorvexWinSetTitle($CmdLine[1])\r\n"
    L"ConsoleWrite(\"sleeping\" & @CRLF)\r\n"
    L"Sleep(100000)\r\n"
    L"ConsoleWrite(\"not reached\" & @CRLF)\r\n"
    L"Func OnEnd()\r\n"
    L"    ConsoleWrite(\"exit \" & @EXITCODE & \" \" & @EXITMETHOD & @CRLF)\r\n"
    L"EndFunc\r\n";

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring OwnFolder() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return Folder(buffer);
}

bool WriteScript(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    for (const wchar_t* p = kScript; *p; ++p) bytes += static_cast<char>(*p);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return written == bytes.size();
}

// Reads until the text contains what (null: until the pipe ends).
void ReadUntil(HANDLE pipe, std::string& text, const char* what) {
    char buffer[256];
    DWORD n = 0;
    while (!what || text.find(what) == std::string::npos) {
        if (!ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) || n == 0) return;
        text.append(buffer, n);
    }
}

HWND WaitForWindow(const wchar_t* title, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND hwnd = FindWindowW(L"Korvex v3", title)) return hwnd;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(10);
    }
}

TEST(TrayExit, EndsSleepAtOnceAndRunsExitFunctions) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring script = std::wstring(temp) + L"korvex_tray_exit.kx3";
    ASSERT_TRUE(WriteScript(script));
    const std::wstring title = L"tray exit test " + std::to_wstring(GetCurrentProcessId());

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + OwnFolder() + L"korvex.exe\" /ErrorStdOut /Korvex3ExecuteScript \"" +
                               script + L"\" \"" + title + L"\"";
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);  // only the child writes, so the pipe ends when it does
    ASSERT_TRUE(started);

    std::string output;
    ReadUntil(readEnd, output, "sleeping");
    HWND mainWindow = WaitForWindow(title.c_str(), 30000);
    EXPECT_NE(mainWindow, nullptr);
    LARGE_INTEGER frequency, posted, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&posted);
    PostMessageW(mainWindow, WM_COMMAND, 3, 0);  // the menu's "Exit" item
    ReadUntil(readEnd, output, "exit ");
    QueryPerformanceCounter(&ended);
    const double elapsedMs = double(ended.QuadPart - posted.QuadPart) * 1000.0 / double(frequency.QuadPart);
    ReadUntil(readEnd, output, nullptr);

    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(readEnd);
    DeleteFileW(script.c_str());

    EXPECT_EQ(output, "sleeping\r\nexit 0 2\r\n");
    EXPECT_EQ(exitCode, 0u);
    // The wait polls every 10 ms; the margin covers a busy machine.
    EXPECT_LT(elapsedMs, 100.0);
}

}  // namespace
