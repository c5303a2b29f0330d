// The arena's hot path: Alloc and Free of mixed sizes in a steady state of N
// live blocks, where each Alloc asks the free-block index for its first fit
// (a walk from the front grew with the number of blocks). Each run checks
// that every block was handed out and that freeing them all gives the arena
// back whole.
#include "core/arena.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_run.h"

namespace {

// Mostly small records, some buffers, a few large tables.
uint32_t MixedSize(std::mt19937& rng) {
    const uint32_t kind = rng() % 100;
    if (kind < 70) return 16 + rng() % 496;
    if (kind < 95) return 512 + rng() % (16 * 1024);
    return 64 * 1024 + rng() % (256 * 1024);
}

// Replaces a random live block with a new one of a random size: one Free and
// one Alloc per iteration, the number of live blocks staying at N.
void BM_ArenaSteadyState(benchmark::State& state) {
    const size_t live = static_cast<size_t>(state.range(0));
    BenchRun run(state);
    if (!run.ok()) return;
    std::mt19937 rng(7);
    std::vector<void*> blocks(live, nullptr);
    uint64_t failed = 0;
    for (void*& p : blocks) failed += ArenaHooks.Alloc(MixedSize(rng), &p) != 0;
    // Churn first so that the free blocks are spread over the list.
    for (size_t i = 0; i < live * 4; ++i) {
        void*& p = blocks[rng() % live];
        ArenaHooks.Free(p);
        p = nullptr;
        failed += ArenaHooks.Alloc(MixedSize(rng), &p) != 0;
    }
    std::vector<uint32_t> sizes(4096);
    std::vector<size_t> slots(4096);
    for (size_t i = 0; i < sizes.size(); ++i) {
        sizes[i] = MixedSize(rng);
        slots[i] = rng() % live;
    }
    size_t i = 0;
    for (auto _ : state) {
        void*& p = blocks[slots[i]];
        ArenaHooks.Free(p);
        p = nullptr;
        failed += ArenaHooks.Alloc(sizes[i], &p) != 0;
        benchmark::DoNotOptimize(std::as_const(p));
        i = (i + 1) % sizes.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
    state.counters["failed"] = static_cast<double>(failed);
    // The live set stays far below the 96 MiB: a refusal is a fault.
    if (failed != 0) run.Fail(std::to_string(failed) + " allocations refused");
    for (void* p : blocks) ArenaHooks.Free(p);
}
BENCHMARK(BM_ArenaSteadyState)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);

// The stack-like pattern of a loader: allocate a run of blocks, free them in
// reverse; every Alloc finds its block at the end of the in-use run.
void BM_ArenaAllocFreeRun(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    BenchRun run(state);
    if (!run.ok()) return;
    std::mt19937 rng(11);
    std::vector<uint32_t> sizes(count);
    for (uint32_t& s : sizes) s = MixedSize(rng) % 4096;
    std::vector<void*> blocks(count, nullptr);
    uint64_t failed = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < count; ++k) failed += ArenaHooks.Alloc(sizes[k], &blocks[k]) != 0;
        for (size_t k = count; k-- > 0;) ArenaHooks.Free(blocks[k]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * 2));
    if (failed != 0) run.Fail(std::to_string(failed) + " allocations refused");
}
BENCHMARK(BM_ArenaAllocFreeRun)->Arg(64)->Arg(512);

}  // namespace
