// loader/file_install.cpp: FILEINSTALL, which extracts a file stored in the running compiled script, or,
// when the script runs from source, copies the named file instead so that both forms behave alike.
#include <windows.h>

#include <string>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "loader/container.h"
#include "loader/container_format.h"
#include "system/file_ops.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A destination without "*" names the file itself; otherwise its name is a pattern that takes the source
// file's name and extension as FILECOPY's patterns do (a folder alone stands for "*.*").
std::wstring DestinationName(std::wstring_view destination, std::wstring_view sourcePath) {
    const size_t folderEnd = destination.find_last_of(L"\\/:") + 1;  // 0 when there is no folder part
    std::wstring_view pattern = destination.substr(folderEnd);
    if (pattern.empty()) pattern = L"*.*";
    const size_t sourceNameStart = sourcePath.find_last_of(L"\\/:") + 1;
    return std::wstring(destination.substr(0, folderEnd)) +
           WildcardTargetName(sourcePath.substr(sourceNameStart), pattern);
}

// The full form of path; false when it cannot be made (a NUL in the name, or a full form too long), and the
// copy then fails instead of writing to whatever the raw name means.
bool FullPath(const std::wstring& path, std::wstring& full) {
    if (path.find(L'\0') != std::wstring::npos) return false;
    wchar_t buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    full.assign(buffer, n);
    return true;
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// From source the named file is copied: a bare name lives beside the script, and an existing folder
// as destination must be written with its trailing backslash to receive the file under its own name.
bool CopyFromSource(const ScriptEngine& engine, const std::wstring& source, const std::wstring& destination,
                    bool overwrite) {
    if (!destination.empty() && !IsSeparator(destination.back()) && IsFolder(destination)) return false;
    std::wstring from = source;
    if (source.find(L'\\') == std::wstring::npos) {
        from = engine.scriptDir;
        if (from.empty() || !IsSeparator(from.back())) from += L'\\';  // a bare drive keeps its own
        from += source;
    }
    std::wstring to;
    if (!FullPath(from, from) || !FullPath(destination, to)) return false;
    if (IsFolder(to)) to += IsSeparator(to.back()) ? L"*.*" : L"\\*.*";
    to = DestinationName(to, from);
    if (Exists(to) && !overwrite) return false;
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

int InstallFromContainer(const ScriptEngine& engine, const std::wstring& source,
                         const std::wstring& destination, bool overwrite) {
    CompiledContainer container;
    std::wstring to = DestinationName(destination, source);
    if (to.find(L'\0') != std::wstring::npos) return -1;
    int result = container.Open(engine.scriptFullPath);
    if (result != kContainerOk) return result;
    if (Exists(to) && !overwrite) return -1;
    result = container.FindRecord(source);
    if (result != kContainerOk) return result;
    return container.ExtractRecord(to);
}

}  // namespace

// FILEINSTALL(source, destination [, overwrite]): 1, or 0 with the container's error code in @extended.
// The script's own record is never handed out: the result is 0 where the old behaviour reported success.
static int BiFileInstall(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring source = ArgText(args, 0).str();
    std::wstring destination = ArgText(args, 1).str();
    bool overwrite = args.Has(2) && ArgInt32(args, 2) != 0;
    if (source == kScriptRecordName) {
        result.SetInt32(0);
        return kBuiltinDone;
    }
    if (engine.runMode == RunMode::SourceFile) {
        if (!CopyFromSource(engine, source, destination, overwrite)) result.SetInt32(0);
        return kBuiltinDone;
    }
    int code = InstallFromContainer(engine, source, destination, overwrite);
    if (code != kContainerOk) {
        result.SetInt32(0);
        if (code > 0) SetExtendedInfo(engine, code);
    }
    return kBuiltinDone;
}

static const BuiltinRow kFileInstallRows[] = {
    // name                min  max handler
    {L"FILEINSTALL",     2,   3, BiFileInstall},
};
std::span<const BuiltinRow> FileInstallBuiltins() { return kFileInstallRows; }
