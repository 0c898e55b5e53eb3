// system/process_find.h: finding running processes by executable name or identifier, for the process
// built-ins and the process wait states.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ProcessEntry {
    DWORD processId;
    std::wstring exeName;  // name and extension only
};

enum class ProcessFind { Found, NotFound, Failed };

// A process argument of only decimal digits names a process by identifier, anything else by name.
bool IsProcessIdText(std::wstring_view text);

// The first process whose executable name equals nameOrId without regard to case, or whose identifier it
// is. The idle process (identifier 0) is never matched. With moduleNames (Windows 2000 and a name longer
// than 15 characters, which its snapshots cut short) the names come from the processes' first modules.
ProcessFind FindProcess(std::wstring_view nameOrId, bool moduleNames, DWORD& processId);

// Every process of the snapshot (only those named name, without regard to case, when name is not empty),
// at most maxCount. False when no snapshot could be taken.
bool ListProcesses(std::wstring_view name, size_t maxCount, std::vector<ProcessEntry>& out);
