// system/file_handles.h: the table of the script's open files and file searches, owned by the engine.
// Script handles are cell index + 1; freed cells are reused lowest first; destruction closes everything.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/variant.h"
#include "system/text_file.h"
#include "system/win_handles.h"

// A search of FILEFINDFIRSTFILE: the system search and the first match, which is returned first.
struct FileSearch {
    UniqueFindHandle handle;
    std::wstring pendingName;
    DWORD pendingAttributes = 0;
    bool hasPending = false;
};

class FileHandleTable {
public:
    FileHandleTable() = default;
    FileHandleTable(const FileHandleTable&) = delete;
    FileHandleTable& operator=(const FileHandleTable&) = delete;
    ~FileHandleTable() { CloseAll(); }

    // Stores an entry in the first free cell; returns its script handle.
    int32_t AddFile(std::unique_ptr<TextFile> file);
    int32_t AddSearch(std::unique_ptr<FileSearch> search);
    // The entry a script handle names, or null: the handle must be a number (a text holding a number is
    // not a handle), in range, occupied and of the asked kind.
    TextFile* File(const Variant& handle);
    FileSearch* Search(const Variant& handle);
    // Closes a file or a search and frees its cell; false when the handle names neither.
    bool Close(const Variant& handle);
    // Closes every file and search, as at the end of the process.
    void CloseAll();

    // Reused by the line and text built-ins, so that reading a file line by line allocates nothing
    // beyond the result values.
    std::wstring textScratch;
    std::vector<uint8_t> byteScratch;

private:
    struct Entry {
        std::unique_ptr<TextFile> file;      // kind 0
        std::unique_ptr<FileSearch> search;  // kind 1
        bool Used() const { return file || search; }
    };
    Entry* Find(const Variant& handle);
    int32_t Store(Entry entry);

    std::vector<Entry> cells_;
};
