// system/dir_ops.cpp: built-ins of the file-system family that work on folders: create, copy, move,
// remove and measure. Moves go through the shell's file operation; copies and recursive removals walk the
// tree themselves and work on several files at once, which under Wine is several times faster.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "system/file_ops.h"
#include "system/fs_internal.h"
#include "system/win_handles.h"

namespace {

int SetResult(Variant& result, bool ok) {
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// The full name of the folder in argument i, without a trailing separator; false when it cannot be made.
bool FolderArgument(const ArgumentList& args, int i, std::wstring& folder) {
    if (!FullPath(ArgText(args, i).view(), folder)) return false;
    folder = WithoutTrailingSlash(std::move(folder));
    return true;
}

// Runs work(i) for every i below count on up to four threads. Under Wine 8 every file that is opened,
// created or deleted waits for a round trip to the Wine server; with several under way a folder of 1000
// small files is copied or deleted two to three times faster. The work touches the file system only,
// never the interpreter. False when a call failed; the calls not yet started are then skipped.
class ParallelWork {
public:
    ParallelWork(size_t count, std::function<bool(size_t)> work) : count_(count), work_(std::move(work)) {}

    bool Run() {
        constexpr size_t kMaxThreads = 4;
        constexpr size_t kMinItemsPerThread = 16;
        size_t threads = std::min(kMaxThreads, count_ / kMinItemsPerThread);
        std::vector<HANDLE> helpers;
        for (size_t t = 1; t < threads; ++t) {
            HANDLE h = CreateThread(nullptr, 0, &ParallelWork::ThreadMain, this, 0, nullptr);
            if (h) helpers.push_back(h);
        }
        Work();
        if (!helpers.empty()) WaitForMultipleObjects(DWORD(helpers.size()), helpers.data(), TRUE, INFINITE);
        for (HANDLE h : helpers) CloseHandle(h);
        return !failed_;
    }

private:
    static DWORD WINAPI ThreadMain(void* self) {
        static_cast<ParallelWork*>(self)->Work();
        return 0;
    }
    void Work() {
        for (size_t i; !failed_ && (i = next_++) < count_;) {
            if (!work_(i)) failed_ = true;
        }
    }

    size_t count_;
    std::function<bool(size_t)> work_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
};

struct FilePair {
    std::wstring from;
    std::wstring to;
};

// Creates the subfolders of from inside to, with their attributes, and lists the files to copy.
bool PlanCopy(const std::wstring& from, const std::wstring& to, std::vector<FilePair>& files) {
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW((from + L"\\*").c_str(), &found));
    if (!search.Valid()) return false;
    do {
        if (IsDotName(found.cFileName)) continue;
        std::wstring source = from + L'\\' + found.cFileName;
        std::wstring target = to + L'\\' + found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            files.push_back({std::move(source), std::move(target)});
            continue;
        }
        if (!CreateDirectoryW(target.c_str(), nullptr) && !IsFolder(target)) return false;
        DWORD kept = found.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
        if (kept != 0) SetFileAttributesW(target.c_str(), kept);
        if (!PlanCopy(source, target, files)) return false;
    } while (FindNextFileW(search.Get(), &found));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// Copies the files and subfolders of from into the existing folder to, replacing files there. This is
// what the shell's copy of "from\*.*" does, done here directly: under Wine 8 the shell's operation takes
// several times as long for a folder of many small files.
bool CopyTree(const std::wstring& from, const std::wstring& to) {
    std::vector<FilePair> files;
    if (!PlanCopy(from, to, files)) return false;
    return ParallelWork(files.size(), [&files](size_t i) {
               const FilePair& f = files[i];
               if (CopyFileW(f.from.c_str(), f.to.c_str(), FALSE)) return true;
               // A read-only file in the way is replaced, as the shell does when it is told not to ask.
               return GetLastError() == ERROR_ACCESS_DENIED &&
                      SetFileAttributesW(f.to.c_str(), FILE_ATTRIBUTE_NORMAL) &&
                      CopyFileW(f.from.c_str(), f.to.c_str(), FALSE);
           }).Run();
}

// Lists the files below folder and its folders, parents before their children. A junction is listed as
// a folder but not entered: removing it removes the link, and what it points to stays.
void PlanRemoval(const std::wstring& folder, std::vector<std::wstring>& files,
                 std::vector<std::wstring>& folders) {
    folders.push_back(folder);
    WIN32_FIND_DATAW found;
    UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search.Valid()) return;
    do {
        if (IsDotName(found.cFileName)) continue;
        std::wstring path = folder + L'\\' + found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(std::move(path));
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            folders.push_back(std::move(path));
        else
            PlanRemoval(path, files, folders);
    } while (FindNextFileW(search.Get(), &found));
}

// Removes a file or an empty folder, clearing a read-only attribute first as the shell's deletion does
// when it is told not to ask.
bool RemoveEntry(const std::wstring& path, bool isFolder) {
    bool removed = isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (removed) return true;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return isFolder ? RemoveDirectoryW(path.c_str()) != FALSE : DeleteFileW(path.c_str()) != FALSE;
}

// Deletes a folder with everything in it; a junction given itself is removed as a link.
bool RemoveTree(const std::wstring& folder) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(folder.c_str()) != FALSE;
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    PlanRemoval(folder, files, folders);
    if (!ParallelWork(files.size(), [&files](size_t i) { return RemoveEntry(files[i], false); }).Run())
        return false;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (!RemoveEntry(*it, true)) return false;
    }
    return true;
}

// Copies the contents of folder from into folder to, creating it when missing; an existing destination
// needs overwrite. The same folder under another letter case is renamed instead.
bool CopyFolder(const std::wstring& from, const std::wstring& to, bool overwrite) {
    if (EqualNoCase(from, to)) {
        if (!overwrite) return false;
        return from == to || MoveFileW(from.c_str(), to.c_str());
    }
    if (!IsFolder(from)) return false;
    if (!PathExists(to)) {
        if (!CreateDirectoryTree(to)) return false;
    } else if (!overwrite) {
        return false;
    }
    return CopyTree(from, to);
}

// DIRCREATE(folder): 1 when the folder exists afterwards (its parents are created as needed).
int BiDirCreate(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring folder;
    return SetResult(result, FullPath(ArgText(args, 0).view(), folder) && CreateDirectoryTree(folder));
}

// DIRCOPY(source, destination [, overwrite]): 1 when the folder's contents were copied.
int BiDirCopy(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring from, to;
    if (!FolderArgument(args, 0, from) || !FolderArgument(args, 1, to)) return SetResult(result, false);
    return SetResult(result, CopyFolder(from, to, ArgOptInt32(args, 2, 0) != 0));
}

// DIRMOVE(source, destination [, overwrite]): 1 when the folder was moved. With overwrite, an existing
// destination receives the source folder inside it.
int BiDirMove(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring from, to;
    if (!FolderArgument(args, 0, from) || !FolderArgument(args, 1, to)) return SetResult(result, false);
    bool overwrite = ArgOptInt32(args, 2, 0) != 0;
    if (!IsFolder(from)) return SetResult(result, false);
    if (IsFolder(to)) {
        if (!overwrite) return SetResult(result, false);
        if (EqualNoCase(from, to)) return SetResult(result, CopyFolder(from, to, true));
        to += L'\\' + NamePart(from);
    }
    if (from == to) return SetResult(result, false);
    if (OnDifferentVolumes(SplitPath(from), SplitPath(to))) {
        return SetResult(result, CopyFolder(from, to, true) && RemoveTree(from));
    }
    return SetResult(result, ShellFileOperation(FO_MOVE, from, to, kShellNoUi));
}

// DIRREMOVE(folder [, recurse]): 1 when removed; without recurse only an empty folder goes.
int BiDirRemove(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring folder;
    if (!FolderArgument(args, 0, folder) || !IsFolder(folder)) return SetResult(result, false);
    if (ArgOptInt32(args, 1, 0) != 0) return SetResult(result, RemoveTree(folder));
    return SetResult(result, RemoveDirectoryW(folder.c_str()) != FALSE);
}

// DIRGETSIZE(folder [, flags]): the total size of its files as a 64-bit integer, or with flag 1 the
// array [size, files, folders]; flag 2 stays in the folder itself. -1 with @error 1 for a missing folder.
int BiDirGetSize(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring root;
    if (!FolderArgument(args, 0, root) || !IsFolder(root))
        return BuiltinFail(engine, result, 1, 0, Variant::FromInt32(-1));
    int32_t flags = ArgOptInt32(args, 1, 0);
    ErrorModeScope quiet;
    DWORD lastTick = GetTickCount();
    uint64_t size = 0;
    int64_t files = 0;
    int64_t folders = 0;
    std::vector<std::wstring> pending{root + L'\\'};
    while (!pending.empty()) {
        std::wstring folder = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW found;
        UniqueFindHandle search(FindFirstFileW((folder + L"*.*").c_str(), &found));
        if (!search.Valid()) continue;
        do {
            // A stopping script abandons the walk and leaves the result alone.
            if (!KeepResponsive(engine, lastTick)) return kBuiltinDone;
            if (IsDotName(found.cFileName)) continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (flags & 1) ++folders;
                if (!(flags & 2)) pending.push_back(folder + found.cFileName + L'\\');
            } else {
                size += (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
                ++files;
            }
        } while (FindNextFileW(search.Get(), &found));
    }
    if (!(flags & 1)) {
        result.SetInt64(int64_t(size));
        return kBuiltinDone;
    }
    result = Variant::MakeArray({3});
    result.Array().Write(0).SetInt64(int64_t(size));
    result.Array().Write(1) = Variant::MakeInteger(files, IntegerSize::Auto);
    result.Array().Write(2) = Variant::MakeInteger(folders, IntegerSize::Auto);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kDirOpsRows[] = {
    // name                 min  max handler
    {L"DIRCOPY",          2,   3, BiDirCopy},
    {L"DIRCREATE",        1,   1, BiDirCreate},
    {L"DIRGETSIZE",       1,   2, BiDirGetSize},
    {L"DIRMOVE",          2,   3, BiDirMove},
    {L"DIRREMOVE",        1,   2, BiDirRemove},
};
std::span<const BuiltinRow> DirOpsBuiltins() { return kDirOpsRows; }
