// system/file_ops.h: file-system routines that other families share: folder creation with parents, and
// copying and moving files by pattern with the naming rules of FILECOPY (FILEINSTALL copies this way).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Flags of FILECOPY and FILEMOVE.
constexpr uint32_t kCopyOverwrite = 1;   // replace existing destination files
constexpr uint32_t kCopyCreatePath = 8;  // create the destination's folders first

// Creates a folder and its missing parents (one trailing backslash is ignored); an existing folder
// succeeds. On failure GetLastError tells why.
bool CreateDirectoryTree(std::wstring_view path);

// Copies every file that source names (a file, a folder's files, or a wildcard pattern) to destination,
// which may be a folder or a name pattern such as "*.bak". True when at least one file was copied and
// none failed; files handled before a failure stay handled.
bool CopyFiles(std::wstring_view source, std::wstring_view destination, uint32_t flags);
// The same, moving the files (copy and delete across volumes).
bool MoveFiles(std::wstring_view source, std::wstring_view destination, uint32_t flags);

// The target file name of sourceName under a name pattern: the first "*" of the pattern's name and of its
// extension takes the source's name or extension, further "*" are dropped, and an empty extension takes
// the source's. A pattern without "*" is returned unchanged. Both arguments are bare names.
std::wstring WildcardTargetName(std::wstring_view sourceName, std::wstring_view pattern);
