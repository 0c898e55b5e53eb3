// engine/rt_assert.h: RT_ASSERT(condition, "why") for broken invariants of the run-time itself, never for
// input a script can supply. Active in the development build (KORVEX_ASSERTIONS); in the optimised build
// the condition is only type-checked, never evaluated.
#pragma once

// Reports the failed check on standard error and to the debugger, then ends the process at once with
// STATUS_ASSERTION_FAILURE (no dialog, so a test fails instead of hanging).
[[noreturn]] void AssertionFailed(const char* file, int line, const char* condition, const char* why);

#ifdef KORVEX_ASSERTIONS
#define RT_ASSERT(condition, why) \
    ((condition) ? static_cast<void>(0) : AssertionFailed(__FILE__, __LINE__, #condition, why))
#else
#define RT_ASSERT(condition, why) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
