// The results graph in graph mode: one draw of a node 640 and 1,920 columns
// wide and 400 pixels tall over a game of 4,096 samples (weights A + B of
// seven factions, varied from sample to sample), in software, beside its
// ceiling: the same columns drawn straight through Draw2dSlots.DrawColumnRuns
// from runs worked out before the loop (what is left when the colours, the
// sample index and the run split cost nothing). Each iteration times one of
// each; median and p99 in milliseconds, as a share of a 60 Hz frame, and the
// ratio of the medians. The first draw of each is checked to give the same
// pixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/text_resource.h"
#include "frontend/results_graph.h"
#include "world/faction.h"

namespace {

constexpr int32_t kTop = 40, kBottom = 440;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The faction names (colour command and a word), registered once per
// process from static storage.
void RegisterNames() {
    static bool done = false;
    if (done) return;
    done = true;
    static char16_t names[7][16];
    const uint32_t colours[7] = {0xFFD02828u, 0xFF2848D8u, 0xFF30B030u, 0xFFE0C020u,
                                 0xFF9040C0u, 0xFF20B0B0u, 0xFFE07820u};
    for (uint32_t k = 0; k < 7; ++k) {
        names[k][0] = 0x8006;
        uint32_t i = 1;
        for (int shift : {4, 0, 12, 8, 20, 16, 28, 24}) names[k][i++] = static_cast<char16_t>(u'0' + ((colours[k] >> shift) & 0xF));
        names[k][i++] = u'F';
        names[k][i++] = static_cast<char16_t>(u'1' + k);
        names[k][i] = 0;
        TextResource_Register(kResultsFactionNameText + k, names[k]);
    }
}

// The columns' runs as the graph hands them to the run drawer.
struct RecordedColumn {
    int32_t top, x;
    int32_t runs[7];
};
std::vector<RecordedColumn>* recorded = nullptr;
void recordRuns(int32_t y, int32_t x, int32_t count, const int32_t* runs, const uint32_t*, RasterSurface*) {
    RecordedColumn column{y, x, {}};
    for (int32_t k = 0; k < count && k < 7; ++k) column.runs[k] = runs[k];
    recorded->push_back(column);
}

FactionStatisticsRow* benchHistory = nullptr;

void BM_ResultsGraphColumns(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const auto width = static_cast<uint32_t>(state.range(0));
    BenchScreen screen(width, 480);
    BenchBlocks blocks;
    RegisterNames();
    const FactionTable savedFactions = Factions;
    const FactionServiceSlotTable savedSlots = FactionServiceSlots;

    // A full game: 4,096 samples of seven factions, each weight drifting.
    benchHistory = blocks.Cleared<FactionStatisticsRow>(kFactionStatisticsRows);
    uint32_t seed = 12345;
    for (uint32_t r = 0; r < kFactionStatisticsRows; ++r) {
        for (uint32_t k = 0; k < 7; ++k) {
            seed = seed * 1089 + 3434;
            benchHistory[r].pairs[k][0] = static_cast<int32_t>(100 * (k + 1) + r / 4 + (seed >> 24));
            benchHistory[r].pairs[k][1] = static_cast<int32_t>((r * (k + 3)) % 5000 + (seed >> 28));
        }
    }
    FactionServiceSlots.StatisticsHistory = [] { return benchHistory; };
    std::memset(&Factions, 0, sizeof Factions);
    for (uint32_t f = 1; f <= 7; ++f) {
        Factions.playState[f] = 1;
        Factions.records[f].colour = f - 1;
    }
    Factions.tickNumber = kFactionStatisticsRows * 128;

    auto* graph = blocks.Cleared<ResultsGraphNode>();
    UiNode& node = graph->node;
    node.nextSibling = node.firstChild = node.parent = kUiNone;
    node.classTable = Ptr32_FromPointer(&FrontendResultsGraphClass);
    node.left = 0, node.top = kTop, node.right = static_cast<int32_t>(width), node.bottom = kBottom;
    node.width = static_cast<int32_t>(width), node.height = kBottom - kTop;
    node.kindFlags = kResultsGraphModeGraph;
    graph->sampleFunction = Ptr32_FromPointer(reinterpret_cast<const void*>(&FrontendResultsGraph_SampleAB));
    auto draw = [&] { FrontendResultsGraph_Draw(480, static_cast<int32_t>(width), 0, 0, &node); };

    // The ceiling's runs and colours, worked out once.
    std::vector<RecordedColumn> columns;
    recorded = &columns;
    const auto realRuns = Draw2dSlots.DrawColumnRuns;
    Draw2dSlots.DrawColumnRuns = recordRuns;
    draw();
    Draw2dSlots.DrawColumnRuns = realRuns;
    recorded = nullptr;
    uint32_t colours[7];
    std::memcpy(colours, FrontendResultsGraphColours, sizeof colours);
    auto ceiling = [&] {
        for (const RecordedColumn& c : columns) Draw2dSlots.DrawColumnRuns(c.top, c.x, 7, c.runs, colours, &ScreenSurface);
    };

    // Both give the same picture.
    const size_t pixelCount = size_t{width} * 480;
    std::vector<uint32_t> first(pixelCount);
    std::memset(screen.pixels(), 0, pixelCount * 4);
    draw();
    std::memcpy(first.data(), screen.pixels(), pixelCount * 4);
    std::memset(screen.pixels(), 0, pixelCount * 4);
    ceiling();
    const bool same = std::memcmp(first.data(), screen.pixels(), pixelCount * 4) == 0;

    std::vector<double> graphMs, ceilingMs;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        draw();
        graphMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        ceiling();
        ceilingMs.push_back(MsSince(start));
    }
    Factions = savedFactions;
    FactionServiceSlots = savedSlots;
    benchHistory = nullptr;

    const BenchPercentiles g = BenchTimes_Percentiles(graphMs);
    const BenchPercentiles c = BenchTimes_Percentiles(ceilingMs);
    state.counters["graph_median_ms"] = g.median;
    state.counters["graph_p99_ms"] = g.p99;
    state.counters["graph_median_frame_pct"] = 100 * g.median / 16.7;
    state.counters["graph_p99_frame_pct"] = 100 * g.p99 / 16.7;
    state.counters["ceiling_median_ms"] = c.median;
    state.counters["ceiling_p99_ms"] = c.p99;
    state.counters["ceiling_median_frame_pct"] = 100 * c.median / 16.7;
    state.counters["ceiling_p99_frame_pct"] = 100 * c.p99 / 16.7;
    state.counters["graph_over_ceiling"] = g.median / c.median;
    if (columns.size() != width) run.Fail("the graph did not draw one column per pixel");
    if (!same) run.Fail("the graph and its ceiling drew different pixels");
}
BENCHMARK(BM_ResultsGraphColumns)->Arg(640)->Arg(1920)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
