// system/file_ops.cpp: built-ins of the file-system family that work on files: copy, move and delete by
// pattern, the recycle bin, searches, attributes, times, sizes, names, versions, shortcuts and links.
// Folders are in dir_ops.cpp and drives in drive_ops.cpp; the path helpers they share are here.
#include "system/file_ops.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winioctl.h>
#include <winver.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <vector>

#include "automation/key_names.h"
#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "host/service.h"
#include "system/file_handles.h"
#include "system/fs_internal.h"
#include "system/win_handles.h"

// --- Path helpers shared by the family -------------------------------------------------------------------

bool FullPath(std::wstring_view path, std::wstring& full) {
    // Clears the output first, so a failed call leaves it empty. On false, GetLastError gives the
    // reason: set here for a name holding NUL or a result that is too long, and set by the system
    // otherwise.
    full.clear();
    // A NUL inside the view would cut short the C string handed to the system, so such a name is
    // refused before any call is made.
    if (HoldsNul(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::wstring name(path);
    wchar_t buffer[MAX_PATH];
    // On success the return is the length without the terminator; when the buffer is too small it
    // is the size needed with the terminator. So n >= MAX_PATH means the full form did not fit: a
    // 300-character result returns 301.
    DWORD n = GetFullPathNameW(name.c_str(), MAX_PATH, buffer, nullptr);
    if (n == 0) return false;
    if (n >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    full.assign(buffer, n);
    return true;
}

// Splits into drive, folder, name and extension, and joining the four gives the input back. For
// "C:\a\b.txt.gz" the parts are "C:", "\a\", "b.txt" and ".gz"; the dot stays with the extension.
PathParts SplitPath(std::wstring_view path) {
    PathParts parts;
    size_t start = 0;
    if (path.size() >= 2 && path[1] == L':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    size_t cut = path.find_last_of(L"\\/");
    // With no separator, or one before the drive ends, the name starts right after the drive:
    // "C:file.txt" gives an empty folder and the name "file".
    size_t nameStart = cut == std::wstring_view::npos || cut < start ? start : cut + 1;
    parts.folder = path.substr(start, nameStart - start);
    std::wstring_view file = path.substr(nameStart);
    size_t dot = file.rfind(L'.');
    // When there is no dot, substr(0, npos) keeps the whole file name and the extension stays
    // empty.
    parts.name = file.substr(0, dot);
    if (dot != std::wstring_view::npos) parts.extension = file.substr(dot);
    return parts;
}

// Keeps the trailing separator, so FolderPart + NamePart rebuilds the path. With no separator it
// returns "", so "C:x.txt" gives "" even though it has a drive.
std::wstring FolderPart(std::wstring_view path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, cut + 1));
}

std::wstring NamePart(std::wstring_view path) {
    size_t cut = path.find_last_of(L"\\/");
    return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing or
// unreadable path must be tested for first or it would count as a folder.
bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// True for files and folders alike; any failure to read the attributes counts as absent.
bool PathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Ordinal and case-insensitive, independent of the user's locale. The lengths are passed, so the
// views need no terminator.
bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// True only for exactly "." or "..". It stops at the first character that differs, so it never
// reads past the terminator of a shorter name such as ".x".
bool IsDotName(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Drops one trailing separator but keeps it after a drive colon and on a one-character path, so
// "C:\" and "\" still name roots while "C:\a\" becomes "C:\a".
std::wstring WithoutTrailingSlash(std::wstring path) {
    if (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

bool ShellFileOperation(UINT operation, const std::wstring& from, const std::wstring& to,
                        FILEOP_FLAGS flags) {
    // Both lists end with two zeros.
    std::wstring fromList = from + L'\0';
    // The string's own terminator supplies the second zero after the one appended here.
    std::wstring toList = to + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = operation;
    op.pFrom = fromList.c_str();
    // An empty destination passes null, as FO_DELETE needs no target.
    op.pTo = to.empty() ? nullptr : toList.c_str();
    op.fFlags = flags;
    // A cancelled operation sets fAnyOperationsAborted even when the call returns 0, so both must
    // hold for success.
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

// When either side has a drive letter, the letters decide, compared without case. Otherwise, as
// for paths where SplitPath finds no drive, the whole folder parts are compared.
bool OnDifferentVolumes(const PathParts& a, const PathParts& b) {
    if (!a.drive.empty() || !b.drive.empty()) return !EqualNoCase(a.drive, b.drive);
    return !EqualNoCase(a.folder, b.folder);
}

// Meant for long walks: it pumps the engine's messages at most once per kPollMs. The unsigned
// subtraction still gives the right gap after the tick counter wraps past 2^32. It returns false
// once the engine is stopping, so the caller can end its walk.
bool KeepResponsive(ScriptEngine& engine, DWORD& lastTick) {
    DWORD now = GetTickCount();
    if (now - lastTick >= kPollMs) {
        lastTick = now;
        PumpMessages(engine);
        // A paused script holds the walk too, still answering its messages.
        while (engine.host.paused && !engine.Stopping()) {
            // Sleeps up to 10 ms or until input arrives, so the pause loop does not spin the
            // processor.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            PumpMessages(engine);
        }
    }
    return !engine.Stopping();
}

// Creates the folder and every missing ancestor, recursing toward the root one level at a time. It
// returns true also when the folder already exists. On false, GetLastError gives the reason, and
// ERROR_ALREADY_EXISTS means a file holds the name.
bool CreateDirectoryTree(std::wstring_view path) {
    std::wstring folder;
    // An empty path leaves folder empty, which fails just below with ERROR_PATH_NOT_FOUND.
    if (!path.empty() && !FullPath(path, folder)) return false;
    // The trailing separator is removed so that the attribute check and CreateDirectoryW see the
    // folder name itself, and so the parent search below finds the parent's separator: "C:\a\b\"
    // becomes "C:\a\b".
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // Only a missing name or a missing parent lets creation go on; any other error from the
    // attribute read ends here with that error still set.
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    error = GetLastError();
    // The folder may have appeared between the check and the create; a folder found there counts
    // as success.
    if (error == ERROR_ALREADY_EXISTS && IsFolder(folder)) return true;
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return false;
    // The parent is missing too: create it first.
    size_t cut = folder.find_last_of(L"\\/");
    // With no separator, or only a leading one, there is no parent left to create.
    if (cut == std::wstring::npos || cut == 0) return false;
    // The parent is passed with its trailing separator, which the recursive call strips. The
    // recursion ends at the first ancestor whose attributes can be read.
    if (!CreateDirectoryTree(std::wstring_view(folder).substr(0, cut + 1))) return false;
    return CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
}

// --- Copying, moving and deleting -----------------------------------------------------------------------

std::wstring WildcardTargetName(std::wstring_view sourceName, std::wstring_view pattern) {
    // Maps a source name through a destination pattern. A pattern without "*" is used as it
    // stands, with any "?" copied literally. For example, "report.txt" through "*.bak" gives
    // "report.bak", and "a.txt" through "old_*" gives "old_a.txt".
    if (pattern.find(L'*') == std::wstring_view::npos) return std::wstring(pattern);
    auto split = [](std::wstring_view name, std::wstring_view& base, std::wstring_view& extension) {
        size_t dot = name.rfind(L'.');
        base = name.substr(0, dot);
        // The extension is taken without its dot; a name with no dot has an empty extension.
        extension = dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot + 1);
    };
    // The first "*" takes the source's part; later ones are dropped.
    auto fill = [](std::wstring_view part, std::wstring_view with) {
        std::wstring out;
        bool used = false;
        for (wchar_t c : part) {
            if (c != L'*') {
                out += c;
            } else if (!used) {
                out += with;
                used = true;
            }
        }
        return out;
    };
    std::wstring_view sourceBase, sourceExtension, patternBase, patternExtension;
    split(sourceName, sourceBase, sourceExtension);
    split(pattern, patternBase, patternExtension);
    std::wstring name = fill(patternBase, sourceBase);
    std::wstring extension = fill(patternExtension, sourceExtension);
    // An empty extension part takes the source's, which is how "old_*" keeps the "txt" of "a.txt".
    if (extension.empty()) extension = sourceExtension;
    return extension.empty() ? name : name + L'.' + extension;
}

namespace {

// Copies or moves one file to one target name. When the target exists and kCopyOverwrite is clear,
// it returns false without touching either file.
bool TransferOne(const std::wstring& from, const std::wstring& to, uint32_t flags, bool move,
                 bool crossVolume) {
    // The same file under another letter case: only its name changes.
    if (EqualNoCase(from, to)) return MoveFileW(from.c_str(), to.c_str()) != FALSE;
    // The existing target is removed first because MoveFileW without flags does not replace an
    // existing name.
    if (PathExists(to)) {
        if (!(flags & kCopyOverwrite)) return false;
        DeleteFileW(to.c_str());
    }
    if (!move) return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
    // MoveFileW without flags cannot cross volumes, so the file is copied instead. The && deletes
    // the source only after the copy succeeded.
    if (crossVolume) return CopyFileW(from.c_str(), to.c_str(), FALSE) && DeleteFileW(from.c_str());
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}

// The shared body of FILECOPY and FILEMOVE. It expands both paths, turns a folder into
// "folder\*.*", then walks the source matches, skipping subfolders. It stops at the first failed
// transfer, and files handled before that stay handled.
bool TransferFiles(std::wstring_view source, std::wstring_view destination, uint32_t flags, bool move) {
    // Uses the destination's folder from the text as given, before expansion: for "out\*.bak" that
    // is "out\".
    if (flags & kCopyCreatePath) {
        std::wstring folder = FolderPart(destination);
        if (!folder.empty() && !CreateDirectoryTree(folder)) return false;
    }
    std::wstring from, to;
    if (!FullPath(source, from) || !FullPath(destination, to)) return false;
    // A folder source means every file in it; a folder destination becomes "*.*" so each file
    // keeps its own name.
    if (IsFolder(from)) from = WithoutTrailingSlash(from) + L"\\*.*";
    if (IsFolder(to)) to = WithoutTrailingSlash(to) + L"\\*.*";
    PathParts fromParts = SplitPath(from);
    PathParts toParts = SplitPath(to);
    bool crossVolume = OnDifferentVolumes(fromParts, toParts);
    std::wstring fromFolder = fromParts.drive + fromParts.folder;
    std::wstring toFolder = toParts.drive + toParts.folder;
    std::wstring toPattern = toParts.name + toParts.extension;
    // A destination without "*" names one file, so every match goes to that same name. Without
    // overwrite the second match then fails; with it, only the last source remains.
    bool toIsPattern = to.find(L'*') != std::wstring::npos;

    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(from.c_str(), &found));
    if (!search.Valid()) return false;
    int handled = 0;
    do {
        // Subfolders, "." and ".." included, are skipped and never counted.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring target = toIsPattern ? toFolder + WildcardTargetName(found.cFileName, toPattern) : to;
        if (!TransferOne(fromFolder + found.cFileName, target, flags, move, crossVolume)) return false;
        ++handled;
    } while (FindNextFileW(search.Get(), &found));
    // Succeeds only when at least one file was handled and the walk ended because no match was
    // left. A pattern that matches only folders gives false.
    return handled > 0 && GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

bool CopyFiles(std::wstring_view source, std::wstring_view destination, uint32_t flags) {
    return TransferFiles(source, destination, flags, false);
}

bool MoveFiles(std::wstring_view source, std::wstring_view destination, uint32_t flags) {
    return TransferFiles(source, destination, flags, true);
}

namespace {

// Sets the result to 1 or 0 and reports the built-in done, for built-ins whose failures set no
// @error.
int SetResult(Variant& result, bool ok) {
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// The "" that string-returning built-ins give on failure.
Variant EmptyText() { return Variant::FromString(KString()); }

// FILECOPY(source, destination [, flags]): 1 when files were copied; flags 1 overwrite, 8 create folders.
int BiFileCopy(ScriptEngine&, ArgumentList& args, Variant& result) {
    // The flags default to 0: no overwrite and no folder creation.
    return SetResult(result,
                     CopyFiles(ArgText(args, 0).view(), ArgText(args, 1).view(), ArgOptInt32(args, 2, 0)));
}

// FILEMOVE(source, destination [, flags]): as FILECOPY, moving.
int BiFileMove(ScriptEngine&, ArgumentList& args, Variant& result) {
    return SetResult(result,
                     MoveFiles(ArgText(args, 0).view(), ArgText(args, 1).view(), ArgOptInt32(args, 2, 0)));
}

// FILEDELETE(path or pattern): 1 when files were deleted; the first failure stops with 0 and
// @extended = the system error.
int BiFileDelete(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    if (!FullPath(ArgText(args, 0).view(), path))
        return BuiltinFail(engine, result, 0, int32_t(GetLastError()));
    // A folder deletes only the files directly in it; subfolders are skipped and the folder itself
    // stays.
    if (IsFolder(path)) path = WithoutTrailingSlash(path) + L"\\*.*";
    std::wstring folder = FolderPart(path);
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(path.c_str(), &found));
    if (!search.Valid()) return BuiltinFail(engine, result, 0, int32_t(GetLastError()));
    int deleted = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The first file that cannot be deleted ends the call; the files deleted before it stay
        // deleted.
        if (!DeleteFileW((folder + found.cFileName).c_str()))
            return BuiltinFail(engine, result, 0, int32_t(GetLastError()));
        ++deleted;
    } while (FindNextFileW(search.Get(), &found));
    // A pattern that matched only folders gives 0.
    return SetResult(result, deleted > 0);
}

// FILERECYCLE(path): 1 when the shell moved the file or folder to the recycle bin.
int BiFileRecycle(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring path;
    if (!FullPath(ArgText(args, 0).view(), path)) return SetResult(result, false);
    // FOF_ALLOWUNDO sends the item to the recycle bin instead of deleting it, and the other flags
    // suppress the confirmation and progress windows. Wildcards in the expanded path are passed to
    // the shell as they stand.
    return SetResult(result, ShellFileOperation(FO_DELETE, path, std::wstring(),
                                                FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT));
}

// FILERECYCLEEMPTY([root]): 1 when the recycle bin of the drive (or of all drives) was emptied.
int BiFileRecycleEmpty(ScriptEngine&, ArgumentList& args, Variant& result) {
    // A missing or empty root passes null, so SHEmptyRecycleBinW empties the bins of all drives.
    KString root = args.Has(0) ? ArgText(args, 0) : KString();
    if (HoldsNul(root.view())) return SetResult(result, false);
    HRESULT hr = SHEmptyRecycleBinW(nullptr, root.empty() ? nullptr : root.c_str(),
                                    SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    return SetResult(result, SUCCEEDED(hr));
}

// FindFirstFileW on a name as the script gave it; a name holding NUL matches nothing.
HANDLE FindFirstName(const KString& pattern, WIN32_FIND_DATAW& found) {
    // INVALID_HANDLE_VALUE makes the caller's UniqueFindHandle read as invalid, just as a failed
    // search would.
    return HoldsNul(pattern.view()) ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.c_str(), &found);
}

// FILEEXISTS(path or pattern): 1 when a file or folder matches.
int BiFileExists(ScriptEngine&, ArgumentList& args, Variant& result) {
    KString path = ArgText(args, 0);
    if (HoldsNul(path.view())) return SetResult(result, false);
    // A plain name is answered by its attributes; only when that fails is the text tried as a
    // wildcard search.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return SetResult(result, true);
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(path.c_str(), &found));
    return SetResult(result, search.Valid());
}

// FILECHANGEDIR(folder): 1 when the working folder changed.
int BiFileChangeDir(ScriptEngine&, ArgumentList& args, Variant& result) {
    KString folder = ArgText(args, 0);
    // The && stops before the system call when the name holds NUL.
    return SetResult(result, !HoldsNul(folder.view()) && SetCurrentDirectoryW(folder.c_str()) != FALSE);
}

// --- Searches -------------------------------------------------------------------------------------------

// FILEFINDFIRSTFILE(pattern): a search handle; -1 when nothing matches (@error 1 when only "." and ".."
// do).
int BiFileFindFirstFile(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The pattern is not expanded, so a relative one is searched against the working folder
    // current at this call.
    WIN32_FIND_DATAW found;
    KString pattern = ArgText(args, 0);
    UniqueFindHandle handle(FindFirstName(pattern, found));
    if (!handle.Valid()) return BuiltinFail(engine, result, 0, 0, Variant::FromInt32(-1));
    // The dot entries are dropped only while they come first; a later "." or ".." is still
    // returned by FILEFINDNEXTFILE, which skips nothing.
    while (IsDotName(found.cFileName)) {
        if (!FindNextFileW(handle.Get(), &found))
            return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(-1));
    }
    // FindFirstFileW has already consumed the first real match, so it is kept as pending and
    // FILEFINDNEXTFILE returns it before calling FindNextFileW.
    auto search = std::make_unique<FileSearch>();
    search->handle = std::move(handle);
    search->pendingName = found.cFileName;
    search->pendingAttributes = found.dwFileAttributes;
    search->hasPending = true;
    // The table now owns the system search, which lives until the script closes the handle or the
    // table closes everything.
    result.SetInt32(engine.files.AddSearch(std::move(search)));
    return kBuiltinDone;
}

// FILEFINDNEXTFILE(handle): the next name, @extended 1 for a folder; "" with @error 1 when none is left.
int BiFileFindNextFile(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // Null for a non-number, an unused cell or a file handle, each giving "" with @error 1.
    FileSearch* search = engine.files.Search(args[0]);
    if (!search) return BuiltinFail(engine, result, 1, 0, EmptyText());
    DWORD attributes;
    if (search->hasPending) {
        search->hasPending = false;
        result = Variant::FromString(std::wstring_view(search->pendingName));
        attributes = search->pendingAttributes;
    } else {
        WIN32_FIND_DATAW found;
        // An exhausted search stays open and keeps failing with @error 1 until it is closed.
        if (!FindNextFileW(search->handle.Get(), &found))
            return BuiltinFail(engine, result, 1, 0, EmptyText());
        result = Variant::FromString(found.cFileName);
        attributes = found.dwFileAttributes;
    }
    // @extended marks folders, so a script can tell them apart without calling FILEGETATTRIB on
    // each name.
    SetExtendedInfo(engine, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0);
    return kBuiltinDone;
}

// --- Attributes, sizes and times ------------------------------------------------------------------------

struct AttributeLetter {
    // The settable flag is false for D and C, which FILESETATTRIB refuses as bad letters while
    // FILEGETATTRIB still reports them.
    wchar_t letter;
    DWORD bit;
    bool settable;
};
// In the order FILEGETATTRIB writes them.
constexpr AttributeLetter kAttributeLetters[] = {
    {L'R', FILE_ATTRIBUTE_READONLY, true},  {L'A', FILE_ATTRIBUTE_ARCHIVE, true},
    {L'S', FILE_ATTRIBUTE_SYSTEM, true},    {L'H', FILE_ATTRIBUTE_HIDDEN, true},
    {L'N', FILE_ATTRIBUTE_NORMAL, true},    {L'D', FILE_ATTRIBUTE_DIRECTORY, false},
    {L'O', FILE_ATTRIBUTE_OFFLINE, true},   {L'C', FILE_ATTRIBUTE_COMPRESSED, false},
    {L'T', FILE_ATTRIBUTE_TEMPORARY, true},
};

// The attributes of a path, or of the first match of a pattern.
bool ReadAttributes(const KString& path, DWORD& attributes) {
    // A NUL anywhere in the name fails before any system call is made.
    if (HoldsNul(path.view())) return false;
    attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW(path.c_str(), &found));
    attributes = found.dwFileAttributes;
    return search.Valid();
}

// FILEGETATTRIB(path): the letters RASHNDOCT of the set attributes; "" with @error 1.
int BiFileGetAttrib(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // The letters come out in table order, so a hidden read-only file gives "RH" and any folder
    // includes "D".
    DWORD attributes;
    if (!ReadAttributes(ArgText(args, 0), attributes)) return BuiltinFail(engine, result, 1, 0, EmptyText());
    std::wstring letters;
    for (const AttributeLetter& a : kAttributeLetters) {
        if (attributes & a.bit) letters += a.letter;
    }
    result = Variant::FromString(std::wstring_view(letters));
    return kBuiltinDone;
}

// Applies change to a path or pattern as FILESETATTRIB and FILESETTIME do: a folder named by the path is
// changed itself and, with recurse, searched with "*.*"; every match except "." and ".." is changed, and
// with recurse every subfolder is searched with the same pattern. False at the first failing change, and
// without recurse when nothing matched.
bool ChangeMatches(std::wstring_view pathText, bool recurse,
                   const std::function<bool(const std::wstring&)>& change) {
    std::wstring path;
    if (!FullPath(pathText, path)) return false;
    // Without its trailing separator, "C:\a\" splits into the folder "C:\" and the name "a", so a
    // folder named by the path can be recognised below.
    path = WithoutTrailingSlash(std::move(path));
    std::wstring folder = FolderPart(path);
    std::wstring pattern = NamePart(path);
    // When a plain name is a folder, the folder itself changes first; with recurse its contents
    // follow, searched as "C:\a\" + "*.*". A name holding a wildcard is never taken as a folder
    // here.
    if (pattern.find_first_of(L"*?") == std::wstring::npos && IsFolder(path)) {
        if (!change(path)) return false;
        if (!recurse) return true;
        folder = path + L'\\';
        pattern = L"*.*";
    }
    bool matched = false;
    // An explicit stack replaces recursion, so a deep tree costs heap rather than call stack;
    // folders are visited last in, first out.
    std::vector<std::wstring> folders{folder};
    while (!folders.empty()) {
        std::wstring current = std::move(folders.back());
        folders.pop_back();
        WIN32_FIND_DATAW found;
        // A folder without matches is not an error; it just adds nothing to matched.
        UniqueFindHandle search(FindFirstFileW((current + pattern).c_str(), &found));
        if (search.Valid()) {
            do {
                if (IsDotName(found.cFileName)) continue;
                matched = true;
                if (!change(current + found.cFileName)) return false;
            } while (FindNextFileW(search.Get(), &found));
        }
        // Without recurse, only the first folder is searched.
        if (!recurse) break;
        // Subfolders are listed with "*", apart from the pattern, so "*.txt" still descends into
        // folders whose names do not end in ".txt".
        UniqueFindHandle subfolders(FindFirstFileW((current + L"*").c_str(), &found));
        if (!subfolders.Valid()) continue;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotName(found.cFileName))
                folders.push_back(current + found.cFileName + L'\\');
        } while (FindNextFileW(subfolders.Get(), &found));
    }
    // With recurse, matching nothing still succeeds.
    return matched || recurse;
}

// FILESETATTRIB(path or pattern, "+RASHNOT-...", [recurse]): 1, or 0 on a bad letter or a failed change.
int BiFileSetAttrib(ScriptEngine&, ArgumentList& args, Variant& result) {
    // add and remove gather bits from the letter string. A sign applies to the letters after it,
    // and letters before any sign add. "+RH-A" adds read-only and hidden and removes archive.
    DWORD add = 0;
    DWORD remove = 0;
    bool adding = true;
    for (wchar_t c : ArgText(args, 1).view()) {
        if (c == L'+' || c == L'-') {
            adding = c == L'+';
            continue;
        }
        // Letters are matched without case, so "r" and "R" are the same.
        wchar_t upper = wchar_t(towupper(c));
        const AttributeLetter* letter = nullptr;
        for (const AttributeLetter& a : kAttributeLetters) {
            // Each letter appears once in the table, so at most one entry matches.
            if (a.letter == upper && a.settable) letter = &a;
        }
        // An unknown or unsettable letter such as "D" fails before any file is touched.
        if (!letter) return SetResult(result, false);
        (adding ? add : remove) |= letter->bit;
    }
    // Only the number 1 turns recursion on; any other value leaves it off.
    bool recurse = args.Has(2) && ArgInt32(args, 2) == 1;
    bool ok = ChangeMatches(ArgText(args, 0).view(), recurse, [&](const std::wstring& path) {
        DWORD old = GetFileAttributesW(path.c_str());
        // Each match is re-read so its other bits are kept. A bit in both add and remove ends up
        // cleared, because remove is applied last.
        return old != INVALID_FILE_ATTRIBUTES && SetFileAttributesW(path.c_str(), (old | add) & ~remove);
    });
    return SetResult(result, ok);
}

// FILEGETSIZE(path): the size in bytes as a 64-bit integer; 0 with @error 1.
int BiFileGetSize(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    KString path = ArgText(args, 0);
    if (HoldsNul(path.view()) || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info))
        return BuiltinFail(engine, result, 1);
    // The two 32-bit halves are joined: high 1 and low 0 give 4294967296.
    result.SetInt64(int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow));
    return kBuiltinDone;
}

// Any type other than 1 or 2, negative ones included, selects the last-write time.
const FILETIME& ChosenTime(const WIN32_FIND_DATAW& found, int type) {
    return type == 1 ? found.ftCreationTime : type == 2 ? found.ftLastAccessTime : found.ftLastWriteTime;
}

// FILEGETTIME(path [, type [, format]]): the last-write (0), creation (1) or last-access (2) time in local
// time, as [YYYY, MM, DD, hh, mm, ss] or with format 1 as "YYYYMMDDhhmmss"; "" with @error 1.
int BiFileGetTime(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    // A search rather than an attribute read, so a pattern gives the first match's time.
    WIN32_FIND_DATAW found;
    KString path = ArgText(args, 0);
    UniqueFindHandle search(FindFirstName(path, found));
    FILETIME local;
    SYSTEMTIME t;
    // The stored UTC time is converted to local time, then split into calendar fields.
    if (!search.Valid() || !FileTimeToLocalFileTime(&ChosenTime(found, ArgOptInt32(args, 1, 0)), &local) ||
        !FileTimeToSystemTime(&local, &t)) {
        return BuiltinFail(engine, result, 1, 0, EmptyText());
    }
    wchar_t text[32];
    if (ArgOptInt32(args, 2, 0) == 1) {
        // The month, day and time fields are zero-padded to two digits, so month 3 appears as
        // "03".
        swprintf(text, 32, L"%4d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond);
        result = Variant::FromString(text);
        return kBuiltinDone;
    }
    const int parts[] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    // Each part is stored as a string, not a number, so leading zeros such as "03" survive.
    result = Variant::MakeArray({6});
    for (int i = 0; i < 6; ++i) {
        swprintf(text, 32, i == 0 ? L"%4d" : L"%02d", parts[i]);
        result.Array().Write(i) = Variant::FromString(text);
    }
    return kBuiltinDone;
}

// Reads "YYYY[MM[DD[hh[mm[ss]]]]]"; missing parts keep the current local time's. Empty means now.
bool ParseTimeArgument(std::wstring_view text, SYSTEMTIME& t) {
    GetLocalTime(&t);
    if (text.empty()) return true;
    if (text.size() < 4) return false;
    auto number = [&](size_t at, size_t length) {
        // _wtoi gives 0 for text that is not a number; range checks are left to
        // SystemTimeToFileTime in the caller.
        return WORD(_wtoi(std::wstring(text.substr(at, length)).c_str()));
    };
    t.wYear = number(0, 4);
    WORD* fields[] = {&t.wMonth, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond};
    // Fields are read two digits at a time while enough text remains. A 10-character text sets
    // year, month, day and hour and keeps the current minutes and seconds; a lone trailing digit
    // is ignored.
    for (size_t i = 0; i < 5 && 4 + 2 * i + 2 <= text.size(); ++i) *fields[i] = number(4 + 2 * i, 2);
    // Milliseconds are cleared only when seconds were given; a shorter text keeps the current
    // milliseconds too.
    if (text.size() >= 14) t.wMilliseconds = 0;
    return true;
}

// FILESETTIME(path or pattern, time [, type [, recurse]]): 1 when every matching file got the time.
int BiFileSetTime(ScriptEngine&, ArgumentList& args, Variant& result) {
    SYSTEMTIME local;
    FILETIME localFile, utc;
    // The text is read as local time, then converted to a file time and on to UTC, the form
    // SetFileTime stores.
    if (!ParseTimeArgument(ArgText(args, 1).view(), local) || !SystemTimeToFileTime(&local, &localFile) ||
        !LocalFileTimeToFileTime(&localFile, &utc)) {
        return SetResult(result, false);
    }
    int type = ArgOptInt32(args, 2, 0);
    bool recurse = args.Has(3) && ArgInt32(args, 3) == 1;
    bool ok = ChangeMatches(ArgText(args, 0).view(), recurse, [&](const std::wstring& path) {
        // Full sharing, so that a file the script itself has open can still be touched.
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder, so matched folders get their
        // times set as well as files.
        if (!file.Valid()) return false;
        // type picks one slot: 1 creation, 2 last access, anything else last write. The null slots
        // leave the other two times unchanged.
        return SetFileTime(file.Get(), type == 1 ? &utc : nullptr, type == 2 ? &utc : nullptr,
                           type != 1 && type != 2 ? &utc : nullptr) != FALSE;
    });
    return SetResult(result, ok);
}

// --- Names and versions ---------------------------------------------------------------------------------

// The name as given, or its full form when full is set; false for a name that cannot be used.
bool NameToUse(const KString& argument, bool full, std::wstring& path) {
    // Expansion also refuses a name holding NUL; without it, the raw text is used and checked for
    // NUL here.
    if (full) return FullPath(argument.view(), path);
    path = argument.str();
    return !HoldsNul(path);
}

// FILEGETSHORTNAME(path [, full]): the 8.3 form; the argument itself with @error 1 on failure.
int BiFileGetShortName(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    KString argument = ArgText(args, 0);
    std::wstring path;
    if (!NameToUse(argument, ArgOptInt32(args, 1, 0) == 1, path))
        return BuiltinFail(engine, result, 1, 0, Variant::FromString(argument));
    wchar_t buffer[MAX_PATH];
    // Zero means the call failed, as for a path that does not exist; n >= MAX_PATH means the short
    // form did not fit the buffer.
    DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return BuiltinFail(engine, result, 1, 0, Variant::FromString(argument));
    result = Variant::FromString(std::wstring_view(buffer, n));
    return kBuiltinDone;
}

// FILEGETLONGNAME(path [, full]): the long form as the shell spells it; the argument with @error 1.
int BiFileGetLongName(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    KString argument = ArgText(args, 0);
    std::wstring path;
    if (!NameToUse(argument, ArgOptInt32(args, 1, 0) == 1, path))
        return BuiltinFail(engine, result, 1, 0, Variant::FromString(argument));
    ComInitScope com;
    // desktop is declared after com, so it is released before COM is shut down for this call.
    ComPtr<IShellFolder> desktop;
    PIDLIST_RELATIVE pidl = nullptr;
    wchar_t buffer[MAX_PATH] = {};
    // The name is parsed into an item list and turned back into a path; this round trip is what
    // yields the long form. ParseDisplayName takes a writable buffer, hence path.data().
    bool ok = SUCCEEDED(SHGetDesktopFolder(desktop.Out())) &&
              SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &pidl, nullptr)) &&
              SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(pidl), buffer);
    // The item list is freed whether or not the later steps succeeded.
    if (pidl) CoTaskMemFree(pidl);
    if (!ok) return BuiltinFail(engine, result, 1, 0, Variant::FromString(argument));
    result = Variant::FromString(buffer);
    return kBuiltinDone;
}

// FILEGETVERSION(path [, field]): "a.b.c.d" of the fixed file version ("0.0.0.0" with @error 1), or a
// string field of the first translation ("" with @error 1).
int BiFileGetVersion(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    KString path = ArgText(args, 0);
    // Chosen up front because both modes share the loading failures below.
    Variant failure = args.Has(1) ? EmptyText() : Variant::FromString(L"0.0.0.0");
    DWORD ignored = 0;
    DWORD size = HoldsNul(path.view()) ? 0 : GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return BuiltinFail(engine, result, 1, 0, failure);
    // VerQueryValueW returns pointers into this buffer, so every value read below is valid only
    // while data lives.
    std::vector<uint8_t> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return BuiltinFail(engine, result, 1, 0, failure);
    void* value = nullptr;
    UINT length = 0;
    if (!args.Has(1)) {
        // The length check makes sure the block is large enough before it is read as
        // VS_FIXEDFILEINFO.
        if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return BuiltinFail(engine, result, 1, 0, failure);
        auto* info = static_cast<VS_FIXEDFILEINFO*>(value);
        wchar_t text[64];
        swprintf(text, 64, L"%u.%u.%u.%u", unsigned(HIWORD(info->dwFileVersionMS)),
                 unsigned(LOWORD(info->dwFileVersionMS)), unsigned(HIWORD(info->dwFileVersionLS)),
                 unsigned(LOWORD(info->dwFileVersionLS)));
        result = Variant::FromString(text);
        return kBuiltinDone;
    }
    // This default is used when the file lists no translation; otherwise the first listed pair is
    // written as eight hex digits.
    wchar_t language[16] = L"04090000";
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        auto* pair = static_cast<const WORD*>(value);
        swprintf(language, 16, L"%04x%04x", pair[0], pair[1]);
    }
    std::wstring field = ArgText(args, 1).str();
    // DefaultLangCodepage is answered from the chosen translation, not from a string table.
    if (EqualNoCase(field, L"DefaultLangCodepage")) {
        result = Variant::FromString(language);
        return kBuiltinDone;
    }
    std::wstring block = L"\\StringFileInfo\\";
    // A field with a backslash is taken as a full "language\name" path below StringFileInfo. A
    // bare name is looked up under the chosen translation, so "FileDescription" becomes
    // "\StringFileInfo\" + language + "\FileDescription".
    block += field.find(L'\\') != std::wstring::npos ? field : std::wstring(language) + L"\\" + field;
    if (!VerQueryValueW(data.data(), block.c_str(), &value, &length) || !value)
        return BuiltinFail(engine, result, 1, 0, failure);
    std::wstring_view text(static_cast<const wchar_t*>(value));
    // At most 512 characters of the value are returned.
    result = Variant::FromString(text.substr(0, 512));
    return kBuiltinDone;
}

// --- Shortcuts and links --------------------------------------------------------------------------------

// The full name of a shortcut file, ".lnk" added unless the name holds it; false when it cannot be made.
bool LinkFileName(std::wstring_view name, std::wstring& full) {
    std::wstring link(name);
    std::wstring upper = link;
    for (wchar_t& c : upper) c = wchar_t(towupper(c));
    // The test ignores case and finds ".lnk" anywhere in the name, so "my.LNK" and "x.lnk.old" are
    // both used as given.
    if (upper.find(L".LNK") == std::wstring::npos) link += L".lnk";
    return FullPath(link, full);
}

// A shortcut's hot key as modifiers × 256 + virtual key, or 0 when the text names no key. The key is read as
// hot keys read theirs; without Ctrl or Alt both are added, as the shell requires one of them.
WORD ParseShortcutHotKey(std::wstring_view text) {
    SingleKey key;
    // ParseSingleKey supplies the virtual key and its Shift, Ctrl and Alt flags; text it cannot
    // read gives 0.
    if (!ParseSingleKey(text, key)) return 0;
    BYTE modifiers = 0;
    if (key.shift) modifiers |= HOTKEYF_SHIFT;
    if (key.ctrl) modifiers |= HOTKEYF_CONTROL;
    if (key.alt) modifiers |= HOTKEYF_ALT;
    if (!(modifiers & (HOTKEYF_CONTROL | HOTKEYF_ALT))) modifiers |= HOTKEYF_CONTROL | HOTKEYF_ALT;
    // The modifiers go in the high byte and the key in the low one. Ctrl+Alt with virtual key v
    // gives 6 × 256 + v, since HOTKEYF_CONTROL | HOTKEYF_ALT is 6.
    return WORD(modifiers << 8 | key.vk);
}

// FILECREATESHORTCUT(target, link [, folder, arguments, description, icon, hot key, icon number, show]):
// 1 when the shortcut was saved.
int BiFileCreateShortcut(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring linkName;
    // Both names are checked before COM starts, so a bad name fails without any COM setup.
    if (!LinkFileName(ArgText(args, 1).view(), linkName) || HoldsNul(ArgText(args, 0).view()))
        return SetResult(result, false);
    ComInitScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.OutVoid())))
        return SetResult(result, false);
    // Only Save's outcome sets the result; the return values of the setters are not consulted.
    link->SetPath(ArgText(args, 0).c_str());
    if (args.Has(2)) link->SetWorkingDirectory(ArgText(args, 2).c_str());
    if (args.Has(3)) link->SetArguments(ArgText(args, 3).c_str());
    if (args.Has(4)) link->SetDescription(ArgText(args, 4).c_str());
    if (args.Has(5)) link->SetIconLocation(ArgText(args, 5).c_str(), 0);
    if (args.Has(6)) {
        WORD hotKey = ParseShortcutHotKey(ArgText(args, 6).view());
        // Key text that cannot be read leaves the shortcut without a hot key rather than failing
        // the call.
        if (hotKey != 0) link->SetHotkey(hotKey);
    }
    // With an icon number, this call replaces the location set above, using the same file or ""
    // and that index. Without one, the index stays 0.
    if (args.Has(7)) link->SetIconLocation(args.Has(5) ? ArgText(args, 5).c_str() : L"", ArgInt32(args, 7));
    if (args.Has(8)) link->SetShowCmd(ArgInt32(args, 8));
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return SetResult(result, false);
    return SetResult(result, SUCCEEDED(file->Save(linkName.c_str(), TRUE)));
}

// FILEGETSHORTCUT(link): [target, folder, arguments, description, icon file, icon number, show state];
// "" with @error 1.
int BiFileGetShortcut(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring name;
    // A missing link file fails before COM is started.
    if (!LinkFileName(ArgText(args, 0).view(), name) || !PathExists(name))
        return BuiltinFail(engine, result, 1, 0, EmptyText());
    ComInitScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.OutVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid())) ||
        FAILED(file->Load(name.c_str(), STGM_READ))) {
        return BuiltinFail(engine, result, 1, 0, EmptyText());
    }
    // INFOTIPSIZE characters cover the longer text fields; the path getters are told MAX_PATH,
    // which fits in the same buffer.
    constexpr int kChars = INFOTIPSIZE;
    std::vector<wchar_t> text(kChars);
    // The buffer is cleared before each read, so a getter that fails gives "" rather than the
    // previous field's text.
    auto field = [&](auto&& read) {
        text[0] = 0;
        read(text.data());
        return Variant::FromString(text.data());
    };
    int iconIndex = 0;
    int show = 0;
    result = Variant::MakeArray({7});
    ArrayObject& out = result.Array();
    // SLGP_RAWPATH returns the target as stored, which may still hold unexpanded environment
    // variables.
    out.Write(0) = field([&](wchar_t* b) { link->GetPath(b, MAX_PATH, nullptr, SLGP_RAWPATH); });
    out.Write(1) = field([&](wchar_t* b) { link->GetWorkingDirectory(b, MAX_PATH); });
    out.Write(2) = field([&](wchar_t* b) { link->GetArguments(b, kChars); });
    out.Write(3) = field([&](wchar_t* b) { link->GetDescription(b, kChars); });
    out.Write(4) = field([&](wchar_t* b) { link->GetIconLocation(b, MAX_PATH, &iconIndex); });
    // show and iconIndex stay 0 when their getters fail.
    link->GetShowCmd(&show);
    out.Write(5).SetInt32(iconIndex);
    out.Write(6).SetInt32(show);
    return kBuiltinDone;
}

// The mount-point form of a reparse buffer (the system header that declares it is for drivers).
struct MountPointReparseBuffer {
    DWORD reparseTag;
    WORD reparseDataLength;
    WORD reserved;
    WORD substituteNameOffset;
    WORD substituteNameLength;
    WORD printNameOffset;
    WORD printNameLength;
    // A one-element array standing in for the variable-length names. Sizes are built with
    // offsetof, so sizeof of the struct is never used.
    wchar_t pathBuffer[1];
};
constexpr DWORD kReparseTagMountPoint = 0xA0000003;
// The tag, data-length and reserved fields take 4 + 2 + 2 bytes, which reparseDataLength does not
// count.
constexpr DWORD kReparseHeaderBytes = 8;

// Makes the empty folder link a junction to target; false on failure.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    std::wstring substitute = L"\\??\\" + WithoutTrailingSlash(target);
    size_t nameBytes = substitute.size() * sizeof(wchar_t);
    // Substitute name, its zero, and the empty print name with its zero.
    size_t pathBytes = nameBytes + 2 * sizeof(wchar_t);
    std::vector<uint8_t> storage(offsetof(MountPointReparseBuffer, pathBuffer) + pathBytes);
    auto* buffer = reinterpret_cast<MountPointReparseBuffer*>(storage.data());
    buffer->reparseTag = kReparseTagMountPoint;
    buffer->reparseDataLength = WORD(storage.size() - kReparseHeaderBytes);
    buffer->substituteNameOffset = 0;
    buffer->substituteNameLength = WORD(nameBytes);
    // The print name starts after the substitute's zero; with length 0 it is only that final zero.
    buffer->printNameOffset = WORD(nameBytes + sizeof(wchar_t));
    buffer->printNameLength = 0;
    // Copies the name and its zero; the print name's zero is already in place because the vector
    // starts zeroed.
    std::memcpy(buffer->pathBuffer, substitute.c_str(), nameBytes + sizeof(wchar_t));
    UniqueHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself, not anything it might point to. It is
    // opened with no sharing while the reparse data is written.
    return folder.Valid() && DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, storage.data(),
                                             DWORD(storage.size()), nullptr, 0, &returned, nullptr);
}

// FILECREATENTFSLINK(source, link [, overwrite]): a junction for a source folder, a hard link for a
// source file; 1 on success.
int BiFileCreateNtfsLink(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring source, link;
    if (!FullPath(ArgText(args, 0).view(), source) || !FullPath(ArgText(args, 1).view(), link))
        return SetResult(result, false);
    // The trailing separator is dropped so CreateDirectoryW and CreateHardLinkW get the bare name.
    link = WithoutTrailingSlash(std::move(link));
    bool overwrite = args.Has(2) && ArgInt32(args, 2) != 0;
    DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return SetResult(result, false);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // With overwrite, an existing folder at the link name is reused as the junction point
        // instead of failing.
        if (!CreateDirectoryW(link.c_str(), nullptr) &&
            !(overwrite && GetLastError() == ERROR_ALREADY_EXISTS))
            return SetResult(result, false);
        if (MakeJunction(link, source)) return SetResult(result, true);
        // A failed junction removes the folder again; RemoveDirectoryW removes only an empty
        // folder, so a reused folder with contents stays.
        RemoveDirectoryW(link.c_str());
        return SetResult(result, false);
    }
    if (CreateHardLinkW(link.c_str(), source.c_str(), nullptr)) return SetResult(result, true);
    // A name already taken fails unless overwrite is set; then the existing file is deleted and
    // the link is tried once more.
    if (GetLastError() != ERROR_ALREADY_EXISTS || !overwrite) return SetResult(result, false);
    DeleteFileW(link.c_str());
    return SetResult(result, CreateHardLinkW(link.c_str(), source.c_str(), nullptr) != FALSE);
}

}  // namespace

// min and max bound the argument count for each name. FILECREATESHORTCUT takes 2 to 9: target,
// link and seven optional fields.
static const BuiltinRow kFileOpsRows[] = {
    // name                       min  max handler
    {L"FILECHANGEDIR",          1,   1, BiFileChangeDir},
    {L"FILECOPY",               2,   3, BiFileCopy},
    {L"FILECREATENTFSLINK",     2,   3, BiFileCreateNtfsLink},
    {L"FILECREATESHORTCUT",     2,   9, BiFileCreateShortcut},
    {L"FILEDELETE",             1,   1, BiFileDelete},
    {L"FILEEXISTS",             1,   1, BiFileExists},
    {L"FILEFINDFIRSTFILE",      1,   1, BiFileFindFirstFile},
    {L"FILEFINDNEXTFILE",       1,   1, BiFileFindNextFile},
    {L"FILEGETATTRIB",          1,   1, BiFileGetAttrib},
    {L"FILEGETLONGNAME",        1,   2, BiFileGetLongName},
    {L"FILEGETSHORTCUT",        1,   1, BiFileGetShortcut},
    {L"FILEGETSHORTNAME",       1,   2, BiFileGetShortName},
    {L"FILEGETSIZE",            1,   1, BiFileGetSize},
    {L"FILEGETTIME",            1,   3, BiFileGetTime},
    {L"FILEGETVERSION",         1,   2, BiFileGetVersion},
    {L"FILEMOVE",               2,   3, BiFileMove},
    {L"FILERECYCLE",            1,   1, BiFileRecycle},
    {L"FILERECYCLEEMPTY",       0,   1, BiFileRecycleEmpty},
    {L"FILESETATTRIB",          2,   3, BiFileSetAttrib},
    {L"FILESETTIME",            2,   4, BiFileSetTime},
};
// Gives the engine a view of the whole table, whose static storage outlives every caller.
std::span<const BuiltinRow> FileOpsBuiltins() { return kFileOpsRows; }
