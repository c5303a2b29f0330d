// The legged walker in a headless session: it crosses a slope through a
// puddle to its order's goal, its feet stepping in turn (a pinned trace of
// both feet over 400 ticks), each foot's touch-down raising dust on dry
// ground and a splash in the water; and when an object appears where a foot
// is about to land, the step is taken beside the other foot instead and the
// walker asks for a new path.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/unit_classes.h"
#include "world/world_object.h"

namespace {

// Builds a small data directory with one walker on a sloping field, runs a session over it and
// checks the walk from callbacks before and after the ticks. WriteWalkerDirectory has to finish
// before Sim_Run. The callbacks look the walker up by design id, read its runtime by byte offset
// and leave their findings in locals of the test, which are judged once the run has ended. The
// first test also routes effects through RecordEffect, which fills the shared touches list; the
// fixture empties that list before a test and puts the plain effect output back after it.
constexpr uint32_t kSide = 40;
constexpr uint32_t kWalker = 3, kPost = 50, kWeapon = 1, kDust = 60, kSplash = 61;
constexpr uint32_t kRow = 20, kStartColumn = 8, kGoalColumn = 30;
// The ground rises 60 a column; a shallow puddle lies across the way.
int32_t GroundAt(uint32_t column) { return 60 * static_cast<int32_t>(column); }
// Row 20 runs through the middle of the puddle, and columns 15 to 17 lie between the start at 8
// and the goal at 30, so the straight path has dry ground on both sides of the water.
bool Puddle(uint32_t row, uint32_t column) { return row >= 18 && row <= 22 && column >= 15 && column <= 17; }

// Returns false as soon as a write fails, so the tests assert on it before running the session.
bool WriteWalkerDirectory(const std::string& root) {
    // The walker: a body with two legs (hips 400 to either side), each an
    // upper leg, a lower leg and a foot.
    ModelFileSpec models;
    ModelSpec walker;
    walker.id = kWalker;
    walker.shotId = kWeapon;
    walker.runtimeClass = 3;
    walker.health = 1000;
    // The braces hold child indices into this same list: body 0 carries 1 and 4, then 1-2-3 is one
    // leg and 4-5-6 the other. Inserting or reordering a node means renumbering them.
    walker.nodes = {MeshNode(u"body", {1, 4}), MeshNode(u"upper", {2}), MeshNode(u"lower", {3}), MeshNode(u"foot"),
                    MeshNode(u"upper", {5}), MeshNode(u"lower", {6}), MeshNode(u"foot")};
    ModelSpec post;
    post.id = kPost;
    post.shotId = kWeapon;
    post.health = 100;
    post.nodes = {MeshNode(u"post")};
    // The order here fixes the record numbers patched below: walker is record 0, post is record 1.
    models.models = {walker, post};
    Bytes modelBytes = ModelFile_Write(models);
    // Pairs of byte offset within the model record and value. The words at 88 and 372 name the
    // splash and dust effects by id, so they must match the ids given to the effects below.
    const std::pair<uint32_t, int32_t> walkerWords[] = {
        {12, 100},  {24, 2},      {72, 20000}, {84, 600},  {88, kSplash}, {116, -1},  {192, 1200}, {196, 300},
        {200, 0x800}, {220, 400}, {372, kDust}, {376, 100000}, {612, 4},  {616, 0x3D00}, {632, 3}};
    for (auto [offset, value] : walkerWords) {
        Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, 0) + offset, static_cast<uint32_t>(value));
    }
    for (auto [offset, value] : std::vector<std::pair<uint32_t, int32_t>>{{116, -1}, {220, 400}}) {
        Bytes_PutU32(modelBytes, ModelFile_RecordOffset(models, 1) + offset, static_cast<uint32_t>(value));
    }
    EffectFileSpec effects;
    EffectSpec dust;
    dust.id = kDust;
    EffectSpec splash;
    splash.id = kSplash;
    effects.effects = {dust, splash};
    Bytes effectBytes = EffectFile_Write(effects);
    // Both effect records get the same two words. Records are 192 bytes apart from byte 512 on, so
    // the first pair lands at 524 and 552 and the second at 716 and 744.
    for (uint32_t e = 0; e < 2; ++e) {
        Bytes_PutU32(effectBytes, 512 + 192 * e + 12, 4);
        Bytes_PutU32(effectBytes, 512 + 192 * e + 40, 16);
    }

    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    // The same file is written below as units/sim.eff; the two names have to change together.
    level.effectList = {u"units\\sim.eff"};
    level.placements = {SimPlacement_AtCell(kWalker, 1, kRow, kStartColumn)};
    FieldFileSpec field;
    field.width = kSide;
    field.height = kSide;
    field.ground = [](const FieldCellPlace& p) { return GroundAt(p.column); };
    field.water = [](const FieldCellPlace& p) { return Puddle(p.row, p.column) ? 60 : -100; };
    // modelBytes is moved from here, so patches to the model records have to come before this
    // line.
    const LevelAssetSet assets =
        LevelFixture_AssetsWithOneShot(std::move(modelBytes), ArmyFile_OneNodeDesigns(models));
    if (!SimDirectory_WriteCustom(root, level, assets, field, TechFile_Write())) {
        return false;
    }
    const std::pair<const char*, Bytes> files[] = {
        {"units/sim.eff", effectBytes},
        {"sprites/effect.spr", SpriteFile_Write({})},
        {"sprites/body.spr", MeshFile(501, 500, {MeshEntry(0, 0, 0, 400, 0), MeshEntry(1, 0, 0, -400, 0)})},
        {"sprites/upper.spr", MeshFile(502, 100, {MeshEntry(0, 0, 0, 0, -350)})},
        {"sprites/lower.spr", MeshFile(503, 100, {MeshEntry(0, 0, 0, 0, -350)})},
        {"sprites/foot.spr", MeshFile(504, 100, {})},
        {"sprites/post.spr", MeshFile(505, 400, {})},
    };
    for (const auto& [path, bytes] : files) {
        if (!Bytes_WriteFile(root + "/" + path, bytes)) return false;
    }
    return true;
}

WorldObject* NodeOf(const Army& army) { return Ptr32_ToPointer<WorldObject>(army.node); }
ModelRuntime* RuntimeOf(const Army& army) { return Ptr32_ToPointer<ModelRuntime>(army.runtime); }
// Gives 0 for an army without a runtime, which matches none of the ids used here, so FindArmy
// passes over it.
uint32_t DesignOf(const Army& army) {
    const ModelRuntime* runtime = RuntimeOf(army);
    return runtime == nullptr ? 0 : AssetBytes_Get32(ModelRuntime_Definition(runtime), 8);
}
// Returns the first occupied slot with that design, or nullptr. One walker is placed, so the first
// match is the one meant.
Army* FindArmy(uint32_t design) {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node != 0 && DesignOf(ArmyPool[slot]) == design) return &ArmyPool[slot];
    }
    return nullptr;
}

// Both feet's words: place, target place, progress, tilt and angle.
constexpr uint32_t kFootWords[] = {104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152,
                                   156, 160, 164, 168, 172, 192, 196, 200, 204};
constexpr uint32_t kWalkerFlags = 184, kBlockedFlag = 0x80;

// The touch-down effects the walker made, with the water there at the time
// (the puddle spreads down the slope as the session runs).
struct Touch {
    uint32_t definition;
    int32_t waterDelta;
};
// At file scope because RecordEffect is a plain function and cannot capture a test's locals.
std::vector<Touch> touches;
// Has Effect_Create's parameters so that it can stand in for it in UnitClassOutputs. It notes the
// effect's id and the water at the spot, then passes the arguments on unchanged, so the effect is
// still created. A null definition is noted as 0, which matches neither dust nor splash and so
// fails the first test.
EffectSlot* RecordEffect(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                         int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world) {
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    touches.push_back({definition == nullptr ? 0 : AssetBytes_Get32(definition, 8), FieldGrid_WaterDeltaAt(y, x, grid)});
    return Effect_Create(ownerKind, owner, angle20, angle16, angle12, z, y, x, definition, world);
}

class SimWalkerTest : public SimSessionTest {
protected:
    SimWalkerTest() : SimSessionTest("simwalker") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        touches.clear();
    }
    void TearDown() override {
        // UnitClassOutputs outlives the test, so without this the recorder would stay installed
        // for the next one.
        UnitClassOutputs = {Shot_Create, Effect_Create};
        SimSessionTest::TearDown();
    }
};

constexpr uint32_t kTraceTicks = 400;

TEST_F(SimWalkerTest, AWalkerCrossesTheSlopeThroughThePuddleWithAPinnedFootTrace) {
    ASSERT_TRUE(WriteWalkerDirectory(root_.path()));
    uint64_t trace = kStateHashBasis;
    uint32_t footChanges = 0, stepsA = 0, stepsB = 0;
    int32_t startX = 0, endX = 0, endY = 0;
    uint32_t lastFlags = 0;
    // Starting from zeros, words that are already nonzero after the first tick count as changes,
    // at most 22 of them.
    std::vector<int32_t> previous(std::size(kFootWords), 0);
    SimOptions options;
    options.ticks = kTraceTicks;
    options.every = kTraceTicks;
    options.beforeTick = [&](uint32_t tick) {
        // The recorder, the start position and the order are set up once, before the first tick
        // moves the walker. An ASSERT in this callback leaves only the callback, not the test.
        if (tick != 1) return;
        UnitClassOutputs = {Shot_Create, RecordEffect};
        Army* walker = FindArmy(kWalker);
        ASSERT_NE(walker, nullptr);
        startX = NodeOf(*walker)->matrix.m[9];
        Army_OrderMoveTo(FieldLattice_Y(kRow), FieldLattice_X(kRow, kGoalColumn), walker);
    };
    options.afterTick = [&](uint32_t tick) {
        Army* walker = FindArmy(kWalker);
        ASSERT_NE(walker, nullptr);
        ModelRuntime* runtime = RuntimeOf(*walker);
        // The tick and then the 22 foot words are folded in, 23 values a tick. The hash depends on
        // their order, so rearranging kFootWords changes the pinned value even if the walk is the
        // same.
        trace = StateHash_Fold(trace, tick);
        for (size_t i = 0; i < std::size(kFootWords); ++i) {
            const int32_t word = ModelRuntime_Word(runtime, kFootWords[i]);
            trace = StateHash_Fold(trace, static_cast<uint32_t>(word));
            footChanges += word != previous[i] ? 1 : 0;
            previous[i] = word;
        }
        const uint32_t flags = static_cast<uint32_t>(ModelRuntime_Word(runtime, kWalkerFlags));
        // Counts rising edges: a bit that reads 0, 1, 1, 0, 1 over five ticks gives two steps, not
        // three. lastFlags may be updated only after both feet are counted.
        stepsA += (flags & 0x1) != 0 && (lastFlags & 0x1) == 0 ? 1 : 0;
        stepsB += (flags & 0x2) != 0 && (lastFlags & 0x2) == 0 ? 1 : 0;
        lastFlags = flags;
        endX = NodeOf(*walker)->matrix.m[9];
        endY = NodeOf(*walker)->matrix.m[10];
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;

    // It walked east up the slope on alternating feet.
    EXPECT_GT(endX - startX, 20000);
    EXPECT_NEAR(endY, FieldLattice_Y(kRow), 1000);
    EXPECT_GT(stepsA, 5u);
    // The counts are unsigned, so the smaller is taken from the larger; 6 - 7 would wrap to a huge
    // number. Feet that take turns can differ by one step at most.
    EXPECT_LE(stepsA > stepsB ? stepsA - stepsB : stepsB - stepsA, 1u);
    // More than one changed word a tick on average, so a walker that slides along with still feet
    // does not pass.
    EXPECT_GT(footChanges, kTraceTicks);
    // Each touch-down raised dust on dry ground and a splash in the water.
    uint32_t dust = 0, splashes = 0;
    for (const Touch& touch : touches) {
        SCOPED_TRACE(touch.waterDelta);
        // Judged by the water noted at the touch itself, not by Puddle, whose cells describe only
        // the starting state.
        EXPECT_EQ(touch.definition, touch.waterDelta > 0 ? kSplash : kDust);
        (touch.definition == kSplash ? splashes : dust) += 1;
    }
    EXPECT_GT(dust, 5u);
    EXPECT_GT(splashes, 0u);
    // The pinned trace of both feet (independent of the world's ray test).
    char text[32];
    // Padding to 16 digits keeps leading zeros, so the text compares exactly; with its terminator
    // it needs 17 of the 32 bytes.
    snprintf(text, sizeof text, "%016" PRIx64, trace);
    EXPECT_EQ(std::string(text), "946d50bfddc317a2");
}

TEST_F(SimWalkerTest, AnObjectUnderTheNextFootTurnsTheStepAsideAndAsksForANewPath) {
    ASSERT_TRUE(WriteWalkerDirectory(root_.path()));
    bool blocked = false, replan = false, placed = false;
    SimOptions options;
    options.ticks = 300;
    options.every = 300;
    options.beforeTick = [&](uint32_t tick) {
        Army* walker = FindArmy(kWalker);
        ASSERT_NE(walker, nullptr);
        if (tick == 1) Army_OrderMoveTo(FieldLattice_Y(kRow), FieldLattice_X(kRow, kGoalColumn), walker);
        // Once it walks, a post appears where its next foot is due.
        if (!placed && tick > 40 && (ModelRuntime_Word(RuntimeOf(*walker), kWalkerFlags) & 0x20) != 0) {
            const WorldObject* node = NodeOf(*walker);
            uint32_t error = 0;
            // The post goes at the walker's own y and 2600 further along x, the direction of the
            // goal. Once placed is true no second post is made.
            placed = Army_Create(0, 0, node->matrix.m[10], node->matrix.m[9] + 2600, 2, kPost, Session_World(),
                                 &error) != nullptr;
            ASSERT_TRUE(placed) << "error " << error;
        }
    };
    options.afterTick = [&](uint32_t) {
        Army* walker = FindArmy(kWalker);
        if (walker == nullptr) return;
        const uint32_t flags = static_cast<uint32_t>(ModelRuntime_Word(RuntimeOf(*walker), kWalkerFlags));
        if ((flags & kBlockedFlag) != 0) {
            blocked = true;
            // Both results latch, since the flags may be gone again by the end of the run. A
            // replan request counts only on a tick where the blocked flag is also set, which ties
            // it to the blocked step.
            replan = replan || (walker->flags & kArmyReplan) != 0;
        }
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    // Checked first, so a run in which the post was never put down can be told from one in which
    // the walker did not react to it.
    EXPECT_TRUE(placed);
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(replan);
}

}  // namespace
