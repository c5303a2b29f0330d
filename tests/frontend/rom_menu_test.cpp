// ROM action records and the main menu on the fixture's menu data: the
// entry, applying and running records (sound, flights, requests, network
// rules, bad counts and times), the flight's end, the hover, the title link.
#include <cstring>
#include <functional>

#include "core/arena.h"
#include "data/asset_common.h"
#include "platform/input.h"
#include "data/rom_asset.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "render/standins_scene.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "world/world_object.h"

namespace {

// Drives the main menu's scene through a loaded ROM record: entering builds the models and the
// view, then clicks and hovers run the record's action entries. An entry can play a sound, start a
// camera flight and name a request, which waits for the end of the flight if there is one. The
// tests patch entry bytes in the loaded record and then read shared globals: the current record,
// the running flight, the request and the network mode. Enter has to come before any of this, and
// a flight's results are read after FinishFlight.
class RomMenuTest : public FrontendTest {
protected:
    // Skips the record's first 512 bytes, then 512 bytes for each entry: Entry(1, 2) lies 512 +
    // 1024 = 1536 bytes past the start of record 1. The tests patch the request at offset 32, the
    // keyframe count at 36, the target at 40 and the sound at 44; keyframes follow from 64, 32
    // bytes each, with the time at byte 24. The record must be loaded, as the lookup result is
    // used unchecked.
    uint8_t* Entry(uint32_t record, uint32_t index) {
        return reinterpret_cast<uint8_t*>(RomAsset_FindRecord(record)) + 512 + 512 * index;
    }
    void Put(uint8_t* at, uint32_t offset, uint32_t value) { std::memcpy(at + offset, &value, 4); }
    // Flag 0x40 hides an object. An id without an instance also gives false, so a false result
    // does not tell hidden from absent.
    bool Visible(uint32_t id) {
        WorldObject* o = Instance(id);
        return o != nullptr && (o->flags & 0x40) == 0;
    }
    uint32_t CurrentId() { return AssetBytes_Get32(FrontendCurrentRomRecord, 8); }
    // Brings the flight to its end and then takes one step; the target's view and the posted
    // request are checked only after both calls.
    void FinishFlight() {
        FrontendScene_FinishAnimation();
        FrontendScene_StepAnimation();
    }
};

TEST_F(RomMenuTest, EnterBuildsTheSceneAndShowsTheFirstView) {
    Enter(1);
    ASSERT_NE(FrontendRoot, nullptr);
    EXPECT_EQ(UiTopPage, UiNode_Link(FrontendRoot));
    EXPECT_EQ(CurrentId(), 1u);
    for (uint32_t id : {1u, 3u, 10u, 12u}) EXPECT_TRUE(Visible(id)) << id;
    EXPECT_FALSE(Visible(0));
    // Flag 0x20 makes a model pickable. Model 1 is shown without it, because no action belongs to
    // it.
    for (uint32_t id : {3u, 10u, 12u}) EXPECT_NE(Instance(id)->flags & 0x20, 0u) << id;
    EXPECT_EQ(Instance(1)->flags & 0x20, 0u);
    EXPECT_EQ(Instance(3)->tint, 0xFFFFFFFCu);
    // The camera of record 1; the hooks of the main menu are stored.
    SceneViewNode* v = SceneView_Of(View());
    EXPECT_EQ(v->eye[1], -4096);
    EXPECT_EQ(v->focalLength, 2048);
    EXPECT_EQ(v->lockWord, Ptr32_FromPointer(&FrontendLock));
    EXPECT_EQ(v->hookAfterDrag, 0u);
    EXPECT_NE(v->hookKey, 0u);
    EXPECT_EQ(v->hookCursorFree, v->hookCursorHeld);
    for (uint32_t n : {1u, 2u, 3u}) EXPECT_NE(MenuSampleTable[n], 0u) << n;
    EXPECT_EQ(MenuSampleTable[4], 0u);
    EXPECT_EQ(FrontendWaitFlags & 0x10, 0u);
    EXPECT_EQ(CursorShowCount.load(), 0);
    EXPECT_EQ(FakeTimers().size(), 2u);
}

// Only sample 2 is removed, yet slot 3 stays empty too: loading goes up by number and ends at the
// first gap, so the files after it are not tried.
TEST_F(RomMenuTest, MenuSamplesStopAtTheFirstMissingNumber) {
    Remove("sound\\menue02.sam");
    Enter(1);
    EXPECT_NE(MenuSampleTable[1], 0u);
    EXPECT_EQ(MenuSampleTable[2], 0u);
    EXPECT_EQ(MenuSampleTable[3], 0u);
}

TEST_F(RomMenuTest, ExecuteRecordPlaysFliesAndPostsAtTheEnd) {
    Enter(1);
    // Action 1 of view 1: sound 1, flight to view 3, request 3.
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    EXPECT_EQ(PlayedSamples(), std::vector<uint64_t>{MenuSampleTable[1]});
    // Holds the target's record id while a flight to a view runs, -1 during a hover flight and 0
    // when nothing flies.
    EXPECT_EQ(FrontendAnimationRecord.load(), 3);
    EXPECT_EQ(FrontendRequest, 0u) << "posted when the flight ends";
    // During the flight the models of both views are shown, those of the view being left and those
    // of the target; the set shrinks to the target's own when it lands.
    EXPECT_TRUE(Visible(1));
    EXPECT_TRUE(Visible(3));
    EXPECT_TRUE(Visible(12)) << "view 1 lists it";
    EXPECT_FALSE(Visible(10) && Visible(0)) << "record 0 is in neither view";
    EXPECT_FALSE(Visible(0));
    for (uint32_t id : {3u, 10u, 12u}) EXPECT_EQ(Instance(id)->flags & 0x20, 0u) << "nothing pickable in flight";
    FrontendScene_StepAnimation();
    EXPECT_EQ(FrontendAnimationRecord.load(), 3) << "still inside the flight";
    FinishFlight();
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    EXPECT_EQ(CurrentId(), 3u);
    EXPECT_EQ(FrontendRequest, 3u);
    EXPECT_TRUE(Visible(3));
    EXPECT_FALSE(Visible(1)) << "only the target's models after the flight";
    EXPECT_EQ(SceneView_Of(View())->eye[0], 2048);

    // Silent: no sound, but it flies and posts the same.
    FrontendRequest = 0;
    PlayedSamples().clear();
    // Entries are taken from the current record, which is 3 after the flight, so record 1 is set
    // again first.
    FrontendScene_ApplyRomActionRecord(1, View());
    FrontendRequest = 0;
    // The third argument silences the sound and the fourth picks the entry: entry 0 of record 1
    // flies to view 12 and posts request 5.
    FrontendRomActionTable_ExecuteRecord(0, 0, 1, 0);
    EXPECT_TRUE(PlayedSamples().empty());
    FinishFlight();
    EXPECT_EQ(CurrentId(), 12u);
    EXPECT_EQ(FrontendRequest, 5u);
}

TEST_F(RomMenuTest, ExecuteRecordRules) {
    Enter(1);
    LogCapture log;
    // Network games: requests 3, 4, 9 and negative do nothing at all.
    NetModeFlags = 2;
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_TRUE(PlayedSamples().empty());
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    EXPECT_EQ(FrontendRequest, 0u);
    NetModeFlags = 0;
    // An entry past the count does nothing.
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 3);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    // No target: the request is posted at once.
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_EQ(FrontendRequest, 9u);
    FrontendRequest = 0;
    // Sound 100: logged, the rest goes on.
    Put(Entry(1, 2), 44, 100);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_TRUE(log.Has("FrontendRomActionTable_ExecuteRecord: entry 2 sound index 100 out of range"));
    EXPECT_EQ(FrontendRequest, 9u);
    FrontendRequest = 0;
    // A negative request queues UI action 0 on the view.
    Put(Entry(1, 2), 32, static_cast<uint32_t>(-1));
    uint32_t queued = UiActionQueue_Count();
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_EQ(UiActionQueue_Count(), queued + 1);
    // Keyframe counts 1 and 15: no flight, no request.
    Put(Entry(1, 1), 36, 1);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    Put(Entry(1, 1), 36, 15);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    EXPECT_TRUE(log.Has("FrontendRomActionTable_ExecuteRecord: entry 1 keyframe count 15 out of range"));
    // Times that do not rise: logged, no flight.
    Put(Entry(1, 1), 36, 3);
    Put(Entry(1, 1), 64 + 32 + 24, 100);
    Put(Entry(1, 1), 64 + 64 + 24, 100);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    EXPECT_TRUE(log.Has("FrontendRomActionTable_ExecuteRecord: entry 1 keyframe 2 time 100 does not rise, no flight"));
    Put(Entry(1, 1), 64 + 64 + 24, 101);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    EXPECT_EQ(FrontendAnimationRecord.load(), 3);
    // A target naming no record: nothing.
    FrontendAnimationRecord = 0;
    Put(Entry(1, 0), 40, 77);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 0);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    // Request 2 needs a network connection.
    Put(Entry(1, 2), 32, 2);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_EQ(FrontendRequest, 0u);
    NetTransportKindCount = 1;
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 2);
    EXPECT_EQ(FrontendRequest, 2u);
    NetTransportKindCount = 0;
}

TEST_F(RomMenuTest, ARecordMissingAtTheEndOfAFlightIsFatal60) {
    Enter(1);
    FrontendRomActionTable_ExecuteRecord(0, 0, 0, 1);
    // The flight's target leaves the table before the flight ends.
    for (uint32_t row = 0; row < kRomAssetRows; ++row) {
        // The table refers to records by 32-bit pointer; clearing that word hides record 3 from
        // lookup while the flight towards it is already under way.
        if (RomAssetTable[row].record == Ptr32_FromPointer(RomAsset_FindRecord(3))) RomAssetTable[row].record = 0;
    }
    FinishFlight();
    EXPECT_EQ(FatalErrors(), std::vector<uintptr_t>{60});
    // The same code also comes back as the return value when a record is applied directly and its
    // id is unknown.
    EXPECT_EQ(FrontendScene_ApplyRomActionRecord(99, View()), 60u);
}

TEST_F(RomMenuTest, IdsOf128AndAboveAreInNoVisibilitySet) {
    RomFileSpec spec = MenuFixture_RomSpec();
    spec.records[1].words.push_back({28, 0xFFFFFFFFu});  // bits 96..127
    // The words after the set (the camera) have every bit set as well.
    for (uint32_t offset : {32u, 36u, 40u}) spec.records[1].words.push_back({offset, 0xFFFFFFFFu});
    // The set is four words at offsets 16 to 31, for ids 0 to 127. Without a range check, id 128
    // would test bit 0 of the word at 32, id 160 bit 0 of the word at 36 and id 200 bit 8 of the
    // word at 40, all set here, and the models would show.
    for (uint32_t id : {128u, 160u, 200u}) {
        RomRecordSpec extra;
        extra.id = id;
        spec.records.push_back(extra);
    }
    WriteRom(spec);
    Enter(1);
    for (uint32_t id : {128u, 160u, 200u}) EXPECT_FALSE(Visible(id)) << id;
}

TEST_F(RomMenuTest, HoverStartsAFlightShowsTheTooltipAndTheActiveCursor) {
    Enter(1);
    UiNode* view = View();
    uint32_t model = Ptr32_FromPointer(Instance(10));
    // Returns 7 while the model has an action that can be run, and 0 when it is inactive.
    EXPECT_EQ(FrontendScene_ModelHover(model, view), 7u);
    EXPECT_EQ(FrontendAnimationRecord.load(), -1);
    FinishFlight();
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    EXPECT_EQ(CurrentId(), 1u) << "a hover flight applies nothing";
    EXPECT_EQ(SceneView_Of(view)->eye[0], -1024);  // the play action's hover camera
    // The same model again: no new flight.
    EXPECT_EQ(FrontendScene_ModelHover(model, view), 7u);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    // No model, a model without action, a client, another page: inactive.
    EXPECT_EQ(FrontendScene_ModelHover(0, view), 0u);
    EXPECT_EQ(FrontendScene_ModelHover(Ptr32_FromPointer(Instance(1)), view), 0u);
    NetModeFlags = 1;
    EXPECT_EQ(FrontendScene_ModelHover(model, view), 0u);
    NetModeFlags = 0;
    UiPageStack_ShowPage(5, Frontend_MainStack());
    EXPECT_EQ(FrontendScene_ModelHover(model, view), 0u);
}

TEST_F(RomMenuTest, AHoverAfterTheRecordsViewWasSetAgainFliesToItsCameraAgain) {
    Enter(1);
    UiNode* view = View();
    uint32_t model = Ptr32_FromPointer(Instance(10));
    ASSERT_EQ(FrontendScene_ModelHover(model, view), 7u);
    FinishFlight();
    ASSERT_EQ(SceneView_Of(view)->eye[0], -1024);
    // Back from a sub-menu: the record's view is set again.
    ASSERT_EQ(FrontendScene_ApplyRomActionRecord(1, view), 0u);
    ASSERT_NE(SceneView_Of(view)->eye[0], -1024);
    EXPECT_EQ(FrontendScene_ModelHover(model, view), 7u);
    EXPECT_EQ(FrontendAnimationRecord.load(), -1) << "the same model flies to its camera again";
    FinishFlight();
    EXPECT_EQ(SceneView_Of(view)->eye[0], -1024);
}

TEST_F(RomMenuTest, AClickOnAModelRunsItsActionLocallyOrThroughTheQueueOnTheHost) {
    Enter(1);
    FrontendScene_ModelClick(Ptr32_FromPointer(Instance(12)));
    EXPECT_EQ(FrontendRequest, 9u);
    FrontendRequest = 0;
    FrontendScene_ModelClick(Ptr32_FromPointer(Instance(1)));  // no action for it
    EXPECT_EQ(FrontendRequest, 0u);
    NetModeFlags = 1;
    FrontendScene_ModelClick(Ptr32_FromPointer(Instance(12)));
    EXPECT_EQ(FrontendRequest, 0u);
    NetModeFlags = 2;
    int queued = NetCommandQueue_FrontendCount();
    FrontendScene_ModelClick(Ptr32_FromPointer(Instance(3)));
    // The host only queues the click as a frontend command and starts no flight of its own yet;
    // the action waits until the command is delivered.
    EXPECT_EQ(NetCommandQueue_FrontendCount(), queued + 1);
    EXPECT_EQ(FrontendAnimationRecord.load(), 0);
    NetModeFlags = 0;
}

TEST_F(RomMenuTest, TitleLinkReactsTwoPixelsAroundItsCaptionOnTheMainMenuOnly) {
    Enter(1);
    MainMenuTitleLayout layout{};
    ASSERT_TRUE(MainMenu_TitleLayout(&layout));
    EXPECT_EQ(layout.versionRight, 640 - 8);
    EXPECT_LE(layout.linkLeft, layout.linkRight);
    EXPECT_LT(layout.linkRight, layout.versionRight);
    int32_t y = layout.top + layout.height / 2;
    // Arguments are y, then x. The right edge is exclusive: with a caption from 100 to 150, x
    // reacts from 98 to 151, while 97 and 152 miss.
    EXPECT_EQ(MainMenu_TitleLinkClick(y, layout.linkLeft - 3), 0);
    EXPECT_EQ(MainMenu_TitleLinkClick(y, layout.linkLeft - 2), 1);
    EXPECT_EQ(MainMenu_TitleLinkClick(layout.top - 2, layout.linkRight + 1), 1);
    EXPECT_EQ(MainMenu_TitleLinkClick(layout.top - 3, layout.linkRight + 1), 0);
    EXPECT_EQ(MainMenu_TitleLinkClick(y, layout.linkRight + 2), 0);
    // Two of the five clicks hit, so exactly two addresses were opened; a miss opens nothing.
    EXPECT_EQ(OpenedAddresses(), (std::vector<std::string>{kProjectAddress, kProjectAddress}));
    // Another page, another view or a scene not drawn: no link.
    UiPageStack_ShowPage(9, Frontend_MainStack());
    EXPECT_FALSE(MainMenu_TitleLayout(&layout));
    UiPageStack_ShowPage(0, Frontend_MainStack());
    View()->kindFlags |= kViewNotDrawn;
    EXPECT_FALSE(MainMenu_TitleLayout(&layout));
    View()->kindFlags &= ~kViewNotDrawn;
    FrontendScene_ApplyRomActionRecord(3, View());
    EXPECT_FALSE(MainMenu_TitleLayout(&layout));
}

// Entering fails at each step and Frontend_Leave puts everything back.
TEST_F(RomMenuTest, AFailedEntryLeavesArenaTimersTickHandlerAndCursorAsBefore) {
    struct Case {
        const char* name;
        std::function<void(RomMenuTest*)> breakIt;
        uint32_t record;
        uint32_t error;
    };
    RomFileSpec crowded = MenuFixture_RomSpec();
    // Five trees of 60 nodes need more than the pool's 256 objects.
    for (RomRecordSpec& r : crowded.records) {
        r.nodes.clear();
        for (int n = 0; n < 60; ++n) {
            RomNodeSpec node;
            // Each node has the next one as its only child and node 59 ends the chain, so a record
            // is one tree 60 deep; five of them ask for 300 objects.
            if (n + 1 < 60) node.children = {n + 1};
            r.nodes.push_back(node);
        }
    }
    // A missing file gives error 1, while a failing sample load passes on the driver's own code,
    // 44. In the last row the first 60 is the record asked for and the second the error for an
    // unknown record; they merely coincide.
    const std::vector<Case> cases = {
        {"gfx missing", [](RomMenuTest* t) { t->Remove("gfx\\texturen\\zentrale.gfx"); }, 1, 1},
        {"pal missing", [](RomMenuTest* t) { t->Remove("gfx\\texturen\\zentrale.pal"); }, 1, 1},
        {"rom missing", [](RomMenuTest* t) { t->Remove("engine\\zentrale.rom"); }, 1, 1},
        {"sample failing",
         [](RomMenuTest*) { SoundDriverTable.LoadSample = [](const void*, uint32_t, uint64_t*) -> uint32_t { return 44; }; },
         1, 44},
        {"pool full", [crowded](RomMenuTest* t) { t->WriteRom(crowded); }, 1, 20},
        {"record missing", [](RomMenuTest*) {}, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fixture, so the one in place is taken down first. The last SetUp
        // is matched by the TearDown the test framework runs itself.
        TearDown();
        SetUp();
        // Measured after SetUp and before the entry, so the comparison below covers what the entry
        // took and Frontend_Leave gave back.
        uint32_t freeBefore = ArenaHooks.TotalFree();
        int32_t cursor = CursorShowCount.load();
        c.breakIt(this);
        uint32_t error = 0;
        EXPECT_FALSE(Frontend_Enter(c.record, &error));
        EXPECT_EQ(error, c.error);
        // Called although the entry failed: giving back what was set up before the failing step is
        // left to Frontend_Leave, whichever step that was.
        Frontend_Leave();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        EXPECT_TRUE(FakeTimers().empty());
        EXPECT_EQ(UiTickHandler, nullptr);
        EXPECT_EQ(UiTickLockWord, nullptr);
        EXPECT_EQ(CursorShowCount.load(), cursor);
        EXPECT_EQ(UiTopPage, kUiNone);
    }
}

}  // namespace
