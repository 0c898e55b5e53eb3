// loader/source_reader.h: reads a script source and its includes into the LineStore, handling
// encodings, comments, continuation lines and directives, and reporting load errors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loader/line_store.h"

// Where a file is being read from, for reports about it: the including file and its #include line.
struct IncludeContext {
    std::wstring_view fileName;
    std::wstring_view lineText;
    int lineNumber;
};

struct IncludeFile {
    std::wstring path;  // full path
    int count;          // how many times it was registered
};

constexpr int kMaxIncludeDepth = 48;   // the main script and 46 nested includes can be read
constexpr int kMaxPhysicalLine = 4094; // longer physical lines are cut
constexpr size_t kMaxIncludeDirs = 256;

class ScriptLoader {
public:
    bool noTrayIcon = false;
    bool requireAdmin = false;
    bool noCmdExecute = false;  // recorded only; the run-time does not act on it
    bool errorStdOut = false;

    LineStore lines;
    std::vector<IncludeFile> files;                // file index 0 is the main script of a source run
    std::vector<std::wstring> includeDirs;         // each ends with a backslash unless empty
    std::vector<std::wstring> startupFunctions;    // from #OnKorvexStartRegister, in order

    // Builds includeDirs: the executable's Include folder, then the user's registry list.
    void BuildIncludeDirList();
    // Makes name absolute and returns its file index, counting repeated registrations.
    int RegisterFile(std::wstring_view name);
    // Full path of a file index, or null outside the table.
    const std::wstring* FileName(int index) const;
    // Reads a source file into lines; reports the first error and returns false on failure.
    bool ReadSourceFile(std::wstring_view fileName, int fileIndex, const IncludeContext& context);

private:
    int includeDepth_ = 0;
};
