// engine/interpreter_lock.cpp: the interpreter lock, a critical section (recursive, so that a callback
// entered on the thread that holds it runs directly) with a count of waiting foreign callbacks.
#include "engine/interpreter_lock.h"

#include <windows.h>

namespace interpreter_lock_detail {
std::atomic<int32_t> waiters{0};
}

namespace {

CRITICAL_SECTION gLock;
std::atomic<bool> gActive{false};
DWORD gMainThread = 0;
std::atomic<uint32_t> gForeignEntries{0};  // lets a yield see that a waiter got in

// The main thread may hold the lock more than once (a callback it dispatched itself): all of it goes, or
// a callback of another thread could not get in while this thread waits. Returns the times it was held.
int32_t ReleaseOnMainThread() {
    if (!gActive.load(std::memory_order_acquire) || GetCurrentThreadId() != gMainThread) return 0;
    int32_t held = gLock.RecursionCount;
    for (int32_t i = 0; i < held; ++i) LeaveCriticalSection(&gLock);
    return held;
}

void Retake(int32_t held) {
    for (int32_t i = 0; i < held; ++i) EnterCriticalSection(&gLock);
}

}  // namespace

void ActivateInterpreterLock() {
    if (gActive.load(std::memory_order_acquire)) return;
    InitializeCriticalSection(&gLock);
    EnterCriticalSection(&gLock);
    gMainThread = GetCurrentThreadId();
    gActive.store(true, std::memory_order_release);
}

void YieldInterpreterLock() {
    uint32_t entries = gForeignEntries.load();
    int32_t held = ReleaseOnMainThread();
    if (!held) return;
    // A critical section is not fair: wait until a waiter is in (or gone) before asking again.
    while (interpreter_lock_detail::waiters.load() != 0 && gForeignEntries.load() == entries) SwitchToThread();
    Retake(held);
}

UnlockedInterpreterScope::UnlockedInterpreterScope() : released_(ReleaseOnMainThread()) {}

UnlockedInterpreterScope::~UnlockedInterpreterScope() { Retake(released_); }

CallbackInterpreterScope::CallbackInterpreterScope() {
    if (!gActive.load(std::memory_order_acquire)) return;
    if (GetCurrentThreadId() == gMainThread) {
        EnterCriticalSection(&gLock);
        return;
    }
    interpreter_lock_detail::waiters.fetch_add(1);
    EnterCriticalSection(&gLock);
    interpreter_lock_detail::waiters.fetch_sub(1);
    gForeignEntries.fetch_add(1);
}

CallbackInterpreterScope::~CallbackInterpreterScope() {
    if (gActive.load(std::memory_order_acquire)) LeaveCriticalSection(&gLock);
}
