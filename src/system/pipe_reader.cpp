// system/pipe_reader.cpp: the reader thread of one pipe and the script side that takes its bytes. The
// thread only reads and appends under the lock; it never touches script values.
#include "system/pipe_reader.h"

#include <array>

namespace {

constexpr DWORD kStopWaitMs = 1000;
constexpr SIZE_T kThreadStackBytes = 64 * 1024;
constexpr size_t kInitialCapacity = 65535;

// Lead bytes of the ANSI code page; none for single-byte code pages.
struct LeadByteTable {
    std::array<bool, 256> isLead{};
    bool any = false;
};

const LeadByteTable& AnsiLeadBytes() {
    static const LeadByteTable table = [] {
        LeadByteTable t;
        CPINFO info{};
        if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize < 2) return t;
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) t.isLead[size_t(b)] = true;
        }
        t.any = true;
        return t;
    }();
    return table;
}

// True when the last byte starts a double-byte character whose second byte has not arrived. Trail bytes
// can look like lead bytes, so the characters are walked from the start.
bool EndsWithDanglingLead(const std::vector<uint8_t>& bytes) {
    const LeadByteTable& table = AnsiLeadBytes();
    if (!table.any || bytes.empty()) return false;
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) i += table.isLead[bytes[i]] ? 2 : 1;
    return i > n;
}

// After an empty read from a pipe: true when it was a zero-length write and the writer is still there.
// A system pipe whose writer is gone fails the peek with a broken pipe. Wine 8 shows the end of a Unix pipe
// (a script started from a Linux shell with piped input) as an empty read for ever, and cannot peek into
// such a pipe at all: reading on would keep a core busy and never report the end.
bool WriterMayRemain(HANDLE pipe) {
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != FALSE;
}

}  // namespace

std::shared_ptr<PipeReader> PipeReader::Start(HANDLE pipe, bool endOnEmptyRead) {
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), pipe, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    auto reader = std::make_shared<PipeReader>();
    InitializeCriticalSection(&reader->lock_);
    reader->pipe_.Reset(duplicate);
    reader->endOnEmptyRead_ = endOnEmptyRead;
    reader->chunk_.resize(kChunkBytes);
    reader->buffer_.reserve(kInitialCapacity);
    // The thread's share, released by the thread when it ends.
    auto* threadShare = new std::shared_ptr<PipeReader>(reader);
    HANDLE thread = CreateThread(nullptr, kThreadStackBytes, ThreadMain, threadShare,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION | CREATE_SUSPENDED, nullptr);
    if (!thread) {
        delete threadShare;
        return nullptr;
    }
    reader->thread_.Reset(thread);
    InterlockedExchange(&reader->state_, kRunning);
    ResumeThread(thread);
    return reader;
}

PipeReader::~PipeReader() { DeleteCriticalSection(&lock_); }

DWORD WINAPI PipeReader::ThreadMain(void* param) {
    auto* share = static_cast<std::shared_ptr<PipeReader>*>(param);
    (*share)->Run();
    delete share;  // may destroy the reader when its owner has already let go
    return 0;
}

void PipeReader::Run() {
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(pipe_.Get(), chunk_.data(), kChunkBytes, &got, nullptr);
        if (!ok || InterlockedCompareExchange(&abandoned_, 0, 0)) break;
        if (got == 0) {
            if (endOnEmptyRead_ || !WriterMayRemain(pipe_.Get())) break;
            continue;
        }
        EnterCriticalSection(&lock_);
        const size_t needed = buffer_.size() + got;
        if (needed > buffer_.capacity()) buffer_.reserve(needed + needed / 2);
        buffer_.insert(buffer_.end(), chunk_.data(), chunk_.data() + got);
        LeaveCriticalSection(&lock_);
    }
    InterlockedExchange(&state_, kFinished);
}

// The script side's lock; after a forced stop nobody else touches the buffer.
void PipeReader::Lock() {
    if (!forcedStop_) EnterCriticalSection(&lock_);
}

void PipeReader::Unlock() {
    if (!forcedStop_) LeaveCriticalSection(&lock_);
}

bool PipeReader::Alive() {
    if (!Finished()) return true;
    Lock();
    const bool hasBytes = !buffer_.empty();
    Unlock();
    return hasBytes;
}

void PipeReader::Read(std::vector<uint8_t>& out, bool peek, bool keepDanglingLead) {
    out.clear();
    Lock();
    if (peek) {
        out.assign(buffer_.begin(), buffer_.end());
    } else {
        out.swap(buffer_);  // no copy: the thread starts a new buffer with its next chunk
        if (keepDanglingLead && !Finished() && EndsWithDanglingLead(out)) {
            buffer_.push_back(out.back());
            out.pop_back();
        }
    }
    Unlock();
}

void PipeReader::Abandon() {
    InterlockedExchange(&abandoned_, 1);
    // Ends a read that waits now; where the system cannot cancel it, the thread ends at its next read.
    // Looked up at run time because systems before Vista do not have it.
    using CancelFn = BOOL(WINAPI*)(HANDLE);
    static const auto cancel = reinterpret_cast<CancelFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CancelSynchronousIo")));
    if (cancel && thread_.Valid() && !Finished()) cancel(thread_.Get());
}

void PipeReader::ForceStop() {
    if (!thread_.Valid() || forcedStop_) return;
    if (Finished()) {
        WaitForSingleObject(thread_.Get(), kStopWaitMs);
        return;
    }
    EnterCriticalSection(&lock_);
    TerminateThread(thread_.Get(), DWORD(kFinished));
    WaitForSingleObject(thread_.Get(), kStopWaitMs);
    InterlockedExchange(&state_, kFinished);
    LeaveCriticalSection(&lock_);
    // A thread that died waiting for the lock leaves its count wrong; nobody else uses it from here on.
    forcedStop_ = true;
}
