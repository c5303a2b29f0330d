// The campaign tab on six catalog campaigns of 40 missions each (every level
// won with selection 0 going on to the next and selection 1 to the one after
// it), on the sample game directory at 640 x 480 in software, the scenario
// page open on its campaigns tab. In one run, beside the empty frame (the
// screen filled black and the UI frame with no page to draw):
//   build cold: CampaignTab_Reset and CampaignTab_Build with the level-info
//               and catalog-campaign caches emptied first (the first visit
//               of a program run: every campaign and level file read);
//   build warm: the same with both caches filled (every later visit);
//   map draw:   one CampaignMapView_Draw of the 480 x 161 map.
// Each iteration is timed: median and p99 in ms and as a share of a 60 Hz
// frame (16.7 ms). The present is left out (it has its own benchmark).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/bench_support.h"
#include "bench/frontend_rig.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/service_slots.h"
#include "data/scenario_catalog.h"
#include "frontend/campaign_graph.h"
#include "frontend/campaign_level_info.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "session/campaign_services.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int32_t kCampaigns = 6, kMissions = 40;

bool writeCampaigns(const std::string& root) {
    std::vector<CatalogRecordSpec> rows(kCampaigns);
    bool ok = true;
    for (int32_t c = 0; c < kCampaigns; ++c) {
        const std::string name = "bench" + std::to_string(c);
        rows[c].name = std::u16string(name.begin(), name.end());
        rows[c].value80 = static_cast<uint32_t>(c);
        CampaignFileSpec spec;
        spec.firstLevel = 1 + 100 * c;
        for (int32_t m = 0; m < kMissions; ++m) {
            CampaignLevelSpec level;
            level.levelId = spec.firstLevel + m;
            // GCC 12 reads the standard library's insertion of a literal in front of a
            // temporary string as a copy past its end or onto itself; the string grows to
            // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
            const std::string file = "b" + std::to_string(c) + "m" + std::to_string(m);
#pragma GCC diagnostic pop
            level.levelFile = std::u16string(file.begin(), file.end());
            if (m + 1 < kMissions) level.successors[0] = level.levelId + 1;
            if (m + 2 < kMissions) level.successors[1] = level.levelId + 2;
            level.carryMask = m % 5 == 0 ? 1 : 0;
            spec.levels.push_back(level);
            LevelFileSpec levelFile;
            levelFile.levelNumber = static_cast<uint32_t>(m % 16);
            levelFile.triggers[0] = {1, 1, 0, 1, 0, 0};
            levelFile.triggers[1] = {1, 1, 0, 1, 1, 0};
            ok = ok && Bytes_WriteFile(root + "/level/" + file + ".lev", LevelFile_Write(levelFile));
        }
        ok = ok && Bytes_WriteFile(root + "/level/" + name + ".cgn", CampaignFile_Build(spec));
    }
    return ok && Bytes_WriteFile(root + "/level/campagne.dat", CatalogFile_Build(rows));
}

// Arg: 0 the empty frame, 1 build cold, 2 build warm, 3 one map draw.
void BM_CampaignTab(benchmark::State& state) {
    const int64_t kind = state.range(0);
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    const CampaignServiceSlotTable savedSlots = CampaignServiceSlots;
    CampaignServiceSlots = {CampaignRecord_Crc32, CampaignGraph_ListMissionPaths, CampaignLevelInfo_Lookup,
                            CampaignLevelInfo_Read};
    {
        FrontendBenchRig rig(kWidth, kHeight, run);
        if (!rig.ready) return;
        if (FileIoBuffer == nullptr && ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
            run.Fail("no file buffer");
            return;
        }
        CampaignLevelInfo_ForgetCache();
        CampaignTab_ForgetCaches();
        if (!writeCampaigns(rig.root.path())) {
            run.Fail("the campaigns' files");
        } else {
            uint32_t error = 0;
            if (kind != 0) {
                if (!Frontend_Enter(12, &error)) run.Fail("Frontend_Enter failed: " + std::to_string(error));
                ScenarioCatalog_Rebuild();
                ScenarioSelectionPage_Open(FrontendRoot);
                ScenarioSelectionCommand_ShowCampaignTab(0, 0, 0, 0);
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
                // Laid out now: build again in the map's own size.
                ScenarioSelectionCommand_ShowCampaignTab(0, 0, 0, 0);
            }
        }
        if (kind != 0 && (CampaignTab_Entries().size() != static_cast<size_t>(kCampaigns) ||
                          CampaignTab_Entries()[0].graph.missions.size() != static_cast<size_t>(kMissions))) {
            run.Fail("the tab does not show six campaigns of 40 missions");
        } else {
            UiNode* map = kind != 0 ? ScenarioSelection_Node(kCampaignTabMap) : nullptr;
            std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
                if (kind == 0) {
                    if (Draw2dSlots.FillRect != nullptr) {
                        const auto w = static_cast<int32_t>(kWidth), ht = static_cast<int32_t>(kHeight);
                        Draw2dSlots.FillRect(ht, w, 0, 0, ht, w, 0, 0, 0xFF000000u, &ScreenSurface);
                    }
                    UiRedraw_InvalidateAllPages();
                    UiFrame_Run();
                    return;
                }
                if (kind == 3) {
                    CampaignMapView_Draw(map->bottom, map->right, map->top, map->left, map);
                    return;
                }
                if (kind == 1) {
                    CampaignLevelInfo_ForgetCache();
                    CampaignTab_ForgetCaches();
                }
                CampaignTab_Reset();
                CampaignTab_Build();
            });
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            if (kind != 0 && !CampaignTab_IsTabForm()) run.Fail("the tab form is not shown");
        }
        if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
        ScenarioCatalog = nullptr;
        ScenarioCatalogBytesUsed = 0;
        CampaignTab_Reset();
        Frontend_Leave();
        CampaignLevelInfo_ForgetCache();
        CampaignTab_ForgetCaches();
        if (FileIoBuffer != nullptr) ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = nullptr;
    }
    CampaignServiceSlots = savedSlots;
}
BENCHMARK(BM_CampaignTab)->ArgNames({"kind"})->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
