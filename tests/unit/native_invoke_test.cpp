// tests/unit/native_invoke_test.cpp: the x86 call routine alone: argument order, 64-bit and x87 results,
// the stack check of both conventions, and an x87 stack that stays balanced when nobody reads ST(0).
#include <gtest/gtest.h>

#include <cstring>

#include "interop/native_invoke.h"

namespace {

extern "C" int __stdcall StdDigits(int a, int b, int c) { return a * 100 + b * 10 + c; }
extern "C" int __cdecl CDigits(int a, int b, int c) { return a * 100 + b * 10 + c; }
extern "C" long long __stdcall StdWide(long long a, int b) { return a * b; }
extern "C" double __cdecl CHalf(double x) { return x / 2; }
extern "C" float __stdcall StdThird(float x) { return x / 3; }
extern "C" int __cdecl CNothing() { return 5; }

const void* Address(auto* function) { return reinterpret_cast<const void*>(function); }

TEST(NativeInvoke, ArgumentOrderAndConventions) {
    const uint32_t words[] = {1, 2, 3};
    NativeInvokeResult r = InvokeNative(Address(StdDigits), words, 3);
    EXPECT_EQ(r.eax, 123u);
    EXPECT_TRUE(r.StackMatches(CallConvention::Stdcall, 3));
    EXPECT_FALSE(r.StackMatches(CallConvention::Cdecl, 3));  // a stdcall callee declared cdecl

    r = InvokeNative(Address(CDigits), words, 3);
    EXPECT_EQ(r.eax, 123u);
    EXPECT_TRUE(r.StackMatches(CallConvention::Cdecl, 3));
    EXPECT_FALSE(r.StackMatches(CallConvention::Stdcall, 3));  // the routine survives it all the same

    r = InvokeNative(Address(CNothing), nullptr, 0);
    EXPECT_EQ(r.eax, 5u);
    EXPECT_TRUE(r.StackMatches(CallConvention::Stdcall, 0));  // no arguments: nothing to tell apart
}

TEST(NativeInvoke, WideAndFloatResults) {
    long long big = 0x100000003LL;
    uint32_t words[3];
    std::memcpy(words, &big, 8);  // low word first
    words[2] = 3;
    NativeInvokeResult r = InvokeNative(Address(StdWide), words, 3);
    EXPECT_EQ(r.Int64(), uint64_t(0x300000009LL));
    EXPECT_TRUE(r.StackMatches(CallConvention::Stdcall, 3));

    double x = 5;
    std::memcpy(words, &x, 8);
    r = InvokeNative(Address(CHalf), words, 2);
    EXPECT_TRUE(r.leftFloat);
    EXPECT_EQ(r.st0, 2.5);

    float f = 1.5f;
    std::memcpy(words, &f, 4);
    r = InvokeNative(Address(StdThird), words, 1);
    EXPECT_TRUE(r.leftFloat);
    EXPECT_EQ(float(r.st0), 0.5f);

    r = InvokeNative(Address(CNothing), nullptr, 0);
    EXPECT_FALSE(r.leftFloat);
}

// Eight values left on the x87 stack would fill it, and every later x87 result would be a NaN.
TEST(NativeInvoke, X87StackStaysBalanced) {
    double x = 3;
    uint32_t words[2];
    std::memcpy(words, &x, 8);
    for (int i = 0; i < 100; ++i) {
        NativeInvokeResult r = InvokeNative(Address(CHalf), words, 2);
        ASSERT_EQ(r.st0, 1.5) << "call " << i;
    }
    volatile double a = 0.1, b = 0.2;
    EXPECT_EQ(a + b, 0.30000000000000004);
}

}  // namespace
