// The results page's graphs on the real toolkit: a page of three results
// graph nodes (the in-game page template's three records with the class
// the program places into them: two graphs over a game of 1,000 samples and
// a table) opened as a page, drawn by UiRedraw_DrawPages on SDL's offscreen
// driver with the software renderer, the sample game directory's fonts and
// menu texts (faction names with their colour commands, labels, value
// texts), and read back with Display_Capture: the frame equals the
// checked-in expected image.
//
// To make the expected image again (after a deliberate change of what the
// page draws), run this test with QORVANE_RESULTS_WRITE_EXPECTED=1: the frame
// is written over the checked-in image and the test fails, so that the new
// image is looked at before it is committed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/pcx.h"
#include "data/text_resource.h"
#include "frontend/results_graph.h"
#include "ingame/ingame_page.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/driver.h"
#include "render/standins.h"
#include "session/session.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/software_display.h"
#include "tests/fixtures/image_files.h"
#include "tests/ingame/expected_frame.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/results_texts.h"
#include "tests/fixtures/saved_state.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/ui_template.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;
const std::string kExpectedImage = std::string(QORVANE_FRONTEND_TEST_DATA) + "/results_page_expected.pcx";

// The page root: a dark background under its children.
void drawBackground(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    Draw2dSlots.FillRect(node->bottom, node->right, node->top, node->left, clipBottom, clipRight, clipTop, clipLeft,
                         0xFF182028u, &ScreenSurface);
    UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
UiNodeClass backgroundClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = drawBackground;
    return UiNodeClass_Make(r);
}();

uintptr_t ignoreFatal(uintptr_t error, uint32_t) { return error; }

std::vector<FactionStatisticsRow> history;

class ResultsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        setenv("OPEN_QORVANE_GPU", "software", 1);
        if (!MemoryArena_Exists()) MemoryArena_Create();
        if (Settings_Block() == nullptr) Settings_Load();
        savedDisplay_ = SoftwareDisplay_Save();
        savedFactions_ = Factions;
        savedFactionSlots_ = FactionServiceSlots;
        savedFatal_ = ErrorHook_Fatal;
        std::memcpy(savedPlayers_, LobbyPlayers, sizeof savedPlayers_);
        savedPlayerCount_ = NetSessionPlayerCount;

        // The sample game directory's fonts and menu texts, as loose files.
        ASSERT_TRUE(root_.Enter("results"));
        for (const GameFile& file : GameDirectory_StartFiles()) {
            if (file.path != "engine\\font.gfx" && file.path != "engine\\fontk.gfx" && file.path != "texte\\menue.str") {
                continue;
            }
            std::string path = root_.path() + "/" + file.path;
            for (char& c : path) c = c == '\\' ? '/' : c;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.bytes.data()),
                                                        static_cast<std::streamsize>(file.bytes.size()));
        }
        FileSystem_InstallSlots();
        kept_.Keep(GraphicsAssetSlots);
        GraphicsAssets_InstallDefaultSlots();
        uintptr_t page = 0;
        ASSERT_TRUE(TextPage_Load(33, u"texte\\menue.str", &page));
        TextLanguage_Select(kLanguageEnglish);

        // The display as the program sets it up: the software renderer at 640 x 480.
        ASSERT_NO_FATAL_FAILURE(SoftwareDisplay_Start("results page test", kW, kH, &windowUp_));

        // The UI with the fonts of the data folder (its window graphics are
        // not needed here: a missing file's fatal error is ignored).
        ErrorHook_Fatal = ignoreFatal;
        TimerHook_Add = nullptr;
        TimerHook_Remove = nullptr;
        if (UiStartCount == 0) Ui_Init();
        Font_LoadAll();
        ASSERT_NE(FontSlot[0], nullptr);
        UiTopPage = kUiNone;
    }

    void TearDown() override {
        UiTopPage = kUiNone;
        SoftwareDisplay_Stop(savedDisplay_, windowUp_);
        Factions = savedFactions_;
        FactionServiceSlots = savedFactionSlots_;
        kept_.Restore();
        ErrorHook_Fatal = savedFatal_;
        std::memcpy(LobbyPlayers, savedPlayers_, sizeof savedPlayers_);
        NetSessionPlayerCount = savedPlayerCount_;
        TextPageBindings[33] = {};
        TextPageLocales[33] = {};
        root_.Leave();
    }

    TempDataRoot root_;
    bool windowUp_ = false;
    SoftwareDisplaySaved savedDisplay_{};
    FactionTable savedFactions_{};
    FactionServiceSlotTable savedFactionSlots_{};
    SavedState kept_;
    ErrorHookFn savedFatal_{};
    LobbyPlayerRecord savedPlayers_[kLobbyPlayerRecords]{};
    uint32_t savedPlayerCount_ = 0;
};

// A results graph node for the test page: the template's record (class and
// all) at the given rectangle, with the page's choice of mode and words.
UiTemplateNode GraphNode(uint32_t templateOffset, std::vector<int32_t> rect, uint32_t mode,
                         const ResultsGraphNode& words) {
    const auto* record = reinterpret_cast<const ResultsGraphNode*>(InGamePageTemplate() + templateOffset);
    std::vector<uint32_t> kindWords(sizeof(ResultsGraphNode) / 4 - sizeof(UiNode) / 4);
    std::memcpy(kindWords.data(), reinterpret_cast<const uint8_t*>(&words) + sizeof(UiNode), 4 * kindWords.size());
    return UiTemplate_KindNode(record->node.classTable, std::move(rect), mode, std::move(kindWords));
}

uint32_t Code(ResultsGraphSampleFn fn) { return Ptr32_FromPointer(reinterpret_cast<const void*>(fn)); }

TEST_F(ResultsPageTest, PageOfThreeGraphsEqualsTheExpectedFrame) {
    // The program places the kind's class into the template's three graphs.
    FrontendResultsGraph_InstallInTemplate(InGamePageTemplate());

    // A game of 1,000 samples and a bit between factions 1 to 4 (3 is out),
    // colours 1, 2, 3 and 8 (the eighth colour, the last a faction in play
    // can have).
    std::memset(&Factions, 0, sizeof Factions);
    const uint8_t states[8] = {0, 1, 1, 2, 1, 0, 0, 0};
    std::memcpy(Factions.playState, states, sizeof states);
    const uint32_t colours[8] = {0, 1, 2, 3, 8, 5, 6, 7};
    for (uint32_t f = 1; f <= 7; ++f) Factions.records[f].colour = colours[f];
    Factions.tickNumber = 1000 * 128 + 77;
    history.assign(kFactionStatisticsRows, FactionStatisticsRow{});
    for (uint32_t r = 0; r < 1000; ++r) {
        history[r].pairs[0][0] = static_cast<int32_t>(100 + r);
        history[r].pairs[0][1] = static_cast<int32_t>(r / 2);
        history[r].pairs[1][0] = static_cast<int32_t>(50 + (r * 7) % 300);
        history[r].pairs[1][1] = static_cast<int32_t>(r < 500 ? 400 - r / 2 : 150);
        history[r].pairs[2][0] = static_cast<int32_t>(r < 600 ? 300 : 0);
        history[r].pairs[2][1] = static_cast<int32_t>(r < 600 ? 200 - r / 3 : 0);
        history[r].pairs[3][0] = static_cast<int32_t>(r * r / 2000);
        history[r].pairs[3][1] = static_cast<int32_t>(r / 4);
    }
    FactionServiceSlots.StatisticsHistory = [] { return history.data(); };
    for (uint32_t f = 1; f <= 4; ++f) {
        FactionRecord& record = Factions.records[f];
        record.economyScore = 1200 * f + 34;
        record.combatScore = 800 + 55 * f;
        record.exploredPercent = 20 * f + 3;
        record.unitsBuilt = 40 + f;
        record.unitsDestroyed = 7 * f;
    }
    const char16_t* names[5] = {u"Ann", u"Bob", u"Cy", u"Dee", u"Eve"};
    const uint32_t factionsOf[5] = {1, 2, 1, 4, 2};
    for (uint32_t i = 0; i < 5; ++i) {
        LobbyPlayers[i] = LobbyPlayerRecord{};
        LobbyPlayers[i].faction = factionsOf[i];
        std::memcpy(LobbyPlayers[i].name, names[i], 2 * std::char_traits<char16_t>::length(names[i]));
    }
    NetSessionPlayerCount = 5;

    ResultsGraphNode both{}, a{}, table{};
    both.sampleFunction = Code(FrontendResultsGraph_SampleAB);
    a.sampleFunction = Code(FrontendResultsGraph_SampleA);
    table.rowCount = 6;
    table.labelWidth = 130;
    table.columnWidth = 100;
    const uint32_t rows[6] = {2, 6, 5, 8, 12, 16};
    std::memcpy(table.rowKinds, rows, sizeof rows);
    UiTemplateNode root{};
    root.name = "page";
    root.classTable = Ptr32_FromPointer(&backgroundClass);
    root.offsets[2] = kW;
    root.offsets[3] = kH;
    root.children = {GraphNode(kInGameResultsGraphNodes[0], {20, 16, 316, 226}, kResultsGraphModeGraph, both),
                     GraphNode(kInGameResultsGraphNodes[1], {324, 16, 620, 226}, kResultsGraphModeGraph, a),
                     GraphNode(kInGameResultsGraphNodes[2], {20, 240, 620, 470}, 0, table)};
    UiTemplate page = UiTemplate_Build(root);
    void* copy = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(page.bytes.size()), &copy), 0u);
    std::memcpy(copy, page.bytes.data(), page.bytes.size());
    static const UiPageHandlers handlers{};
    UiPage_Open(&handlers, static_cast<UiNode*>(copy));

    LogCapture log;
    UiRedraw_DrawPages();
    EXPECT_EQ(log.CountStartingWith("FrontendResultsGraph"), 0u) << "every name text begins with its colour";
    void* frame = Display_Capture(kH, kW, 0, 0);
    ASSERT_NE(frame, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(frame) + kCaptureHeaderBytes);

    const char* write = std::getenv("QORVANE_RESULTS_WRITE_EXPECTED");
    if (write != nullptr && write[0] != 0) {
        void* data = nullptr;
        uint32_t size = 0, error = 0;
        ASSERT_TRUE(Pcx_EncodeImage(frame, &data, &size, &error)) << error;
        std::ofstream(kExpectedImage, std::ios::binary).write(static_cast<const char*>(data), size);
        ArenaHooks.Free(data);
        ArenaHooks.Free(frame);
        ArenaHooks.Free(copy);
        FAIL() << "expected image written to " << kExpectedImage << ": look at it before committing it";
    }
    ExpectedFrame_Compare(std::vector<uint32_t>(pixels, pixels + kW * kH), kW, kH, kExpectedImage);
    // The graphs' columns cover their rectangles whole (the image is no
    // empty page).
    uint32_t uncovered = 0;
    for (uint32_t y = 16; y < 226; ++y) {
        for (uint32_t x = 20; x < 620; ++x) {
            if (x >= 316 && x < 324) continue;
            uncovered += (pixels[y * kW + x] & 0xFFFFFFu) == 0x182028u ? 1 : 0;
        }
    }
    EXPECT_EQ(uncovered, 0u);
    ArenaHooks.Free(frame);
    UiTopPage = kUiNone;
    ArenaHooks.Free(copy);
}

// Every faction name of the sample game directory begins with its colour
// command: the graph's colour of each colour offset is the name's colour.
TEST_F(ResultsPageTest, SampleFactionNamesCarryTheirColours) {
    std::memset(&Factions, 0, sizeof Factions);
    LogCapture log;
    for (uint32_t c = 0; c < kResultsSampleFactionNames; ++c) {
        Factions.records[1].colour = c;
        FrontendResultsGraph_ComputeColours();
        EXPECT_EQ(FrontendResultsGraphColours[0], ColourRamp_Opaque(ResultsFixture_NameColour(c))) << c;
    }
    EXPECT_EQ(log.CountStartingWith("FrontendResultsGraph"), 0u);
}

}  // namespace
