// host/startup.cpp: the entry sequence and the main run. Every path out of the main run restores the
// working directory; the foreground-lock time-out is restored just before the process returns.
#include "host/startup.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>


#include <cstdlib>
#include <new>
#include <string>

#include "engine/script_engine.h"
#include "host/command_line.h"
#include "host/main_window.h"
#include "host/os_info.h"
#include "host/run_loop.h"
#include "host/tray_icon.h"
#include "loader/container.h"
#include "loader/container_format.h"
#include "system/processes.h"

namespace {

constexpr DWORD kPathChars = MAX_PATH;

// Set from /ErrorStdOut: the allocation-failure report then goes to standard output like any script error,
// so that a run without a user ends instead of waiting for ever on a message box.
bool allocationFailureToStdOut = false;

void OutOfMemory() {
    if (allocationFailureToStdOut) {
        // Nothing here may allocate.
        static const char kText[] = "Error allocating memory.\r\n";
        DWORD written = 0;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out != nullptr && out != INVALID_HANDLE_VALUE)
            WriteFile(out, kText, sizeof kText - 1, &written, nullptr);
    } else {
        MessageBoxW(nullptr, L"Error allocating memory.", L"Korvex", MB_ICONERROR);
    }
    ExitProcess(1);
}

std::wstring ExecutablePath() {
    wchar_t buffer[kPathChars] = {};
    GetModuleFileNameW(nullptr, buffer, kPathChars);
    return buffer;
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[kPathChars] = {};
    DWORD n = GetFullPathNameW(path.c_str(), kPathChars, buffer, nullptr);
    return n > 0 && n < kPathChars ? std::wstring(buffer) : path;
}

// The shell's own spelling of a path (parsed on the desktop folder and converted back).
std::wstring ShellForm(const std::wstring& path) {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop))) return path;
    std::wstring result = path;
    PIDLIST_RELATIVE pidl = nullptr;
    std::wstring name = path;
    if (SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &pidl, nullptr))) {
        wchar_t buffer[kPathChars] = {};
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(pidl), buffer)) result = buffer;
        CoTaskMemFree(pidl);
    }
    desktop->Release();
    return result;
}

bool AskForScript(std::wstring& path) {
    wchar_t buffer[kPathChars] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"Korvex script files (*.kx3, *.k3x)\0*.kx3;*.k3x\0All files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = kPathChars;
    ofn.lpstrTitle = L"Run Script:";
    ofn.lpstrDefExt = L"kx3";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return false;
    path = buffer;
    return true;
}

struct StartState {
    std::wstring scriptPath;
    std::wstring lineCode;
    bool pathFromDialog = false;
    bool executionLocked = false;
};

// Switches are recognised only in their fixed order, each at its position; what remains is CMDLINE.
void ParseSwitches(ScriptEngine& engine, const CommandLine& cmd, StartState& s) {
    const std::vector<std::wstring>& args = cmd.Arguments();
    auto at = [&args](size_t i) { return i < args.size() ? args[i] : std::wstring(); };
    s.scriptPath = ExecutablePath();
    engine.cmdlineRaw = cmd.Raw();
    size_t pos = 0;  // the current argument
    if (_wcsicmp(at(pos).c_str(), L"/ErrorStdOut") == 0) {
        engine.startup.errorStdOut = true;
        ++pos;
    }
    if (_wcsicmp(at(pos).c_str(), L"/Korvex3OutputDebug") == 0) {
        engine.startup.outputDebug = true;
        ++pos;
    }
    if (_wcsicmp(at(pos).c_str(), L"/Korvex3ExecuteLine") == 0) {
        engine.startup.noTrayIcon = true;
        engine.runMode = s.executionLocked ? RunMode::Refused : RunMode::Line;
        s.scriptPath = ExecutablePath();
        s.lineCode = at(pos + 1);
        pos += 2;
    }
    if (_wcsicmp(at(pos).c_str(), L"/Korvex3ExecuteScript") == 0) {
        engine.runMode = s.executionLocked ? RunMode::Refused : RunMode::ScriptPath;
        s.scriptPath = at(pos + 1);
        pos += 2;
    }
    if (s.scriptPath.empty()) {
        s.scriptPath = at(pos);
        ++pos;
    }
    if (pos < args.size()) engine.cmdlineArgs.assign(args.begin() + pos, args.end());
}

bool SelectAndRead(ScriptEngine& engine, StartState& s) {
    engine.loader.errorStdOut = engine.startup.errorStdOut;
    if (s.scriptPath.empty()) {
        if (!AskForScript(s.scriptPath)) return false;
        s.pathFromDialog = true;
    }
    s.scriptPath = FullPath(s.scriptPath);
    if (!s.scriptPath.empty() && s.scriptPath.back() == L'\\') s.scriptPath.pop_back();
    s.scriptPath = ShellForm(s.scriptPath);
    int fileIndex = engine.loader.RegisterFile(s.scriptPath);
    // A container without a script, a damaged one, and an executable that carries none cannot run.
    CompiledLoad compiled = LoadCompiledScript(s.scriptPath, engine.loader);
    if (compiled == CompiledLoad::Loaded) return true;
    if (compiled == CompiledLoad::Failed || engine.runMode == RunMode::Attached) {
        ReportScriptOpenError(engine.startup.errorStdOut);
        return false;
    }
    engine.runMode = RunMode::SourceFile;
    return engine.loader.ReadSourceFile(s.scriptPath, fileIndex, IncludeContext{s.scriptPath, L"", 0});
}

void SetScriptMacros(ScriptEngine& engine, const std::wstring& path) {
    engine.scriptFullPath = path;
    size_t slash = path.find_last_of(L"\\/");
    engine.scriptName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::wstring dir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    if (dir.size() == 2 && dir[1] == L':') dir += L'\\';  // a bare drive keeps its backslash
    engine.scriptDir = dir;
}

void Relaunch(const StartState& s, const std::wstring& rawCommandLine, const std::wstring& startDir) {
    std::wstring exe = ExecutablePath();
    std::wstring params = s.pathFromDialog ? L"\"" + s.scriptPath + L"\"" : rawCommandLine;
    ShellExecuteW(GetForegroundWindow(), L"runas", exe.c_str(), params.c_str(), startDir.c_str(), SW_SHOWNORMAL);
}

void MainRun(ScriptEngine& engine, const wchar_t* commandLine) {
    wchar_t startDir[kPathChars] = {};
    GetCurrentDirectoryW(kPathChars, startDir);
    const CommandLine cmd(commandLine ? commandLine : L"");
    StartState s;
    // A script compiled with #NoKorvex3Execute forbids running anything else through its executable.
    s.executionLocked = ContainerHasRecord(ExecutablePath(), kNoCmdExecuteRecordName);
    ParseSwitches(engine, cmd, s);
    allocationFailureToStdOut = engine.startup.errorStdOut;
    bool requireAdmin = false;
    if (engine.runMode == RunMode::Refused) {
        engine.exitCode = -1;
    } else {
        bool loaded = true;
        if (engine.runMode == RunMode::Line) {
            engine.loader.lines.Append(s.lineCode, 1, -1);
            engine.loader.errorStdOut = engine.startup.errorStdOut;
        } else {
            loaded = SelectAndRead(engine, s);
            if (loaded) {
                engine.startup.noTrayIcon = engine.loader.noTrayIcon;
                requireAdmin = engine.loader.requireAdmin;
                s.scriptPath = FullPath(s.scriptPath);
            }
        }
        if (!loaded) {
            engine.exitCode = 1;
        } else {
            SetScriptMacros(engine, s.scriptPath);
            if (!engine.Prepare()) {
                engine.loader.lines.Clear();
                engine.exitCode = 1;
            } else if (requireAdmin && !IsAdministrator()) {
                Relaunch(s, cmd.Raw(), startDir);
                engine.exitCode = 0;
            } else {
                // Standard input is taken over before the first statement, so that an input that has
                // already ended reports it on the first CONSOLEREAD.
                StartConsoleReader(engine);
                // The run ends by destroying the main window, whose destroy handler also removes the icon.
                CreateMainWindow(engine);
                if (!engine.startup.noTrayIcon) TrayAdd(engine);
                RunScript(engine);
                if (!engine.startup.noTrayIcon) TrayRemoveAtExit(engine);
            }
        }
    }
    engine.loader.lines.Clear();
    SetCurrentDirectoryW(startDir);
}

}  // namespace

bool IsAdministrator() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_LOCK);
    if (!manager) return false;
    bool admin = false;
    SC_LOCK lock = LockServiceDatabase(manager);
    if (lock) {
        UnlockServiceDatabase(lock);
        admin = true;
    } else {
        admin = GetLastError() == ERROR_SERVICE_DATABASE_LOCKED;
    }
    CloseServiceHandle(manager);
    return admin;
}

int RunProcess(ScriptEngine& engine, HINSTANCE instance, const wchar_t* commandLine) {
    engine.os = ReadOsInfo();
    engine.loader.BuildIncludeDirList();  // before anything is read: <...> includes search it
    if (!engine.os.isNT5OrLater) return 1;
    engine.instance = instance;
    engine.exitCode = 0;
    engine.exitMethod = 0;
    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    if (uxtheme) {
        using IsThemeActiveFn = BOOL(WINAPI*)();
        auto isThemeActive =
            reinterpret_cast<IsThemeActiveFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "IsThemeActive")));
        if (isThemeActive) engine.themeActive = isThemeActive() != FALSE;
    }
    // Every allocation of ours goes through operator new, which calls the handler on failure.
    std::set_new_handler(OutOfMemory);
    DWORD lockTimeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lockTimeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
    MainRun(engine, commandLine);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(lockTimeout)),
                          SPIF_SENDCHANGE);
    if (uxtheme) FreeLibrary(uxtheme);
    return engine.exitCode;
}
