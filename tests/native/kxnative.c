/* tests/native/kxnative.c: the native test library of the native-call script tests: cdecl and stdcall
   exports (undecorated through --kill-at), an "A"-only export, text buffers, structures by value of odd
   sizes, float and 64-bit results, and callbacks called N times, from a new thread and later. */
#include <windows.h>
#include <string.h>

#define KX_EXPORT __declspec(dllexport)

/* --- Conventions and scalar types -------------------------------------------------------------------- */
KX_EXPORT int __cdecl CAdd(int a, int b) { return a + b; }
KX_EXPORT int __stdcall StdAdd(int a, int b) { return a + b; }
KX_EXPORT int __cdecl CNoArgs(void) { return 42; }
KX_EXPORT int __stdcall OnlyA_A(int a) { return a * 2; }    /* found as "OnlyA_" through the "A" retry */
KX_EXPORT int __stdcall OnlyW_W(int a) { return a * 3; }    /* never found as "OnlyW_" */
KX_EXPORT double __stdcall StdHalf(double x) { return x / 2; }
KX_EXPORT float __cdecl CFloatThird(float x) { return x / 3; }
KX_EXPORT double __cdecl CMixed(char c, short s, float f, double d, __int64 q) {
    return c + s + f + d + (double)q;
}
KX_EXPORT __int64 __stdcall StdInt64Mul(__int64 a, int b) { return a * b; }
KX_EXPORT unsigned __int64 __cdecl CUInt64Max(void) { return 0xFFFFFFFFFFFFFFFFull; }
KX_EXPORT unsigned char __cdecl CByteOf(int v) { return (unsigned char)v; }
KX_EXPORT short __cdecl CShortOf(int v) { return (short)v; }

/* Writes through pointers of each width. */
KX_EXPORT void __stdcall StdOutParams(int *i, __int64 *q, double *d, unsigned char *b, short *s, float *f) {
    *i = -7;
    *q = 0x123456789ABCll;
    *d = 2.5;
    *b = 200;
    *s = -2;
    *f = 0.25f;
}

/* --- Text buffers -------------------------------------------------------------------------------------- */
KX_EXPORT int __stdcall StdFillA(char *buffer, int count) {
    int i;
    for (i = 0; i < count; ++i) buffer[i] = (char)('a' + i % 26);
    buffer[count] = 0;
    return (int)strlen(buffer);
}
KX_EXPORT int __stdcall StdFillW(wchar_t *buffer, int count) {
    int i;
    for (i = 0; i < count; ++i) buffer[i] = (wchar_t)(0x4E00 + i);
    buffer[count] = 0;
    return count;
}
/* Fills the whole buffer without a terminator: the reader must stop at the buffer's end. */
KX_EXPORT void __stdcall StdFillNoTerminator(char *buffer, int size) { memset(buffer, 'z', (size_t)size); }
KX_EXPORT int __stdcall StdBufferLengthA(const char *text) { return (int)strlen(text); }
KX_EXPORT const char *__cdecl CStaticTextA(void) { return "static text"; }
KX_EXPORT const wchar_t *__cdecl CStaticTextW(void) { return L"wide text"; }
KX_EXPORT void __stdcall StdReplacePointer(const char **slot) { *slot = "replaced"; }

/* --- Structures by value and by reference ---------------------------------------------------------------- */
typedef struct { unsigned char a; } S1;
typedef struct { unsigned char a, b, c; } S3;
typedef struct { short a, b, c; } S6;
typedef struct { int a; int b; } S8;
typedef struct { int a; int b; int c; } S12;

/* Each takes the structure between two ints, so a wrong slot count shifts the trailing marker. */
KX_EXPORT int __stdcall StdS1(int before, S1 s, int after) { return before * 1000000 + s.a * 1000 + after; }
KX_EXPORT int __stdcall StdS3(int before, S3 s, int after) {
    return before * 1000000 + (s.a + s.b * 10 + s.c * 100) * 10 + after;
}
KX_EXPORT int __cdecl CS6(int before, S6 s, int after) {
    return before * 1000000 + (s.a + s.b * 10 + s.c * 100) * 10 + after;
}
KX_EXPORT int __stdcall StdS8(S8 s, int after) { return s.a * 10000 + s.b * 100 + after; }
KX_EXPORT int __cdecl CS12(S12 s, int after) { return s.a * 1000000 + s.b * 10000 + s.c * 100 + after; }
KX_EXPORT void __stdcall StdS12Fill(S12 *s) { s->a = 11; s->b = 22; s->c = 33; }

/* --- Callbacks ----------------------------------------------------------------------------------------- */
typedef int(__stdcall *StdCallback)(int index, int arg);
typedef int(__cdecl *CCallback)(int index, int arg);
typedef double(__stdcall *DoubleCallback)(int value);
typedef __int64(__stdcall *Int64Callback)(int value);

KX_EXPORT int __stdcall StdCallN(StdCallback f, int n, int arg) {
    int sum = 0, i;
    for (i = 0; i < n; ++i) sum += f(i, arg);
    return sum;
}
KX_EXPORT int __stdcall StdCallNCdecl(CCallback f, int n, int arg) {
    int sum = 0, i;
    for (i = 0; i < n; ++i) sum += f(i, arg);
    return sum;
}
/* A callback declared double read as double, and the same stub read as a 64-bit integer. */
KX_EXPORT double __stdcall StdCallDouble(DoubleCallback f, int value) { return f(value) * 2; }
KX_EXPORT __int64 __stdcall StdCallInt64(Int64Callback f, int value) { return f(value); }

typedef struct {
    StdCallback f;
    int n;
    int arg;
    int delayMs;
    volatile LONG sum;
} ThreadJob;

static DWORD WINAPI RunJob(void *p) {
    ThreadJob *job = (ThreadJob *)p;
    int i;
    if (job->delayMs) Sleep((DWORD)job->delayMs);
    for (i = 0; i < job->n; ++i) InterlockedExchangeAdd(&job->sum, job->f(i, job->arg));
    return 0;
}

/* Calls f n times on each of threads new threads and waits for them: the sum of all results. */
KX_EXPORT int __stdcall StdCallOnThreads(StdCallback f, int threads, int n) {
    ThreadJob jobs[8];
    HANDLE handles[8] = {0};
    int i, total = 0;
    if (threads > 8) threads = 8;
    for (i = 0; i < threads; ++i) {
        jobs[i].f = f;
        jobs[i].n = n;
        jobs[i].arg = i + 1;
        jobs[i].delayMs = 0;
        jobs[i].sum = 0;
        handles[i] = CreateThread(NULL, 0, RunJob, &jobs[i], 0, NULL);
    }
    WaitForMultipleObjects((DWORD)threads, handles, TRUE, INFINITE);
    for (i = 0; i < threads; ++i) {
        CloseHandle(handles[i]);
        total += jobs[i].sum;
    }
    return total;
}

/* Starts a thread that calls f n times after delayMs and returns at once: the thread handle. */
static ThreadJob gLaterJob;
KX_EXPORT HANDLE __stdcall StdCallLater(StdCallback f, int n, int delayMs) {
    gLaterJob.f = f;
    gLaterJob.n = n;
    gLaterJob.arg = 0;
    gLaterJob.delayMs = delayMs;
    gLaterJob.sum = 0;
    return CreateThread(NULL, 0, RunJob, &gLaterJob, 0, NULL);
}
KX_EXPORT int __stdcall StdLaterSum(void) { return gLaterJob.sum; }
