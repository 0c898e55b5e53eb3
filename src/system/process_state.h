// system/process_state.h: what the processes family keeps in the ScriptEngine: the redirected standard
// streams of child processes, the reader of the script's own standard input, and the fields that the
// process waits poll.
#pragma once
#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "system/pipe_reader.h"
#include "system/win_handles.h"

// Stream flags: the low 16 bits of the option argument of RUN and RUNAS.
constexpr uint32_t kStreamInput = 1;
constexpr uint32_t kStreamOutput = 2;
constexpr uint32_t kStreamError = 4;
constexpr uint32_t kStreamMerged = 8;  // standard output and error share one pipe (implies 2 and 4)
constexpr uint32_t kStreamInherit = 16;  // the child gets the script's own standard handles

// The redirected streams of one child process, found by its identifier. Only the parent's ends are kept:
// the child's ends are closed once the child holds them.
struct StreamSet {
    uint32_t flags = 0;
    DWORD processId = 0;
    UniqueHandle outputRead;  // with kStreamMerged it carries standard error too
    UniqueHandle errorRead;
    UniqueHandle inputWrite;
    std::shared_ptr<PipeReader> outputReader;
    std::shared_ptr<PipeReader> errorReader;
};

// The condition that a process wait polls. A nested wait (a hot-key function waiting while the script
// waits) sets these aside and puts them back, so each wait sees its own.
struct ProcessWaitFields {
    // Awaited by RUNWAIT and the like, or kept by PROCESSWAITCLOSE for its exit code.
    HANDLE process = nullptr;
    std::wstring processName;  // PROCESSWAIT and PROCESSWAITCLOSE: a name or a decimal identifier
    bool moduleNames = false;  // find names through the processes' modules (Windows 2000)
    bool met = false;  // the condition was met (not timed out)
    DWORD exitCode = 0;  // PROCESSWAITCLOSE: the ended process's exit code
};

struct ProcessState {
    std::list<StreamSet> streams;
    // The reader of the script's own standard input; made once, null when there is no usable input.
    std::shared_ptr<PipeReader> consoleReader;
    bool consoleReaderMade = false;
    // Opened on NUL for reading; replaces the script's standard input once the reader owns the original,
    // so that a child never inherits a closed (and perhaps reused) handle value.
    UniqueHandle nulInput;
    ProcessWaitFields wait;
    bool stopHookInstalled = false;  // StopPipeReaders is known to the host
    std::vector<uint8_t> readScratch;  // bytes of one read, reused
};

// A set that leaves the list stops its readers from collecting more: each ends at its next read.
inline void AbandonReaders(StreamSet& set) {
    if (set.outputReader) set.outputReader->Abandon();
    if (set.errorReader) set.errorReader->Abandon();
}
