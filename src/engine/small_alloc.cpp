// engine/small_alloc.cpp: the program's operator new and delete. Scripts make and drop small texts,
// values and vectors by the million, and the system heap takes a lock and walks its lists for each
// (under Wine it costs several times more than the work the script asked for). Blocks of up to 256 bytes
// come from pages of 64 KiB that each serve one size class, found again by a table indexed by the
// page's address, so a block needs no header; larger blocks go to the C heap. Pages are kept for reuse,
// never given back.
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

// The free blocks of each size class. The script's thread allocates almost everything, so it has lists of
// its own that need no lock; other threads (pipe readers, downloads) share a second set under a spin lock.
// A block may be freed into either set, whichever thread frees it.
struct Pool {
    FreeBlock* free[kClassCount];
};

// Zero-initialised statics only: operator new runs before any constructor.
Pool g_ownerPool;
Pool g_sharedPool;
volatile LONG g_ownerThread;  // the first thread to allocate: the one that runs the program's start-up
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

bool OnOwnerThread() {
    const LONG self = LONG(GetCurrentThreadId());
    if (g_ownerThread == 0) InterlockedCompareExchange(&g_ownerThread, self, 0);
    return g_ownerThread == self;
}

// Cuts a new page into blocks of the class; false when the system has no memory left.
bool AddPage(Pool& pool, size_t cls) {
    void* page = VirtualAlloc(nullptr, kPageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!page) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(page);
    g_pageClass[base >> kPageShift] = uint8_t(cls + 1);
    const size_t blockBytes = (cls + 1) * kGranule;
    const size_t count = kPageBytes / blockBytes;
    FreeBlock* head = pool.free[cls];
    for (size_t i = count; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(base + i * blockBytes);
        block->next = head;
        head = block;
    }
    pool.free[cls] = head;
    return true;
}

void* Take(Pool& pool, size_t cls) {
    if (!pool.free[cls] && !AddPage(pool, cls)) return nullptr;
    FreeBlock* block = pool.free[cls];
    pool.free[cls] = block->next;
    return block;
}

void* TrySmall(size_t size) {
    const size_t cls = (size + kGranule - 1) / kGranule - 1;
    if (OnOwnerThread()) return Take(g_ownerPool, cls);
    SpinLock lock;
    return Take(g_sharedPool, cls);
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
    if (OnOwnerThread()) {
        block->next = g_ownerPool.free[tag - 1];
        g_ownerPool.free[tag - 1] = block;
        return;
    }
    SpinLock lock;
    block->next = g_sharedPool.free[tag - 1];
    g_sharedPool.free[tag - 1] = block;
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
