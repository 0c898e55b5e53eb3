// tests/unit/small_alloc_test.cpp: the program's operator new and delete: small blocks keep the alignment
// the compiler assumes, and blocks made and freed on several threads (also freed on another thread than
// the one that made them) never overlap.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

TEST(SmallAlloc, EverySizeIsAlignedAndUsable) {
    std::vector<void*> blocks;
    for (size_t size = 0; size <= 300; ++size) {
        void* p = ::operator new(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size <= 256 ? __STDCPP_DEFAULT_NEW_ALIGNMENT__ : 8), 0u)
            << "size " << size;
        std::memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    for (void* p : blocks) ::operator delete(p);
}

// Each block carries its owner's tag in every byte; a block handed out twice would be overwritten by the
// other owner before its check.
struct Worker {
    uint8_t tag;
    std::vector<std::pair<uint8_t*, size_t>> handOver;  // blocks this worker leaves for another to free
    std::vector<void*> toFree;                          // blocks another thread made, freed here first
    bool ok = true;
};

bool Intact(const uint8_t* p, size_t size, uint8_t tag) {
    for (size_t i = 0; i < size; ++i)
        if (p[i] != tag) return false;
    return true;
}

DWORD WINAPI Churn(void* param) {
    auto& w = *static_cast<Worker*>(param);
    for (void* p : w.toFree) ::operator delete(p);
    std::vector<std::pair<uint8_t*, size_t>> live;
    // Mostly the two smallest classes, so that the threads contend for the same lists; now and then a size
    // that the C heap serves.
    for (int round = 0; round < 300000; ++round) {
        const size_t size = round % 97 == 0 ? 300 : 1 + (size_t(round) * 37 + w.tag) % 32;
        auto* p = static_cast<uint8_t*>(::operator new(size));
        std::memset(p, w.tag, size);
        live.emplace_back(p, size);
        if (live.size() > 16) {
            auto [q, n] = live.front();
            live.erase(live.begin());
            if (!Intact(q, n, w.tag)) w.ok = false;
            if (round % 3 == 0)
                w.handOver.emplace_back(q, n);
            else
                ::operator delete(q);
        }
    }
    for (auto [q, n] : live) {
        if (!Intact(q, n, w.tag)) w.ok = false;
        ::operator delete(q);
    }
    return 0;
}

TEST(SmallAlloc, ThreadsNeverShareABlock) {
    Worker workers[3] = {{0x11, {}, {}}, {0x22, {}, {}}, {0x33, {}, {}}};
    for (int i = 0; i < 1000; ++i) workers[i % 2].toFree.push_back(::operator new(size_t(1 + i % 250)));
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, Churn, &workers[i], 0, nullptr);
    Churn(&workers[2]);  // this thread takes part as well
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    // Blocks made on the other threads and freed on this one go back to its lists.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(workers[i].ok) << "worker " << i;
        for (auto [q, n] : workers[(i + 1) % 3].handOver) {
            EXPECT_TRUE(Intact(q, n, workers[(i + 1) % 3].tag));
            ::operator delete(q);
        }
        workers[(i + 1) % 3].handOver.clear();
    }
}

}  // namespace
