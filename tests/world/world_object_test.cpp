// World objects: the pool and list, walks whose hooks change the list under
// them, the node transforms, radius, band masks, tints and reveal masks.
#include <cstring>
#include <functional>
#include <map>

#include "terrain/field_visibility.h"
#include "tests/fixtures/field_file.h"
#include "tests/world/world_support.h"

class WorldObjectTest : public WorldTest {
public:
    void SetUp() override { SetUpWorld(8); }
    WorldObject* Take() {
        WorldObject* object = WorldObject_Allocate(world_);
        EXPECT_NE(object, nullptr);
        return object;
    }
    std::vector<WorldObject*> List() const {
        std::vector<WorldObject*> out;
        for (WorldObject* o = Node(world_->objects); o != nullptr; o = Node(o->next)) out.push_back(o);
        return out;
    }
};

TEST_F(WorldObjectTest, AllocationTakesTheFirstFreeRecordInPoolOrder) {
    for (int i = 0; i < 8; ++i) {
        WorldObject* object = WorldObject_Allocate(world_);
        ASSERT_EQ(object, &pool_[i]);
        EXPECT_EQ(object->flags, kObjectInUse);
        EXPECT_EQ(object->world, Ptr32_FromPointer(world_));
    }
    EXPECT_EQ(WorldObject_Allocate(world_), nullptr);  // full
    pool_[5].flags = 0xFFFFFFFFu & ~kObjectInUse;      // other bits do not count
    WorldObject* again = WorldObject_Allocate(world_);
    EXPECT_EQ(again, &pool_[5]);
    EXPECT_EQ(again->flags, kObjectInUse);
}

TEST_F(WorldObjectTest, LinkPushesAtTheHeadAndUnlinkFreesLinkedOrNot) {
    WorldObject* a = Take();
    WorldObject* b = Take();
    WorldObject* c = Take();
    for (WorldObject* o : {a, b, c}) WorldObject_LinkIntoList(o);
    EXPECT_EQ(List(), (std::vector<WorldObject*>{c, b, a}));
    EXPECT_EQ(c->prev, 0u);
    EXPECT_EQ(a->prev, Ptr32_FromPointer(b));
    EXPECT_EQ(c->flags, kObjectInUse | kObjectLinked);

    WorldObject_Unlink(b);
    EXPECT_EQ(List(), (std::vector<WorldObject*>{c, a}));
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->next, Ptr32_FromPointer(a));  // its own links stay
    WorldObject_Unlink(b);                     // twice: nothing more happens
    EXPECT_EQ(List(), (std::vector<WorldObject*>{c, a}));
    WorldObject_Unlink(c);
    EXPECT_EQ(List(), (std::vector<WorldObject*>{a}));
    EXPECT_EQ(a->prev, 0u);
    WorldObject* loose = Take();  // taken, never linked
    WorldObject_Unlink(loose);
    EXPECT_EQ(loose->flags, 0u);
    EXPECT_EQ(List(), (std::vector<WorldObject*>{a}));
}

// Every walk visits each object that is in the list when its turn comes
// exactly once, whatever the hooks do to the list.
TEST_F(WorldObjectTest, WalksSurviveHooksThatChangeTheList) {
    struct Case {
        const char* name;
        // Called for each visited object (index in the list at the start).
        std::function<void(WorldObjectTest*, WorldObject*, std::vector<WorldObject*>&)> hook;
        std::vector<int> visited;  // indices into the list at the start
    };
    const std::vector<Case> cases = {
        {"unlinks itself", [](WorldObjectTest*, WorldObject* o, auto&) { WorldObject_Unlink(o); }, {0, 1, 2, 3}},
        {"unlinks the next object",
         [](WorldObjectTest* t, WorldObject* o, auto& start) {
             if (o == start[1]) WorldObject_Unlink(t->Node(o->next));
         },
         {0, 1, 3}},
        {"unlinks itself, then its old successor",
         [](WorldObjectTest* t, WorldObject* o, auto& start) {
             if (o != start[1]) return;
             WorldObject* next = t->Node(o->next);
             WorldObject_Unlink(o);
             WorldObject_Unlink(next);
         },
         {0, 1, 3}},
        {"frees itself and links a new object on the freed record",
         [](WorldObjectTest* t, WorldObject* o, auto& start) {
             if (o != start[1]) return;
             WorldObject_Unlink(o);
             WorldObject* reborn = WorldObject_Allocate(t->world_);
             EXPECT_EQ(reborn, o);
             WorldObject_LinkIntoList(reborn);
         },
         {0, 1, 2, 3}},
        {"walks the list inside the walk",
         [](WorldObjectTest* t, WorldObject* o, auto& start) {
             if (o != start[0]) return;
             // The inner walk unlinks the object the outer walk visits next.
             WorldObjectList_ForEach(
                 start[1],
                 [](void* victim, WorldObject* inner) {
                     if (inner == victim) WorldObject_Unlink(inner);
                 },
                 t->world_);
         },
         {0, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 8; ++i) pool_[i] = {};
        world_->objects = 0;
        std::vector<WorldObject*> start;
        for (int i = 0; i < 4; ++i) {
            WorldObject* o = Take();
            WorldObject_LinkIntoList(o);
        }
        start = List();
        struct Walk {
            WorldObjectTest* test;
            const Case* c;
            std::vector<WorldObject*>* start;
            std::vector<WorldObject*> seen;
        } walk{this, &c, &start, {}};
        WorldObjectList_ForEach(
            &walk,
            [](void* argument, WorldObject* object) {
                Walk* w = static_cast<Walk*>(argument);
                w->seen.push_back(object);
                w->c->hook(w->test, object, *w->start);
            },
            world_);
        std::vector<WorldObject*> expected;
        for (int i : c.visited) expected.push_back(start[i]);
        EXPECT_EQ(walk.seen, expected);
    }
}

// --- node trees ---

class ModelNodeTest : public WorldObjectTest {
public:
    // root -> child -> grandchild
    void SetUp() override {
        WorldObjectTest::SetUp();
        root_ = Take();
        child_ = Take();
        grandchild_ = Take();
        root_->childCount = 1;
        root_->children[0] = Ptr32_FromPointer(child_);
        child_->parent = Ptr32_FromPointer(root_);
        child_->childCount = 1;
        child_->children[0] = Ptr32_FromPointer(grandchild_);
        grandchild_->parent = Ptr32_FromPointer(child_);
    }
    WorldObject* root_ = nullptr;
    WorldObject* child_ = nullptr;
    WorldObject* grandchild_ = nullptr;
};

TEST_F(ModelNodeTest, ChildMatrixIsParentTimesLocalWithItsAngles) {
    root_->heading = 0x4000;  // a quarter turn
    root_->pitch = 0x0800;
    root_->roll = 0x0200;
    root_->matrix.m[9] = 100000, root_->matrix.m[10] = -5000, root_->matrix.m[11] = 300;
    root_->tint = 0x12345678;
    child_->localOffset[0] = 4096, child_->localOffset[1] = 2048, child_->localOffset[2] = -1024;
    child_->localHeading = 0x1000;
    child_->localPitch = 0x0400;
    grandchild_->localOffset[0] = 1000;

    ModelNode_ComposeSubtree(root_);

    FixedMatrix rootRotation{}, local{}, expected{};
    FixedMath_MatrixFromAngles(&rootRotation, 0x4000, 0x0800, 0x0200);
    EXPECT_EQ(std::vector<int32_t>(root_->matrix.m, root_->matrix.m + 9),
              std::vector<int32_t>(rootRotation.m, rootRotation.m + 9));
    EXPECT_EQ(root_->matrix.m[9], 100000);  // the root keeps its position
    EXPECT_EQ(root_->flags & kObjectMatrixChanged, 0u);

    FixedMath_MatrixFromAngles(&local, 0x1000, 0x0400, 0);
    local.m[9] = 4096, local.m[10] = 2048, local.m[11] = -1024;
    rootRotation.m[9] = 100000, rootRotation.m[10] = -5000, rootRotation.m[11] = 300;
    FixedMath_MultiplyMatrices(&expected, &local, &rootRotation);
    EXPECT_EQ(std::vector<int32_t>(child_->matrix.m, child_->matrix.m + 12),
              std::vector<int32_t>(expected.m, expected.m + 12));
    // The child's point lies at root position + rotated offset.
    FixedVector offset = {4096, 2048, -1024}, moved;
    FixedMath_TransformPoint(&moved, &offset, &rootRotation);
    EXPECT_EQ(child_->matrix.m[9], moved.x);
    int32_t angles[3];
    FixedMath_MatrixToAngles(angles, &expected);
    EXPECT_EQ(child_->heading, angles[0]);
    EXPECT_EQ(child_->roll, angles[1]);
    EXPECT_EQ(child_->pitch, angles[2]);
    // Rebuilding a matrix from the child's angles gives its rotation back (within rounding).
    FixedMatrix again{};
    FixedMath_MatrixFromAngles(&again, child_->heading, child_->pitch, child_->roll);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(again.m[i], expected.m[i], 0x100000) << i;
    EXPECT_NE(child_->flags & kObjectMatrixChanged, 0u);
    EXPECT_NE(grandchild_->flags & kObjectMatrixChanged, 0u);
    EXPECT_EQ(grandchild_->tint, 0x12345678u);
}

TEST_F(ModelNodeTest, AGrandchildUpdateComposesFromItsParentOnly) {
    ModelNode_ComposeSubtree(root_);
    const FixedMatrix rootBefore = root_->matrix;
    root_->heading = 0x2000;  // not applied by the grandchild's update
    child_->matrix.m[9] = 777;
    grandchild_->localOffset[0] = 10;
    ModelNode_UpdateTransforms(grandchild_);
    EXPECT_EQ(memcmp(&root_->matrix, &rootBefore, sizeof rootBefore), 0);
    EXPECT_EQ(grandchild_->matrix.m[9], 777 + FixedMath_Mul28(child_->matrix.m[0], 10));
    // A root's update rebuilds its own rotation.
    ModelNode_UpdateTransforms(root_);
    EXPECT_NE(memcmp(&root_->matrix, &rootBefore, sizeof rootBefore), 0);
}

// A turret (the child) on a carrier (the root): the local heading and
// elevation the turret asks for must point its forward axis (local x) at the
// target once they are put in. Carriers stand upright at pitch 0x4000 and the
// turret sits upright on its carrier; one case leans the carrier as a slope
// does.
TEST_F(ModelNodeTest, DirectionToLocalAnglesPointsAChildAtTheTarget) {
    struct Case {
        uint32_t carrierHeading, carrierPitch, carrierRoll, turretHeading, targetHeading, targetElevation;
    };
    const Case cases[] = {
        {0, 0x4000, 0, 0x3DD3, 0x2C37, 0},           // turret turned away from an unturned carrier
        {0, 0x4000, 0, 0, 0x2C37, 0},
        {0x4000, 0x4000, 0, 0x1000, 0xC000, 0},      // target behind the carrier's quarter turn
        {0x4000, 0x4000, 0x1234, 0xE000, 0x2000, 0},
        {0x5A3C, 0x4000, 0, 0x9100, 0x0123, 0},      // off the axes
        {0x5A3C, 0x4000, 0, 0x2222, 0xF0F0, 0x0800},  // a raised target
        {0x5A3C, 0x3A00, 0x2000, 0x2222, 0x7000, 0},  // carrier leaning on a slope
    };
    // Angles are compared as the short way round: a turn of 1/256 is well
    // within the turret's 1024 "close enough".
    const auto angleGap = [](uint32_t a, uint32_t b) {
        return std::abs(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(a - b))));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "carrier " << c.carrierHeading << "/" << c.carrierPitch << "/"
                                        << c.carrierRoll << " turret " << c.turretHeading << " target "
                                        << c.targetHeading << "/" << c.targetElevation);
        root_->heading = static_cast<int32_t>(c.carrierHeading);
        root_->pitch = static_cast<int32_t>(c.carrierPitch);
        root_->roll = static_cast<int32_t>(c.carrierRoll);
        child_->localOffset[2] = 2048;
        child_->localPitch = 0x4000;  // upright on the carrier
        child_->localHeading = static_cast<int32_t>(c.turretHeading);
        ModelNode_ComposeSubtree(root_);

        const uint32_t local = ModelNode_DirectionToLocalAngles(child_, c.targetElevation, c.targetHeading);
        const int32_t elevation = static_cast<int16_t>(local >> 16);
        child_->localHeading = static_cast<int32_t>(local & 0xFFFF);
        ModelNode_ComposeSubtree(root_);

        // The target direction seen from the turned turret: straight ahead
        // (no sideways part) and raised by the elevation it reported.
        FixedVector target, seen;
        FixedMath_UnitVectorFromAngles(&target, c.targetElevation, c.targetHeading);
        FixedMath_RotateVectorTransposed(&seen, &child_->matrix, &target);
        EXPECT_GT(seen.x, 0);
        EXPECT_LT(angleGap(static_cast<uint32_t>(FixedMath_Atan2(seen.y, seen.x)), 0), 0x100);
        const uint32_t seenElevation =
            static_cast<uint32_t>(FixedMath_Atan2(seen.z, static_cast<int32_t>(FixedMath_Length2(seen.x, seen.y))));
        EXPECT_LT(angleGap(seenElevation, static_cast<uint32_t>(elevation)), 0x100);
        if (c.carrierPitch == 0x4000) {
            // Upright: the turret's world heading is the target's, and the
            // elevation is the target's own.
            EXPECT_LT(angleGap(static_cast<uint32_t>(FixedMath_Atan2(child_->matrix.m[3], child_->matrix.m[0])),
                               c.targetHeading),
                      0x100);
            EXPECT_LT(angleGap(static_cast<uint32_t>(elevation), c.targetElevation), 0x100);
        }
    }
}

TEST_F(ModelNodeTest, RadiusCoversTheSubtree) {
    uint8_t* mesh = static_cast<uint8_t*>(Alloc(240));
    AssetBytes_Put32(mesh, 216, 500);
    root_->mesh = child_->mesh = grandchild_->mesh = Ptr32_FromPointer(mesh);
    child_->localOffset[0] = 3000, child_->localOffset[1] = 4000;  // length 5000
    grandchild_->localOffset[2] = 200;
    ModelNode_UpdateRadius(root_);
    EXPECT_EQ(grandchild_->radius, 500);
    EXPECT_EQ(child_->radius, 700);  // 200 + 500
    EXPECT_EQ(root_->radius, 5700);  // 5000 + 700
    child_->localOffset[0] = child_->localOffset[1] = 0;
    AssetBytes_Put32(mesh, 216, 9000);
    ModelNode_UpdateRadius(root_);
    EXPECT_EQ(root_->radius, 9200);  // the child's own 9000 + 200
}

TEST_F(ModelNodeTest, BandMasks) {
    struct Case {
        int32_t radius, nodeRadius, x, y;
        uint32_t bandX, bandY;
    };
    const Case cases[] = {
        {0, 0, 0, 16384, 0x1, 0x2},                     // a point near 0
        {100, 0, 16380, 0, 0x3, 0x80000001},            // across an edge; y from -1 to 0
        {0, 200, -8192, 0, 0x80000000, 0x80000001},     // negative: band -1 is bit 31; the node's own radius counts
        {16384 * 17, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},  // over 32 bands
    };
    for (const Case& c : cases) {
        root_->radius = c.nodeRadius;
        root_->matrix.m[9] = c.x;
        root_->matrix.m[10] = c.y;
        ModelNode_UpdateBandMasks(c.radius, root_);
        EXPECT_EQ(root_->bandX, c.bandX) << c.x;
        EXPECT_EQ(root_->bandY, c.bandY) << c.y;
    }
}

TEST_F(ModelNodeTest, LocalToWorld) {
    root_->matrix = {};
    FixedMath_MatrixFromAngles(&root_->matrix, 0, 0, 0);
    root_->matrix.m[9] = 1000, root_->matrix.m[10] = 2000, root_->matrix.m[11] = 3000;
    uint8_t entry[16] = {};
    AssetBytes_Put32(entry, 4, 10), AssetBytes_Put32(entry, 8, 20),
        AssetBytes_Put32(entry, 12, static_cast<uint32_t>(-30));
    FixedVector out;
    ModelNode_LocalToWorld(&out, entry, root_);
    FixedVector expected, point = {10, 20, -30};
    FixedMath_TransformPoint(&expected, &point, &root_->matrix);
    EXPECT_EQ(out.x, expected.x);
    EXPECT_EQ(out.z, expected.z);

}

// --- tints ---

TEST_F(ModelNodeTest, StateColours) {
    struct Case {
        uint32_t flags, colour;
    };
    const Case cases[] = {{0, 0},
                          {kObjectTintBright, 0xFFFFFFFF},
                          {kObjectTintMarked, 0xFF878787},
                          {kObjectTintMarked | kObjectTintLight, 0x00FFFFFF},
                          {kObjectTintBright | kObjectTintMarked, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        root_->flags = kObjectInUse | c.flags;
        EXPECT_EQ(ModelTint_ColourForState(root_), c.colour) << c.flags;
        root_->tint = 1;
        child_->tint = grandchild_->tint = 2;
        ModelTint_ApplyForState(root_);
        EXPECT_EQ(grandchild_->tint, c.colour);
    }
    // A tree already at its colour is left alone.
    root_->flags = kObjectInUse | kObjectTintBright;
    root_->tint = 0xFFFFFFFF;
    child_->tint = 5;
    ModelTint_ApplyForState(root_);
    EXPECT_EQ(child_->tint, 5u);
}

TEST_F(ModelNodeTest, StepClampTable) {
    ASSERT_EQ(StepClampTable_Init(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(StepClampTable) & 0xFFFF, 0u);
    auto at = [](int i, int j) { return StepClampTable[i * 256 + j]; };
    EXPECT_EQ(at(100, 0), 79);
    EXPECT_EQ(at(100, 255), 121);
    EXPECT_EQ(at(100, 110), 110);
    EXPECT_EQ(at(0, 30), 21);
    EXPECT_EQ(at(250, 0), 229);
    EXPECT_EQ(at(250, 255), 255);
}

TEST_F(ModelNodeTest, FadingStepsTowardsTheTargetsByTwentyOne) {
    root_->flags = kObjectInUse | kObjectTintMarked;  // (255, 135)
    root_->tint = 0;
    std::vector<uint32_t> steps;
    for (int i = 0; i < 8; ++i) {
        ModelNode_FadeTint(root_);
        steps.push_back(root_->tint);
    }
    EXPECT_EQ(steps[0], 0x15151515u);
    EXPECT_EQ(steps[5], 0x7E7E7E7Eu);
    EXPECT_EQ(steps[6], 0x93878787u);  // grey reaches 135 in seven fades
    EXPECT_EQ(steps[7], 0xA8878787u);  // and stays; alpha goes on to 255
    EXPECT_EQ(grandchild_->tint, 0xA8878787u);
    // 0x1000 keeps the alpha target at 0.
    root_->flags |= kObjectTintAlphaZero;
    ModelNode_FadeTint(root_);
    EXPECT_EQ(root_->tint, 0x93878787u);
    // Bright with the lighter mark: full grey, then both down to 0 with no state.
    root_->flags = kObjectInUse | kObjectTintMarked | kObjectTintLight;
    root_->tint = 0x00F0F0F0;
    ModelNode_FadeTint(root_);
    EXPECT_EQ(root_->tint, 0x00FFFFFFu);
    child_->tint = 3;
    ModelNode_FadeTint(root_);  // unchanged: children are not touched
    EXPECT_EQ(child_->tint, 3u);
}

// --- the reveal hook ---

TEST_F(WorldObjectTest, RevealMasksFollowTheRelations) {
    ModelRuntime* runtime = static_cast<ModelRuntime*>(Alloc(sizeof(ModelRuntime)));
    Army* army = ArmyAt(0, 2);
    runtime->army = Ptr32_FromPointer(army);
    WorldObject* node = Take();
    node->owner = Ptr32_FromPointer(runtime);
    // A flat 21 x 21 field; the node stands inside cell (10, 10).
    FieldFileSpec spec;
    spec.width = spec.height = 21;
    const Bytes file = FieldFile_Build(spec);
    auto* grid = static_cast<FieldGridHeader*>(Alloc(static_cast<uint32_t>(file.size())));
    world_->fieldGrid = Ptr32_FromPointer(grid);
    node->matrix.m[9] = FieldLattice_X(10, 10) + 700, node->matrix.m[10] = FieldLattice_Y(10) - 500;
    node->matrix.m[11] = 50;
    army->classValue = 0x1C0;  // the low byte goes into the mask
    army->partMaxima[0] = 9000;  // sight: limit 15 quarter cells
    army->partMaxima[1] = 700;   // eye above the node
    army->partMaximum4 = 4000;   // near radius: limit 6
    struct Case {
        uint32_t faction, relations, viewFaction;
        uint64_t mask;
        bool marks;
    };
    const Case cases[] = {
        {2, 0x00008808, 3, 0xC0C00000, true},          // factions 2 and 3 allied; view faction 3 too
        {2, 0x80000080, 9, 0xC00000000000C000, true},  // factions 1 and 7; view faction 9 is 1
        {2, 0x00000008, 1, 0, false},                  // nibble 0 never reveals
        {0, 0xFFFFFFFF, 0, 0, false},                  // faction 0: nothing at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.relations);
        memcpy(grid, file.data(), file.size());
        army->faction = c.faction;
        Factions.records[c.faction].relations = c.relations;
        world_->viewFaction = c.viewFaction;
        ArmyObject_RevealVision(world_, node);
        auto bytes = [&](uint32_t r, uint32_t col) {
            uint64_t v;
            memcpy(&v, FieldGrid_Cell(grid, r, col)->visibility, 8);
            return v;
        };
        const uint64_t near = c.marks ? uint64_t{0x02} << (8 * c.faction) : 0;
        EXPECT_EQ(bytes(10, 10), c.mask | near);  // the centre
        EXPECT_EQ(bytes(10, 12), c.mask | near);  // d = 8: both shapes
        EXPECT_EQ(bytes(10, 13), c.mask);         // d = 12: sight only
        EXPECT_EQ(bytes(10, 15), 0u);             // d = 20: beyond both
        EXPECT_EQ(bytes(7, 10), c.mask);          // d = 12 upward
    }
}

// --- list callbacks of teardown and of dying armies and runtimes ---

TEST_F(WorldObjectTest, CallbacksClearOnlyWhatNamesTheDyingRecord) {
    uint8_t* slot = static_cast<uint8_t*>(Alloc(64));  // a shot or effect slot
    ModelRuntime* runtimes = static_cast<ModelRuntime*>(Alloc(3 * sizeof(ModelRuntime)));
    uint8_t* definition = static_cast<uint8_t*>(Alloc(640));
    for (int i = 0; i < 3; ++i) runtimes[i].definition = Ptr32_FromPointer(definition);
    Army* dying = ArmyAt(0);
    Army* other = ArmyAt(1);
    const uint32_t dyingLink = Ptr32_FromPointer(dying);
    const uint32_t runtimeLink = Ptr32_FromPointer(&runtimes[1]);

    WorldObject* effect = Take();
    effect->kind = kObjectEffect;
    effect->owner = Ptr32_FromPointer(slot);
    AssetBytes_Put32(slot, 28, dyingLink);
    WorldObject_ForgetArmy(dying, effect);
    EXPECT_EQ(AssetBytes_Get32(slot, 28), 0u);
    AssetBytes_Put32(slot, 28, runtimeLink);
    WorldObject_ForgetArmy(dying, effect);  // names a runtime, not the army
    EXPECT_EQ(AssetBytes_Get32(slot, 28), runtimeLink);
    WorldObject_ForgetRuntime(&runtimes[1], effect);
    EXPECT_EQ(AssetBytes_Get32(slot, 28), 0u);

    WorldObject* shot = Take();
    shot->kind = kObjectShot;
    shot->owner = Ptr32_FromPointer(slot);
    AssetBytes_Put32(slot, 20, runtimeLink);
    WorldObject_ForgetRuntime(&runtimes[2], shot);
    EXPECT_EQ(AssetBytes_Get32(slot, 20), runtimeLink);
    WorldObject_ForgetRuntime(&runtimes[1], shot);
    EXPECT_EQ(AssetBytes_Get32(slot, 20), 0u);

    // A model node: its army's assignment and target, its runtime's partner,
    // an aircraft's pad and a factory's link.
    WorldObject* node = Take();
    node->kind = kObjectModelNode;
    node->owner = Ptr32_FromPointer(&runtimes[0]);
    runtimes[0].army = Ptr32_FromPointer(other);
    other->assigned = dyingLink;
    other->target = dyingLink;
    other->mode = 0x1F;
    AssetBytes_Put32(definition, 76, 13);
    ModelRuntime_Word(&runtimes[0], 108) = static_cast<int32_t>(dyingLink);
    WorldObject_ForgetArmy(dying, node);
    EXPECT_EQ(other->assigned, 0u);
    EXPECT_EQ(other->target, 0u);
    EXPECT_EQ(other->mode, 0x12u);
    EXPECT_EQ(ModelRuntime_Word(&runtimes[0], 108), 0);
    other->target = dyingLink;
    other->mode = 0x2;  // no target army: the target stays
    WorldObject_ForgetArmy(dying, node);
    EXPECT_EQ(other->target, dyingLink);

    runtimes[0].partner = runtimeLink;
    AssetBytes_Put32(definition, 76, 21);
    ModelRuntime_Word(&runtimes[0], 96) = static_cast<int32_t>(runtimeLink);
    WorldObject_ForgetRuntime(&runtimes[1], node);
    EXPECT_EQ(runtimes[0].partner, 0u);
    EXPECT_EQ(ModelRuntime_Word(&runtimes[0], 96), 0);

    // Teardown: shots and effects are freed in place, models take their army.
    WorldObject_LinkIntoList(shot);
    AssetBytes_Put32(slot, 16, 99);
    WorldObject_Remove(world_, shot);
    EXPECT_EQ(shot->flags, 0u);
    EXPECT_EQ(AssetBytes_Get32(slot, 16), 0u);
    EXPECT_EQ(world_->objects, Ptr32_FromPointer(shot));  // not unlinked
    AssetBytes_Put32(slot, 4, 99);
    WorldObject_Remove(world_, effect);
    EXPECT_EQ(AssetBytes_Get32(slot, 4), 0u);
    other->node = Ptr32_FromPointer(node);
    WorldObject_Remove(world_, node);
    EXPECT_EQ(other->node, 0u);  // the army is destroyed: its slot is free
}
