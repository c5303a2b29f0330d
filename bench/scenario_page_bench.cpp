// The scenario selection on a full catalog: 750 level rows (208 titles, in
// turn), 3 campaigns and 3 saves, the most the 0x30000-byte catalog lists,
// on the sample game directory at 640 x 480 in software. In one run, beside
// the empty frame (the screen filled black and the UI frame with no page):
//   open:    ScenarioSelectionPage_Open up to its first drawn frame (the
//            level list written and sorted by title, the UI frame drawing
//            the page);
//   rebuild: request 5's first frame: the main menu's UI frame and the
//            catalog rebuild that request 5 runs after it.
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
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/str_page.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/page.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kLevels = 750, kTitles = 208, kCampaigns = 3, kSaves = 3;

// The catalog's files and the page's texts in the rig's game folder: level
// titles "<word> <n>" as texts 0x2230 + n (colour command first).
bool writeCatalog(const std::string& root) {
    static const char16_t* const words[] = {u"Harbour", u"Ridge", u"Delta", u"Outpost", u"Summit", u"Crossing"};
    std::vector<CatalogRecordSpec> levels;
    for (uint32_t i = 0; i < kLevels; ++i) {
        CatalogRecordSpec level;
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        std::string name = "l" + std::to_string(i) + ".";
#pragma GCC diagnostic pop
        level.name = std::u16string(name.begin(), name.end());
        level.levelId = (i * 37) % kTitles;
        level.value80 = i % 3;
        level.value96 = i % 3;
        level.value128 = i % 2;
        level.shortA = u"1";
        levels.push_back(level);
    }
    std::vector<CatalogRecordSpec> campaigns(kCampaigns);
    for (uint32_t i = 0; i < kCampaigns; ++i) {
        campaigns[i].name = u"c" + std::u16string(1, char16_t(u'0' + i));
        campaigns[i].value80 = kCampaigns - i;
    }
    StrBlock english{44, {}};
    for (uint32_t s = 0; s < 0x30 + kTitles; ++s) {
        std::u16string text = u"level " + std::u16string(1, char16_t(u'a' + s % 26));
        if (s >= 0x30) {
            const uint32_t n = s - 0x30;
            std::string number = std::to_string(n);
            text = std::u16string(1, char16_t(0x8001)) + words[n % 6] + u" " + std::u16string(number.begin(), number.end());
        }
        english.strings.push_back(text);
    }
    bool ok = Bytes_WriteFile(root + "/level/level.dat", CatalogFile_Build(levels)) &&
              Bytes_WriteFile(root + "/level/campagne.dat", CatalogFile_Build(campaigns)) &&
              Bytes_WriteFile(root + "/texte/level.str", StrPage_Write({english}));
    // The sample's two saves and one more.
    ok = ok && Bytes_WriteFile(root + "/save/third.sve", SaveHead_Build({u"third.sve", 3, -1, false, 5, 5, u"x"}));
    return ok;
}

bool loadTexts() {
    const struct {
        uint32_t page;
        const char16_t* path;
    } pages[] = {{33, u"texte\\menue.str"}, {34, u"texte\\level.str"}, {35, u"texte\\inhalt.str"}};
    for (const auto& p : pages) {
        uintptr_t out = 0;
        if (!TextPage_Load(p.page, p.path, &out)) return false;
    }
    TextLanguage_Select(44);
    return true;
}

// Arg: 0 the empty frame, 1 Open with its first frame, 2 request 5's rebuild frame.
void BM_ScenarioSelectionFrame(benchmark::State& state) {
    const int64_t kind = state.range(0);
    BenchRun run(state, BenchRun::kProgramArena);
    if (!run.ok()) return;
    {
        FrontendBenchRig rig(kWidth, kHeight, run);
        if (!rig.ready) return;
        if (FileIoBuffer == nullptr && ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
            run.Fail("no file buffer");
            return;
        }
        if (!writeCatalog(rig.root.path()) || !loadTexts()) {
            run.Fail("the catalog's files or texts");
        } else {
            uint32_t error = 0;
            if (kind != 0 && !Frontend_Enter(12, &error)) run.Fail("Frontend_Enter failed: " + std::to_string(error));
            ScenarioCatalog_Rebuild();
        }
        const ScenarioCatalogHeader* h = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
        if (h == nullptr || h->levelCount != kLevels || h->campaignCount != kCampaigns || h->saveCount != kSaves) {
            run.Fail("the catalog does not hold 750 levels, 3 campaigns and 3 saves");
        } else {
            std::vector<double> ms = BenchTimes_PerIteration(state, [&] {
                if (kind == 0 && Draw2dSlots.FillRect != nullptr) {
                    const auto w = static_cast<int32_t>(kWidth), ht = static_cast<int32_t>(kHeight);
                    Draw2dSlots.FillRect(ht, w, 0, 0, ht, w, 0, 0, 0xFF000000u, &ScreenSurface);
                }
                if (kind == 1) ScenarioSelectionPage_Open(FrontendRoot);
                UiRedraw_InvalidateAllPages();
                UiFrame_Run();
                if (kind == 2) ScenarioCatalog_Rebuild();
            });
            BenchTimes_ReportFrame(state, BenchTimes_Percentiles(ms));
            if (kind == 1) {
                UiNode* list = ScenarioSelection_Node(kScenarioLevelList);
                if (list == nullptr || UiListBox_Of(list)->rowCount != kLevels ||
                    UiPageStack_CurrentPage(Frontend_MainStack()) != 10) {
                    run.Fail("the page does not show the 750 levels");
                }
            }
        }
        if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
        ScenarioCatalog = nullptr;
        ScenarioCatalogBytesUsed = 0;
        Frontend_Leave();
        if (FileIoBuffer != nullptr) ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = nullptr;
    }
}
BENCHMARK(BM_ScenarioSelectionFrame)->ArgNames({"kind"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
