// interop/native_invoke.cpp: the x86 call routine. Written in assembly because the compiler must not
// see the argument pushes: a callee of the wrong convention leaves ESP elsewhere, and the routine has to
// measure that and put ESP back before any compiled code runs again.
#include "interop/native_invoke.h"

namespace {

// Filled by the routine; the offsets are used by the assembly below.
struct InvokeOut {
    uint32_t eax;       // 0
    uint32_t edx;       // 4
    int32_t delta;      // 8
    uint32_t leftFloat; // 12
    double st0;         // 16
};
static_assert(sizeof(InvokeOut) == 24);

}  // namespace

// cdecl: KxInvokeNative(function, words, wordCount, out). EBP, EBX, ESI and EDI are callee-saved in both
// conventions, so they survive the call: EBP keeps the frame, EBX the stack pointer before the call, ESI
// the x87 status word before it. The x87 TOP field tells whether the callee left a value: a float
// result is stored, a value nobody asked for is popped all the same, so the stack stays balanced.
extern "C" [[gnu::naked]] void KxInvokeNative(const void*, const uint32_t*, int32_t, InvokeOut*) {
    asm(R"(
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  fnstsw %ax
    movzwl %ax, %esi
    movl %esp, %ebx
    call *8(%ebp)
    movl 20(%ebp), %edi
    movl %eax, 0(%edi)
    movl %edx, 4(%edi)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl %ecx, 8(%edi)
    movl $0, 12(%edi)
    fnstsw %ax
    xorw %si, %ax
    testw $0x3800, %ax
    jz 3f
    fstpl 16(%edi)
    movl $1, 12(%edi)
3:  leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
}

NativeInvokeResult InvokeNative(const void* function, const uint32_t* words, int32_t wordCount) {
    InvokeOut out{};
    KxInvokeNative(function, words, wordCount, &out);
    NativeInvokeResult result;
    result.eax = out.eax;
    result.edx = out.edx;
    result.stackDelta = out.delta;
    result.leftFloat = out.leftFloat != 0;
    result.st0 = out.leftFloat ? out.st0 : 0.0;
    return result;
}
