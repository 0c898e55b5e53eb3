// system/process_find.cpp: process snapshots. The idle process is skipped by its identifier 0 rather than
// by its place in the list: under Wine 8 the first entry of a snapshot is an ordinary process.
#include "system/process_find.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

#include "system/win_handles.h"

namespace {

// The 2048-byte buffer holds 512 identifiers; EnumProcesses reports the bytes filled, so at most
// 512 processes are examined.
constexpr DWORD kMaxEnumeratedIds = 2048 / sizeof(DWORD);

std::wstring_view BaseName(std::wstring_view path) {
    // Either separator ends the directory part: "C:\\a\\b.exe" gives "b.exe", and a path with no
    // separator comes back whole.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    // Strings of different lengths cannot compare equal here, so CompareStringW runs only on
    // equal-length pairs.
    if (a.size() != b.size()) return false;
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                          int(b.size())) == CSTR_EQUAL;
}

// The identifier written in text (digits only), or false when it cannot be one (too large).
bool ParseProcessId(std::wstring_view text, DWORD& id) {
    // The text holds only digits (checked by IsProcessIdText first), and 64 bits hold any value up
    // to 0xFFFFFFFF times ten plus nine, so the test after each digit catches overflow before it
    // can wrap.
    uint64_t value = 0;
    for (wchar_t c : text) {
        value = value * 10 + uint64_t(c - L'0');
        if (value > 0xFFFFFFFFull) return false;
    }
    id = DWORD(value);
    return true;
}

// Windows 2000 cuts snapshot names to 15 characters; the module name of each process is complete.
ProcessFind FindByModuleName(std::wstring_view name, DWORD& processId) {
    DWORD ids[kMaxEnumeratedIds];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof(ids), &bytes)) return ProcessFind::Failed;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]));
        if (!process.Valid()) continue;
        HMODULE module = nullptr;
        DWORD needed = 0;
        // With room for one handle, only the first module is read, which is the executable;
        // processes that cannot be opened or enumerated are skipped.
        if (!EnumProcessModules(process.Get(), &module, sizeof(module), &needed)) continue;
        wchar_t baseName[MAX_PATH] = {};
        const DWORD n = GetModuleBaseNameW(process.Get(), module, baseName, MAX_PATH);
        if (n > 0 && SameName({baseName, n}, name)) {
            processId = ids[i];
            return ProcessFind::Found;
        }
    }
    return ProcessFind::NotFound;
}

}  // namespace

bool IsProcessIdText(std::wstring_view text) {
    // Empty text is a name, not an identifier.
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

ProcessFind FindProcess(std::wstring_view nameOrId, bool moduleNames, DWORD& processId) {
    const bool byId = IsProcessIdText(nameOrId);
    DWORD wantedId = 0;
    // Digits too large for a DWORD, such as "4294967296", can name no process, so the search ends
    // at once instead of treating them as a name.
    if (byId && !ParseProcessId(nameOrId, wantedId)) return ProcessFind::NotFound;
    // Names of 15 characters or fewer fit in a snapshot entry, so only longer ones need the slower
    // module walk.
    if (!byId && moduleNames && nameOrId.size() > 15) return FindByModuleName(nameOrId, processId);
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) return ProcessFind::Failed;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;
        if (byId ? entry.th32ProcessID == wantedId : SameName(BaseName(entry.szExeFile), nameOrId)) {
            processId = entry.th32ProcessID;
            return ProcessFind::Found;
        }
    }
    return ProcessFind::NotFound;
}

bool ListProcesses(std::wstring_view name, size_t maxCount, std::vector<ProcessEntry>& out) {
    // The list is emptied first, so a failed snapshot leaves it empty; a maxCount of 0 also
    // returns an empty list with true.
    out.clear();
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more && out.size() < maxCount;
         more = Process32NextW(snapshot.Get(), &entry)) {
        // Unlike FindProcess, the idle process is not skipped here.
        std::wstring_view exe = BaseName(entry.szExeFile);
        if (!name.empty() && !SameName(exe, name)) continue;
        out.push_back({entry.th32ProcessID, std::wstring(exe)});
    }
    return true;
}
