// The custom maps' checks and texts: LevelCheck_ValidateFieldGrid on a 139 x
// 139 field grid with a full level (1,024 placements, 64 files in each list)
// beside the engine's load check FieldGrid_ValidateLoadedImage on the same
// grid and a plain summing read of the same bytes (the ceiling); and
// CustomMap_LookupText of a title and a description line beside
// TextResource_Lookup of an STR page's id.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "custommaps/catalog.h"
#include "custommaps/level_check.h"
#include "custommaps/texts.h"
#include "data/text_resource.h"
#include "terrain/field_grid.h"
#include "tests/custommaps/custom_map_support.h"
#include "tests/fixtures/str_page.h"

namespace {

struct CheckedPair {
    Bytes level, field;
    CheckedPair() {
        LevelFileSpec spec = CustomMapLevel_ValidSpec();
        spec.placements.clear();
        spec.armyList.assign(64, u"arm\\unit");
        spec.modelList.assign(64, u"mdl\\unit");
        spec.effectList.assign(64, u"eff\\unit");
        spec.shotList.assign(64, u"sht\\unit");
        for (auto& c : spec.conditions) c = LevelScript_Expression({0, 1, 253, 2, 254, 252});
        for (auto& t : spec.triggers) t = {1, 0, 0, 2, 1, 0};
        for (uint32_t i = 0; i < 1024; ++i) {
            const uint32_t row = i % 139, column = (i * 7) % 139;
            spec.placements.push_back({855, 1 + i % 7, FieldLattice_X(row, column), FieldLattice_Y(row), i * 64});
        }
        level = LevelFile_Write(spec);
        field = FieldFile_Build(CustomMapField_ValidSpec(139, 139));
    }
};

const CheckedPair& Pair() {
    static const CheckedPair pair;
    return pair;
}

void BM_LevelCheckValidateFieldGrid(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const CheckedPair& p = Pair();
    char message[256];
    for (auto _ : state) {
        const bool ok = LevelCheck_ValidateFieldGrid(p.level.data(), p.level.size(), p.field.data(), p.field.size(),
                                                     message, sizeof message);
        if (!ok) run.Fail(message);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (p.level.size() + p.field.size())));
}
BENCHMARK(BM_LevelCheckValidateFieldGrid)->Unit(benchmark::kMicrosecond);

void BM_FieldGridValidateLoadedImage(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Bytes field = Pair().field;
    const auto* grid = reinterpret_cast<const FieldGridHeader*>(field.data());
    for (auto _ : state) {
        const bool ok = FieldGrid_ValidateLoadedImage(grid, static_cast<uint32_t>(field.size()));
        if (!ok) run.Fail("the grid is refused");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * field.size()));
}
BENCHMARK(BM_FieldGridValidateLoadedImage)->Unit(benchmark::kMicrosecond);

// The ceiling: every 32-bit word of the level and the grid read and summed.
void BM_PlainSumOfTheSameBytes(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const CheckedPair& p = Pair();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const Bytes* image : {&p.level, &p.field}) {
            const size_t words = image->size() / 4;
            for (size_t i = 0; i < words; ++i) {
                uint32_t word;
                std::memcpy(&word, image->data() + 4 * i, 4);
                sum += word;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (p.level.size() + p.field.size())));
}
BENCHMARK(BM_PlainSumOfTheSameBytes)->Unit(benchmark::kMicrosecond);

// One listed map with texts in the default and the German slot, put into
// the slot table directly for the run.
struct ListedMap {
    CustomMapEntry entry{};
    uint32_t slot = 5;
    ListedMap() {
        entry.name = entry.key = "bench";
        entry.levelId = 720 + slot;
        for (uint32_t s : {0u, 1u}) {
            const std::u16string title = u"\x8001" u"Bench map";
            entry.texts.slots[s].title.assign(title.begin(), title.end() + 1);
            const std::u16string line = u"A description line of the map.";
            for (auto& l : entry.texts.slots[s].lines) l.assign(line.begin(), line.end() + 1);
        }
        CustomMapSlotTable[slot] = &entry;
    }
    ~ListedMap() { CustomMapSlotTable[slot] = nullptr; }
};

// arg 0: the title id; 1: a description line id.
void BM_CustomMapLookupText(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    ListedMap map;
    const uint32_t id = state.range(0) == 0 ? 0x2230 + map.entry.levelId : (map.entry.levelId + 0x23001) * 16 + 7;
    for (auto _ : state) {
        char16_t* text = nullptr;
        if (!CustomMap_LookupText(id, &text)) run.Fail("no text");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CustomMapLookupText)->Arg(0)->Arg(1);

// An STR page's id through the whole lookup, with the custom maps asked
// first as in the program.
void BM_TextResourceLookupStrId(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    std::vector<std::u16string> strings(0x40, u"A text of the game's own pages.");
    const Bytes page = StrPage_Write({{44, strings}});
    void* asset = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(page.size()), &asset) != 0) return run.Fail("no arena block");
    std::memcpy(asset, page.data(), page.size());
    uintptr_t block = 0;
    if (!TextPage_Parse(0x22, u"texte\\bench.str", asset, static_cast<uint32_t>(page.size()), &block)) {
        return run.Fail("page refused");
    }
    const CustomMapLookupTextFn saved = CustomMapHook_LookupText;
    CustomMapHook_LookupText = CustomMap_LookupText;
    for (auto _ : state) {
        char16_t* text = nullptr;
        if (!TextResource_Lookup(0x2231, &text)) run.Fail("no text");
        benchmark::DoNotOptimize(text);
    }
    CustomMapHook_LookupText = saved;
    TextResource_ResetForTests();
    ArenaHooks.Free(asset);
}
BENCHMARK(BM_TextResourceLookupStrId);

}  // namespace
