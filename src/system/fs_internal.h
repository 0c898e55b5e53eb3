// system/fs_internal.h: helpers shared by the file, folder and drive built-ins (file_ops.cpp,
// dir_ops.cpp, drive_ops.cpp): path forms, letter-case-blind comparison and the shell's file operation.
// No other folder includes this header.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <string_view>

class ScriptEngine;

// The system's full form of a path (GetFullPathNameW with 260 characters). False, with the last error set,
// when it cannot be made: a name holding NUL, or a full form that does not fit. Callers then fail the call
// and touch nothing: the raw name could mean another file (a relative name that the shell reads as the
// working folder) or overflow a system buffer.
bool FullPath(std::wstring_view path, std::wstring& full);

// A name the system would read only up to an embedded NUL, so it would act on another file: refused.
inline bool HoldsNul(std::wstring_view name) { return name.find(L'\0') != std::wstring_view::npos; }

// Drive, folder (with its trailing separator), name and extension (with its dot), as the C run-time's
// path splitter makes them.
struct PathParts {
    std::wstring drive;
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
};
PathParts SplitPath(std::wstring_view path);

// The path up to and including its last separator ("" when there is none).
std::wstring FolderPart(std::wstring_view path);
// The path after its last separator.
std::wstring NamePart(std::wstring_view path);

bool IsFolder(const std::wstring& path);
bool PathExists(const std::wstring& path);
bool EqualNoCase(std::wstring_view a, std::wstring_view b);
bool IsDotName(const wchar_t* name);  // "." or ".."

// Removes one trailing backslash or slash unless it follows a drive colon.
std::wstring WithoutTrailingSlash(std::wstring path);

// SHFileOperationW without any dialog; true when the system reports success and nothing was aborted.
// Both paths may hold wildcards; to may be empty for deletions.
bool ShellFileOperation(UINT operation, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags);
constexpr FILEOP_FLAGS kShellNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;

// Whether two paths lie on different volumes: their drives differ or, when neither has a drive letter,
// their folders do.
bool OnDifferentVolumes(const PathParts& a, const PathParts& b);

// Lets window messages through during a long walk, as the run loop does between statements, at most
// once per 10 ms (lastTick keeps the walk's clock); a paused script holds the walk. False when the
// script is stopping and the walk should be abandoned.
bool KeepResponsive(ScriptEngine& engine, DWORD& lastTick);
