// Shots and lines of fire against a ridge in a headless session: a beam and
// a straight shot fired at the ridge's flank stop where the flank reaches
// their height (worked out by hand from the lattice), the impact effect digs
// its crater there, and an army behind the ridge has no line of fire while
// one beside it has.
//
// The shots' definitions give no effect for any model class, so models do
// not stop them: only the terrain decides where they end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "session/session.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kSide = 40;
// The ridge: columns 11 and 12 of rows 8..18 stand kRidgeHeight high; the
// flanks rise over columns 10..11 and fall over 12..13. Elsewhere the ground
// is 0.
constexpr int32_t kRidgeHeight = 2000;
constexpr uint32_t kRidgeFirstRow = 8, kRidgeLastRow = 18;
int32_t GroundAt(uint32_t row, uint32_t column) {
    const bool ridge = row >= kRidgeFirstRow && row <= kRidgeLastRow && (column == 11 || column == 12);
    return ridge ? kRidgeHeight : 0;
}

// Definitions: the impact effect (kind 1, six frames of one tick, its owner
// action after the second), the straight shot (kind 3, no ramp), the beam
// (kind 0), and a standing post (class 0) armed with the straight shot.
constexpr uint32_t kImpactEffect = 10, kStraightShot = 2, kBeamShot = 3, kPostDesign = 50;
constexpr int32_t kStraightSpeed = 400, kBeamSpeed = 100, kLifetime = 200;
constexpr int32_t kCraterDepth = 300, kCraterRadius = 2000;

LevelAssetSet RidgeAssets(Bytes* effects) {
    EffectFileSpec effectSpec;
    effectSpec.effects = {EffectSpec{.id = kImpactEffect}};
    *effects = EffectFile_Write(effectSpec);
    const std::pair<uint32_t, uint32_t> effectWords[] = {{0, kEffectEmitter}, {12, 6}, {36, 2}, {40, 16}};
    for (auto [offset, value] : effectWords) Bytes_PutU32(*effects, 512 + offset, value);

    ShotFileSpec shots;
    for (uint32_t id : {kStraightShot, kBeamShot}) {
        ShotSpec spec;
        spec.id = id;
        spec.lifetime = kLifetime;
        spec.groundEffects = {kImpactEffect};  // material 0
        shots.shots.push_back(spec);
    }
    Bytes shotBytes = ShotFile_Write(shots);
    for (size_t i = 0; i < 2; ++i) {
        const size_t at = 512 + 736 * i;
        const bool beam = i == 1;
        Bytes_PutU32(shotBytes, at + 0, beam ? kShotBeam : kShotAccelerating);
        Bytes_PutU32(shotBytes, at + 12, static_cast<uint32_t>(beam ? kBeamSpeed : kStraightSpeed));
        for (uint32_t c = 0; c < 8; ++c) Bytes_PutU32(shotBytes, at + 176 + 4 * c, 50);
        Bytes_PutU32(shotBytes, at + 224, static_cast<uint32_t>(kCraterDepth));   // material 0's crater
        Bytes_PutU32(shotBytes, at + 352, static_cast<uint32_t>(kCraterRadius));
    }

    ModelFileSpec models;
    ModelSpec post;
    post.id = kPostDesign;
    post.shotId = kStraightShot;
    post.health = 100;
    models.models = {post};
    Bytes modelBytes = ModelFile_Write(models);
    const size_t record = ModelFile_RecordOffset(models, 0);
    const std::pair<uint32_t, int32_t> words[] = {{36, -0x4000}, {40, 0x4000}, {48, 10}, {72, 60000}, {220, 300}};
    for (auto [offset, value] : words) Bytes_PutU32(modelBytes, record + offset, static_cast<uint32_t>(value));
    return {std::move(shotBytes), std::move(modelBytes), ArmyFile_Write(ArmyFile_OneNodeDesigns(models))};
}

struct Post {
    uint32_t faction, row, column;
};

bool WriteRidgeDirectory(const std::string& root, const std::vector<Post>& posts) {
    LevelFileSpec level;
    level.activeFactionCount = 3;
    level.levelNumber = 1;
    level.effectList = {u"units\\sim.eff"};
    for (const Post& p : posts) {
        level.placements.push_back(SimPlacement_AtCell(kPostDesign, p.faction, p.row, p.column));
    }
    FieldFileSpec field;
    field.width = kSide;
    field.height = kSide;
    field.ground = [](const FieldCellPlace& p) { return GroundAt(p.row, p.column); };
    field.water = [](const FieldCellPlace&) { return -100; };
    Bytes effects;
    const LevelAssetSet assets = RidgeAssets(&effects);
    if (!SimDirectory_WriteCustom(root, level, assets, field, TechFile_Write())) return false;
    return Bytes_WriteFile(root + "/units/sim.eff", effects) &&
           Bytes_WriteFile(root + "/sprites/effect.spr", SpriteFile_Write({}));
}

// A point of the world at row coordinate `row` (fractional) and column
// coordinate `column`, at height z.
struct Point {
    int32_t x, y, z;
};
Point LatticePoint(double row, double column, int32_t z) {
    return {static_cast<int32_t>(std::lround(2305.0 * column + 1152.0 * row)),
            static_cast<int32_t>(std::lround(-1999.0 * row)), z};
}

// Where a horizontal eastward flight at height z along the line of row
// coordinate `row` meets the rising flank: the flank's plane is ground =
// kRidgeHeight x (column - 10), the same in both triangles of each flank
// cell. The rays take world points into cell coordinates with a row step of
// 1152.5 in x (the file's lattice points sit at 1152 a row), so the flank
// lies half a unit further east on each row.
Point FlankHit(double row, int32_t z) {
    const double column = 10.0 + static_cast<double>(z) / kRidgeHeight;
    return {static_cast<int32_t>(std::lround(2305.0 * column + 1152.5 * row)),
            static_cast<int32_t>(std::lround(-1999.0 * row)), z};
}

class SimRidgeTest : public SimSessionTest {
protected:
    SimRidgeTest() : SimSessionTest("simridge") {}
};

const FieldGridHeader* SessionGrid() {
    const WorldContext* world = Session_World();
    return world == nullptr ? nullptr : Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
}

TEST_F(SimRidgeTest, ABeamAndAStraightShotStopAtTheFlankAndTheShotDigsItsCrater) {
    ASSERT_TRUE(WriteRidgeDirectory(root_.path(), {}));
    // Both fly east at height 1000 from column 5: the beam along row 12.5,
    // the straight shot along row 15.5. The flank reaches 1000 at column 10.5.
    constexpr int32_t kHeight = 1000;
    const double beamRow = 12.5, shotRow = 15.5;
    const Point beamFrom = LatticePoint(beamRow, 5, kHeight), shotFrom = LatticePoint(shotRow, 5, kHeight);
    const Point beamHit = FlankHit(beamRow, kHeight), shotHit = FlankHit(shotRow, kHeight);
    uint32_t beamOwner = 0, shotOwner = 0;  // the crater words of material 0

    ShotSlot* beam = nullptr;
    ShotSlot* shot = nullptr;
    std::vector<int32_t> beamLengths;
    int32_t shotLastX = 0;
    bool shotEnded = false;
    struct Impact {
        uint32_t tick;
        int32_t x, y, z;
        uint32_t owner;
    };
    std::map<uint32_t, Impact> live;  // effect slot -> what it was at creation
    std::vector<Impact> impacts;
    std::vector<FieldCell> cellsBefore;
    std::vector<FieldCell> cellsAfter;

    SimOptions options;
    options.ticks = 80;
    options.every = 80;
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 1) return;
        const FieldGridHeader* grid = SessionGrid();
        ASSERT_NE(grid, nullptr);
        const FieldCell* cells = FieldGrid_Cells(grid);
        cellsBefore.assign(cells, cells + kSide * kSide);
        // Aimed at points well past the ridge at the same height.
        beam = Shot_Create(nullptr, nullptr, kHeight, beamFrom.y, beamFrom.x + 40000, beamFrom.z, beamFrom.y,
                           beamFrom.x, ShotDefinition_FindOrReport(kBeamShot), Session_World());
        shot = Shot_Create(nullptr, nullptr, kHeight, shotFrom.y, shotFrom.x + 40000, shotFrom.z, shotFrom.y,
                           shotFrom.x, ShotDefinition_FindOrReport(kStraightShot), Session_World());
        ASSERT_NE(beam, nullptr);
        ASSERT_NE(shot, nullptr);
        beamOwner = Ptr32_FromPointer(ShotDefinition_FindOrReport(kBeamShot)) + 224;
        shotOwner = Ptr32_FromPointer(ShotDefinition_FindOrReport(kStraightShot)) + 224;
    };
    options.afterTick = [&](uint32_t tick) {
        if (beam != nullptr && beam->node != 0) beamLengths.push_back(Ptr32_ToPointer<WorldObject>(beam->node)->word188);
        if (shot != nullptr && !shotEnded) {
            if (shot->node == 0) {
                shotEnded = true;
            } else {
                shotLastX = Ptr32_ToPointer<WorldObject>(shot->node)->matrix.m[9];
            }
        }
        for (uint32_t s = 0; s < kEffectPoolCount; ++s) {
            const EffectSlot& slot = EffectPool[s];
            if (slot.node == 0) {
                live.erase(s);
                continue;
            }
            if (slot.ownerKind != kEffectOwnerCrater || live.count(s) != 0) continue;
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(slot.node);
            live[s] = {tick, node->matrix.m[9], node->matrix.m[10], node->matrix.m[11], slot.owner};
            impacts.push_back(live[s]);
        }
        if (tick == 80) {
            const FieldCell* cells = FieldGrid_Cells(SessionGrid());
            cellsAfter.assign(cells, cells + kSide * kSide);
        }
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;

    // The beam is cut at the flank from its first tick.
    ASSERT_FALSE(beamLengths.empty());
    EXPECT_NEAR(beamLengths.front(), beamHit.x - beamFrom.x, 4);
    // The straight shot ended at the flank and never passed it.
    EXPECT_TRUE(shotEnded);
    EXPECT_LT(shotLastX, shotHit.x);
    EXPECT_GT(shotLastX, shotHit.x - kStraightSpeed - 1);

    // One impact effect each, at the hand-computed points, owned by the
    // shots' crater words of material 0.
    ASSERT_EQ(impacts.size(), 2u);
    const Impact& beamImpact = impacts[0].y == beamHit.y ? impacts[0] : impacts[1];
    const Impact& shotImpact = impacts[0].y == beamHit.y ? impacts[1] : impacts[0];
    for (auto [impact, expected, owner] : {std::tuple{&beamImpact, &beamHit, beamOwner},
                                           std::tuple{&shotImpact, &shotHit, shotOwner}}) {
        SCOPED_TRACE(owner == beamOwner ? "beam" : "straight shot");
        EXPECT_NEAR(impact->x, expected->x, 4);
        EXPECT_EQ(impact->y, expected->y);
        EXPECT_NEAR(impact->z, expected->z, 4);
        EXPECT_EQ(impact->owner, owner);
    }

    // The craters, worked out by hand: each lattice point within the radius
    // of an impact went down by depth x (1 - d^2 / r^2), and every other
    // point kept its ground.
    ASSERT_EQ(cellsAfter.size(), cellsBefore.size());
    uint32_t lowered = 0;
    for (uint32_t i = 0; i < cellsBefore.size(); ++i) {
        const FieldCell& before = cellsBefore[i];
        double expected = 0;
        for (const Impact* impact : {&beamImpact, &shotImpact}) {
            const double dx = before.x - impact->x, dy = before.y - impact->y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < double{kCraterRadius} * kCraterRadius) expected -= kCraterDepth * (1 - d2 / (double{kCraterRadius} * kCraterRadius));
        }
        SCOPED_TRACE(testing::Message() << "row " << i / kSide << " column " << i % kSide);
        EXPECT_NEAR(cellsAfter[i].ground - before.ground, expected, 2);
        lowered += cellsAfter[i].ground < before.ground ? 1 : 0;
    }
    EXPECT_GE(lowered, 4u);  // at least the two nearest lattice points of each impact
}

TEST_F(SimRidgeTest, AnArmyBehindTheRidgeIsOutOfTheLineOfFireAndOneBesideItIsNot) {
    // The armed post west of the ridge; one enemy post straight east behind
    // the ridge, one the same distance east but south of the ridge's end.
    ASSERT_TRUE(WriteRidgeDirectory(root_.path(), {{1, 15, 4}, {2, 15, 18}, {2, 32, 18}}));
    struct Check {
        uint32_t row;
        bool blocked;
    };
    std::vector<Check> checks;
    SimOptions options;
    options.ticks = 20;
    options.every = 20;
    options.afterTick = [&](uint32_t tick) {
        if (tick != 1 && tick != 20) return;
        Army* shooter = nullptr;
        std::vector<Army*> targets;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            Army* army = &ArmyPool[s];
            if (army->node == 0) continue;
            (army->faction == 1 ? shooter : targets.emplace_back()) = army;
        }
        ASSERT_NE(shooter, nullptr);
        ASSERT_EQ(targets.size(), 2u);
        // The weapon sits 1000 above the flat ground and aims 1000 above each
        // target's root, so the flat ground never touches the line.
        WorldObject* root = Ptr32_ToPointer<WorldObject>(shooter->node);
        const int32_t groundZ = root->matrix.m[11];
        root->matrix.m[11] = groundZ + 1000;
        for (Army* target : targets) {
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(target->node);
            const bool blocked =
                Army_CheckLineOfFire(node->matrix.m[11] + 1000, node->matrix.m[10], node->matrix.m[9], Session_World(),
                                     Ptr32_ToPointer<ModelRuntime>(shooter->runtime));
            checks.push_back({static_cast<uint32_t>(std::lround(node->matrix.m[10] / -1999.0)), blocked});
        }
        root->matrix.m[11] = groundZ;
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    ASSERT_EQ(checks.size(), 4u);  // before and after the posts chose their targets
    for (const Check& check : checks) {
        SCOPED_TRACE(check.row);
        EXPECT_EQ(check.blocked, check.row == 15);
    }
}

}  // namespace
