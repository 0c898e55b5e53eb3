// engine/rt_assert.cpp: the report of a failed RT_ASSERT. It avoids the C runtime's abort, which may show a
// dialog in a GUI program, and writes with the plainest calls, since the process is in an unknown state.
#include "engine/rt_assert.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

void AssertionFailed(const char* file, int line, const char* condition, const char* why) {
    char text[1024];
    std::snprintf(text, sizeof(text), "korvex: assertion failed at %s:%d: %s (%s)\n", file, line, condition,
                  why);
    OutputDebugStringA(text);
    DWORD written = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text, DWORD(strlen(text)), &written, nullptr);
    constexpr UINT kAssertionFailure = 0xC0000420u;  // STATUS_ASSERTION_FAILURE
    // TerminateProcess skips the exit routines, which could trip over the broken state; it does not
    // return for the current process, and ExitProcess only tells the compiler so.
    TerminateProcess(GetCurrentProcess(), kAssertionFailure);
    ExitProcess(kAssertionFailure);
}
