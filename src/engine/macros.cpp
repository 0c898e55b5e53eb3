// engine/macros.cpp: the macro table and the evaluation of @ names. The table's order is fixed (the index
// selects the computation) and every value is computed when it is read: time, folders and system state
// change while a script runs. System texts use 260-character buffers; a failing call gives an empty text.
#include "engine/macros.h"

#include <winsock2.h>
#include <windows.h>
#include <cpuid.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "engine/script_engine.h"

namespace {

// Names are matched by exact comparison in FindMacro, so each entry is upper case, and its
// position is the index that ComputeMacro switches on; adding or moving a name means changing
// MacroIndex at the same place.
const wchar_t* const kMacroNames[] = {
    L"ERROR", L"EXTENDED", L"MSEC", L"SEC", L"MIN", L"HOUR", L"MDAY", L"MON", L"YEAR", L"WDAY", L"YDAY",
    L"PROGRAMFILESDIR", L"COMMONFILESDIR", L"MYDOCUMENTSDIR", L"APPDATACOMMONDIR", L"DESKTOPCOMMONDIR",
    L"DOCUMENTSCOMMONDIR", L"FAVORITESCOMMONDIR", L"PROGRAMSCOMMONDIR", L"STARTMENUCOMMONDIR",
    L"STARTUPCOMMONDIR", L"APPDATADIR", L"DESKTOPDIR", L"FAVORITESDIR", L"PROGRAMSDIR", L"STARTMENUDIR",
    L"STARTUPDIR", L"COMPUTERNAME", L"WINDOWSDIR", L"SYSTEMDIR", L"SW_HIDE", L"SW_MINIMIZE", L"SW_MAXIMIZE",
    L"SW_RESTORE", L"SW_SHOW", L"SW_SHOWDEFAULT", L"SW_ENABLE", L"SW_DISABLE", L"SW_SHOWMAXIMIZED",
    L"SW_SHOWMINIMIZED", L"SW_SHOWMINNOACTIVE", L"SW_SHOWNA", L"SW_SHOWNOACTIVATE", L"SW_SHOWNORMAL",
    L"SW_LOCK", L"SW_UNLOCK", L"TRAYICONVISIBLE", L"TRAYICONFLASHING", L"SCRIPTFULLPATH", L"SCRIPTNAME",
    L"SCRIPTDIR", L"SCRIPTLINENUMBER", L"WORKINGDIR", L"OSTYPE", L"OSVERSION", L"OSBUILD", L"OSSERVICEPACK",
    L"OSLANG", L"PROCESSORARCH", L"OSARCH", L"CPUARCH", L"KBLAYOUT", L"KORVEXVERSION", L"KORVEXEXE",
    L"IPADDRESS1", L"IPADDRESS2", L"IPADDRESS3", L"IPADDRESS4", L"CR", L"LF", L"CRLF", L"DESKTOPWIDTH",
    L"DESKTOPHEIGHT", L"DESKTOPDEPTH", L"DESKTOPREFRESH", L"COMPILED", L"COMSPEC", L"TAB", L"USERNAME",
    L"TEMPDIR", L"USERPROFILEDIR", L"HOMEDRIVE", L"HOMEPATH", L"HOMESHARE", L"LOGONSERVER", L"LOGONDOMAIN",
    L"LOGONDNSDOMAIN", L"INETGETBYTESREAD", L"INETGETACTIVE", L"NUMPARAMS", L"HOTKEYPRESSED", L"KORVEXPID",
    L"KORVEXUNICODE", L"KORVEXX64", L"UNICODE", L"MUILANG",
};
// The element count is taken from the array itself, so the static_assert below catches a names
// list and an enum that have drifted apart.
constexpr int kMacroCount = int(sizeof(kMacroNames) / sizeof(kMacroNames[0]));

// Table indices, in table order.
enum MacroIndex : int {
    // The enumerators must follow kMacroNames one for one, because the ranges that ComputeMacro
    // tests (kMsec to kYday, kSwHide to kSwUnlock and the others) rely on this order.
    kError, kExtended, kMsec, kSec, kMin, kHour, kMday, kMon, kYear, kWday, kYday,
    kProgramFilesDir, kCommonFilesDir, kMyDocumentsDir, kAppDataCommonDir, kDesktopCommonDir,
    kDocumentsCommonDir, kFavoritesCommonDir, kProgramsCommonDir, kStartMenuCommonDir,
    kStartupCommonDir, kAppDataDir, kDesktopDir, kFavoritesDir, kProgramsDir, kStartMenuDir,
    kStartupDir, kComputerName, kWindowsDir, kSystemDir, kSwHide, kSwMinimize, kSwMaximize,
    kSwRestore, kSwShow, kSwShowDefault, kSwEnable, kSwDisable, kSwShowMaximized,
    kSwShowMinimized, kSwShowMinNoActive, kSwShowNa, kSwShowNoActivate, kSwShowNormal,
    kSwLock, kSwUnlock, kTrayIconVisible, kTrayIconFlashing, kScriptFullPath, kScriptName,
    kScriptDir, kScriptLineNumber, kWorkingDir, kOsType, kOsVersion, kOsBuild, kOsServicePack,
    kOsLang, kProcessorArch, kOsArch, kCpuArch, kKbLayout, kKorvexVersion, kKorvexExe,
    kIpAddress1, kIpAddress2, kIpAddress3, kIpAddress4, kCr, kLf, kCrLf, kDesktopWidth,
    kDesktopHeight, kDesktopDepth, kDesktopRefresh, kCompiled, kComSpec, kTab, kUserName,
    kTempDir, kUserProfileDir, kHomeDrive, kHomePath, kHomeShare, kLogonServer, kLogonDomain,
    kLogonDnsDomain, kInetGetBytesRead, kInetGetActive, kNumParams, kHotKeyPressed, kKorvexPid,
    kKorvexUnicode, kKorvexX64, kUnicode, kMuiLang, kMacroEnd,
};
// Besides the count, this checks that kMacroEnd falls exactly after the last name. An enumerator
// added without a name, or a name added without an enumerator, stops the build.
static_assert(kMacroCount == 96 && kMacroEnd == kMacroCount, "the macro table has 96 names");

// All system-text buffers and Filled share this size, so a result of kTextChars or more counts as
// did-not-fit.
constexpr DWORD kTextChars = 260;
// The file version of the executable; @KORVEXVERSION shows it with points for the commas.
constexpr const wchar_t* kVersionText = L"3, 3, 8, 0";

// The show-window constants SW_HIDE to SW_UNLOCK, in table order.
const int32_t kShowValues[] = {0, 6, 3, 9, 5, 10, 64, 65, 3, 2, 7, 8, 4, 1, 66, 67};
// Ties the value list to the SW_HIDE..SW_UNLOCK range of the enum; ComputeMacro indexes it with
// index - kSwHide.
static_assert(sizeof(kShowValues) / sizeof(kShowValues[0]) == kSwUnlock - kSwHide + 1);

// Shell folders PROGRAMFILESDIR to STARTUPDIR, in table order.
const int kFolderIds[] = {
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PERSONAL, CSIDL_COMMON_APPDATA,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_FAVORITES, CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_STARTUP, CSIDL_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_FAVORITES,
    CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_STARTUP,
};
// Ties the folder list to the PROGRAMFILESDIR..STARTUPDIR range; ComputeMacro indexes it with
// index - kProgramFilesDir.
static_assert(sizeof(kFolderIds) / sizeof(kFolderIds[0]) == kStartupDir - kProgramFilesDir + 1);

// Macros that are an environment variable's value.
struct EnvironmentMacro {
    int index;
    const wchar_t* variable;
};
// ComputeMacro scans this list linearly after the range checks. An index listed here is never
// reached in ComputeEngineMacro or ComputeSystemMacro.
const EnvironmentMacro kEnvironmentMacros[] = {
    {kComSpec, L"COMSPEC"},         {kUserProfileDir, L"USERPROFILE"}, {kHomeDrive, L"HOMEDRIVE"},
    {kHomePath, L"HOMEPATH"},       {kHomeShare, L"HOMESHARE"},        {kLogonServer, L"LOGONSERVER"},
    {kLogonDomain, L"USERDOMAIN"},  {kLogonDnsDomain, L"USERDNSDOMAIN"},
};

// Every text result goes through here, so a macro's value is either a string Variant or one of the
// Set* numeric forms below.
void SetText(Variant& out, std::wstring_view text) { out = Variant::FromString(text); }

// The text a buffer-filling call reported: n characters, nothing when it failed (0) or did not fit.
std::wstring_view Filled(const wchar_t* buffer, DWORD n) {
    // Fits the Win32 convention in which the call returns the required size, not the length, when
    // the buffer is too small. For example, a 300-character path reports 301, which is not below
    // 260, so the result is empty rather than truncated.
    return n > 0 && n < kTextChars ? std::wstring_view(buffer, n) : std::wstring_view();
}

// --- Time ---------------------------------------------------------------------------------------------

// SEC to YDAY use the C library's local time; MSEC the system's, which is the only one with milliseconds.
std::wstring TimeText(int index) {
    wchar_t buffer[kTextChars];
    // MSEC comes from GetLocalTime because the C library's tm has no millisecond field. "%.3d"
    // pads to three digits, so 7 ms gives "007".
    if (index == kMsec) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        swprintf(buffer, kTextChars, L"%.3d", int(now.wMilliseconds));
        return buffer;
    }
    time_t now = time(nullptr);
    const tm* local = localtime(&now);
    // A failed localtime yields an empty text rather than a number.
    if (!local) return {};
    // tm_wday counts from 0 for Sunday. Adding 1 makes Sunday "1" and Saturday "7".
    if (index == kWday) return std::to_wstring(local->tm_wday + 1);  // 1 is Sunday
    static const wchar_t* const kFormats[] = {L"%S", L"%M", L"%H", L"%d", L"%m", L"%Y"};
    // kFormats follows the enum order kSec, kMin, kHour, kMday, kMon, kYear, so index - kSec picks
    // the format. YDAY is handled separately with %j, which gives the day of the year as three
    // digits from "001".
    const wchar_t* format = index == kYday ? L"%j" : kFormats[index - kSec];
    // wcsftime returns 0 when the text does not fit, so a failure gives an empty string.
    size_t n = wcsftime(buffer, kTextChars, format, local);
    return std::wstring(buffer, n);
}

// --- System texts -------------------------------------------------------------------------------------

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH];
    // SHGFP_TYPE_CURRENT asks for the folder's present location. Any failure HRESULT yields an
    // empty text.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
    return buffer;
}

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t buffer[kTextChars];
    // An unset variable makes GetEnvironmentVariableW return 0, so the macro becomes an empty text
    // and is not an error.
    return std::wstring(Filled(buffer, GetEnvironmentVariableW(name, buffer, kTextChars)));
}

// A registry value's raw bytes (at most kTextChars characters' worth); false when it cannot be read.
bool ReadRegistryValue(HKEY root, const wchar_t* path, const wchar_t* name, wchar_t* buffer, DWORD& bytes) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    // bytes is in/out: on entry it is the buffer's capacity in bytes (kTextChars wide characters),
    // and on success it is the size actually stored. The caller's buffer must hold at least
    // kTextChars characters.
    bytes = kTextChars * sizeof(wchar_t);
    // The value type is not requested or checked, so the bytes are copied as they are. Each caller
    // interprets them.
    LONG status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::wstring InstallLanguage() {
    // One extra zeroed character beyond what ReadRegistryValue may fill, so a full-size value
    // still ends in a zero.
    wchar_t buffer[kTextChars + 1] = {};
    DWORD bytes = 0;
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language",
                           L"InstallLanguage", buffer, bytes))
        return {};
    std::wstring_view text(buffer, bytes / sizeof(wchar_t));
    // A string value's stored size usually includes its terminating zero, so the text is cut at
    // the first zero. For example, 10 bytes holding "0409" plus a zero give five characters and
    // then "0409".
    return std::wstring(text.substr(0, text.find(L'\0')));
}

// The user's interface language: the first 16 bits of SchemeLangID as four hexadecimal digits.
std::wstring MuiLanguage() {
    wchar_t buffer[kTextChars + 1] = {};
    DWORD bytes = 0;
    uint16_t id = 0;
    if (ReadRegistryValue(HKEY_CURRENT_USER, L"Control Panel\\Appearance", L"SchemeLangID", buffer, bytes))
        std::memcpy(&id, buffer, sizeof(id));
    wchar_t text[8];
    swprintf(text, 8, L"%04X", unsigned(id));
    return text;
}

std::wstring SystemDirectory(const OsInfo& os) {
    wchar_t buffer[kTextChars];
    // Without WOW64, this is the ordinary system directory. Under WOW64, the 32-bit system
    // directory is reported instead.
    if (!os.isWow64) return std::wstring(Filled(buffer, GetSystemDirectoryW(buffer, kTextChars)));
    // Looked up at run time: systems without WOW64 do not export it.
    using Wow64DirFn = UINT(WINAPI*)(LPWSTR, UINT);
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW");
    // The cast goes through void* to convert the FARPROC to the real signature. A null proc leaves
    // wow64Dir null, which gives an empty text.
    auto wow64Dir = reinterpret_cast<Wow64DirFn>(reinterpret_cast<void*>(proc));
    return wow64Dir ? std::wstring(Filled(buffer, wow64Dir(buffer, kTextChars))) : std::wstring();
}

std::wstring TempDirectory() {
    wchar_t buffer[kTextChars];
    std::wstring path(Filled(buffer, GetTempPathW(kTextChars, buffer)));
    // GetTempPathW ends its path with a backslash. It is removed so TEMPDIR matches the other
    // directory macros, for example "C:\Temp\" becomes "C:\Temp".
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

const wchar_t* OsVersionName(const OsInfo& os) {
    // The tests run from the newest system down. The first flag that is set wins, so a system that
    // sets two flags reports the later one.
    if (os.is8) return L"WIN_8";
    if (os.is2008R2) return L"WIN_2008R2";
    if (os.is7) return L"WIN_7";
    if (os.is2008) return L"WIN_2008";
    if (os.isVista) return L"WIN_VISTA";
    if (os.is2003) return L"WIN_2003";
    if (os.isXP) return os.isEmbedded ? L"WIN_XPe" : L"WIN_XP";
    if (os.is2000) return L"WIN_2000";
    return L"UNKNOWN";
}

// PROCESSORARCH and OSARCH both come from OsInfo's processorArchitecture. Any code other than the
// three listed gives "UNKNOWN".
const wchar_t* ArchitectureName(uint16_t architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return L"X86";
    case PROCESSOR_ARCHITECTURE_IA64: return L"IA64";
    case PROCESSOR_ARCHITECTURE_AMD64: return L"X64";
    default: return L"UNKNOWN";
    }
}

// The processor, not the system: long mode is bit 29 of EDX of extended function 0x80000001.
const wchar_t* CpuArchitecture() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor does not offer the extended leaf. longMode is then
    // false and the result is "X86".
    bool longMode = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (edx & (1u << 29)) != 0;
    return longMode ? L"X64" : L"X86";
}

std::wstring VersionWithPoints() {
    std::wstring text;
    for (const wchar_t* c = kVersionText; *c; ++c)
        if (*c != L' ') text += *c == L',' ? L'.' : *c;
    return text;
}

// The n-th (1-based) IPv4 address of the local host; "0.0.0.0" when it has fewer, empty when the
// sockets library does not start or the host name does not resolve.
std::wstring LocalAddress(int n) {
    WSADATA data;
    // Each call starts and ends the sockets library itself, so every evaluation of an IPADDRESS
    // macro does a fresh lookup.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return {};
    std::wstring text;
    char host[256] = {};
    const hostent* entry = gethostname(host, sizeof(host)) == 0 ? gethostbyname(host) : nullptr;
    if (entry) {
        int count = 0;
        while (entry->h_addr_list[count]) ++count;
        text = L"0.0.0.0";
        if (n <= count) {
            in_addr address;
            // n is 1-based and ComputeMacro passes 1 to 4. For example, IPADDRESS2 with three
            // addresses copies h_addr_list[1].
            std::memcpy(&address, entry->h_addr_list[n - 1], sizeof(address));
            const char* dotted = inet_ntoa(address);
            // inet_ntoa gives ASCII digits and points, so widening each char one by one is enough.
            text.assign(dotted, dotted + std::strlen(dotted));  // digits and points only
        }
    }
    // Reached on every path after a successful WSAStartup, so each start is matched by one
    // cleanup.
    WSACleanup();
    return text;
}

// DESKTOPWIDTH to DESKTOPREFRESH.
int32_t DesktopMetric(int index) {
    HWND desktop = GetDesktopWindow();
    if (index == kDesktopWidth || index == kDesktopHeight) {
        RECT r{};
        GetWindowRect(desktop, &r);
        // The desktop window's right and bottom edges are returned as the width and height.
        return index == kDesktopWidth ? r.right : r.bottom;
    }
    HDC dc = GetDC(desktop);
    // DESKTOPDEPTH reads bits per pixel; DESKTOPREFRESH reads the vertical refresh rate.
    int32_t value = GetDeviceCaps(dc, index == kDesktopDepth ? BITSPIXEL : VREFRESH);
    ReleaseDC(desktop, dc);
    return value;
}

// --- The table ----------------------------------------------------------------------------------------

// Macros read from the system.
void ComputeSystemMacro(ScriptEngine& engine, int index, Variant& out) {
    wchar_t buffer[kTextChars];
    DWORD size = kTextChars;
    switch (index) {
    case kComputerName:
        // On success GetComputerNameW sets size to the length without the terminator, so it can be
        // used directly as the view's length.
        SetText(out, GetComputerNameW(buffer, &size) ? std::wstring_view(buffer, size) : std::wstring_view());
        break;
    case kWindowsDir: {
        std::wstring_view dir = Filled(buffer, GetWindowsDirectoryW(buffer, kTextChars));
        // Unlike the other directory macros, a failure here gives the number 0 instead of an empty
        // text.
        if (dir.empty()) out.SetInt32(0);
        else SetText(out, dir);
        break;
    }
    case kSystemDir: SetText(out, SystemDirectory(engine.os)); break;
    case kWorkingDir: SetText(out, Filled(buffer, GetCurrentDirectoryW(kTextChars, buffer))); break;
    case kOsType: SetText(out, L"WIN32_NT"); break;
    case kOsVersion: SetText(out, OsVersionName(engine.os)); break;
    case kOsBuild: out.SetInt32(int32_t(engine.os.build)); break;
    case kOsServicePack: SetText(out, engine.os.servicePack); break;
    case kOsLang: SetText(out, InstallLanguage()); break;
    case kProcessorArch:
    case kOsArch: SetText(out, ArchitectureName(engine.os.processorArchitecture)); break;
    case kCpuArch: SetText(out, CpuArchitecture()); break;
    // GetKeyboardLayoutNameW fills a fixed-length, zero-terminated name, so the buffer is passed
    // as a C string.
    case kKbLayout: SetText(out, GetKeyboardLayoutNameW(buffer) ? buffer : L""); break;
    case kKorvexVersion: SetText(out, VersionWithPoints()); break;
    case kKorvexExe: SetText(out, Filled(buffer, GetModuleFileNameW(nullptr, buffer, kTextChars))); break;
    case kUserName:  // the size includes the terminating zero here
        // GetUserNameW counts the terminator in size, hence size - 1. For example, "ann" reports 4
        // and yields 3 characters.
        SetText(out, GetUserNameW(buffer, &size) && size > 0 ? std::wstring_view(buffer, size - 1) : L"");
        break;
    case kTempDir: SetText(out, TempDirectory()); break;
    // Stored as a double rather than Int32, so a process id above the signed 32-bit range keeps
    // its value.
    case kKorvexPid: out.SetDouble(double(GetCurrentProcessId())); break;
    case kMuiLang: SetText(out, MuiLanguage()); break;
    // This is the end of the chain: any index that no earlier stage claims, including the two
    // listed, gives 0.
    default: out.SetInt32(0); break;  // INETGETBYTESREAD and INETGETACTIVE have no value of their own
    }
}

// Macros of the interpreter's own state and constants.
void ComputeEngineMacro(ScriptEngine& engine, int index, Variant& out) {
    switch (index) {
    // ERROR and EXTENDED read the current frame, so their values belong to that frame and not to
    // the whole script.
    case kError: out.SetInt32(engine.Frame().errorValue); break;
    case kExtended: out.SetInt32(engine.Frame().extendedValue); break;
    case kTrayIconVisible: out.SetInt32(engine.trayIconShown ? 1 : 0); break;
    case kTrayIconFlashing: out.SetInt32(engine.trayIconFlashing ? 1 : 0); break;
    case kScriptFullPath: SetText(out, engine.scriptFullPath); break;
    case kScriptName: SetText(out, engine.scriptName); break;
    case kScriptDir: SetText(out, engine.scriptDir); break;
    // currentLine is converted by the loader's line table, so the reported number is that table's
    // line number, not the internal index.
    case kScriptLineNumber: out.SetInt32(engine.loader.lines.LineNumber(engine.currentLine)); break;
    case kCr: SetText(out, L"\r"); break;
    case kLf: SetText(out, L"\n"); break;
    case kCrLf: SetText(out, L"\r\n"); break;
    case kTab: SetText(out, L"\t"); break;
    case kCompiled:
        // Reports 1 only in the ScriptPath and Attached run modes; every other mode gives 0.
        out.SetInt32(engine.runMode == RunMode::ScriptPath || engine.runMode == RunMode::Attached ? 1 : 0);
        break;
    case kNumParams: out.SetInt32(engine.numParams); break;
    case kHotKeyPressed: SetText(out, engine.hotKeyPressed); break;
    case kKorvexUnicode:
    // KORVEXUNICODE and UNICODE are constant 1, and KORVEXX64 below is constant 0; none of them is
    // read from the system.
    case kUnicode: out.SetInt32(1); break;
    case kKorvexX64: out.SetInt32(0); break;
    // Indices not handled here go on to ComputeSystemMacro.
    default: ComputeSystemMacro(engine, index, out); break;
    }
}

void ComputeMacro(ScriptEngine& engine, int index, Variant& out) {
    // The order of the range checks does not matter because the ranges do not overlap. Anything
    // outside all of them then passes through the environment list, the engine macros and finally
    // the system macros.
    if (index >= kMsec && index <= kYday) return SetText(out, TimeText(index));
    if (index >= kProgramFilesDir && index <= kStartupDir)
        return SetText(out, ShellFolder(kFolderIds[index - kProgramFilesDir]));
    if (index >= kSwHide && index <= kSwUnlock) return out.SetInt32(kShowValues[index - kSwHide]);
    if (index >= kIpAddress1 && index <= kIpAddress4)
        return SetText(out, LocalAddress(index - kIpAddress1 + 1));
    if (index >= kDesktopWidth && index <= kDesktopRefresh) return out.SetInt32(DesktopMetric(index));
    // An index found in kEnvironmentMacros returns here and never reaches the switch statements.
    for (const EnvironmentMacro& m : kEnvironmentMacros)
        if (m.index == index) return SetText(out, EnvironmentText(m.variable));
    ComputeEngineMacro(engine, index, out);
}

int MacroVariableId(ScriptEngine& engine, std::wstring_view upperName) {
    // Names that are not in the table are looked up as variables with a leading '@' added, so
    // "FOO" is interned as "@FOO".
    std::wstring name = L"@";
    name += upperName;
    return engine.variables.names.Intern(name);
}

bool ReadMacroVariable(ScriptEngine& engine, int id, Variant& out) {
    // LookupMode::Any is passed for the lookup. With no entry for the id, the caller decides what
    // to do.
    VariableEntry* entry = engine.variables.Lookup(LookupMode::Any, id);
    if (!entry) return false;
    out = *entry->value;
    return true;
}

}  // namespace

int FindMacro(std::wstring_view upperName) {
    // Linear search with exact comparison, so the caller must already have converted the name to
    // upper case. Returns -1 when no table name matches.
    for (int i = 0; i < kMacroCount; ++i)
        if (upperName == kMacroNames[i]) return i;
    return -1;
}

// A direct entry point for callers that already hold a table index.
void MacroValue(ScriptEngine& engine, int index, Variant& out) { ComputeMacro(engine, index, out); }

bool EvaluateMacro(ScriptEngine& engine, std::wstring_view upperName, Variant& out) {
    int index = FindMacro(upperName);
    if (index >= 0) {
        ComputeMacro(engine, index, out);
        return true;
    }
    // Returns false only when the name is neither a table macro nor an existing '@' variable.
    // Nothing is cached, so each call searches again.
    return ReadMacroVariable(engine, MacroVariableId(engine, upperName), out);
}

// The token's aux caches the resolution: table index + 1 when positive, -(variable id + 1) when negative.
int EvaluateMacroToken(ScriptEngine& engine, Token& token, Variant& out) {
    // aux 0 means the token has not been resolved yet. Because of the +1 offset, table index 0
    // (ERROR) and variable id 0 remain distinct from this unresolved state.
    if (token.aux == 0) {
        std::wstring_view name(token.TextPtr());
        int index = FindMacro(name);
        // For example, table index 0 is stored as 1, and variable id 4 is stored as -5. Later
        // evaluations skip the name search.
        token.aux = index >= 0 ? index + 1 : -(MacroVariableId(engine, name) + 1);
    }
    if (token.aux > 0) {
        ComputeMacro(engine, token.aux - 1, out);
        return 0;
    }
    // The stored form is decoded back to the id: -(-5) - 1 = 4. The variable is read again on
    // every call, because only its id is cached.
    if (ReadMacroVariable(engine, -token.aux - 1, out)) return 0;
    // The cached id is kept, so a variable created later can still be found by the next evaluation
    // of this token. The result of Fatal is passed back as the return value, while 0 means
    // success.
    return engine.Fatal(ErrorId::UnknownMacro, token.column);
}
