// The display's rules as tables: the forced renderer, the command-line
// switch, the UI scale, the centred rectangle, the display-mode sizes, the
// pacing rule, the frame-limit bounds, the environment overrides and the
// display options that need no window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/arena.h"
#include "core/settings.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/present.h"
#include "tests/platform/log_lines.h"

namespace {

// The settings block the display reads and writes (defaults: no file in the test's folder).
void EnsureSettings() {
    // Both steps are guarded, so a test may call this whether or not an earlier test did, and a
    // block that is already loaded keeps its values. The tests below therefore write the settings
    // they depend on instead of counting on defaults.
    if (!MemoryArena_Exists()) MemoryArena_Create();
    if (Settings_Block() == nullptr) Settings_Load();
}

TEST(RenderersForcedChoice, FromTheVariableThenTheCommandLine) {
    // The variable decides unless it is unset or spells "auto" in upper or lower case; then the
    // command line does, and -SOFTWARE wins over -gpu when both are there. The results are
    // renderer numbers: -1 forces nothing, 0 is Vulkan, 1 DirectX 12, 2 Software. An unknown name
    // such as "metal" gives 0, and so does "00", which is not taken for the "0" that picks
    // Software.
    struct Case {
        const char* variable;  // null: unset
        const char* commandLine;
        int32_t forced;
        bool compareLine;
    } cases[] = {
        {nullptr, "qorvane.exe", -1, false},
        {nullptr, "qorvane.exe -software", 2, false},
        {nullptr, "qorvane.exe -GPU", 0, false},
        {nullptr, "qorvane.exe -gpu -SOFTWARE", 2, false},
        {"auto", "qorvane.exe -Software", 2, false},
        {"AUTO", "qorvane.exe", -1, false},
        {"", "qorvane.exe -GPU", 2, false},
        {"0", "", 2, false},
        {"Off", "", 2, false},
        {"SOFTWARE", "", 2, false},
        {"Vulkan", "-SOFTWARE", 0, false},
        {"d3d12", "", 1, false},
        {"Direct3D12", "", 1, false},
        {"DX12", "", 1, false},
        {"compare", "", 0, true},
        {"compare-DX12", "", 1, true},
        {"Compare-d3d12", "", 1, true},
        {"compare-vulkan", "", 0, true},
        {"metal", "", 0, false},
        {"00", "", 0, false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row, so the compare line logged by one row cannot satisfy the
        // next.
        LogLines log;
        EXPECT_EQ(Renderers_ForcedChoice(c.variable, c.commandLine), c.forced)
            << (c.variable ? c.variable : "(unset)") << " / " << c.commandLine;
        // Checked in both directions: the compare rows must log the line while still choosing a
        // GPU number, and the other rows must stay silent.
        EXPECT_EQ(LogLines::Has("SDL_GPU renderer: compare mode needs the developer tools, using the GPU alone"),
                  c.compareLine)
            << (c.variable ? c.variable : "(unset)");
    }
}

TEST(CommandLineHasSwitch, WholeWordsWithoutCase) {
    // A word ends at a space or at the end of the line. A tab does not separate words and a quote
    // counts as part of the word, so both of those rows miss; a longer or shorter word misses too.
    struct Case {
        const char* line;
        bool found;
    } cases[] = {
        {"-SOFTWARE", true},
        {"q.exe -software", true},
        {"q.exe -Software -x", true},
        {"q.exe x-SOFTWARE", false},
        {"q.exe -SOFTWAREX", false},
        {"q.exe -SOFTWAR", false},
        {"q.exe\t-SOFTWARE", false},
        {"q.exe  -SOFTWARE  ", true},
        {"q.exe \"-SOFTWARE\"", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLine_HasSwitchIn(c.line, "-SOFTWARE"), c.found) << c.line;
    // A null line holds no switch; it must not be read.
    EXPECT_FALSE(CommandLine_HasSwitchIn(nullptr, "-GPU"));
}

TEST(UiScale, ChooseForRendererAndMode) {
    // Software, no renderer (-1) or a side of 0 or less gives 1. A configured 0 means automatic:
    // 2560x1440 gives 2 and 3840x2160 gives 3, but 3840x1440 stays at 2 because the height limits
    // it, and 8 is the ceiling. A configured scale is lowered until the UI keeps 640x480: 3 at
    // 1920x1080 would leave 360 rows, so 2 is used, and 2 at 1279x960 would leave 639 columns, so
    // 1 is used.
    struct Case {
        int32_t configured, renderer, w, h, scale;
    } cases[] = {
        {0, 2, 3840, 2160, 1},  {3, 2, 3840, 2160, 1},  {0, -1, 3840, 2160, 1}, {0, 0, 0, 1080, 1},
        {0, 0, 1920, -1, 1},    {0, 0, 1920, 1080, 1},  {0, 1, 2560, 1440, 2},  {0, 0, 3840, 2160, 3},
        {0, 0, 3840, 1440, 2},  {0, 0, 20000, 20000, 8}, {3, 0, 1920, 1080, 2}, {2, 0, 1920, 1080, 2},
        {3, 0, 1280, 960, 2},   {2, 0, 1279, 960, 1},   {8, 1, 5120, 3840, 8},  {1, 0, 3840, 2160, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiScale_ChooseFor(c.configured, c.renderer, c.w, c.h), c.scale)
            << c.configured << " " << c.renderer << " " << c.w << "x" << c.h;
    }
}

TEST(UiScale, ConfiguredFromTheVariableThenTheSettings) {
    EnsureSettings();
    // The variable reaches further than the setting: it takes 5 or 8, while a stored 4 already
    // reads as 0. "auto" overrides a stored 3 with 0, but "0", "9" and "x" are not accepted as
    // scales and let the setting through.
    struct Case {
        const char* variable;
        uint32_t setting;
        int32_t configured;
    } cases[] = {
        {nullptr, 0, 0}, {nullptr, 2, 2}, {nullptr, 3, 3}, {nullptr, 4, 0},   {"auto", 3, 0},
        {"AUTO", 3, 0},  {"5", 1, 5},     {"8", 0, 8},     {"9", 2, 2},       {"0", 2, 2},
        {"x", 1, 1},     {"12", 0, 0},
    };
    for (const Case& c : cases) {
        if (c.variable != nullptr) {
            setenv("OPEN_QORVANE_UI_SCALE", c.variable, 1);
        } else {
            unsetenv("OPEN_QORVANE_UI_SCALE");
        }
        // The value comes first and the key second; two swapped arguments may still compile.
        Settings_SetU32(c.setting, kDisplaySettingUiScale);
        EXPECT_EQ(UiScale_Configured(), c.configured) << (c.variable ? c.variable : "(unset)") << " " << c.setting;
    }
    // The environment and the settings block belong to the whole process, so both go back to
    // automatic for the tests that run later.
    unsetenv("OPEN_QORVANE_UI_SCALE");
    Settings_SetU32(0, kDisplaySettingUiScale);
}

TEST(DisplayCenterScaledRect, KeepsCentresOrScales) {
    // The fields are the window size, the frame size and the UI scale. Normally the frame is
    // fitted with its shape kept and centred: 640x480 in 1366x768 grows by 1.6 to 1024x768, and
    // (1366 - 1024) / 2 = 171 is the left bar. With 643x482 at scale 4 the spare 3 and 2 pixels
    // are below the scale, so the size stays and the offsets are 1 and 1. A side of zero or less
    // returns the whole window at 0,0.
    struct Case {
        int32_t ww, wh, cw, ch, s;
        DisplayRect rect;
    } cases[] = {
        {640, 480, 640, 480, 1, {0, 0, 640, 480}},
        {641, 480, 640, 480, 1, {0, 0, 640, 480}},    // 1 wider at scale 1: fitted, which keeps the size
        {641, 481, 640, 480, 2, {0, 0, 640, 480}},    // less than the scale wider: unscaled, centred
        {643, 482, 640, 480, 4, {1, 1, 640, 480}},
        {1920, 1080, 960, 540, 2, {0, 0, 1920, 1080}},
        {1920, 1200, 1920, 1080, 1, {0, 60, 1920, 1080}},
        {1000, 480, 640, 480, 1, {180, 0, 640, 480}},
        {800, 800, 640, 480, 1, {0, 100, 800, 600}},
        {0, 480, 640, 480, 1, {0, 0, 0, 480}},
        {640, 480, 0, 480, 1, {0, 0, 640, 480}},
        {640, 480, 640, -1, 1, {0, 0, 640, 480}},
        {1366, 768, 640, 480, 1, {171, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        DisplayRect r = Display_CenterScaledRect(c.ww, c.wh, c.cw, c.ch, c.s);
        EXPECT_FLOAT_EQ(r.x, c.rect.x) << c.ww << "x" << c.wh << " " << c.cw << "x" << c.ch << " s" << c.s;
        EXPECT_FLOAT_EQ(r.y, c.rect.y) << c.ww << "x" << c.wh << " " << c.cw << "x" << c.ch << " s" << c.s;
        EXPECT_FLOAT_EQ(r.width, c.rect.width) << c.ww << "x" << c.wh << " " << c.cw << "x" << c.ch << " s" << c.s;
        EXPECT_FLOAT_EQ(r.height, c.rect.height) << c.ww << "x" << c.wh << " " << c.cw << "x" << c.ch << " s" << c.s;
    }
}

TEST(DisplayModeList, SizesFromDesktopAndModes) {
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    // 640x480 is in each expected list, even without a known desktop size. Sizes beyond the
    // desktop are dropped, the desktop's own size is added, duplicates merge, and the order is by
    // width, then height. The limits do not sink below 640x480: on an 800x400 desktop the 800x480
    // mode stays, while 640x400 and 320x240 are too small.
    struct Case {
        int32_t desktopW, desktopH;
        Sizes modes;
        Sizes expected;
    } cases[] = {
        {1920, 1080, {{800, 600}, {1024, 768}, {2560, 1440}}, {{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}}},
        {0, 0, {{800, 600}}, {{640, 480}}},
        {320, 200, {{640, 480}}, {{640, 480}}},
        {800, 400, {{800, 480}, {640, 480}, {320, 240}}, {{640, 480}, {800, 480}}},
        {1920, 1080, {{1920, 1080}, {1280, 1024}, {1280, 720}, {1280, 1024}, {640, 400}},
         {{640, 480}, {1280, 720}, {1280, 1024}, {1920, 1080}}},
    };
    for (const Case& c : cases) {
        std::vector<DisplayModeRecord> modes;
        for (auto [w, h] : c.modes) modes.push_back({w, h, 32, 0});
        Sizes got;
        for (const DisplayModeRecord& m : DisplayModeList_CollectSizes(c.desktopW, c.desktopH, modes)) {
            EXPECT_EQ(m.bitsPerPixel, 32u);
            got.emplace_back(m.width, m.height);
        }
        EXPECT_EQ(got, c.expected) << c.desktopW << "x" << c.desktopH;
    }
}

TEST(DisplayModeList, LacksLooksUpWholeRecords) {
    // Two records differ in the last field alone, so a lookup that ignored the renderer index
    // would be caught.
    static DisplayModeRecord records[3] = {{640, 480, 32, 0}, {800, 600, 32, 0}, {640, 480, 32, 1}};
    // The list and its count are globals used by the display, so they are kept here and put back
    // at the end. The checks are EXPECT and not ASSERT, which lets the test reach that restore
    // after a failure.
    DisplayModeRecord* saved = DisplayModeList;
    uint32_t savedCount = DisplayModeCount;
    DisplayModeList = nullptr;
    DisplayModeCount = 3;
    // A null list lacks everything, even while the count claims three records.
    EXPECT_TRUE(DisplayModeList_Lacks(0, 32, 480, 640));
    DisplayModeList = records;
    EXPECT_FALSE(DisplayModeList_Lacks(0, 32, 480, 640));
    // The two lookups take the same four values in different orders: index, bits, height, width
    // here above, and bits, height, width, index in this one. Height comes before width in both.
    EXPECT_FALSE(DisplayModeList_LacksAlt(32, 480, 640, 1));
    EXPECT_TRUE(DisplayModeList_Lacks(1, 32, 600, 800));
    EXPECT_TRUE(DisplayModeList_Lacks(0, 16, 480, 640));
    // Width and height swapped: there is no 480 wide and 640 high record, so a lookup that mixed
    // the sides up would fail here.
    EXPECT_TRUE(DisplayModeList_LacksAlt(32, 640, 480, 0));
    DisplayModeCount = 0;
    EXPECT_TRUE(DisplayModeList_Lacks(0, 32, 480, 640));
    DisplayModeList = saved;
    DisplayModeCount = savedCount;
}

// A frame limit of 100 with frames that take 5 ms: presents every 10 ms;
// a 50 ms stall is shown at once and starts the schedule again from it.
TEST(FramePacing, PacesToTheLimitAndRestartsAfterAStall) {
    constexpr uint64_t ms = 1000000;
    // A due time of 0 means no schedule yet, so the first frame is shown at 1000 ms and the next
    // falls due at 1010.
    uint64_t now = 1000 * ms, due = 0;
    std::vector<uint64_t> shown;
    std::vector<uint64_t> work = {5, 5, 5, 5, 50, 5, 5};
    for (uint64_t w : work) {
        if (now < due) now = due;  // the precise wait
        shown.push_back(now);
        // The fifth frame is shown at 1040 and due again at 1050, but its work lasts until 1090.
        // Counting on from 1050 would give 1060, already past, and a burst of late frames;
        // counting from 1090 gives 1100.
        due = FramePacing_NextDue(now, due, 100);
        now += w * ms;
    }
    std::vector<uint64_t> expected = {1000, 1010, 1020, 1030, 1040, 1090, 1100};
    for (uint64_t& t : expected) t *= ms;
    EXPECT_EQ(shown, expected);
    // Without a limit there is no due time, and the old one is dropped.
    EXPECT_EQ(FramePacing_NextDue(5 * ms, 123, 0), 0u);
    EXPECT_EQ(FramePacing_NextDue(5 * ms, 0, 1000), 6 * ms);
    // While the schedule is kept, the period is added to the old due time and not to the present
    // time: 4 + 1000 ms gives 1004, not 1005. Small delays therefore do not add up.
    EXPECT_EQ(FramePacing_NextDue(5 * ms, 4 * ms, 1), 1004 * ms);
}

TEST(FramePacing, SettingsAndEnvironmentOverrides) {
    EnsureSettings();
    // The vsync setting is stored the other way round: 1 is off, and 0 and 2 are on. A limit above
    // 1000 counts as off, though the log line still shows the number asked for. A variable that is
    // set replaces the setting even when it holds no usable number: "abc" gives 0, not the stored
    // 60.
    struct Case {
        const char* vsyncVariable;
        const char* limitVariable;
        uint32_t vsyncSetting, limitSetting;
        bool vsync;
        uint32_t limit;
        const char* line;
    } cases[] = {
        {nullptr, nullptr, 0, 0, true, 0, "frame pacing: vsync on (settings), frame limit 0 fps = off (settings)"},
        {nullptr, nullptr, 1, 60, false, 60, "frame pacing: vsync off (settings), frame limit 60 fps (settings)"},
        {nullptr, nullptr, 2, 1000, true, 1000, "frame pacing: vsync on (settings), frame limit 1000 fps (settings)"},
        {nullptr, nullptr, 0, 1001, true, 0, "frame pacing: vsync on (settings), frame limit 1001 fps = off (settings)"},
        {"0", "144", 0, 60, false, 144,
         "frame pacing: vsync off (OPEN_QORVANE_VSYNC), frame limit 144 fps (OPEN_QORVANE_FRAME_LIMIT)"},
        {"2", "-5", 1, 60, true, 0,
         "frame pacing: vsync on (OPEN_QORVANE_VSYNC), frame limit 0 fps = off (OPEN_QORVANE_FRAME_LIMIT)"},
        {"on", "abc", 0, 60, false, 0,
         "frame pacing: vsync off (OPEN_QORVANE_VSYNC), frame limit 0 fps = off (OPEN_QORVANE_FRAME_LIMIT)"},
        {nullptr, "5000", 0, 30, true, 0,
         "frame pacing: vsync on (settings), frame limit 5000 fps = off (OPEN_QORVANE_FRAME_LIMIT)"},
    };
    for (const Case& c : cases) {
        if (c.vsyncVariable) setenv("OPEN_QORVANE_VSYNC", c.vsyncVariable, 1); else unsetenv("OPEN_QORVANE_VSYNC");
        if (c.limitVariable) setenv("OPEN_QORVANE_FRAME_LIMIT", c.limitVariable, 1); else unsetenv("OPEN_QORVANE_FRAME_LIMIT");
        Settings_SetU32(c.vsyncSetting, kDisplaySettingVsync);
        Settings_SetU32(c.limitSetting, kDisplaySettingFrameLimit);
        // The reset must follow the new environment and settings and come before the getters, so
        // that this row's values are read and logged afresh.
        FramePacing_Reset();
        LogLines log;
        EXPECT_EQ(FramePacing_Vsync(), c.vsync) << c.line;
        EXPECT_EQ(FramePacing_FrameLimit(), c.limit) << c.line;
        EXPECT_TRUE(LogLines::Has(c.line)) << c.line << " / " << (CapturedLines.empty() ? "" : CapturedLines[0]);
        // One line covers both values: the second getter must not log again.
        EXPECT_EQ(CapturedLines.size(), 1u);
    }
    // Variables left behind would override the settings that the next tests store.
    unsetenv("OPEN_QORVANE_VSYNC");
    unsetenv("OPEN_QORVANE_FRAME_LIMIT");
}

TEST(FramePacing, SettersStoreAndClampTheirValues) {
    EnsureSettings();
    Settings_SetU32(0, kDisplaySettingVsync);
    Settings_SetU32(0, kDisplaySettingFrameLimit);
    FramePacing_Reset();
    // The rows build on each other, because a line is logged only when the stored value changes.
    // 5000 is stored as 0 and logged; the following 1001 also becomes 0, which is no change and
    // stays silent.
    struct Case {
        uint32_t requested, stored, limit;
        const char* line;  // null: no line (no change)
    } cases[] = {
        {60, 60, 60, "frame limit 60 fps"},   {60, 60, 60, nullptr},           {1000, 1000, 1000, "frame limit 1000 fps"},
        {5000, 0, 0, "frame limit 0 fps = off"}, {1001, 0, 0, nullptr},        {0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogLines log;
        FramePacing_SetFrameLimit(c.requested);
        // The first argument is the fallback for a missing value; 99 is no expected result, so a
        // value that was not stored shows up.
        EXPECT_EQ(Settings_GetU32(99, kDisplaySettingFrameLimit), c.stored) << c.requested;
        EXPECT_EQ(FramePacing_FrameLimit(), c.limit) << c.requested;
        // Searches by prefix, so a row that expects silence fails on a line with an unexpected
        // number too.
        bool logged = std::any_of(CapturedLines.begin(), CapturedLines.end(),
                                  [](const std::string& l) { return l.rfind("frame limit", 0) == 0; });
        EXPECT_EQ(logged, c.line != nullptr) << c.requested;
        if (c.line != nullptr) {
            EXPECT_TRUE(LogLines::Has(c.line)) << c.requested;
        }
    }
    LogLines log;
    FramePacing_SetVsync(false);
    // Vsync off is stored as 1, so a block full of zeros means vsync on.
    EXPECT_EQ(Settings_GetU32(99, kDisplaySettingVsync), 1u);
    EXPECT_TRUE(LogLines::Has("vsync off"));
    FramePacing_SetVsync(false);
    EXPECT_EQ(LogLines::Count("vsync off"), 1u);
    FramePacing_SetVsync(true);
    EXPECT_EQ(Settings_GetU32(99, kDisplaySettingVsync), 0u);
    EXPECT_TRUE(LogLines::Has("vsync on"));
}

TEST(DisplayOptions, StoreOnlyValidValues) {
    EnsureSettings();
    Display_ResetForTests();
    Settings_SetU32(1, kDisplaySettingWindowMode);
    Settings_SetU32(0, kDisplaySettingUiScale);
    Settings_SetU32(0, kDisplaySettingGpuRasterization);
    LogLines log;
    // Window modes run from 0 to 2. A refused value leaves the stored one alone, here 1, instead
    // of replacing it with a default.
    DisplayOptions_SetWindowMode(3);
    EXPECT_EQ(DisplayOptions_WindowMode(), 1u);
    DisplayOptions_SetWindowMode(2);
    EXPECT_EQ(DisplayOptions_WindowMode(), 2u);
    // Written past the setter, as a damaged settings file might do: the getter checks again and
    // reads it as 0.
    Settings_SetU32(7, kDisplaySettingWindowMode);
    EXPECT_EQ(DisplayOptions_WindowMode(), 0u);

    // A request is held in the display state until a mode change. Since 0 is itself a window mode,
    // a separate flag tells a waiting request from none.
    DisplayOptions_RequestWindowMode(5);
    EXPECT_EQ(DisplayState.pendingWindowMode, 0);
    DisplayOptions_RequestWindowMode(2);
    EXPECT_EQ(DisplayState.pendingWindowMode, 2);
    EXPECT_EQ(DisplayState.pendingModeSet, 1);

    // The setter takes scales up to 3, although the environment variable accepts more.
    DisplayOptions_SetUiScale(4);
    EXPECT_EQ(DisplayOptions_UiScale(), 0u);
    DisplayOptions_SetUiScale(2);
    EXPECT_EQ(DisplayOptions_UiScale(), 2u);
    EXPECT_TRUE(LogLines::Has("UI scale 2 (0 = auto) saved"));
    DisplayOptions_SetUiScale(2);
    EXPECT_EQ(LogLines::Count("UI scale 2 (0 = auto) saved"), 1u);
    Settings_SetU32(9, kDisplaySettingUiScale);
    EXPECT_EQ(DisplayOptions_UiScale(), 0u);

    DisplayOptions_SetRasterization(2);
    EXPECT_FALSE(DisplayOptions_IsExactRasterization());
    DisplayOptions_SetRasterization(1);
    EXPECT_TRUE(DisplayOptions_IsExactRasterization());

    // Before the first mode: no difference, the screen surface's size.
    EXPECT_FALSE(DisplayOptions_UiScaleDiffers());
    // An index past the end of the list is answered with CPU instead of being used to read the
    // list.
    EXPECT_EQ(std::u16string(DisplayOptions_RendererKind(7)), u"CPU");
    EXPECT_FALSE(DisplayOptions_IsGpuActive());
    // An index equal to the count names no renderer, whatever lies in the
    // list's unused entry.
    DisplayState.rendererList[0] = kRendererSoftware;
    DisplayState.rendererList[1] = kRendererSoftware;
    DisplayState.rendererList[2] = kRendererVulkan;
    DisplayState.rendererCount = 2;
    DisplayState.forcedRenderer = -1;
    Settings_SetU32(kRendererSoftware, kDisplaySettingRenderer);
    EXPECT_EQ(std::u16string(DisplayOptions_RendererKind(2)), u"CPU");
    // Vulkan lies in entry 2, so a bounds check that let the count through would store 0 here.
    DisplayOptions_SetRenderer(2);
    EXPECT_EQ(Settings_GetU32(99, kDisplaySettingRenderer), static_cast<uint32_t>(kRendererSoftware));
    // The argument is a position in the list, but the renderer number found there is what gets
    // stored: position 1 stores Software's 2.
    DisplayOptions_SetRenderer(1);
    EXPECT_EQ(Settings_GetU32(99, kDisplaySettingRenderer), static_cast<uint32_t>(kRendererSoftware));
    // The renderer list was filled by hand and must not reach another test.
    Display_ResetForTests();
    Settings_SetU32(0, kDisplaySettingUiScale);
}

}  // namespace
