// tests/unit/tray_exit_test.cpp: the default tray menu items of a running korvex.exe. "Exit" ends a
// SLEEP(100000) or a loop of plain statements at once, with @EXITMETHOD 2 and the exit functions run;
// "Script Paused" holds the script until it is chosen again. The test plays the menu's part: it posts the
// commands that the menu sends to the script's main window, found by a title the script sets.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

constexpr WPARAM kExitCommand = 3;
constexpr WPARAM kPauseCommand = 4;

constexpr char kSleepingScript[] =
    "OnKorvexExitRegister(\"OnEnd\")\r\n"
    "KorvexWinSetTitle($CmdLine[1])\r\n"
    "ConsoleWrite(\"sleeping\" & @CRLF)\r\n"
    "Sleep(100000)\r\n"
    "ConsoleWrite(\"not reached\" & @CRLF)\r\n"
    "Func OnEnd()\r\n"
    "    ConsoleWrite(\"exit \" & @EXITCODE & \" \" & @EXITMETHOD & @CRLF)\r\n"
    "EndFunc\r\n";

constexpr char kCountingScript[] =
    "KorvexWinSetTitle($CmdLine[1])\r\n"
    "Global $i = 0\r\n"
    "While 1\r\n"
    "    $i += 1\r\n"
    "    ConsoleWrite($i & @CRLF)\r\n"
    "    Sleep(20)\r\n"
    "WEnd\r\n";

// The same without waits: between plain statements the pause and the exit request must still be seen.
constexpr char kBusyScript[] =
    "KorvexWinSetTitle($CmdLine[1])\r\n"
    "Global $i = 0\r\n"
    "While 1\r\n"
    "    $i += 1\r\n"
    "    If Mod($i, 20000) = 0 Then ConsoleWrite($i & @CRLF)\r\n"
    "WEnd\r\n";

// A loop of plain statements with no built-in call in it, which the exit request must still reach.
constexpr char kPlainLoopScript[] =
    "OnKorvexExitRegister(\"OnEnd\")\r\n"
    "KorvexWinSetTitle($CmdLine[1])\r\n"
    "ConsoleWrite(\"looping\" & @CRLF)\r\n"
    "Global $i = 0\r\n"
    "While 1\r\n"
    "    $i += 1\r\n"
    "WEnd\r\n"
    "Func OnEnd()\r\n"
    "    ConsoleWrite(\"exit \" & @EXITCODE & \" \" & @EXITMETHOD & @CRLF)\r\n"
    "EndFunc\r\n";

// A korvex.exe running a script from the temporary folder, with its standard output in a pipe.
class ScriptProcess {
public:
    ScriptProcess(const char* scriptText, const wchar_t* name) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        script_ = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId()) + L".kx3";
        title_ = std::wstring(L"tray test ") + name + std::to_wstring(GetCurrentProcessId());
        HANDLE file = CreateFileW(script_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, scriptText, DWORD(strlen(scriptText)), &written, nullptr);
        CloseHandle(file);
        Start();
    }
    ~ScriptProcess() {
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (output_) CloseHandle(output_);
        DeleteFileW(script_.c_str());
    }
    bool Started() const { return process_.hProcess != nullptr; }

    // Reads until the output contains what (null: until the pipe ends).
    void ReadUntil(const char* what) {
        char buffer[256];
        DWORD n = 0;
        while (!what || text_.find(what) == std::string::npos) {
            if (!ReadFile(output_, buffer, sizeof(buffer), &n, nullptr) || n == 0) return;
            text_.append(buffer, n);
        }
    }
    // Takes what has arrived without waiting; returns the number of bytes taken.
    size_t Drain() {
        size_t taken = 0;
        DWORD available = 0;
        while (PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD n = 0;
            if (!ReadFile(output_, chunk.data(), available, &n, nullptr)) break;
            text_.append(chunk.data(), n);
            taken += n;
        }
        return taken;
    }
    const std::string& Text() const { return text_; }

    // Posts a menu command to the script's main window.
    bool Choose(WPARAM command) {
        const DWORD start = GetTickCount();
        HWND window = nullptr;
        while (!(window = FindWindowW(L"Korvex v3", title_.c_str())) && GetTickCount() - start < 30000)
            Sleep(10);
        return window && PostMessageW(window, WM_COMMAND, command, 0);
    }
    DWORD ExitCode() {
        ReadUntil(nullptr);
        DWORD code = 99;
        if (WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    void Start() {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring folder(exe);
        folder.resize(folder.find_last_of(L'\\') + 1);
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&output_, &writeEnd, &inherit, 0)) return;
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring commandLine = L"\"" + folder + L"korvex.exe\" /ErrorStdOut /Korvex3ExecuteScript \"" +
                                   script_ + L"\" \"" + title_ + L"\"";
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                            &process_))
            process_ = PROCESS_INFORMATION{};
        CloseHandle(writeEnd);  // only the child writes, so the pipe ends when it does
    }

    std::wstring script_;
    std::wstring title_;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string text_;
};

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

struct ExitCase {
    const char* script;
    const wchar_t* name;
    const char* running;  // output that shows the script is under way
    const char* output;   // all of it once "Exit" was chosen
};

class TrayExit : public testing::TestWithParam<ExitCase> {};

TEST_P(TrayExit, ExitEndsTheScriptAtOnceAndRunsExitFunctions) {
    ScriptProcess child(GetParam().script, GetParam().name);
    ASSERT_TRUE(child.Started());
    child.ReadUntil(GetParam().running);
    LARGE_INTEGER posted;
    QueryPerformanceCounter(&posted);
    EXPECT_TRUE(child.Choose(kExitCommand));
    child.ReadUntil("exit ");
    const double elapsedMs = MillisecondsSince(posted);
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_EQ(child.Text(), GetParam().output);
    // The wait polls every 10 ms, and a loop looks at the queue as often; the margin covers a busy machine.
    EXPECT_LT(elapsedMs, 100.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TrayExit,
    testing::Values(ExitCase{kSleepingScript, L"korvex_tray_exit", "sleeping", "sleeping\r\nexit 0 2\r\n"},
                    ExitCase{kPlainLoopScript, L"korvex_tray_plain", "looping", "looping\r\nexit 0 2\r\n"}));

struct PauseCase {
    const char* script;
    const wchar_t* name;
    const char* running;  // output that shows the script is under way
};

class TrayPause : public testing::TestWithParam<PauseCase> {};

TEST_P(TrayPause, ScriptPausedHoldsTheScriptUntilChosenAgain) {
    ScriptProcess child(GetParam().script, GetParam().name);
    ASSERT_TRUE(child.Started());
    child.ReadUntil(GetParam().running);
    EXPECT_TRUE(child.Choose(kPauseCommand));
    Sleep(1000);  // the menu command itself waits 500 ms
    child.Drain();
    Sleep(600);
    EXPECT_EQ(child.Drain(), 0u) << "output while paused";
    const size_t pausedLength = child.Text().size();
    EXPECT_TRUE(child.Choose(kPauseCommand));
    Sleep(1000);
    EXPECT_GT(child.Drain(), 0u) << "no output after the pause ended";
    EXPECT_GT(child.Text().size(), pausedLength);
    EXPECT_TRUE(child.Choose(kExitCommand));
    EXPECT_EQ(child.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scripts, TrayPause,
                         testing::Values(PauseCase{kCountingScript, L"korvex_tray_pause", "3\r\n"},
                                         PauseCase{kBusyScript, L"korvex_tray_busy", "60000\r\n"}));

}  // namespace
