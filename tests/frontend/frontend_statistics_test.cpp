// The frontend's statistics texts: the counter fields once in 20 calls with
// the counters reset, values per scene draw, the camera, mouse and arena
// fields on every call, the fourteenth text emptied.
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/text.h"
#include "frontend/frontend_statistics.h"
#include "platform/input.h"
#include "render/driver.h"
#include "tests/frontend/frontend_support.h"

namespace {

// One recorded formatter call. The defaulted comparison lets whole vectors be compared, so a test
// checks the order and number of calls along with their arguments.
struct FormatCall {
    uint32_t flags, fraction, width, divisor, value;
    uint32_t text;  // index of the statistics text written
    bool operator==(const FormatCall&) const = default;
};
std::vector<FormatCall>& Calls() {
    static std::vector<FormatCall> calls;
    return calls;
}
// Takes the formatter's place in TextHook_FormatNumber. It stores the arguments and writes nothing
// to `out`, so the texts keep their old content while it is installed.
uint32_t recordFormat(uint32_t flags, uint32_t fraction, uint32_t width, uint32_t divisor, uint32_t value,
                      char16_t* out) {
    // The distance from the first text, in char16_t units, divided by the units per text gives the
    // index. This relies on the texts lying back to back in one array.
    const auto text = static_cast<uint32_t>((out - FrontendStatisticsTexts[0]) / kFrontendStatisticsUnits);
    Calls().push_back({flags, fraction, width, divisor, value, text});
    return 0;
}

class FrontendStatisticsTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        saved_ = TextHook_FormatNumber;
        savedArena_ = ArenaHooks;
        TextHook_FormatNumber = recordFormat;
        Calls().clear();
        // The countdown is a global that outlives a test. Starting it at its full value makes the
        // first update of each test call 1 of 20.
        FrontendStatisticsCountdown = kFrontendStatisticsCountdown;
    }
    // The hooks go back before the base tear-down, which still leaves the frontend and releases
    // arena blocks through whatever is installed.
    void TearDown() override {
        TextHook_FormatNumber = saved_;
        ArenaHooks = savedArena_;
        FrontendTest::TearDown();
    }
    // Keeps the calls whose text index lies in first..last, both ends included, in the order they
    // were made.
    std::vector<FormatCall> CallsOf(uint32_t first, uint32_t last) {
        std::vector<FormatCall> out;
        for (const FormatCall& c : Calls()) {
            if (c.text >= first && c.text <= last) out.push_back(c);
        }
        return out;
    }
    TextFormatNumberFn saved_ = nullptr;
    ArenaHookTable savedArena_{};
};

TEST_F(FrontendStatisticsTest, CounterFieldsOnceInTwentyCallsThenTheCountersRestart) {
    FrontendStatisticsSceneCount = 7;
    RasterPacketCount = 350;
    for (uint32_t call = 1; call <= 19; ++call) FrontendStatistics_Update();
    EXPECT_TRUE(CallsOf(kStatFrames, kStatSpare2).empty()) << "nothing before the 20th call";
    EXPECT_EQ(FrontendStatisticsSceneCount, 7u);
    FrontendStatistics_Update();
    // The seven scenes become the divisor of the other three fields. The recorder sees the
    // undivided 350 with divisor 7, which stands for 50 per scene.
    const std::vector<FormatCall> twentieth = {
        {64, 0, 10, 1, 7, kStatFrames},
        {68, 2, 10, 7, 350, kStatPerFrame},
        {68, 2, 10, 7, 0, kStatSpare1},
        {68, 2, 10, 7, 0, kStatSpare2},
    };
    EXPECT_EQ(CallsOf(kStatFrames, kStatSpare2), twentieth);
    EXPECT_EQ(FrontendStatisticsSceneCount, 0u);
    EXPECT_EQ(RasterPacketCount, 0u);
    // No scene drawn in the next 20 calls: divisor 1.
    Calls().clear();
    RasterPacketCount = 12;
    // The countdown is not set again here, so this round also shows that it reloads itself after
    // the 20th call.
    for (uint32_t call = 1; call <= 20; ++call) {
        FrontendStatistics_Update();
        if (call < 20) { EXPECT_TRUE(CallsOf(kStatFrames, kStatSpare2).empty()) << call; }
    }
    // With no scene drawn the first field still shows 0, but the divisor is raised to 1, so the 12
    // packets are passed on without a division by zero.
    const std::vector<FormatCall> fortieth = {
        {64, 0, 10, 1, 0, kStatFrames},
        {68, 2, 10, 1, 12, kStatPerFrame},
        {68, 2, 10, 1, 0, kStatSpare1},
        {68, 2, 10, 1, 0, kStatSpare2},
    };
    EXPECT_EQ(CallsOf(kStatFrames, kStatSpare2), fortieth);
}

TEST_F(FrontendStatisticsTest, CameraMouseAndArenaFieldsOnEveryCall) {
    Enter(1);
    SceneViewNode* view = SceneView_Of(View());
    int32_t eye[3] = {-1200, 345, 6789};
    std::memcpy(view->eye, eye, sizeof eye);
    view->focalLength = 2048;
    view->yaw = 0xC000;
    view->pitch = -512;
    MouseLatch.x = -3;
    MouseLatch.y = 477;
    // Soiled beforehand, so the later check proves that the update itself empties this text; the
    // recorder would never touch it.
    FrontendStatisticsTexts[kStatEmpty][0] = u'x';
    FrontendStatistics_Update();
    // Listed in call order, without counter fields because this is only the first call of the 20.
    // Negative values travel as 32-bit two's complement, -1200 as 0xFFFFFB50, while the yaw 0xC000
    // must arrive as positive 49152.
    const std::vector<FormatCall> expected = {
        {193, 0, 10, 1, static_cast<uint32_t>(-1200), kStatCameraX},
        {193, 0, 10, 1, 2048, kStatAngle1},
        {193, 0, 10, 1, 345, kStatCameraY},
        {193, 0, 10, 1, 0xC000, kStatAngle2},
        {193, 0, 10, 1, 6789, kStatCameraZ},
        {193, 0, 10, 1, static_cast<uint32_t>(-512), kStatAngle3},
        {65, 0, 10, 1, static_cast<uint32_t>(-3), kStatMouse1},
        {65, 0, 10, 1, 477, kStatMouse2},
        {66, 0, 10, 1, MemoryArena_TotalFree(), kStatArenaFree},
    };
    EXPECT_EQ(Calls(), expected) << "the real arena's free bytes";
    EXPECT_EQ(FrontendStatisticsTexts[kStatEmpty][0], 0);
    // A fake arena, and the texts through the real formatter.
    ArenaHooks.TotalFree = [] { return 0x1234u; };
    // From here the texts are really written, so the flags can be judged by their result: 193
    // turns -1200 into "-1,200", and 66 turns the faked total into "0x1234".
    TextHook_FormatNumber = Text_FormatNumber;
    FrontendStatistics_Update();
    EXPECT_EQ(std::u16string(FrontendStatisticsTexts[kStatMouse1]), u"-3");
    EXPECT_EQ(std::u16string(FrontendStatisticsTexts[kStatCameraX]), u"-1,200");
    EXPECT_EQ(std::u16string(FrontendStatisticsTexts[kStatArenaFree]), u"0x1234");
}

}  // namespace
