// engine/small_alloc.cpp: the program's operator new and delete. Scripts make and drop small texts,
// values and vectors by the million, and the system heap takes a lock and walks its lists for each
// (under Wine it costs several times more than the work the script asked for). Blocks of up to 256 bytes
// come from pages of 64 KiB that each serve one size class, found again by a table indexed by the
// page's address, so a block needs no header; larger blocks go to the C heap. Pages are kept for reuse,
// never given back. Other threads allocate too (pipe readers, downloads), so a spin lock guards the lists;
// it is almost never contended.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Blocks come in multiples of 16 bytes, so every small block has the alignment the compiler expects of
// operator new on this target.
constexpr size_t kGranule = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr size_t kLargestSmall = 256;
constexpr size_t kClassCount = kLargestSmall / kGranule;  // class c holds blocks of (c + 1) * kGranule bytes
constexpr unsigned kPageShift = 16;                       // VirtualAlloc hands out 64 KiB-aligned pieces
constexpr size_t kPageBytes = size_t(1) << kPageShift;

struct FreeBlock {
    FreeBlock* next;
};

// Zero-initialised statics only: operator new runs before any constructor.
FreeBlock* g_free[kClassCount];
uint8_t g_pageClass[size_t(1) << (32 - kPageShift)];  // class + 1 of a page, 0 for memory not ours
volatile LONG g_lock;

class SpinLock {
public:
    SpinLock() {
        while (InterlockedExchange(&g_lock, 1) != 0) {
            while (g_lock != 0) YieldProcessor();
        }
    }
    ~SpinLock() { InterlockedExchange(&g_lock, 0); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;
};

// Cuts a new page into blocks of the class; false when the system has no memory left.
bool AddPage(size_t cls) {
    void* page = VirtualAlloc(nullptr, kPageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!page) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(page);
    g_pageClass[base >> kPageShift] = uint8_t(cls + 1);
    const size_t blockBytes = (cls + 1) * kGranule;
    const size_t count = kPageBytes / blockBytes;
    FreeBlock* head = g_free[cls];
    for (size_t i = count; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(base + i * blockBytes);
        block->next = head;
        head = block;
    }
    g_free[cls] = head;
    return true;
}

void* TrySmall(size_t size) {
    const size_t cls = (size + kGranule - 1) / kGranule - 1;
    SpinLock lock;
    if (!g_free[cls] && !AddPage(cls)) return nullptr;
    FreeBlock* block = g_free[cls];
    g_free[cls] = block->next;
    return block;
}

void* TryAllocate(size_t size) {
    if (size == 0) size = 1;
    return size <= kLargestSmall ? TrySmall(size) : std::malloc(size);
}

// Allocation as the language requires it: the new-handler is called until memory comes or it gives up.
void* Allocate(size_t size) {
    for (;;) {
        if (void* p = TryAllocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void Release(void* p) {
    if (!p) return;
    const uint8_t tag = g_pageClass[reinterpret_cast<uintptr_t>(p) >> kPageShift];
    if (tag == 0) {
        std::free(p);
        return;
    }
    auto* block = static_cast<FreeBlock*>(p);
    SpinLock lock;
    block->next = g_free[tag - 1];
    g_free[tag - 1] = block;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
