// engine/interpreter_lock.h: one thread in the interpreter at a time. Native code may call a script
// callback on a thread of its own while the script waits in a native call, so the rule that only the main
// thread runs script code becomes a lock. The main thread holds it and lets go only around native code
// and inside the sleep of a wait slice; a callback takes it on whatever thread it arrives.
#pragma once
#include <atomic>
#include <cstdint>

namespace interpreter_lock_detail {
extern std::atomic<int32_t> waiters;  // callbacks of other threads blocked on the lock
}

// Makes the lock exist, held by the calling (main) thread. Called before the first native call or
// callback registration; later calls do nothing. Until then every operation below does nothing.
void ActivateInterpreterLock();

// Whether a callback on another thread waits for the lock: the service step then yields it once, so a
// busy script cannot starve the callback. One relaxed load, cheap enough for every statement.
inline bool InterpreterLockWanted() {
    return interpreter_lock_detail::waiters.load(std::memory_order_relaxed) != 0;
}
// Lets the waiting callbacks in and takes the lock back once they are done (main thread only).
void YieldInterpreterLock();

// Native code or a sleep, during which callbacks of other threads may run script code. On the main thread
// the lock is released for the scope and taken back at its end; on any other thread (a callback's own
// native calls) the lock is kept.
class UnlockedInterpreterScope {
public:
    UnlockedInterpreterScope();
    ~UnlockedInterpreterScope();
    UnlockedInterpreterScope(const UnlockedInterpreterScope&) = delete;
    UnlockedInterpreterScope& operator=(const UnlockedInterpreterScope&) = delete;

private:
    int32_t released_;  // times the main thread held the lock
};

// A callback entering script code, on any thread: takes the lock for the scope (recursively when this
// thread holds it already).
class CallbackInterpreterScope {
public:
    CallbackInterpreterScope();
    ~CallbackInterpreterScope();
    CallbackInterpreterScope(const CallbackInterpreterScope&) = delete;
    CallbackInterpreterScope& operator=(const CallbackInterpreterScope&) = delete;
};
