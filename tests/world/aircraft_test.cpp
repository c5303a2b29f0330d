// Aircraft and pads: the arc step, the touch-down damage, the slot count's
// bound in launch, refund and production, the launch itself, the weapon
// pattern of the attack run, the hostile-overhead alert and the dismantling
// pad.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/fixedmath.h"
#include "data/army_asset.h"
#include "tests/fixtures/level_file.h"
#include "tests/terrain/path_support.h"
#include "tests/world/world_support.h"
#include "world/aircraft.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/unit_classes.h"

namespace {

// Goes into the z of both index 0 entries of the pad's root mesh, so the two rest points share one
// height.
constexpr int32_t kRestHeight = 200;
constexpr int32_t kLiftTop = 6000;
// Sits in word 12 of the aircraft definitions. A step covers kSpeed x TickStep, so with TickStep 2
// an aircraft moves 200 units and its arc word grows by the same 200.
constexpr int32_t kSpeed = 100;
// Sits in word 200 of the aircraft definitions. The attack run starts kSpeed x kApproach = 4000
// units before the target and lasts a countdown of 2 x kApproach = 80, which puts the target at
// its middle.
constexpr int32_t kApproach = 40;
constexpr uint32_t kPadDesign = 5;

// Sound rows, a sound table and a field in static storage (32-bit fields).
uint8_t soundTable[16 * 8];
LoopingSoundRow soundRows[2];
uint32_t soundsPlayed = 0;
std::vector<int32_t> releases;
// The ShotCreate replacement is a lambda without captures, so it reads the aircraft under test
// from here. It has to be set before the tick that may release a weapon.
ModelRuntime* firing = nullptr;
// What the AlertList_Insert replacement receives, less its second argument, which no test looks
// at.
struct Alert {
    uint32_t flag, view, angle;
    int32_t y, x;
    uint32_t priority, number;
};
std::vector<Alert> alerts;

// Returns a reference, so tests both read and assign runtime words through it. Offsets count
// bytes: slot i of a pad is at kPadSlots + 4 * i.
int32_t& Word(ModelRuntime* runtime, uint32_t offset) { return ModelRuntime_Word(runtime, offset); }
// Writes the definition and not the runtime, which lets a test vary model data such as the maximum
// health or the slot count after the files were loaded.
void Put(ModelRuntime* runtime, uint32_t offset, int32_t value) {
    AssetBytes_Put32(ModelRuntime_Definition(runtime), offset, static_cast<uint32_t>(value));
}
WorldObject* RootOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(runtime->root); }
// Takes the root's first child, which is the body for an aircraft. It needs a root with a child
// and must not be used once the aircraft was removed, when its root word is 0.
WorldObject* BodyOf(const ModelRuntime* runtime) { return Ptr32_ToPointer<WorldObject>(RootOf(runtime)->children[0]); }

// Model 60 and 61: aircraft (class 21) with a body carrying muzzle points 1..7;
// model 70: a pad (class 22) whose root mesh has the lift's rest point (0, 1)
// and whose first child is the lift. Designs 240 and 244: model 60; 242:
// model 61; 5: the pad; 246 names a model that does not exist.
class AircraftTest : public WorldTest {
protected:
    // The order matters: meshes are written before the models that name them, models are loaded
    // before the designs that refer to them, and the level is loaded once designs and graphics
    // files exist. Hooks are replaced last, after their tables were saved.
    void SetUp() override {
        WorldTest::SetUp();
        std::vector<ModelMeshEntrySpec> muzzles;
        // Muzzle n lies 100 x n units along x, at 100 to 700. The attack test turns the distance
        // of a shot from the body back into n.
        for (uint32_t n = 1; n <= 7; ++n) muzzles.push_back({.index = n, .kind = 2, .x = 100 * static_cast<int32_t>(n)});
        WriteMesh("padroot", {.id = 201, .radius = 1500,
                              .entries = {{.index = 0, .kind = 0, .z = kRestHeight}, {.index = 0, .kind = 1, .z = kRestHeight}}});
        WriteMesh("lift", {.id = 202, .radius = 800});
        WriteMesh("craft", {.id = 203, .radius = 600, .entries = {{.index = 0, .kind = 0}}});
        WriteMesh("body", {.id = 204, .radius = 500, .entries = muzzles});
        ModelFileSpec models;
        // The value is what production takes from the stock and what the refund is worked out
        // from: 3200 gives a refund of 100 for an aircraft at home. Both aircraft models have 400
        // health, the base of the health shares below.
        const auto aircraft = [](uint32_t id, uint32_t value) {
            return ModelSpec{.id = id, .runtimeClass = 21, .health = 400, .value384 = 8, .value388 = value,
                             .value392 = 30, .nodes = {MeshNode("craft", {1}), MeshNode("body")}};
        };
        models.models = {aircraft(60, 3200), aircraft(61, 1600),
                         ModelSpec{.id = 70, .runtimeClass = 22, .health = 1000,
                                   .nodes = {MeshNode("padroot", {1}), MeshNode("lift")}}};
        std::vector<BytePatch> patches;
        for (size_t m = 0; m < 2; ++m) {
            // Offset and value pairs written into both aircraft definitions. Word 12 is the speed,
            // 200 the approach time, and 352 holds the clip number 41 that the alert for the first
            // aircraft built must report.
            for (auto [offset, value] : {std::pair<uint32_t, uint32_t>{12, kSpeed}, {20, 8}, {192, 3}, {196, 10},
                                         {200, kApproach}, {204, 4}, {220, 600}, {352, 41}, {356, 42}}) {
                patches.push_back(ModelWord(models, m, offset, value));
            }
        }
        // The same offsets mean other things for a pad: word 196 is its slot count, 13 here, and
        // 204 the top of the lift. Tests that change the count write word 196 again.
        for (auto [offset, value] : {std::pair<uint32_t, uint32_t>{12, 0x20000}, {196, 13}, {200, 1000},
                                     {204, kLiftTop}}) {
            patches.push_back(ModelWord(models, 2, offset, value));
        }
        for (size_t m = 0; m < 3; ++m) patches.push_back(ModelWord(models, m, 116, 0xFFFFFFFF));
        ASSERT_TRUE(LoadModels(models, patches));
        ArmyFileSpec armies;
        armies.armies = {ArmySpec{.id = 240, .flags = 0x9, .nodes = {ArmyNodeSpec{.modelId = 60}}},
                         ArmySpec{.id = 242, .flags = 0x9, .nodes = {ArmyNodeSpec{.modelId = 61}}},
                         ArmySpec{.id = 244, .flags = 0x9, .nodes = {ArmyNodeSpec{.modelId = 60}}},
                         ArmySpec{.id = kPadDesign, .nodes = {ArmyNodeSpec{.modelId = 70}}},
                         ArmySpec{.id = 246, .flags = 0x9, .nodes = {ArmyNodeSpec{.modelId = 999}}}};
        Bytes bytes = ArmyFile_Write(armies);
        // Design 246 names an unknown model: registered all the same (62).
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 62u);
        for (const auto& [path, file] : LevelFixture_ArmyGraphicsFiles()) Write(path, file);
        // Factions 1 and 2 take part in the level. Faction 1 is also the view faction and the
        // default owner in Make.
        Factions.playState[1] = Factions.playState[2] = 1;
        Factions.records[1].colour = 1;
        Factions.records[2].colour = 2;
        uint32_t error = 0;
        ASSERT_TRUE(ArmyPool_LoadLevel(world_, name_, &error)) << error;
        world_->viewFaction = 1;
        // Some log lines appear once per definition and the overhead alert keeps the step of its
        // last sound. Both memories outlive a test, so they are cleared here to make the tests
        // independent of their order.
        Aircraft_ForgetLoggedDefinitions();
        AircraftAlertLastStep = 0;
        // Saved before the first replacement below, because TearDown copies these tables back
        // whole. Saving later would keep the test's lambdas installed for other tests.
        savedOutputs_ = UnitClassOutputs;
        savedSlots_ = FactionServiceSlots;
        savedDriver_ = SoundDriverTable;
        releases.clear();
        alerts.clear();
        soundsPlayed = 0;
        FactionServiceSlots.AlertList_Insert = [](uint32_t flag, uint32_t, uint32_t view, uint32_t angle, int32_t y,
                                                  int32_t x, uint32_t priority, uint32_t number) {
            alerts.push_back({flag, view, angle, y, x, priority, number});
        };
        // Counts the call and answers true, as a driver that started the sound would. The handle
        // behind the last parameter is left unwritten.
        SoundDriverTable.Play = [](uint32_t, uint32_t, uint64_t, uint64_t*) {
            ++soundsPlayed;
            return true;
        };
    }
    // Hooks are restored and the level is freed before the base class takes the world down.
    // TickStep returns to 1 because several tests raise it and their expectations for single ticks
    // rely on 1.
    void TearDown() override {
        UnitClassOutputs = savedOutputs_;
        FactionServiceSlots = savedSlots_;
        SoundDriverTable = savedDriver_;
        ArmyPool_FreeLevel();
        Factions = {};
        TickStep = 1;
        WorldTest::TearDown();
    }

    // Takes y before x, like Army_Create. A failed creation reports its error code and returns
    // null without ending the test, so a caller that wants to stop there has to assert on the
    // result.
    ModelRuntime* Make(uint32_t design, uint32_t faction = 1, int32_t y = -20000, int32_t x = 20000) {
        uint32_t error = 0;
        Army* army = Army_Create(0, 0, y, x, faction, design, world_, &error);
        EXPECT_NE(army, nullptr) << error;
        return army != nullptr ? Runtime(army->runtime) : nullptr;
    }
    // An aircraft of design 240 that belongs to the pad.
    ModelRuntime* AircraftOf(ModelRuntime* pad) {
        // The link is made on the aircraft's side alone. Slots, out bits and the counters of the
        // pad stay as they are, and a test that needs them sets them itself.
        ModelRuntime* aircraft = Make(240);
        Word(aircraft, kAircraftHomePad) = static_cast<int32_t>(Ptr32_FromPointer(pad));
        return aircraft;
    }
    // Fills from slot 0 upwards and leaves the slots after the list untouched. It does not adjust
    // kPadAssigned or kPadAtHome and does not check the length, so a list may hold 13 entries at
    // most.
    static void FillSlots(ModelRuntime* pad, std::initializer_list<int32_t> assets) {
        uint32_t i = 0;
        for (int32_t asset : assets) Word(pad, kPadSlots + 4 * i++) = asset;
    }

    UnitClassOutputTable savedOutputs_;
    FactionServiceSlotTable savedSlots_;
    SoundDriverSlotTable savedDriver_;
    char16_t name_[16] = u"gfx\\army";
};

// --- the arc ---

TEST_F(AircraftTest, ArcStepGivesKnownHeightsPitchesAndSteps) {
    ModelRuntime* aircraft = Make(240);
    ASSERT_NE(aircraft, nullptr);
    // First case worked through: c x c >> 12 is 4096, times 2048 >> 12 is 2048, plus the base 300
    // gives 2348. The rise is 2048 x 4096 >> 11 = 4096, an angle of 45 degrees, so the pitch is
    // 0x4000 - 0x2000 = 0x2000. The arc then grows by kSpeed x 1 to 4196.
    struct Case {
        int32_t tickStep, curvature, arc, base;
        int32_t height, pitch, arcAfter, step;
    };
    // Height (((c x c) >> 12) x k x T) >> 12 + base; pitch 0x4000 -
    // atan2((k x T x c) >> 11, 4096), which is exact at 0 and +-45 degrees.
    const Case cases[] = {
        {1, 2048, 4096, 300, 2348, 0x2000, 4196, 100},
        {1, -2048, 4096, 300, -1748, 0x6000, 4196, 100},
        {1, 64, -4096, 0, 64, 0x4000, -3996, 100},  // rise -128 >> 11: atan2(-128, 4096) is small
        {5, 25, 67109, -500, 33054, 0x2000, 67609, 500},
        {5, 7, 0, 1000, 1000, 0x4000, 500, 500},
        // 64-bit products: c x c is 2^48.
        {5, 3, 0x1000000, 0, 251658240, 0, 0x10001F4, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.tickStep << " k " << c.curvature << " c " << c.arc);
        TickStep = c.tickStep;
        Word(aircraft, kAircraftArc) = c.arc;
        // Cleared so that the 0x8000 expected below must have been written by this very step and
        // not by an earlier case.
        BodyOf(aircraft)->localRoll = 0;
        EXPECT_EQ(Aircraft_ArcStep(aircraft, ModelRuntime_Definition(aircraft), c.curvature, c.base), c.step);
        EXPECT_EQ(BodyOf(aircraft)->localOffset[2], c.height);
        // Two cases have no exact angle. For k 64 the rise of -128 gives slightly more than
        // 0x4000, and for k 3 the rise of 122880 against 4096 is about 88 degrees and not 90, so
        // the pitch in the table is merely nominal there.
        if (c.curvature != 64 && c.curvature != 3) { EXPECT_EQ(BodyOf(aircraft)->localPitch, c.pitch); }
        EXPECT_EQ(BodyOf(aircraft)->localRoll, 0x8000);
        EXPECT_EQ(Word(aircraft, kAircraftArc), c.arcAfter);
    }
}

TEST_F(AircraftTest, FlyStepMovesTheRootAlongItsHeadingOverTheBaseHeight) {
    ModelRuntime* aircraft = Make(240);
    WorldObject* root = RootOf(aircraft);
    TickStep = 2;
    Word(aircraft, kAircraftBaseHeight) = 900;
    // At arc 0 the parabola adds nothing whatever its curvature is, so the expected height is the
    // plain base height of 900.
    Word(aircraft, kAircraftArc) = 0;
    // A quarter turn: the whole step has to show in y, as 2 x 100 = 200 units, while x stays
    // exactly where it was.
    root->heading = 0x4000;
    const int32_t x = root->matrix.m[9], y = root->matrix.m[10];
    Aircraft_FlyStep(aircraft, ModelRuntime_Definition(aircraft));
    EXPECT_EQ(root->matrix.m[9], x);
    EXPECT_EQ(root->matrix.m[10], y + 2 * kSpeed);
    EXPECT_EQ(BodyOf(aircraft)->localOffset[2], 900);
    EXPECT_EQ(Word(aircraft, kAircraftArc), 2 * kSpeed);
}

// --- landing ---

TEST_F(AircraftTest, TouchDownDamagesThePadByHalfTheHealthShortfall) {
    ModelRuntime* pad = Make(kPadDesign);
    ModelRuntime* aircraft = AircraftOf(pad);
    // The pad is hurt when the aircraft has less than the pad's share of health. The full pad's
    // share is 400 x 1000 / 1000 = 400, so 150 health costs (400 - 150) >> 1 = 125 and leaves 875.
    // At 500 of 1000 the share is 200, and an aircraft with 300 does no damage. A maximum of 0
    // must not be divided by: the pad keeps its 500 and a line is logged.
    struct Case {
        const char* name;
        int32_t padMaximum, padHealth, aircraftHealth;
        int32_t padAfter;
        bool logged;
    };
    const Case cases[] = {
        // 400 x 800 / 1000 = 320 against 100: (320 - 100) >> 1.
        {"damaged pad, damaged aircraft", 1000, 800, 100, 690, false},
        {"full pad, damaged aircraft", 1000, 1000, 150, 875, false},
        {"aircraft above the pad's share", 1000, 500, 300, 500, false},
        {"pad without maximum", 0, 500, 10, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Put(pad, 96, c.padMaximum);
        pad->health = c.padHealth;
        aircraft->health = c.aircraftHealth;
        // Each case begins as a landing that is about to end: state 2 with its countdown at 0. One
        // tick must then hand the aircraft to the lift, state 1, and set the lift lowering, state
        // 4.
        Word(pad, kPadLiftState) = 0;
        Word(aircraft, kAircraftFlightState) = 2;
        Word(aircraft, kAircraftLegCountdown) = 0;
        Aircraft_Tick(world_, aircraft);
        EXPECT_EQ(Word(aircraft, kAircraftFlightState), 1);
        EXPECT_EQ(Word(pad, kPadLiftState), 4);
        EXPECT_EQ(pad->health, c.padAfter);
        EXPECT_EQ(log.Has("aircraft: home pad definition 70 has maximum health 0, no touch-down damage"), c.logged);
    }
    // Once per run and definition.
    LogCapture log;
    // The last case left the pad's maximum at 0, so the same condition occurs again. The fresh
    // capture stays empty because this definition was already logged.
    Word(aircraft, kAircraftFlightState) = 2;
    Word(aircraft, kAircraftLegCountdown) = 0;
    Aircraft_Tick(world_, aircraft);
    EXPECT_EQ(log.CountStartingWith("aircraft: home pad definition"), 0u);
}

// --- the slot count ---

TEST_F(AircraftTest, SlotCountIsReadAsAtMostThirteenInLaunchAndRefund) {
    // A slot with 240 at home is worth 100, and slot 1 is out and not refunded. Count 1 therefore
    // gives 100 and count 13 gives 12 x 100 = 1200. Count 14 must give the same 1200, since it is
    // read as 13.
    struct Case {
        int32_t slots;
        int32_t refund;
        bool launches240;
    };
    // Slot 0 and 2..12 hold 240 (value 3200), slot 1 holds 242 and is out;
    // the word after slot 12 (+172) holds 244, which no count reaches.
    const Case cases[] = {{0, 0, false}, {1, 100, true}, {13, 1200, true}, {14, 1200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        ModelRuntime* pad = Make(kPadDesign);
        Put(pad, 196, c.slots);
        FillSlots(pad, {240, 242, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 240});
        Word(pad, kPadOutBits) = 0x2;
        Word(pad, kPadAtHome) = 12;
        // This word directly follows slot 12. A scan that took the count of 14 literally would
        // find 244 here and launch it, so the refusal of 244 below proves the bound.
        Word(pad, kPadProductionState) = 244;
        EXPECT_EQ(AircraftPad_RefundValue(pad), c.refund);
        EXPECT_EQ(AircraftPad_Launch(0, -1000, 1000, 244, world_, pad), 1u);
        // Design 242 is in slot 1, but its out bit is set. The launch has to answer 1 and leave
        // the bits alone, as for a design that is in no slot.
        EXPECT_EQ(AircraftPad_Launch(0, -1000, 1000, 242, world_, pad), 1u);
        EXPECT_EQ(Word(pad, kPadOutBits), 0x2);
        EXPECT_EQ(AircraftPad_Launch(0, -1000, 1000, 240, world_, pad), c.launches240 ? 0u : 1u);
        // The launch takes slot 0, the lowest one with 240 at home, which adds bit 0 to the 0x2
        // already there.
        EXPECT_EQ(Word(pad, kPadOutBits), c.launches240 ? 0x3 : 0x2);
        EXPECT_EQ(Word(pad, kPadAtHome), c.launches240 ? 11 : 12);
        // The aircraft out is no longer refunded.
        EXPECT_EQ(AircraftPad_RefundValue(pad), c.launches240 ? c.refund - 100 : 0);
        // The 244 was just a marker. The word is the pad's production state, so it goes back to 0,
        // no production, before the next pad is made.
        Word(pad, kPadProductionState) = 0;
    }
}

TEST_F(AircraftTest, PadWithoutSlotsLogsEachLineOncePerDefinition) {
    LogCapture log;
    ModelRuntime* pad = Make(kPadDesign);
    Put(pad, 196, 0);
    // Slot 0 holds an aircraft and one is counted at home, so nothing but the slot count of 0
    // stands in the way of a launch and a refund.
    FillSlots(pad, {240});
    Word(pad, kPadAtHome) = 1;
    // A pending order is tried once a tick and never launches.
    reinterpret_cast<uint8_t*>(pad)[kPadOrderBytes] = 3;
    // Three ticks use up the three pending orders, one per tick, and ask for the refund three
    // times. That gives either log line two chances to appear again.
    for (int i = 0; i < 3; ++i) {
        AircraftPad_Tick(world_, pad);
        EXPECT_EQ(AircraftPad_RefundValue(pad), 0);
    }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(pad)[kPadOrderBytes], 0);
    EXPECT_EQ(Word(pad, kPadLiftState), 0);
    EXPECT_EQ(log.CountStartingWith("factory: pad definition without linked slots (classParameterC4 0), no launch"),
              1u);
    EXPECT_EQ(log.CountStartingWith("factory: pad definition without linked slots (classParameterC4 0), no refund"),
              1u);
}

TEST_F(AircraftTest, FinishedAircraftTakesTheHighestEmptySlotOfThirteen) {
    LogCapture log;
    ModelRuntime* pad = Make(kPadDesign);
    Put(pad, 196, 14);
    // Slot 5 is the one empty slot, which agrees with the 12 assigned and at home. The finished
    // aircraft must land there, at kPadSlots + 4 * 5.
    FillSlots(pad, {242, 242, 242, 242, 242, 0, 242, 242, 242, 242, 242, 242, 242});
    Word(pad, kPadAssigned) = 12;
    Word(pad, kPadAtHome) = 12;
    ArmyAssetRecord* design = nullptr;
    ASSERT_EQ(ArmyAsset_FindOrReport(240, &design), 0u);
    ArmyAssetRecord* other = nullptr;
    ASSERT_EQ(ArmyAsset_FindOrReport(kPadDesign, &other), 0u);
    FactionRecord& faction = Factions.records[1];
    faction.stockA = 5000;
    // The entry in front is a design that a pad cannot build. The pad must pass over it, take the
    // second one, and close the gap without losing the first.
    faction.queueCount = 2;
    faction.productionQueue[0] = Ptr32_FromPointer(other);  // not a pad's kind
    faction.productionQueue[1] = Ptr32_FromPointer(design);
    const uint32_t energyBefore = pad->energyUse;

    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(Word(pad, kPadProductionState), 1);
    EXPECT_EQ(Word(pad, kPadProductAsset), 240);
    EXPECT_EQ(Word(pad, kPadTime), 8);
    EXPECT_EQ(faction.stockA, 5000 - 3200);
    EXPECT_EQ(faction.queueCount, 1u);
    EXPECT_EQ(faction.productionQueue[0], Ptr32_FromPointer(other));
    EXPECT_EQ(pad->energyUse, energyBefore + 30);
    EXPECT_NE(pad->state & kRuntimeBusy, 0u);

    // With a time of 8 and steps of 5 the first tick leaves 3 and production goes on. The second
    // takes it below 0, which finishes the aircraft although 0 was never hit exactly.
    TickStep = 5;
    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(Word(pad, kPadProductionState), 1);
    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(Word(pad, kPadProductionState), 0);
    EXPECT_EQ(Word(pad, kPadSlots + 4 * 5), 240);
    EXPECT_EQ(Word(pad, kPadAssigned), 13);
    EXPECT_EQ(Word(pad, kPadAtHome), 13);
    // The 30 units of energy use added at the start are given back at the end, and the busy flag
    // goes with them.
    EXPECT_EQ(pad->energyUse, energyBefore);
    EXPECT_EQ(pad->state & kRuntimeBusy, 0u);
    EXPECT_EQ(faction.unitsBuilt, 1u);
    // The capacity of 14 was met in several ticks, yet the line about the clamp is written once.
    EXPECT_EQ(log.CountStartingWith("aircraft pad: linked slot capacity 14 above 13, scan clamped"), 1u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].number, 41u);  // the first model built: its first clip
    EXPECT_EQ(alerts[0].priority, 3u);
    EXPECT_EQ(alerts[0].x, RootOf(pad)->matrix.m[9]);

    // Every slot taken: no further production starts.
    faction.queueCount = 2;
    faction.productionQueue[1] = Ptr32_FromPointer(design);
    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(Word(pad, kPadProductionState), 0);
    EXPECT_EQ(faction.queueCount, 2u);
}

// --- the launch ---

TEST_F(AircraftTest, LaunchPutsAnAircraftOnTheLiftWithThePadsShareOfHealth) {
    // The aircraft starts with the pad's share of its 400 health: 400 x 500 / 1000 = 200, or the
    // whole 400 from an undamaged pad. With a maximum of 0 or below no share can be formed and it
    // starts with full health.
    struct Case {
        int32_t padMaximum, padHealth, aircraftHealth;
    };
    const Case cases[] = {{1000, 500, 200}, {1000, 1000, 400}, {0, 500, 400}, {-5, 500, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padMaximum);
        ModelRuntime* pad = Make(kPadDesign);
        Put(pad, 96, c.padMaximum);
        pad->health = c.padHealth;
        FillSlots(pad, {242, 240});
        Word(pad, kPadAtHome) = 2;
        // An arbitrary lift height, different from the rest height, so that the body's offset of
        // 700 below can come from nowhere but the lift.
        Ptr32_ToPointer<WorldObject>(RootOf(pad)->children[0])->localOffset[2] = 700;
        ASSERT_EQ(AircraftPad_Launch(0x1000, -3000, 5000, 240, world_, pad), 0u);
        EXPECT_EQ(Word(pad, kPadOutBits), 0x2);
        EXPECT_EQ(Word(pad, kPadAtHome), 1);
        // The new army is the last one made.
        ModelRuntime* aircraft = nullptr;
        // The launch answers with a code and not with the army, so the pool is searched for a
        // runtime whose home pad is this pad. Each case makes its own pad, which keeps aircraft of
        // earlier cases out of the match.
        for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
            ModelRuntime* r = ArmyPool[i].node != 0 ? Runtime(ArmyPool[i].runtime) : nullptr;
            if (r != nullptr && Word(r, kAircraftHomePad) == static_cast<int32_t>(Ptr32_FromPointer(pad))) aircraft = r;
        }
        ASSERT_NE(aircraft, nullptr);
        EXPECT_EQ(Word(aircraft, kAircraftFlightState), 1);
        EXPECT_EQ(Word(aircraft, kAircraftTargetX), 5000);
        EXPECT_EQ(Word(aircraft, kAircraftTargetY), -3000);
        EXPECT_EQ(Word(aircraft, kAircraftHeading), 0x1000);
        EXPECT_EQ(BodyOf(aircraft)->localOffset[2], 700);
        EXPECT_EQ(aircraft->health, c.aircraftHealth);
        EXPECT_EQ(Ptr32_ToPointer<Army>(aircraft->army)->faction, 1u);
    }
}

TEST_F(AircraftTest, FailedLaunchKeepsItsOrderLoweredAndTheNextOrderLaunchesInTheSameTick) {
    ModelRuntime* pad = Make(kPadDesign);
    // Both slots hold 242, so an order for 240 fails for want of a matching slot.
    FillSlots(pad, {242, 242});
    Word(pad, kPadAtHome) = 2;
    // One byte per design counts the pending orders, in the order 240, 242, 244. A try lowers its
    // byte whether or not it launches, and the tick stops at the first launch, so the third byte
    // keeps its 1.
    auto* pending = reinterpret_cast<uint8_t*>(pad) + kPadOrderBytes;
    pending[0] = 2;  // 240: none at home
    pending[1] = 2;  // 242
    pending[2] = 1;  // 244: not tried once 242 launched
    // An order's data takes three words, 12 bytes, so the second order, for 242, begins at +12.
    Word(pad, kPadOrders + 12) = 7000;
    Word(pad, kPadOrders + 16) = -9000;
    Word(pad, kPadOrders + 20) = 0x2000;
    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(pending[0], 1);
    EXPECT_EQ(pending[1], 1);
    EXPECT_EQ(pending[2], 1);
    EXPECT_EQ(Word(pad, kPadLiftState), 1);
    EXPECT_EQ(Word(pad, kPadOutBits), 0x1);
    // While the lift runs no order is tried.
    AircraftPad_Tick(world_, pad);
    // The lift state is 1 after the launch. The second tick must leave the remaining order of 240
    // alone, without lowering its byte.
    EXPECT_EQ(pending[0], 1);
    EXPECT_EQ(Word(pad, kPadOutBits), 0x1);
}

TEST_F(AircraftTest, FinishedAircraftWithoutAModelForTheFactionGivesAnAlertWithoutClip) {
    ModelRuntime* pad = Make(kPadDesign);
    // Production is set up by hand one step before its end, so this tick finishes it without a
    // queue or a stock.
    Word(pad, kPadProductionState) = 1;
    Word(pad, kPadProductAsset) = 246;
    Word(pad, kPadTime) = 1;
    AircraftPad_Tick(world_, pad);
    // All slots are empty here, and the aircraft goes into slot 12, the highest, and not into slot
    // 0.
    EXPECT_EQ(Word(pad, kPadSlots + 4 * 12), 246);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].number, 0u);
    EXPECT_EQ(alerts[0].flag, 0u);
}

TEST_F(AircraftTest, AircraftLostWhileItHoldsTheLiftLetsThePadLowerIt) {
    // An aircraft holds the lift in states 1 and 2, and in state 3 while its take-off countdown
    // runs. Losing it then must turn a lift at 2 or 3 to 4, or the lift would stay up. Otherwise
    // the lift state is left alone.
    struct Case {
        const char* name;
        int32_t flightState, takeOffCountdown, liftBefore, liftAfter;
    };
    const Case cases[] = {
        {"riding up", 1, 0, 2, 4},
        {"on the raised lift", 1, 0, 3, 4},
        {"landing", 2, 0, 3, 4},
        {"taking off", 3, 2, 3, 4},
        {"took off and lowered it", 3, 0, 3, 3},  // the lift serves another aircraft
        {"attacking", 5, 0, 3, 3},
        {"lift lowering already", 1, 0, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRuntime* pad = Make(kPadDesign);
        FillSlots(pad, {240});
        Word(pad, kPadAssigned) = 1;
        Word(pad, kPadOutBits) = 0x1;
        ModelRuntime* aircraft = AircraftOf(pad);
        Word(aircraft, kAircraftFlightState) = c.flightState;
        Word(aircraft, kAircraftTakeOffCountdown) = c.takeOffCountdown;
        Word(pad, kPadLiftState) = c.liftBefore;
        Army_Destroy(world_, Ptr32_ToPointer<Army>(aircraft->army));
        EXPECT_EQ(Word(pad, kPadLiftState), c.liftAfter);
        EXPECT_EQ(Word(pad, kPadSlots), 0);  // destroyed, not taken back
    }
}

// --- the attack run ---

TEST_F(AircraftTest, AttackRunReleasesItsPatternAroundTheTarget) {
    UnitClassOutputs.ShotCreate = [](ModelRuntime*, Army*, int32_t, int32_t, int32_t, int32_t z, int32_t y, int32_t x,
                                     ShotDefinition*, WorldContext*) -> ShotSlot* {
        // Muzzle n lies 100 n from the body's origin: its distance names the release.
        const WorldObject* body = BodyOf(firing);
        const int32_t d[3] = {x - body->matrix.m[9], y - body->matrix.m[10], z - body->matrix.m[11]};
        const int64_t squared = int64_t{d[0]} * d[0] + int64_t{d[1]} * d[1] + int64_t{d[2]} * d[2];
        // Rounds the distance to the nearest hundred without a square root. For muzzle 3 the
        // squared distance is about 90000: 50, 150 and 250 squared lie below it and 350 squared
        // above, so n ends at 3. Small rounding errors of the rotation do not matter.
        int32_t n = 0;
        while ((int64_t{n} * 100 + 50) * (int64_t{n} * 100 + 50) <= squared) ++n;
        // Packs counter and muzzle into one number. Muzzle 5 at counter -10 gives -10000 + 5 =
        // -9995, and muzzle 4 at counter 0 gives plain 4.
        releases.push_back(Word(firing, kAircraftWeaponCounter) * 1000 + n);
        return nullptr;
    };
    // Seven releases lie one spacing apart, from 3 spacings before the middle to 3 after it: 30
    // down to -30 for spacing 10. A spacing of 0 releases nothing.
    struct Case {
        int32_t tickStep, spacing;
        std::vector<int32_t> expected;  // counter x 1000 + release number
    };
    const Case cases[] = {
        {1, 10, {30001, 20002, 10003, 4, -9995, -19994, -29993}},
        {5, 5, {15001, 10002, 5003, 4, -4995, -9994, -14993}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.tickStep << " spacing " << c.spacing);
        releases.clear();
        TickStep = c.tickStep;
        ModelRuntime* aircraft = Make(240);
        firing = aircraft;
        Put(aircraft, 48, c.spacing);
        // State 4 is the approach. A single tick sets up the run and enters state 5: the root is
        // put 4000 units short of the target and the arc starts at -4000, so that it passes 0 over
        // the target.
        Word(aircraft, kAircraftFlightState) = 4;
        Word(aircraft, kAircraftTargetX) = 30000;
        Word(aircraft, kAircraftTargetY) = -20000;
        Word(aircraft, kAircraftHeading) = 0;
        Aircraft_Tick(world_, aircraft);
        EXPECT_EQ(Word(aircraft, kAircraftFlightState), 5);
        EXPECT_EQ(RootOf(aircraft)->matrix.m[9], 30000 - kSpeed * kApproach);
        EXPECT_EQ(Word(aircraft, kAircraftLegCountdown), 2 * kApproach);
        EXPECT_EQ(Word(aircraft, kAircraftArc), -kSpeed * kApproach);
        // No ground: the cruise height is 2 x base + 2048 over 0.
        EXPECT_EQ(Word(aircraft, kAircraftCruiseHeight), 2 * Word(aircraft, kAircraftBaseHeight) + 2048);
        // The counter ends the loop after 200 ticks, so a run that never leaves state 5 fails the
        // check below and does not hang the test.
        int ticks = 0;
        while (Word(aircraft, kAircraftFlightState) == 5 && ticks++ < 200) Aircraft_Tick(world_, aircraft);
        EXPECT_EQ(Word(aircraft, kAircraftFlightState), 6);
        // The run ends when its countdown of 80 falls below 0. That takes 81 ticks at TickStep 1
        // and (81 + 4) / 5 = 17 at TickStep 5.
        EXPECT_EQ(ticks, (2 * kApproach + 1 + c.tickStep - 1) / c.tickStep);
        EXPECT_EQ(RootOf(aircraft)->matrix.m[9], -0x100000);
        EXPECT_EQ(releases, c.expected);
    }
}

TEST_F(AircraftTest, ApproachWithSpeedZeroSamplesTheGroundOnce) {
    ModelRuntime* aircraft = Make(240);
    // Without speed the approach has no length, yet the tick must still come to an end and reach
    // state 5. The cruise height is 2 x 100 + 2048 = 2248.
    Put(aircraft, 12, 0);
    Word(aircraft, kAircraftFlightState) = 4;
    Word(aircraft, kAircraftBaseHeight) = 100;
    Aircraft_Tick(world_, aircraft);
    EXPECT_EQ(Word(aircraft, kAircraftFlightState), 5);
    EXPECT_EQ(Word(aircraft, kAircraftCruiseHeight), 2248);
}

// --- states ---

TEST_F(AircraftTest, StatesOutsideTheirRangesDoNothing) {
    ModelRuntime* pad = Make(kPadDesign);
    ModelRuntime* aircraft = AircraftOf(pad);
    const int32_t x = RootOf(aircraft)->matrix.m[9];
    // The values just below and just above the states in use, and the largest one. Neither tick
    // may index by them, change them or move the aircraft.
    for (int32_t state : {-1, 7, 0x7FFFFFFF}) {
        Word(aircraft, kAircraftFlightState) = state;
        Word(pad, kPadLiftState) = state;
        Aircraft_Tick(world_, aircraft);
        AircraftPad_Tick(world_, pad);
        EXPECT_EQ(Word(aircraft, kAircraftFlightState), state);
        EXPECT_EQ(Word(pad, kPadLiftState), state);
        EXPECT_EQ(RootOf(aircraft)->matrix.m[9], x);
    }
}

TEST_F(AircraftTest, DismantlingPadDeactivatesItsAircraft) {
    ModelRuntime* pad = Make(kPadDesign);
    ModelRuntime* own = AircraftOf(pad);
    // Same design and faction but no link to the pad. It shows that the pad picks its aircraft by
    // their home pad and not by owner or kind.
    ModelRuntime* stranger = Make(240);
    Word(own, kAircraftFlightState) = 5;
    pad->state |= kRuntimeDismantling;
    AircraftPad_Tick(world_, pad);
    EXPECT_EQ(own->state & 0x418u, 0x418u);
    EXPECT_EQ(stranger->state & kRuntimeDismantling, 0u);
}

// --- the removal into the slot ---

TEST_F(AircraftTest, AircraftOnTheClosedLiftIsRemovedIntoItsSlotOnce) {
    // The test supplies its own effect pool. The origin lies one byte before it, so the first slot
    // is at distance 1 from the origin and not at 0.
    EffectPool = static_cast<EffectSlot*>(Alloc(kEffectPoolBytes));
    EffectPoolOrigin = reinterpret_cast<uint8_t*>(EffectPool) - 1;
    auto* effect = static_cast<uint8_t*>(Alloc(192));
    AssetBytes_Put32(effect, 12, 100);  // frames
    AssetBytes_Put32(effect, 40, 16);   // frame period
    ModelRuntime* pad = Make(kPadDesign);
    FillSlots(pad, {240});
    Word(pad, kPadAssigned) = 1;
    Word(pad, kPadOutBits) = 0x1;
    ModelRuntime* aircraft = AircraftOf(pad);
    // Word 400 of the aircraft's definition names its removal effect. The next test leaves it
    // unset and gets the removal without an effect.
    Put(aircraft, 400, static_cast<int32_t>(Ptr32_FromPointer(effect)));
    Word(aircraft, kAircraftFlightState) = 1;
    // The lift passes through its closing states 5 and 6 to 0. The effect may start at 0 and not
    // earlier, and the aircraft remains in place until the effect's action runs.
    for (int32_t lift : {5, 6, 0}) {
        Word(pad, kPadLiftState) = lift;
        Aircraft_Tick(world_, aircraft);
    }
    // Riding the lift while the door closes; one effect once it is shut.
    std::vector<EffectSlot*> effects;
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
        if (EffectPool[i].node != 0) effects.push_back(&EffectPool[i]);
    }
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]->ownerKind, kEffectOwnerRuntime);
    EXPECT_EQ(effects[0]->owner, Ptr32_FromPointer(aircraft));
    EXPECT_NE(aircraft->state & kRuntimeNoRemains, 0u);
    // Runs by hand the action that the effect carries for its owner. This is what takes the
    // aircraft away: its root is gone, its out bit is cleared and it counts as at home, while slot
    // 0 keeps 240.
    Effect_RunOwnerAction(world_, Ptr32_ToPointer<WorldObject>(effects[0]->node), effects[0]);
    EXPECT_EQ(aircraft->root, 0u);
    EXPECT_EQ(Word(pad, kPadSlots), 240);
    EXPECT_EQ(Word(pad, kPadOutBits), 0);
    EXPECT_EQ(Word(pad, kPadAtHome), 1);
    EXPECT_EQ(Word(pad, kPadAssigned), 1);
    // The pool was allocated for this test, so the globals are cleared before its memory goes
    // away.
    EffectPool = nullptr;
    EffectPoolOrigin = nullptr;
}

TEST_F(AircraftTest, AircraftWithoutRemovalEffectIsRemovedAtOnce) {
    LogCapture log;
    ModelRuntime* pad = Make(kPadDesign);
    FillSlots(pad, {240});
    Word(pad, kPadAssigned) = 1;
    Word(pad, kPadOutBits) = 0x1;
    ModelRuntime* aircraft = AircraftOf(pad);
    // The lift of the new pad is at 0, so the first tick in state 1 already meets the closed lift.
    // With no effect to wait for, the slot is updated within that tick.
    Word(aircraft, kAircraftFlightState) = 1;
    Aircraft_Tick(world_, aircraft);
    EXPECT_EQ(aircraft->root, 0u);
    EXPECT_EQ(Word(pad, kPadOutBits), 0);
    EXPECT_EQ(Word(pad, kPadAtHome), 1);
    EXPECT_TRUE(log.Has("aircraft: definition 60 has no removal effect, removed at once"));
}

// --- the alert ---

class AircraftAlertTest : public AircraftTest {
protected:
    void SetUp() override {
        AircraftTest::SetUp();
        world_->fieldGrid = Ptr32_FromPointer(field_.grid());
        // The table has 16 entries of 8 bytes. Entry 3 points to a sound row, entry 4 stays empty,
        // and 16 is the first number beyond the table; the silent cases use the last two.
        World_SetLinkTable(16, soundTable, world_);
        soundRows[1].sample = 0x55;
        AssetBytes_Put32(soundTable, 8 * 3, Ptr32_FromPointer(&soundRows[1]));
        field_.image.cell(5, 5)->visibility[1] = 0x10;
        field_.image.cell(6, 6)->visibility[1] = 0x03;  // known, but not seen now
    }
    // The world holds just the address of this grid. As a member it lives until the fixture is
    // destroyed, after TearDown.
    PathField field_{15, 15};
};

TEST_F(AircraftAlertTest, HostileAircraftOverASeenCellPlaysOncePerSeventeenSteps) {
    const WorldPoint seen = LatticePoint(5, 5), unseen = LatticePoint(6, 6);
    Factions.records[1].allies = 1u << 3;  // faction 3 is an ally of the view faction
    struct Case {
        const char* name;
        uint32_t faction, sound;
        WorldPoint at;
    };
    const Case silent[] = {
        {"own faction", 1, 3, seen}, {"ally", 3, 3, seen},          {"not seen now", 2, 3, unseen},
        {"sound 0", 2, 0, seen},     {"sound beyond the table", 2, 16, seen}, {"empty row", 2, 4, seen},
        {"outside the field", 2, 3, {-1000000, 20000000}},
    };
    // The last alert is at step 0, so step 40 is well past the pause of 17. Each silent case is
    // therefore silent for the reason it names and not because of the pause.
    Factions.records[1].stepCount = 40;
    for (const Case& c : silent) {
        SCOPED_TRACE(c.name);
        Aircraft_AlertHostileOverhead(c.faction, c.at.y, c.at.x, c.sound, world_);
        EXPECT_EQ(soundsPlayed, 0u);
    }
    Aircraft_AlertHostileOverhead(2, seen.y, seen.x, 3, world_);
    EXPECT_EQ(soundsPlayed, 1u);
    // The faction table is never written; the alert keeps its own step word.
    EXPECT_EQ(Factions.records[1].stepCount, 40u);
    EXPECT_EQ(AircraftAlertLastStep, 40u);
    // The sound played at step 40. Up to step 56 the distance is at most 16 and nothing plays; at
    // 57 it is 17 and the sound comes again.
    for (uint32_t step = 40; step <= 56; ++step) {
        Factions.records[1].stepCount = step;
        Aircraft_AlertHostileOverhead(2, seen.y, seen.x, 3, world_);
    }
    EXPECT_EQ(soundsPlayed, 1u);
    Factions.records[1].stepCount = 57;
    Aircraft_AlertHostileOverhead(2, seen.y, seen.x, 3, world_);
    EXPECT_EQ(soundsPlayed, 2u);
}

}  // namespace
