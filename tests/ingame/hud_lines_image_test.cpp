// The in-game page's text lines as drawn, against expected images beside
// this file (PCX, three planes): the countdown label the page tick fills
// from the level's countdown condition (59 seconds and 100 minutes), the
// info line with the statistics bound into its text, and the message window
// with three posted lines. A relocated copy of the in-game page, the fixture
// window set and a legible 12-pixel font, drawn in software.
// QORVANE_HUD_LINES_WRITE_EXPECTED=1 writes the images anew instead (look at
// them before committing them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/startup.h"
#include "ingame/hud.h"
#include "session/level_image.h"
#include "tests/ingame/action_support.h"
#include "tests/ingame/expected_frame.h"

namespace {

constexpr uint32_t kCountdownSeconds[2] = {59, 6000};

class HudLinesImageTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        savedSettings_ = Settings_TakeSnapshot();
        Settings_SetU32(0, kSettingsSoundFlags);  // the page tick plays nothing
        UseFrameGraphics(640, 480);
        savedLevel_ = LevelRecord;
        std::memset(&level_, 0, sizeof level_);
        LevelRecord = &level_;
        InGameTick_Reset();
    }
    void TearDown() override {
        LevelRecord = savedLevel_;
        Settings_RestoreSnapshot(savedSettings_);
        ActionTest::TearDown();
    }
    // Draws the node at (left, top) with the given size on a dark screen of
    // w x h and compares the screen with the named image.
    void ExpectNodes(uint32_t w, uint32_t h, const std::vector<std::pair<uint32_t, std::vector<int32_t>>>& nodes,
                     const std::string& name) {
        Screen(w, h, 0xFF203040);
        for (const auto& [offset, rect] : nodes) {
            UiNode* node = Node(offset);
            node->left = rect[0], node->top = rect[1], node->right = rect[2], node->bottom = rect[3];
            UiNode_CallDraw(node->bottom, node->right, node->top, node->left, node);
        }
        ExpectedFrame_Check(Pixels(&ScreenSurface), w, h, QORVANE_INGAME_TEST_DATA, name,
                            "QORVANE_HUD_LINES_WRITE_EXPECTED");
    }

    alignas(8) static inline LevelImage level_;
    LevelImage* savedLevel_ = nullptr;
    SettingsSnapshot savedSettings_{};
};

// The countdown of 59 seconds (" 0:59") over 100 minutes ("100:00"), each
// as the page tick leaves the label.
TEST_F(HudLinesImageTest, TheCountdownLabel) {
    Screen(96, 48, 0xFF203040);
    for (uint32_t k = 0; k < 2; ++k) {
        level_.script.conditions[0] = {0x14, 1, kCountdownSeconds[k], 0};
        InGamePage_Tick(Node(0));
        UiNode* label = Node(kInGameCountdownLabel);
        ASSERT_EQ(label->state & kUiDisabled, 0u);
        label->left = 8, label->right = 88, label->top = 4 + 24 * static_cast<int32_t>(k), label->bottom = label->top + 16;
        UiNode_CallDraw(label->bottom, label->right, label->top, label->left, label);
    }
    ExpectedFrame_Check(Pixels(&ScreenSurface), 96, 48, QORVANE_INGAME_TEST_DATA, "countdown",
                        "QORVANE_HUD_LINES_WRITE_EXPECTED");
}

// Info line 274 with frames, packets per frame, the camera's position and
// the ground point bound into its text as the program binds them.
TEST_F(HudLinesImageTest, TheInfoLine) {
    static char16_t text[] = {u'F', u'p', u's', u' ', 0x8018, 0, 0, 0, 0, u' ', u'p', u'a', u'c', u'k', u'e', u't',
                              u's', u' ', 0x8018, 0, 0, 1, 0, u' ', u'a', u't', u' ', 0x8018, 0, 0, 4, 0, u',', u' ',
                              0x8018, 0, 0, 5, 0, u' ', u'g', u'r', u'o', u'u', u'n', u'd', u' ', 0x8018, 0, 0, 10, 0,
                              u',', u' ', 0x8018, 0, 0, 11, 0, 0};
    TextResource_Register(274, text);
    for (uint32_t p = 0; p < 14; ++p) RichText_BindPlaceholder(p, InfoLinePlaceholderTexts[p], text);
    HudStatisticsInputs in{};
    in.frames = 20;
    in.packets = 2469;
    in.position[0] = -40960, in.position[1] = 12288, in.position[2] = 8192;
    in.ground[0] = 81920, in.ground[1] = -4096;
    HudStatistics_Format(in, InfoLinePlaceholderTexts);
    ASSERT_EQ(Word(kInGameInfoLineValue), 274u);
    ExpectNodes(400, 24, {{kInGameInfoLabel, {4, 4, 396, 20}}}, "info_line");
}

// Three lines posted into the message window (a chat line, a second one and
// a leave line), newest first, in its 416 x 58 area at the view's top left.
TEST_F(HudLinesImageTest, TheMessageLines) {
    InGameMessages_Post(65287, u"Ann", u"Hold the bridge");
    InGameMessages_Post(65287, u"Bo", u"On my way");
    InGameMessages_Post(65288, u"Cy", nullptr);
    ASSERT_EQ(Lines().size(), 3u);
    ExpectNodes(416, 58, {{kInGameMessageWindow, {0, 0, 416, 58}}}, "message_lines");
}

}  // namespace
