// The column list's text sort: UiListBox_SortByText over 256 and 1,024 rows
// whose 16-letter texts sit at an offset of each row record, beside the
// floor, std::sort of the same texts flattened once and compared without
// regard to ASCII case. The list's sort is an exchange sort (n (n - 1) / 2
// comparisons of texts flattened once per row), so the ratio grows with n.
// Each iteration sorts the same shuffled order again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "data/richtext.h"
#include "tests/fixtures/list_rows.h"
#include "ui/list_box.h"

namespace {

constexpr uint32_t kRecordBytes = 64;
constexpr uint32_t kTextOffset = 16;

// Seeded 16-letter texts of mixed case.
std::vector<std::u16string> texts(uint32_t count) {
    std::vector<std::u16string> out;
    uint32_t seed = 4242;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string t;
        for (int k = 0; k < 16; ++k) {
            seed = seed * 1103515245u + 12345u;
            char16_t letter = static_cast<char16_t>(u'a' + (seed >> 16) % 26);
            t += (seed >> 8) % 2 == 0 ? static_cast<char16_t>(letter - 32) : letter;
        }
        out.push_back(t);
    }
    return out;
}

char16_t folded(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

void BM_UiListSortByText(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<ListRowSpec> specs;
    for (const std::u16string& t : texts(count)) specs.push_back({{{kTextOffset, t}}, {}});
    void* block = nullptr;
    void* nodeBlock = nullptr;
    if (MemoryArena_Alloc(ListRows_Bytes(count, kRecordBytes), &block) != 0 ||
        MemoryArena_Alloc(sizeof(UiListBox) + 8, &nodeBlock) != 0) {
        run.Fail("no arena block for the rows");
        return;
    }
    uint32_t* rows = ListRows_Build(specs, kRecordBytes, block);
    const std::vector<uint32_t> shuffled(rows, rows + count);
    std::memset(nodeBlock, 0, sizeof(UiListBox) + 8);
    auto* list = static_cast<UiNode*>(nodeBlock);
    *list = {kUiNone, kUiNone, kUiNone, Ptr32_FromPointer(&UiColumnListClass)};
    UiListBox_SetRows(count, rows, list);
    for (auto _ : state) {
        std::memcpy(rows, shuffled.data(), 4 * count);
        UiListBox_Of(list)->selected = UiListBox_Of(list)->rows;
        UiListBox_SortByText(kTextOffset, list);
        benchmark::DoNotOptimize(rows[0]);
    }
    for (uint32_t i = 1; i < count; ++i) {
        const auto* a = reinterpret_cast<const char16_t*>(ListRows_Record(rows[i - 1]) + kTextOffset);
        const auto* b = reinterpret_cast<const char16_t*>(ListRows_Record(rows[i]) + kTextOffset);
        std::u16string x(a), y(b);
        std::transform(x.begin(), x.end(), x.begin(), folded);
        std::transform(y.begin(), y.end(), y.begin(), folded);
        if (y < x) {
            run.Fail("the rows are not in order");
            break;
        }
    }
    state.counters["rows"] = count;
    MemoryArena_Free(nodeBlock);
    MemoryArena_Free(block);
}
BENCHMARK(BM_UiListSortByText)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The floor: the same texts flattened once, then std::sort of their indexes.
void BM_StdSortOfFlattenedTexts(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<std::u16string> flat;
    for (const std::u16string& t : texts(count)) {
        char16_t buffer[512];
        RichText_FlattenToUtf16(sizeof buffer, buffer, t.c_str(), nullptr);
        std::u16string f(buffer);
        std::transform(f.begin(), f.end(), f.begin(), folded);
        flat.push_back(f);
    }
    std::vector<uint32_t> order(count);
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return flat[a] < flat[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    if (!std::is_sorted(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return flat[a] < flat[b]; })) {
        run.Fail("the indexes are not in order");
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_StdSortOfFlattenedTexts)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
