// The low-memory allocator against the C library's malloc and free on the
// same work: small blocks (16 to 1,024 bytes), medium blocks (1 to 64 KiB) and
// large blocks (above 256 KiB, up to 4 MiB), with 1 and 4 threads.
//
// "Ring" keeps a ring of live blocks and replaces one per iteration (free the
// oldest, allocate a new size), so blocks live for a while as in a program;
// "Pair" allocates and frees at once, as a short-lived temporary does. Each
// block's first byte is written. Sizes come from a fixed table per thread.
// A refused allocation fails the run; the first thread's run scope checks
// that the process is as the run found it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "bench/bench_run.h"
#include "core/lowmemory.h"

namespace {

struct Mix {
    size_t smallest, largest;
    size_t ring;  // live blocks per thread, a power of two
};
constexpr Mix kSmall = {16, 1024, 1024};
constexpr Mix kMedium = {1025, 65536, 256};
constexpr Mix kLarge = {0x40001, 0x400000, 16};
constexpr size_t kSizeTable = 4096;

struct LowMemoryAllocator {
    static void* Alloc(size_t size) { return LowMemory_Alloc(size, false); }
    static void Free(void* p) { LowMemory_Free(p); }
};
struct CLibraryAllocator {
    static void* Alloc(size_t size) { return malloc(size); }
    static void Free(void* p) { free(p); }
};

std::vector<size_t> SizeTable(const Mix& mix, int thread) {
    std::vector<size_t> sizes(kSizeTable);
    uint64_t seed = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(thread + 1);
    for (size_t& size : sizes) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        size = mix.smallest + (seed >> 33) % (mix.largest - mix.smallest + 1);
    }
    return sizes;
}

void ReportRefusals(benchmark::State& state, uint64_t refused) {
    if (refused != 0) state.SkipWithError("an allocation was refused");
}

template <class Allocator>
void Ring(benchmark::State& state, const Mix& mix) {
    // The first thread holds the run scope (the others share its process).
    // Every thread enters the loop (its start and end wait for all threads),
    // even when the first found state left behind and reported it.
    std::optional<BenchRun> run;
    if (state.thread_index() == 0) run.emplace(state, BenchRun::kNoArena);
    std::vector<size_t> sizes = SizeTable(mix, state.thread_index());
    std::vector<void*> ring(mix.ring, nullptr);
    size_t i = 0;
    uint64_t refused = 0;
    for (auto _ : state) {
        void*& slot = ring[i & (mix.ring - 1)];
        Allocator::Free(slot);
        slot = Allocator::Alloc(sizes[i & (kSizeTable - 1)]);
        if (slot != nullptr) {
            *static_cast<volatile char*>(slot) = 1;
        } else {
            ++refused;
        }
        ++i;
    }
    for (void* p : ring) Allocator::Free(p);
    state.SetItemsProcessed(state.iterations());
    ReportRefusals(state, refused);
}

template <class Allocator>
void Pair(benchmark::State& state, const Mix& mix) {
    // The first thread holds the run scope (the others share its process).
    // Every thread enters the loop (its start and end wait for all threads),
    // even when the first found state left behind and reported it.
    std::optional<BenchRun> run;
    if (state.thread_index() == 0) run.emplace(state, BenchRun::kNoArena);
    std::vector<size_t> sizes = SizeTable(mix, state.thread_index());
    size_t i = 0;
    uint64_t refused = 0;
    for (auto _ : state) {
        void* p = Allocator::Alloc(sizes[i & (kSizeTable - 1)]);
        if (p != nullptr) {
            *static_cast<volatile char*>(p) = 1;
        } else {
            ++refused;
        }
        Allocator::Free(p);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    ReportRefusals(state, refused);
}

void BM_LowMemory_SmallRing(benchmark::State& state) { Ring<LowMemoryAllocator>(state, kSmall); }
void BM_Malloc_SmallRing(benchmark::State& state) { Ring<CLibraryAllocator>(state, kSmall); }
void BM_LowMemory_SmallPair(benchmark::State& state) { Pair<LowMemoryAllocator>(state, kSmall); }
void BM_Malloc_SmallPair(benchmark::State& state) { Pair<CLibraryAllocator>(state, kSmall); }
void BM_LowMemory_MediumRing(benchmark::State& state) { Ring<LowMemoryAllocator>(state, kMedium); }
void BM_Malloc_MediumRing(benchmark::State& state) { Ring<CLibraryAllocator>(state, kMedium); }
void BM_LowMemory_LargeRing(benchmark::State& state) { Ring<LowMemoryAllocator>(state, kLarge); }
void BM_Malloc_LargeRing(benchmark::State& state) { Ring<CLibraryAllocator>(state, kLarge); }

BENCHMARK(BM_LowMemory_SmallRing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_SmallRing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LowMemory_SmallPair)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_SmallPair)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LowMemory_MediumRing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_MediumRing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LowMemory_LargeRing)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Malloc_LargeRing)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
