// The column list's text sort: UiListBox_SortByText over 256, 755 (a full
// scenario catalog) and 1,024 rows whose texts sit at an offset of each row
// record, beside the sort as it was (every text flattened into a zeroed
// 512-unit slot of one block; second argument 1) and the floor, std::sort of
// the same texts flattened once and compared without regard to ASCII case.
// Two kinds of text (third argument): 16 letters of mixed case, and names of
// one prefix ("Mission 0417 north"), which the sort's four-letter keys cannot
// tell apart. The list's sort is an exchange sort (n (n - 1) / 2 comparisons
// of texts flattened once per row), so the ratio grows with n. Each
// iteration sorts the same shuffled order again; the counter "frame_pct"
// gives the mean CPU time of an iteration as a share of a 60 Hz frame in
// percent. Both sorts are checked to give one order.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/richtext.h"
#include "tests/fixtures/list_rows.h"
#include "ui/list_box.h"

namespace {

constexpr uint32_t kRecordBytes = 64;
constexpr uint32_t kTextOffset = 16;

// Seeded 16-letter texts of mixed case (kind 0), or names of one prefix
// with a number and a word (kind 1).
std::vector<std::u16string> texts(uint32_t count, int64_t kind = 0) {
    std::vector<std::u16string> out;
    uint32_t seed = 4242;
    static const char* const words[] = {"north", "South", "east", "West", "delta", "Ridge"};
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string t;
        if (kind == 1) {
            seed = seed * 1103515245u + 12345u;
            const std::string name = "Mission " + std::to_string(1000 + (seed >> 16) % 9000) + " " + words[(seed >> 8) % 6];
            out.push_back(std::u16string(name.begin(), name.end()));
            continue;
        }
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

constexpr double kFrameNanoseconds = 1e9 / 60.0;

// The thread's CPU time in nanoseconds.
double cpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The mean CPU time of an iteration (measured from `started`, the sorts and
// their set-up) as a share of a 60 Hz frame, in percent.
void frameShare(benchmark::State& state, double started) {
    const double perIteration = (cpuNanoseconds() - started) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["frame_pct"] = 100.0 * perIteration / kFrameNanoseconds;
}

// The text sort as it was: a zeroed block of 512 units a row, every text
// flattened into its slot, the exchange sort over slot indexes.
void sortByTextAsBefore(uint32_t offset, uint32_t* rows, uint32_t count) {
    constexpr uint32_t kUnits = 512;
    std::vector<char16_t> flattened(size_t{count} * kUnits);
    std::vector<uint32_t> textOf(count);
    for (uint32_t i = 0; i < count; ++i) {
        textOf[i] = i;
        RichText_FlattenToUtf16(kUnits * sizeof(char16_t), &flattened[size_t{i} * kUnits],
                                Ptr32_ToPointer<const char16_t>(rows[i] + offset), nullptr);
    }
    auto text = [&](uint32_t position) { return &flattened[size_t{textOf[position]} * kUnits]; };
    for (uint32_t p = 0; p + 1 < count; ++p) {
        for (uint32_t q = p + 1; q < count; ++q) {
            if (Text_CompareNoCase(text(q), text(p)) == -1) continue;
            std::swap(rows[p], rows[q]);
            std::swap(textOf[p], textOf[q]);
        }
    }
}

void BM_UiListSortByText(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<ListRowSpec> specs;
    for (const std::u16string& t : texts(count, state.range(2))) specs.push_back({{{kTextOffset, t}}, {}});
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
    const bool before = state.range(1) != 0;
    const double started = cpuNanoseconds();
    for (auto _ : state) {
        std::memcpy(rows, shuffled.data(), 4 * count);
        UiListBox_Of(list)->selected = UiListBox_Of(list)->rows;
        if (before) {
            sortByTextAsBefore(kTextOffset, rows, count);
        } else {
            UiListBox_SortByText(kTextOffset, list);
        }
        benchmark::DoNotOptimize(rows[0]);
    }
    frameShare(state, started);
    // Both sorts give the same order: the list's, checked against the sort as it was.
    std::vector<uint32_t> reference(shuffled);
    sortByTextAsBefore(kTextOffset, reference.data(), count);
    std::memcpy(rows, shuffled.data(), 4 * count);
    UiListBox_SortByText(kTextOffset, list);
    if (!std::equal(reference.begin(), reference.end(), rows)) run.Fail("the sort's order is not the exchange sort's");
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
// Second argument 1: the sort as it was, in the same run.
BENCHMARK(BM_UiListSortByText)
    ->ArgNames({"rows", "before", "names"})
    ->ArgsProduct({{256, 755, 1024}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The floor: the same texts flattened once, then std::sort of their indexes.
void BM_StdSortOfFlattenedTexts(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<std::u16string> flat;
    for (const std::u16string& t : texts(count, state.range(1))) {
        char16_t buffer[512];
        RichText_FlattenToUtf16(sizeof buffer, buffer, t.c_str(), nullptr);
        std::u16string f(buffer);
        std::transform(f.begin(), f.end(), f.begin(), folded);
        flat.push_back(f);
    }
    std::vector<uint32_t> order(count);
    const double started = cpuNanoseconds();
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return flat[a] < flat[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    frameShare(state, started);
    if (!std::is_sorted(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return flat[a] < flat[b]; })) {
        run.Fail("the indexes are not in order");
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_StdSortOfFlattenedTexts)
    ->ArgNames({"rows", "names"})
    ->ArgsProduct({{256, 755, 1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
