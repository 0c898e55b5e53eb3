// loader/file_install.cpp: FILEINSTALL, which extracts a file stored in the running compiled script, or,
// when the script runs from source, copies the named file instead so that both forms behave alike.
#include <windows.h>

#include <string>

#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "loader/container.h"
#include "loader/container_format.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folder part (with its separator or drive colon), name and extension (with its dot) of a path.
struct PathParts {
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
};

PathParts SplitPath(std::wstring_view path) {
    size_t nameStart = path.find_last_of(L"\\/:");
    nameStart = nameStart == std::wstring_view::npos ? 0 : nameStart + 1;
    std::wstring_view file = path.substr(nameStart);
    size_t dot = file.find_last_of(L'.');
    if (dot == std::wstring_view::npos) dot = file.size();
    return {std::wstring(path.substr(0, nameStart)), std::wstring(file.substr(0, dot)),
            std::wstring(file.substr(dot))};
}

// The first "*" of a pattern becomes the text; any further "*" is dropped.
std::wstring FillWildcard(std::wstring_view pattern, std::wstring_view text) {
    std::wstring out;
    bool filled = false;
    for (wchar_t c : pattern) {
        if (c != L'*')
            out += c;
        else if (!filled)
            out += text, filled = true;
    }
    return out;
}

// A destination without "*" names the file itself; otherwise its name and extension are patterns that
// take the source file's name and extension (a folder alone stands for "*.*").
std::wstring DestinationName(std::wstring_view destination, std::wstring_view sourcePath) {
    PathParts dest = SplitPath(destination);
    if (dest.name.empty() && dest.extension.empty()) {
        dest.name = L"*";
        dest.extension = L".*";
    }
    if ((dest.name + dest.extension).find(L'*') == std::wstring::npos) return std::wstring(destination);
    PathParts source = SplitPath(sourcePath);
    std::wstring sourceExtension = source.extension.empty() ? std::wstring() : source.extension.substr(1);
    std::wstring extensionPattern = dest.extension.empty() ? std::wstring() : dest.extension.substr(1);
    std::wstring name = FillWildcard(dest.name, source.name);
    std::wstring extension = FillWildcard(extensionPattern, sourceExtension);
    if (extension.empty()) extension = sourceExtension;
    return dest.folder + name + (extension.empty() ? L"" : L"." + extension);
}

std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer) : path;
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
    from = FullPath(from);
    std::wstring to = FullPath(destination);
    if (IsFolder(to)) to += IsSeparator(to.back()) ? L"*.*" : L"\\*.*";
    to = DestinationName(to, from);
    if (Exists(to) && !overwrite) return false;
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

int InstallFromContainer(const ScriptEngine& engine, const std::wstring& source,
                         const std::wstring& destination, bool overwrite) {
    CompiledContainer container;
    int result = container.Open(engine.scriptFullPath);
    if (result != kContainerOk) return result;
    std::wstring to = DestinationName(destination, source);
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
