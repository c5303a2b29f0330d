// The in-game page over a benchmark session, as the HUD and GPU page
// benchmarks use it: a session on the packed level (a 139 x 139 field,
// 1,024 box-meshed units) with the sample panel graphics in its folder, and
// the running session's root made into the in-game page.
#pragma once

#include <cstdint>

#include "bench/bench_support.h"
#include "ui/node.h"

struct InGameBenchSession : BenchSession {
    InGameBenchSession();
};

inline UiNode* InGameBench_Node(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }

// The running session's root becomes a copy of the page template with the
// session's game view words kept, its panel graphics loaded; it is
// relocated and laid out over width x height as opening the page does, and
// its minimap image made (freed by MinimapImage_Free). False when the
// graphics or the minimap did not load.
bool InGameBench_MakePage(uint8_t* root, uint32_t width, uint32_t height);
// The started session's root made into the page: the root, or null when the
// run failed (with the reason).
uint8_t* InGameBench_OpenPage(const InGameBenchSession& session, BenchRun& run, uint32_t width, uint32_t height);
// The page's game view set to draw the terrain and the selection overlay
// and aimed as the benchmark pack's view; its world.
struct WorldContext;
WorldContext* InGameBench_AimGameView(uint8_t* root);
