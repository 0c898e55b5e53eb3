// interop/native_invoke.h: the one x86 routine that calls native code with a prepared argument list. It
// knows nothing of script values: callers (native calls, plug-ins, COM) fill 32-bit words and read the
// raw result registers. The routine restores ESP whatever the callee did and keeps the x87 stack balanced.
#pragma once
#include <cstdint>

#include "interop/native_types.h"

struct NativeInvokeResult {
    uint32_t eax = 0;
    uint32_t edx = 0;
    double st0 = 0;           // the callee's x87 result, when it left one
    int32_t stackDelta = 0;   // bytes the callee removed from the stack
    bool leftFloat = false;   // the callee pushed a value onto the x87 stack (popped here into st0)

    uint64_t Int64() const { return uint64_t(edx) << 32 | eax; }
    // Whether the callee cleaned the stack as the convention says: stdcall removes its argument words,
    // cdecl leaves them. A call without arguments cannot tell the two apart.
    bool StackMatches(CallConvention convention, int32_t wordCount) const {
        return stackDelta == (convention == CallConvention::Stdcall ? wordCount * 4 : 0);
    }
};

// Calls function with words[0..wordCount) pushed last to first, so words[0] is the first argument (an
// 8-byte argument takes two words, low word first). Must run on a thread with room for wordCount words.
NativeInvokeResult InvokeNative(const void* function, const uint32_t* words, int32_t wordCount);
