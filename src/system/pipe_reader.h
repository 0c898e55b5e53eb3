// system/pipe_reader.h: a thread that drains one pipe (a child's standard output or error, or the script's
// own standard input) into a locked buffer, so that a child never blocks on a full pipe and script reads
// never wait. The reader is shared between its owner and its thread, so either may let go first.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "system/win_handles.h"

class PipeReader {
public:
    static constexpr LONG kCreated = 500;
    static constexpr LONG kRunning = 501;
    static constexpr LONG kFinished = 502;
    static constexpr DWORD kChunkBytes = 65535;

    // Starts reading a duplicate of pipe (the caller keeps its own handle). An empty read ends the
    // reader when endOnEmptyRead is set; otherwise (a pipe) only when the writer is gone, since it may be a
    // zero-length write. Null when the handle cannot be duplicated or the thread cannot start.
    static std::shared_ptr<PipeReader> Start(HANDLE pipe, bool endOnEmptyRead);

    PipeReader() = default;  // for Start only
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader();

    // Alive while the thread has not finished or bytes wait in the buffer.
    bool Alive();
    bool Finished() const { return InterlockedCompareExchange(&state_, 0, 0) == kFinished; }
    // Replaces out with the buffered bytes: a copy with peek, else all of them, leaving the buffer empty.
    // keepDanglingLead holds back a last byte that starts an unfinished double-byte character of the ANSI
    // code page while the thread still reads, so that text is never cut inside a character.
    void Read(std::vector<uint8_t>& out, bool peek, bool keepDanglingLead);
    // The owner lets go (the stream was closed): the thread drops what it reads from now on and ends at
    // its next read, which also ends a child's writes into a pipe that nobody reads any more.
    void Abandon();
    // Forced end at script exit: terminates the thread with code 502 while holding the buffer lock (so that
    // it cannot die inside an allocation), waits up to 1000 ms and marks the reader finished. The thread's
    // share is then never released, so the reader stays allocated; the process is ending.
    void ForceStop();

private:
    static DWORD WINAPI ThreadMain(void* param);
    void Run();
    void Lock();  // the script side only
    void Unlock();

    CRITICAL_SECTION lock_;
    std::vector<uint8_t> buffer_;  // guarded by lock_
    std::vector<uint8_t> chunk_;  // the thread's read buffer, allocated before it starts
    UniqueHandle pipe_;
    UniqueHandle thread_;
    bool endOnEmptyRead_ = true;
    bool forcedStop_ = false;  // main thread only: the thread is gone and the lock is no longer used
    mutable volatile LONG state_ = kCreated;
    volatile LONG abandoned_ = 0;
};
