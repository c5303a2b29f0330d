// Model runtimes built from model files: node trees with mounted child
// models, the refusals, damage, the tree walks, upgrades, destruction with
// its remains, and the writes of the Create hooks.
#include <map>
#include <random>

#include "tests/terrain/field_support.h"
#include "tests/world/world_support.h"

// Model 10: root (mesh "root") -> [0] mid (mesh "mid") -> [0] leaf;
// [1] an attachment point; [2] a leaf without a mesh entry (not built).
// Model 20: one leaf (a mounted part). Model 21: the same, energy 5.
class ModelRuntimeTest : public WorldTest {
protected:
    // Leaves the models unloaded, so a test can first add to spec_ or patches_ and then call Load.
    // Patches name a model by its position in spec_.models: 10 is 0 and 20 is 1, so the first
    // model a test appends is 2.
    void SetUp() override {
        WorldTest::SetUp();
        WriteMeshes();
        spec_.models = {
            ModelSpec{.id = 10,
                      .health = 100,
                      .energy = 7,
                      .nodes = {MeshNode("root", {1, 2, 3}), MeshNode("mid", {4}), PointNode(), MeshNode("leaf"),
                                MeshNode("leaf")}},
            ModelSpec{.id = 20, .runtimeClass = 7, .health = 50, .energy = 5, .nodes = {MeshNode("leaf")}},
        };
        // Words 8, 12 and 16 of node 2, the attachment point, are the roll, pitch and heading that
        // a mounted part takes over. The patch of word 116, the design left as remains, has to
        // stay last here, because the remains test replaces it through patches_.back().
        patches_ = {NodeWord(spec_, 0, 2, 8, 0x100), NodeWord(spec_, 0, 2, 12, 0x200), NodeWord(spec_, 0, 2, 16, 0x300),
                    ModelWord(spec_, 0, 116, 0xFFFFFFFF)};
    }
    // The entries decide what gets built. "root" has a child entry for index 0 and one for index
    // 1, the attachment point, but none for index 2, so the second leaf of model 10 is left out.
    // The kind 3 entry repeats index 1 with another position, which shows whether the lookup goes
    // by kind as well as by index.
    void WriteMeshes() {
        WriteMesh("root", {.id = 101,
                           .radius = 1000,
                           .entries = {{.index = 0, .kind = 0, .x = 4096},
                                       {.index = 1, .kind = 0, .y = 4096, .z = 8},
                                       {.index = 1, .kind = 3, .x = 1}}});
        // Together with the offset of "mid" in "root", this z of 500 and the leaf's radius of 300
        // are the inputs to the radii checked in the build test.
        WriteMesh("mid", {.id = 102, .radius = 200, .entries = {{.index = 0, .kind = 1, .z = 500}}});
        WriteMesh("leaf", {.id = 103, .radius = 300});
    }
    // Kept apart from SetUp because the file is written from spec_ and patches_ as they stand at
    // this call; changes made to them afterwards have no effect on the loaded records.
    void Load() { ASSERT_TRUE(LoadModels(spec_, patches_)); }
    // Model 10 for an army, with model 20 mounted on its attachment point.
    ModelRuntime* WithPart(Army* army, ModelRuntime** part) {
        // The checks below are EXPECT and not ASSERT because a function that returns a value can't
        // use the ASSERT macros. A caller gets the carrier back even if the mount failed, with
        // *part telling which it was.
        ModelRuntime* runtime = CreateFor(army, 10);
        EXPECT_TRUE(ModelRuntime_AttachChild(7, 9, 0, 20, runtime, world_, part));
        EXPECT_NE(*part, nullptr);
        return runtime;
    }
    ModelFileSpec spec_;
    // Applied to the file's bytes when it is loaded. Tests that need values the load would refuse
    // write into the loaded records instead, through ModelAsset_Find.
    std::vector<BytePatch> patches_;
};

// Builds model 10 and compares the tree, the links, the node defaults and the attachment entry
// with the specification, then mounts model 20 on the point and finally asks for slots that don't
// exist.
TEST_F(ModelRuntimeTest, BuildsTheNodeTreeWithItsAttachmentPoints) {
    Load();
    Army* army = ArmyAt(0, 2);
    ModelRuntime* runtime = CreateFor(army, 10);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime, &ModelRuntimePoolBase[0]);
    WorldObject* root = Node(runtime->root);
    ASSERT_NE(root, nullptr);
    // The count is that of the definition's children, not of the nodes built: three slots, of
    // which just the first holds a node. Code that walks the children has to expect 0 in a slot
    // below childCount.
    EXPECT_EQ(root->childCount, 3u);
    WorldObject* mid = Node(root->children[0]);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(root->children[1], 0u);  // the attachment point
    EXPECT_EQ(root->children[2], 0u);  // no mesh entry for child 2
    EXPECT_EQ(mid->localOffset[0], 4096);
    EXPECT_EQ(mid->parent, runtime->root);
    WorldObject* leaf = Node(mid->children[0]);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->localOffset[2], 500);  // kind 1 is a child slot too
    // The root, mid and its leaf. Neither the attachment point nor the leaf without a mesh entry
    // takes a record from the pool.
    EXPECT_EQ(ObjectsInUse(), 3u);
    EXPECT_EQ(world_->objects, 0u);  // nothing is linked
    for (WorldObject* node : {root, mid, leaf}) {
        EXPECT_EQ(node->owner, Ptr32_FromPointer(runtime));
        EXPECT_EQ(node->tint, 0xFFFFFFFFu);
        EXPECT_EQ(node->word68, -1);
        EXPECT_EQ(node->palette, 7u);
        EXPECT_EQ(node->texture, 9u);
        // The comparison is exact within the low 16 bits, so an extra flag there fails the test;
        // the upper half is left unchecked.
        EXPECT_EQ(node->flags & 0xFFFF, kObjectFactionOwned | kObjectDefinitionFlag40Clear | kObjectMatrixChanged);
    }
    // A node's radius grows to enclose its children: mid has 200 of its own, but its leaf lies 500
    // away with radius 300, giving 800. The root has 1000, but mid lies 4096 away with 800, giving
    // 4896.
    EXPECT_EQ(leaf->radius, 300);
    EXPECT_EQ(mid->radius, 800);
    EXPECT_EQ(root->radius, 4896);
    ASSERT_EQ(runtime->attachmentCount, 1u);
    // The entry remembers the parent node and the child slot, so a part mounted later can be hung
    // into the tree without searching the definition again. Its point leads to the mesh entry,
    // whose y of 4096 shows that the kind 0 entry was taken and not the kind 3 one with the same
    // index.
    const AttachmentEntry& entry = runtime->attachments[0];
    EXPECT_EQ(entry.child, 0u);
    EXPECT_EQ(entry.node, runtime->root);
    EXPECT_EQ(entry.slot, 1u);
    EXPECT_EQ(entry.localRoll, 0x100);
    EXPECT_EQ(entry.localPitch, 0x200);
    EXPECT_EQ(entry.localHeading, 0x300);
    EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer<void>(entry.point), 8), 4096u);
    EXPECT_EQ(runtime->health, 100);
    EXPECT_EQ(runtime->energyUse, 7u);
    EXPECT_EQ(runtime->word228 + runtime->word232, 2u);

    // The part goes onto the point with the point's angles and position.
    ModelRuntime* part = nullptr;
    // Mounting links both ways: the entry and the parent's child slot lead to the part, and the
    // part's root leads back to the parent. The part also takes over the carrier's army.
    ASSERT_TRUE(ModelRuntime_AttachChild(7, 9, 0, 20, runtime, world_, &part));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(runtime->attachments[0].child, Ptr32_FromPointer(part));
    WorldObject* partRoot = Node(part->root);
    EXPECT_EQ(root->children[1], part->root);
    EXPECT_EQ(partRoot->parent, runtime->root);
    EXPECT_EQ(partRoot->localHeading, 0x300);
    EXPECT_EQ(partRoot->localOffset[1], 4096);
    EXPECT_EQ(partRoot->localOffset[2], 8);
    EXPECT_EQ(part->army, Ptr32_FromPointer(army));
    // A slot past the points creates nothing, with one line per run.
    LogCapture log;
    ModelRuntime* none = nullptr;
    // Both calls return true although nothing is created, so a caller has to look at the out
    // pointer as well. Slots 1 and 4 both lie past the single point, but the one line logged names
    // slot 1, the first to be refused.
    EXPECT_TRUE(ModelRuntime_AttachChild(7, 9, 1, 20, runtime, world_, &none));
    EXPECT_TRUE(ModelRuntime_AttachChild(7, 9, 4, 20, runtime, world_, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "model: definition 10 has 1 attachment points, child model 20 for slot 1 not created"});
    EXPECT_EQ(RuntimesInUse(), 2u);
}

// Mounts a chain of three models from an army tree, which needs the mount to go down into each new
// child. The same tree with an unknown id at its deepest node then shows that an error found two
// levels down reaches the first caller.
TEST_F(ModelRuntimeTest, ArmyTreesMountTheirChildModelsRecursively) {
    spec_.models.push_back(ModelSpec{.id = 30, .health = 10, .nodes = {MeshNode("root", {1}), PointNode()}});
    Load();
    // Army tree: model 10 -> [0] model 30 -> [0] model 20; the last node's
    // eight variant ids are read too.
    uint8_t* nodes = static_cast<uint8_t*>(Alloc(2 * kArmyTreeNodeBytes + kArmyTreeNodeReadBytes));
    // In a tree node, word 8 is the number of children, word 12 the address of the first child and
    // word 32 the model id. The top node stands for the runtime that CreateFor makes, and its
    // child goes onto that runtime's point.
    AssetBytes_Put32(nodes, 8, 1);
    AssetBytes_Put32(nodes, 12, Ptr32_FromPointer(nodes + 36));
    AssetBytes_Put32(nodes, 32, 10);
    AssetBytes_Put32(nodes + 36, 8, 1);
    AssetBytes_Put32(nodes + 36, 12, Ptr32_FromPointer(nodes + 72));
    AssetBytes_Put32(nodes + 36, 32, 30);
    AssetBytes_Put32(nodes + 72, 32, 20);
    ModelRuntime* runtime = CreateFor(ArmyAt(0), 10);
    EXPECT_EQ(ModelRuntime_AttachChildModels(1, 7, 9, runtime, reinterpret_cast<ArmyTreeNode*>(nodes), world_), 0u);
    ModelRuntime* middle = Runtime(runtime->attachments[0].child);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(Runtime(middle->attachments[0].child)->definition, Ptr32_FromPointer(ModelAsset_Find(20)));
    EXPECT_EQ(RuntimesInUse(), 3u);
    // An unknown model in the tree fails the whole mount.
    AssetBytes_Put32(nodes + 72, 32, 999);
    // A carrier of its own, because the first one's attachment point is already taken by model 30.
    // Error 62 is also what creating a model with an unknown id gives.
    ModelRuntime* other = CreateFor(ArmyAt(1), 10);
    EXPECT_EQ(ModelRuntime_AttachChildModels(1, 7, 9, other, reinterpret_cast<ArmyTreeNode*>(nodes), world_), 62u);
}

// Checks the limit of six children per node on a definition that claims seven, and that the notice
// about it appears once although two models are built.
TEST_F(ModelRuntimeTest, SevenChildrenGiveSixNodesAndOneLineARun) {
    ModelNodeSpec root = MeshNode("wide", {1, 2, 3, 4, 5, 6});
    spec_.models = {ModelSpec{.id = 40,
                              .health = 1,
                              .nodes = {root, MeshNode("leaf"), MeshNode("leaf"), MeshNode("leaf"), MeshNode("leaf"),
                                        MeshNode("leaf"), MeshNode("leaf")}}};
    std::vector<ModelMeshEntrySpec> entries;
    // Each child gets its own x, 100 times its index, so the check below tells which entry it was
    // placed by. There are seven entries for the six slots, so the count of 6 doesn't come from a
    // lack of mesh entries.
    for (uint32_t i = 0; i < 7; ++i) entries.push_back({.index = i, .x = static_cast<int32_t>(100 * i)});
    WriteMesh("wide", {.id = 104, .radius = 10, .entries = entries});
    ASSERT_TRUE(LoadModels(spec_));
    // The data allow six; the seventh comes from a patched record.
    uint8_t* mdl = Ptr32_ToPointer<uint8_t>(AssetBytes_Get32(ModelAsset_Find(40), 100));
    AssetBytes_Put32(mdl, 20, 7);
    LogCapture log;
    for (int run = 0; run < 2; ++run) {
        ModelRuntime* runtime = CreateFor(ArmyAt(run), 40);
        ASSERT_NE(runtime, nullptr);
        EXPECT_EQ(Node(runtime->root)->childCount, 6u);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(Node(Node(runtime->root)->children[i])->localOffset[0], int32_t(100 * i));
    }
    // Two models of seven nodes each, the root and six children.
    EXPECT_EQ(ObjectsInUse(), 14u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"model: MDL node with 7 children, only the first 6 are created"});
}

// Goes through the ways creation can fail: by id or definition with error 62, and for lack of room
// with error 20. After each failure the pools have to be as empty as before, or repeated refusals
// would use them up.
TEST_F(ModelRuntimeTest, Refusals) {
    spec_.models.push_back(ModelSpec{.id = 30, .nodes = {MeshNode("leaf")}});
    spec_.models.push_back(ModelSpec{.id = 31, .nodes = {MeshNode("leaf")}});
    spec_.models.push_back(ModelSpec{.id = 32, .nodes = {MeshNode("leaf")}});
    Load();
    // Past what the data check lets through: a class above 23, no root node,
    // a root node that is an attachment point.
    AssetBytes_Put32(ModelAsset_Find(30), 76, 24);
    AssetBytes_Put32(ModelAsset_Find(31), 100, 0);
    AssetBytes_Put32(Ptr32_ToPointer<void>(AssetBytes_Get32(ModelAsset_Find(32), 100)), 4, 1);
    LogCapture log;
    ModelRuntime* runtime = nullptr;
    struct Case {
        uint32_t id, error;
        const char* detail;
        const char* line;
    };
    const Case cases[] = {
        {999, 62, "999", nullptr},
        {30, 62, "30", "model: definition 30 has runtime class 24 outside 0..23, not created"},
        {31, 62, "31", "model: definition 31 has no root node, not created"},
        {32, 62, "32", "model: definition 32 has no root node, not created"},
    };
    for (const Case& c : cases) {
        // Emptied before each case so that the id found afterwards was written by this very call
        // and isn't left from the case before.
        ErrorDetail_SetAscii(0, "");
        EXPECT_EQ(ModelRuntime_Create(0, 0, ArmyAt(0), c.id, world_, &runtime), c.error) << c.id;
        EXPECT_EQ(runtime, nullptr);
        EXPECT_EQ(ErrorDetail_Narrow(0), std::string(c.detail));
        if (c.line != nullptr) {
            EXPECT_TRUE(log.Has(c.line)) << c.line;
        }
    }
    EXPECT_EQ(RuntimesInUse(), 0u);
    EXPECT_EQ(ObjectsInUse(), 0u);

    // A full runtime pool.
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) ModelRuntimePoolBase[i].root = 1;
    EXPECT_EQ(ModelRuntime_Create(0, 0, ArmyAt(0), 10, world_, &runtime), 20u);
    for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) ModelRuntimePoolBase[i].root = 0;
    // A full object pool: the nodes taken are given back.
    world_->objectCount = 2;
    EXPECT_EQ(ModelRuntime_Create(0, 0, ArmyAt(0), 10, world_, &runtime), 20u);
    EXPECT_EQ(ObjectsInUse(), 0u);
    EXPECT_EQ(RuntimesInUse(), 0u);
    world_->objectCount = kWorldObjectPoolCount;
    // No pool.
    ModelRuntime* saved = ModelRuntimePoolBase;
    ModelRuntimePoolBase = nullptr;
    EXPECT_EQ(ModelRuntime_Create(0, 0, ArmyAt(0), 10, world_, &runtime), 20u);
    ModelRuntimePoolBase = saved;
}

// Damage beyond a part's health goes on to the model that carries it. The cases share one carrier
// and one part, which are put back to known values before each.
TEST_F(ModelRuntimeTest, DamagePassesTheExcessToTheCarrier) {
    Load();
    struct Case {
        const char* name;
        bool onPart;
        int32_t amount, partHealth, carrierHealth;
        bool partDestroyed;
    };
    const Case cases[] = {
        {"equal", true, 50, 0, 100, true},  // passes 0 further
        {"one less", true, 49, 1, 100, false},
        {"excess", true, 80, 0, 70, true},
        {"repair is capped", false, -1000, 50, 100, false},
    };
    ModelRuntime* part = nullptr;
    ModelRuntime* carrier = WithPart(ArmyAt(0), &part);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State and destroyed are reset along with the health, because a part destroyed in one
        // case would otherwise still be marked as such in the next.
        part->health = 50, part->state = 0, part->destroyed = 0, part->regenTimer = 0;
        carrier->health = c.onPart ? 100 : 60, carrier->state = 0, carrier->regenTimer = 0;
        ModelRuntime_ApplyDamage(c.amount, c.onPart ? part : carrier);
        EXPECT_EQ(part->health, c.partHealth);
        EXPECT_EQ(carrier->health, c.carrierHealth);
        EXPECT_EQ(part->state, c.partDestroyed ? kRuntimeHalted : 0u);
        // A destroyed runtime holds its own address in this field; otherwise it is 0.
        EXPECT_EQ(part->destroyed, c.partDestroyed ? Ptr32_FromPointer(part) : 0u);
        // The carrier's timer shows whether damage reached it at all. In the "equal" case its
        // health stays at 100, yet the timer is 512, so the passed-on 0 does count as a hit. In
        // "one less" nothing is passed on and it stays 0.
        EXPECT_EQ(carrier->regenTimer, c.onPart && !c.partDestroyed ? 0 : 512);
    }
    // Health 0 takes no more damage.
    part->health = 0;
    // The carrier has 100 from the last case and keeps it, so a part at 0 doesn't pass later
    // damage on either.
    ModelRuntime_ApplyDamage(10, part);
    EXPECT_EQ(carrier->health, 100);
}

// Reads the sums over a carrier and its part, first with both at half health, then with different
// runtimes marked as unpowered.
TEST_F(ModelRuntimeTest, HealthAndEnergyOfATree) {
    patches_.push_back(ModelWord(spec_, 0, 104, 0x80));  // the parts' energy counts
    Load();
    Army* army = ArmyAt(0);
    ModelRuntime* part = nullptr;
    ModelRuntime* carrier = WithPart(army, &part);
    carrier->health = 50;
    part->health = 25;
    EXPECT_EQ(ModelRuntime_TreeHealth(army), 75);
    // Fractions are in units of 4096 for whole: 25 of 50 gives 2048.
    EXPECT_EQ(ModelRuntime_HealthFraction(part), 2048);
    // Comes to 1536: the carrier's half health times the mean of a whole (4096) and the part's
    // fraction (2048), which is 3072. The army so stands lower than the 2048 of either model by
    // itself.
    EXPECT_EQ(Army_HealthFraction(army), (4096 + 2048) * 50 / (2 * 100));
    carrier->state = kRuntimeUnpowered;
    // Two sums packed in 64 bits. The upper half counts both models whatever their state, 7 + 5 =
    // 12; the lower half leaves out unpowered ones, here the carrier, and so holds 5.
    EXPECT_EQ(Army_EnergyUse(army), uint64_t{12} << 32 | 5);
    part->state = kRuntimeUnpowered;
    EXPECT_EQ(Army_EnergyUseTotals(army), uint64_t{12} << 32 | 0);
    carrier->state = 0;
    // The carrier is powered again and the part still isn't, so the lower half is the carrier's 7
    // alone.
    EXPECT_EQ(ModelRuntime_EnergyUse(carrier), uint64_t{12} << 32 | 7);
    // A maximum of 0 counts as whole.
    AssetBytes_Put32(ModelAsset_Find(20), 96, 0);
    EXPECT_EQ(ModelRuntime_HealthFraction(part), 4096);
    // Deactivation marks every runtime not yet halted.
    part->state = kRuntimeHalted;
    ModelRuntime_Deactivate(nullptr, army);
    // The carrier's state was 0 before the call, so these bits are exactly what deactivation sets.
    // The part was already halted and gains none of them.
    EXPECT_EQ(carrier->state, 0x418u);
    EXPECT_EQ(part->state, kRuntimeHalted);
}

// Follows one runtime through definitions 10, 50, 51 and back to 50. The runtime record stays the
// same, while its class, health and class functions change with the definition it points to.
TEST_F(ModelRuntimeTest, OneUpgradePerCallAndDispatchFollowsIt) {
    spec_.models.push_back(
        ModelSpec{.id = 50, .runtimeClass = 13, .health = 200, .techBit = 3, .nodes = {MeshNode("leaf")}});
    spec_.models.push_back(
        ModelSpec{.id = 51, .runtimeClass = 0, .health = 0, .techBit = 4, .nodes = {MeshNode("leaf")}});
    spec_.models.push_back(ModelSpec{.id = 52, .health = 300, .techBit = 5, .nodes = {MeshNode("leaf")}});
    // The words from 568 on list the possible upgrades in order. For model 10 that is 52, whose
    // technology is not owned, then an empty 0, then 50 and 51, so the search has to pass over the
    // first two and stop at 50.
    patches_.push_back(ModelWord(spec_, 0, 568, 52));  // not owned
    patches_.push_back(ModelWord(spec_, 0, 572, 0));
    patches_.push_back(ModelWord(spec_, 0, 576, 50));
    patches_.push_back(ModelWord(spec_, 0, 580, 51));
    // Positions 2 and 3 are models 50 and 51, which name each other. An upgrade that kept going
    // within one call would therefore never come to rest.
    patches_.push_back(ModelWord(spec_, 2, 568, 51));
    patches_.push_back(ModelWord(spec_, 3, 568, 50));
    Load();
    // Bits 3 and 4 are the techBit values of models 50 and 51; bit 5, for model 52, stays unset.
    Factions.records[1].technologies[0] = 1u << 3 | 1u << 4;
    Army* army = ArmyAt(0, 1);
    ModelRuntime* runtime = CreateFor(army, 10);
    runtime->health = 50;
    const uint32_t settleBuilding = Ptr32_FromPointer(reinterpret_cast<const void*>(&ModelClass_SettleBuilding));
    EXPECT_NE(ModelClass_SlotWord(kSlotSettle, runtime), settleBuilding);  // class 0 settles as no building

    Army_ApplyUpgrades(1, army);
    EXPECT_EQ(runtime->definition, Ptr32_FromPointer(ModelAsset_Find(50)));
    EXPECT_EQ(runtime->health, 100);  // 50 x 200 / 100
    // The settle function is looked up through the current definition: model 50 has class 13, so
    // the answer changes without the runtime being created anew.
    EXPECT_EQ(ModelClass_SlotWord(kSlotSettle, runtime), settleBuilding);

    Army_ApplyUpgrades(1, army);  // 50 lists 51 (maximum 0)
    EXPECT_EQ(runtime->definition, Ptr32_FromPointer(ModelAsset_Find(51)));
    EXPECT_EQ(runtime->health, 0);
    Army_ApplyUpgrades(1, army);  // from a maximum of 0 to full health
    // The rescaling 0 x 200 / 0 has no result, so a former maximum of 0 gives the new maximum
    // instead.
    EXPECT_EQ(runtime->definition, Ptr32_FromPointer(ModelAsset_Find(50)));
    EXPECT_EQ(runtime->health, 200);
    // The technologies asked for are those of the faction passed in, not of the army, which
    // belongs to faction 1. Model 50 could otherwise have turned into 51 again.
    Army_ApplyUpgrades(2, army);  // faction 2 owns nothing
    EXPECT_EQ(runtime->definition, Ptr32_FromPointer(ModelAsset_Find(50)));
}

// Removing a part has to undo both links that mounting made, the attachment entry and the parent's
// child slot, while the carrier, its army and its three nodes stay.
TEST_F(ModelRuntimeTest, DestroyingAMountedPartClearsItsEntryOnly) {
    Load();
    Army* army = ArmyAt(0);
    ModelRuntime* part = nullptr;
    ModelRuntime* carrier = WithPart(army, &part);
    // Throws away the calls recorded so far, so the check after the destruction sees just those
    // made by it.
    StandInServiceCalls_Take();
    ModelRuntime_Destroy(world_, part);
    EXPECT_EQ(part->root, 0u);
    EXPECT_EQ(carrier->attachments[0].child, 0u);
    EXPECT_EQ(Node(carrier->root)->children[1], 0u);
    EXPECT_EQ(army->runtime, Ptr32_FromPointer(carrier));
    EXPECT_TRUE(StandInServiceCalls_Take().empty());  // the army lives on
    EXPECT_EQ(ObjectsInUse(), 3u);
    // A second destroy is ignored with one line.
    LogCapture log;
    // The first destruction set the root to 0, and that is how these two are recognised. Both are
    // ignored, but they share one log line.
    ModelRuntime_Destroy(world_, part);
    ModelRuntime_Destroy(world_, part);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"model: destroy of a model runtime without a root node ignored"});
}

// Destroys a whole army model twice, once in the normal way and once with the flag that suppresses
// remains. The remains of the first pass stay in place, so the second pass has to leave them
// exactly as they are.
TEST_F(ModelRuntimeTest, DestroyingAnArmysModelLeavesRemainsForFactionZero) {
    // Replaces the fixture's last patch, word 116 of model 10, which names the design to leave
    // behind.
    patches_.back() = ModelWord(spec_, 0, 116, 77);
    Load();
    // Design 77 (the remains) is model 20; the remains go into a pool of the test's.
    ArmyFileSpec designs;
    designs.armies = {ArmySpec{.id = 77, .nodes = {ArmyNodeSpec{.modelId = 20}}}};
    Bytes bytes = ArmyFile_Write(designs);
    ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
    // The armies under test come from the fixture's own block, so this pool starts out empty and
    // the remains land in its first record.
    ArmyPool = static_cast<Army*>(Alloc(kArmyPoolBytes));
    for (const bool quietly : {false, true}) {
        SCOPED_TRACE(quietly);
        Army* army = ArmyAt(quietly, 3);
        ModelRuntime* part = nullptr;
        ModelRuntime* carrier = WithPart(army, &part);
        WorldObject* root = Node(carrier->root);
        // Elements 9 and 10 of the matrix are the x and y position. Distinct values, one of them
        // negative, show that the remains copy the place and heading of the destroyed root.
        root->matrix.m[9] = 5000, root->matrix.m[10] = -6000, root->heading = 0x1234;
        WorldObject_LinkIntoList(root);
        if (quietly) carrier->state = kRuntimeNoRemains;
        ModelRuntime_Destroy(world_, carrier);
        EXPECT_EQ(army->runtime, 0u);
        EXPECT_EQ(army->node, 0u);  // the army is destroyed with its model
        EXPECT_EQ(part->root, 0u);
        // The remains: one model of design 77 for faction 0 where the army stood.
        const Army& remains = ArmyPool[0];
        ASSERT_NE(remains.node, 0u);
        EXPECT_EQ(remains.asset, 77u);
        EXPECT_EQ(remains.faction, 0u);
        EXPECT_EQ(Node(remains.node)->matrix.m[9], 5000);
        EXPECT_EQ(Node(remains.node)->matrix.m[10], -6000);
        EXPECT_EQ(Node(remains.node)->heading, 0x1234);
        // Record 0 still holds the remains of the first pass, so a second set would have to show
        // up in record 1.
        EXPECT_EQ(ArmyPool[1].node, 0u);  // none for the quiet removal
        EXPECT_EQ(ObjectsInUse(), 1u);
        // The remains are the head of the world list, so the destroyed root, linked above, is no
        // longer there.
        EXPECT_EQ(world_->objects, remains.node);
    }
    // The pointer is global, so it is cleared for the code that runs after this test.
    ArmyPool = nullptr;
}

// Creates one model for each of many runtime classes in records filled with a pattern, and
// compares the words written at creation as well as effects on the root node, its children and the
// faction's capacities.
TEST_F(ModelRuntimeTest, CreateHooksWrites) {
    // One model per class, its definition words, and what the hook writes.
    WriteMesh("launcher",
              {.id = 105, .entries = {{.index = 1, .kind = 2}, {.index = 3, .kind = 2}, {.index = 2, .kind = 3}}});
    WriteMesh("four", {.id = 106, .entries = {{.index = 0}, {.index = 1, .y = 66}, {.index = 2}, {.index = 3}}});
    // The y of 1234 reappears in words 176 and 180 of model 61, which has two such nodes in a
    // chain. Model 62 has none and gets 0 in both.
    WriteMesh("legs", {.id = 107, .entries = {{.index = 0, .y = 1234}}});
    const ModelNodeSpec leaf = MeshNode("leaf");
    struct Case {
        uint32_t id, runtimeClass;
        std::vector<ModelNodeSpec> nodes;
        std::vector<std::pair<uint32_t, uint32_t>> definition;  // offset, value
        std::vector<std::pair<uint32_t, int32_t>> words;        // runtime offset, expected
    };
    const std::vector<Case> cases = {
        {60, 2, {leaf}, {{440, 5}, {444, 6}}, {}},
        {61,
         3,
         {MeshNode("legs", {1}), MeshNode("legs", {2}), leaf},
         {{12, 2}, {192, 4}, {196, 4}, {24, 8}},
         {{16, 4092},
          {208, 4092},
          {104, INT32_MIN},
          {116, INT32_MIN},
          {120, 0x7FFFFFFF},
          {232, 0x7FFFFFFF},
          {176, 1234},
          {180, 1234}}},
        {62, 3, {leaf}, {{12, 0}, {192, 4}}, {{16, 0}, {208, 0}, {176, 0}, {180, 0}}},
        {63,
         9,
         {MeshNode("legs", {1}), MeshNode("legs", {2}), MeshNode("launcher")},
         {},
         {{96, -1}, {100, 0}, {104, -1}, {108, 0}, {112, -1}, {124, -1}, {128, 0}}},
        {64, 9, {leaf}, {}, {{96, -1}, {100, -1}, {124, -1}, {128, 0}}},
        {65, 11, {leaf}, {}, {{184, 0}, {116, 0}, {100, 0}, {104, 0}}},
        {66, 12, {leaf}, {}, {{96, 0}}},
        {67, 13, {leaf}, {{192, 44}}, {{184, 0}, {188, 1}, {116, 0}, {108, 0}}},
        {68, 14, {MeshNode("four", {1, 2, 3, 4}), leaf, leaf, leaf, leaf}, {{192, 0}, {196, 30}}, {{96, 0}}},
        {69, 15, {MeshNode("four", {1, 2, 3, 4}), leaf, leaf, leaf, leaf}, {{192, 1}, {196, 20}}, {}},
        {70, 16, {leaf}, {{192, 9}}, {}},
        {71, 17, {leaf}, {}, {{96, 0x4000}, {112, 24}, {100, 0}, {184, 0}}},
        {72, 21, {MeshNode("legs", {1}), leaf}, {}, {{96, 0}, {184, 0}}},
        {73, 22, {leaf}, {{192, 45}}, {{100, 0}, {140, 0}, {168, 0}, {180, 0}, {220, 0}}},
        {74, 23, {leaf}, {}, {{184, 0}, {96, 0}}},
    };
    // The fixture's models go, so that a case's place in the table is also its model's position,
    // which ModelWord needs. The fixture's patches have to go too, since they address nodes of
    // model 10.
    spec_.models.clear();
    for (const Case& c : cases)
        spec_.models.push_back(ModelSpec{.id = c.id, .runtimeClass = c.runtimeClass, .nodes = c.nodes});
    patches_.clear();
    for (size_t i = 0; i < cases.size(); ++i) {
        for (auto [offset, value] : cases[i].definition) patches_.push_back(ModelWord(spec_, i, offset, value));
    }
    Load();
    LogCapture log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        // Records that held other values before.
        for (uint32_t r = 0; r < 4; ++r) memset(&ModelRuntimePoolBase[r], 0x5A, sizeof(ModelRuntime));
        for (uint32_t r = 0; r < 4; ++r) ModelRuntimePoolBase[r].root = 0;
        Army* army = ArmyAt(i, 2);
        ModelRuntime* runtime = CreateFor(army, c.id);
        ASSERT_NE(runtime, nullptr);
        for (auto [offset, value] : c.words) EXPECT_EQ(ModelRuntime_Word(runtime, offset), value) << offset;
        WorldObject* root = Node(runtime->root);
        switch (c.runtimeClass) {
            case 2:
                EXPECT_EQ(root->scrollTexture, 5u);
                EXPECT_EQ(root->scrollTexture2, 6u);
                // Both bits are set with two scrolling textures; the classes with a single one,
                // checked next, set 0x80 and leave 0x400 clear.
                EXPECT_EQ(root->flags & 0x480, 0x480u);
                break;
            case 13:
            case 22:
                EXPECT_EQ(root->scrollTexture, c.runtimeClass == 13 ? 44u : 45u);
                EXPECT_EQ(root->flags & 0x480, 0x80u);
                break;
            case 14:
                // The capacity comes from word 196 of the definition and goes to faction 2, the
                // army's. Class 15 does the same with the second capacity, but drops child 1 and
                // keeps child 3.
                EXPECT_EQ(Factions.records[2].capacityA, 30);
                EXPECT_EQ(root->children[3], 0u);  // the fill part is gone
                EXPECT_NE(root->children[2], 0u);
                break;
            case 15:
                EXPECT_EQ(Factions.records[2].capacityB, 20);
                EXPECT_EQ(root->children[1], 0u);
                EXPECT_NE(root->children[3], 0u);
                break;
            case 16:
                EXPECT_EQ(Factions.records[2].generatorCapacity, 9u);
                // What the generator added at creation has to be taken back at its destruction, or
                // the faction would keep capacity from a building that is gone.
                ModelRuntime_Destroy(world_, runtime);
                EXPECT_EQ(Factions.records[2].generatorCapacity, 0u);
                break;
            case 21:
                // The mesh entry gives this child just a y, so the z of 4096 was put there at
                // creation.
                EXPECT_EQ(Node(root->children[0])->localOffset[2], 4096);
                break;
            default:
                break;
        }
    }
    EXPECT_EQ(log.CountStartingWith("model: walker definition 62 has a step word of 0"), 1u);
}

// The pools as words, with every link into a pool given as its offset there.
static std::vector<uint64_t> PoolImage(const WorldObject* objects, uint32_t objectCount) {
    const uint64_t objectBase = reinterpret_cast<uintptr_t>(objects);
    const uint64_t runtimeBase = reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
    std::vector<uint64_t> image;
    auto add = [&](const void* block, size_t bytes) {
        for (size_t i = 0; i < bytes; i += 4) {
            const uint64_t w = AssetBytes_Get32(block, i);
            if (w >= objectBase && w < objectBase + objectCount * sizeof(WorldObject)) {
                image.push_back(1ull << 40 | (w - objectBase));
            } else if (w >= runtimeBase && w < runtimeBase + kModelRuntimePoolCount * sizeof(ModelRuntime)) {
                image.push_back(2ull << 40 | (w - runtimeBase));
            } else {
                image.push_back(w);
            }
        }
    };
    add(objects, objectCount * sizeof(WorldObject));
    // Takes in the first 64 runtime records rather than the whole pool.
    add(ModelRuntimePoolBase, 64 * sizeof(ModelRuntime));
    return image;
}

// Plays the same seeded mix of creations, hits and destructions on two object pools. Equal images
// show that the result depends neither on addresses nor on leftovers, and the counts at the end
// show that nothing stays taken.
TEST_F(ModelRuntimeTest, ASeededRunGivesTheSamePoolsTwiceAndGivesEverythingBack) {
    Load();
    auto run = [&](WorldObject* objects) {
        // Everything the steps read is cleared first, because the second run uses the same
        // runtimes and armies as the first.
        memset(objects, 0, 1024 * sizeof(WorldObject));
        memset(ModelRuntimePoolBase, 0, kModelRuntimePoolCount * sizeof(ModelRuntime));
        memset(armies_, 0, 16 * sizeof(Army));
        World_SetObjectPool(1024, objects, world_);
        world_->objects = 0;
        std::mt19937 random(7);
        std::vector<ModelRuntime*> alive;
        for (int step = 0; step < 400; ++step) {
            const uint32_t op = random() % 4;
            // Half the draws create a model, and an empty list forces a creation, since the other
            // two operations need something to pick from.
            if (op <= 1 || alive.empty()) {
                Army* army = ArmyAt(random() % 16, random() % 8);
                // An army can be drawn while an earlier model of its is still alive. That model
                // stays in alive and is destroyed through its own runtime later.
                army->runtime = 0;
                ModelRuntime* runtime = nullptr;
                // A full pool is an expected outcome here: the step is skipped, and the run goes
                // on.
                if (ModelRuntime_Create(1, 2, army, 10, world_, &runtime) != 0) continue;
                army->runtime = Ptr32_FromPointer(runtime);
                army->node = runtime->root;
                WorldObject_LinkIntoList(Node(runtime->root));
                ModelRuntime* part = nullptr;
                // The part isn't put into alive, because destroying its carrier destroys it too.
                if (random() % 2 == 0) ModelRuntime_AttachChild(1, 2, 0, 20, runtime, world_, &part);
                alive.push_back(runtime);
            } else if (op == 2) {
                ModelRuntime* runtime = alive[random() % alive.size()];
                // The amounts run from -20 to 139, so some of them repair. The cast comes before
                // the subtraction to keep the small draws negative. A model brought to 0 keeps its
                // root and its place in alive until it is destroyed.
                ModelRuntime_ApplyDamage(static_cast<int32_t>(random() % 160) - 20, runtime);
            } else {
                const size_t i = random() % alive.size();
                ModelRuntime_Destroy(world_, alive[i]);
                alive.erase(alive.begin() + static_cast<ptrdiff_t>(i));
            }
        }
        // Taken before the remaining models are destroyed, so that it compares live trees and not
        // two emptied pools.
        std::vector<uint64_t> image = PoolImage(objects, 1024);
        for (ModelRuntime* runtime : alive) ModelRuntime_Destroy(world_, runtime);
        EXPECT_EQ(ObjectsInUse(), 0u);
        EXPECT_EQ(world_->objects, 0u);
        EXPECT_EQ(RuntimesInUse(), 0u);
        return image;
    };
    // Both pools are allocated before the first run, which guarantees that they lie at different
    // addresses.
    WorldObject* first = static_cast<WorldObject*>(Alloc(1024 * sizeof(WorldObject)));
    WorldObject* second = static_cast<WorldObject*>(Alloc(1024 * sizeof(WorldObject)));
    const std::vector<uint64_t> a = run(first);
    const std::vector<uint64_t> b = run(second);
    EXPECT_EQ(a, b);
    StandInServiceCalls_Take();

    // Everything taken from the arena since the start goes back.
    ModelRuntimePool_Free();
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    for (void* block : {static_cast<void*>(first), static_cast<void*>(second), static_cast<void*>(pool_),
                        static_cast<void*>(armies_), static_cast<void*>(world_)}) {
        ArenaHooks.Free(block);
    }
    EXPECT_EQ(ArenaHooks.TotalFree(), freeAtStart_);
}

// Calls the tick and light hooks through the world list. Just the carrier's root is linked, so the
// part's changed tint shows that the light hook goes down the tree to mounted models.
TEST_F(ModelRuntimeTest, TheTickWalkRunsTheClassTicksAndTheArmyCountdowns) {
    Load();
    Army* army = ArmyAt(0, 1);
    ModelRuntime* part = nullptr;
    ModelRuntime* runtime = WithPart(army, &part);
    WorldObject_LinkIntoList(Node(runtime->root));
    army->gen = 1;
    army->mode = 0xF;
    army->flags = 0x2;
    army->pathCountdown = 2;
    TickStep = 2;
    WorldObjectList_CallHooks(kHookTick, world_);
    // With a TickStep of 2, gen goes from 1 to -1, while pathCountdown goes from 2 to 1: it counts
    // calls and not steps.
    EXPECT_EQ(army->gen, -1);
    EXPECT_EQ(army->mode, 0x3u);
    EXPECT_EQ(army->flags, 0u);
    EXPECT_EQ(army->pathCountdown, 1u);
    // The light hook takes the state from what the view player sees there
    // (all of a field) and fades the tint towards the state colour.
    FieldImage field(PlaneSpec(15, 15));
    // Each cell is marked as seen by the viewing faction, so the result doesn't hinge on which
    // cells around the model are looked at.
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.cell(r, c)->visibility[world_->viewFaction] = 0x08;
    }
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    Node(runtime->root)->matrix.m[9] = PointIn(7, 7).x;
    Node(runtime->root)->matrix.m[10] = PointIn(7, 7).y;
    Node(runtime->root)->tint = 0;
    WorldObjectList_CallHooks(kHookUpdateLight, world_);
    EXPECT_NE(Node(runtime->root)->flags & kObjectTintBright, 0u);
    // One call moves each of the four bytes from 0 to 0x15, a part of the way to 0xFF.
    // RefreshLight below takes the whole way at once.
    EXPECT_EQ(Node(runtime->root)->tint, 0x15151515u);
    EXPECT_EQ(Node(part->root)->tint, 0x15151515u);
    ArmyObject_RefreshLight(world_, Node(runtime->root));
    EXPECT_EQ(Node(runtime->root)->tint, 0xFFFFFFFFu);  // the state's colour at once
    // Without a field nothing is seen: the state bits go.
    world_->fieldGrid = 0;
    ArmyObject_RefreshLight(world_, Node(runtime->root));
    EXPECT_EQ(Node(runtime->root)->flags & (kObjectTintBright | kObjectTintMarked), 0u);
    EXPECT_EQ(Node(runtime->root)->tint, 0u);
}

#include "tests/fixtures/sample_models.h"

// Loads the sample files instead of the fixture's specification and builds their unit, building
// and third model, so the samples are known to fit together across the shot, model and army files.
TEST_F(WorldTest, TheSampleAssetsBuildTheirModels) {
    // Empties the shot records before the sample's own are prepared.
    ShotAsset_ReleaseAll();
    std::map<std::string, Bytes> files;
    // Each file is written out, where meshes can be found by path, and also kept in memory for the
    // three record files that are prepared directly below.
    for (const GameFile& file : SampleModels_Files()) {
        Write(file.path, file.bytes);
        files[file.path] = file.bytes;
    }
    Bytes& shots = files[kSampleShotsPath];
    ASSERT_EQ(ShotAsset_PrepareRecords(ToArena(shots), static_cast<uint32_t>(shots.size())), 0u);
    Bytes& models = files[kSampleModelsPath];
    uint32_t error = 0;
    ASSERT_TRUE(ModelAsset_PrepareRecords(ToArena(models), static_cast<uint32_t>(models.size()), &error)) << error;
    Bytes& armies = files[kSampleArmiesPath];
    ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(armies), static_cast<uint32_t>(armies.size())), 0u);

    // The unit with its two parts.
    const ArmyTreeNode* tree = Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(ArmyAsset_Find(1), 12));
    Army* unit = ArmyAt(0, 1);
    ModelRuntime* body = CreateFor(unit, AssetBytes_Get32(tree, 32));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ModelRuntime_AttachChildModels(1, 7, 9, body, tree, world_), 0u);
    EXPECT_EQ(RuntimesInUse(), 3u);
    EXPECT_EQ(ObjectsInUse(), 3u);
    EXPECT_EQ(Node(Runtime(body->attachments[1].child)->root)->localOffset[0], -1500);
    // The upper half is the use of the body and its parts whatever their state.
    EXPECT_EQ(Army_EnergyUse(unit) >> 32, 2u);
    // The building, and the remains it leaves.
    ModelRuntime* building = CreateFor(ArmyAt(1, 2), 110);
    ASSERT_NE(building, nullptr);
    // The remains need a pool to go into before the building is destroyed. They take its first
    // record, with design 3.
    ArmyPool = static_cast<Army*>(Alloc(kArmyPoolBytes));
    ModelRuntime_Destroy(world_, building);
    EXPECT_EQ(ArmyPool[0].asset, 3u);
    EXPECT_NE(ArmyPool[0].node, 0u);
    ArmyPool = nullptr;
    ASSERT_NE(CreateFor(ArmyAt(2, 0), 120), nullptr);
}

// Covers three things on one carrier with a part: setting the skin for a whole tree, asking
// whether placement is blocked, and the editor's pass that grounds the models.
TEST_F(ModelRuntimeTest, SkinsPlacementDispatchAndTheEditorsGrounding) {
    Load();
    Army* army = ArmyAt(0);
    ModelRuntime* part = nullptr;
    ModelRuntime* runtime = WithPart(army, &part);
    WorldObject* root = Node(runtime->root);
    // The part's root is among the nodes checked, so the skin passes from the carrier's nodes into
    // mounted models.
    ModelNode_SetSkinTree(3, 4, root);
    for (WorldObject* node : {root, Node(root->children[0]), Node(part->root)}) {
        EXPECT_EQ(node->palette, 3u);
        EXPECT_EQ(node->texture, 4u);
    }
    EXPECT_FALSE(ModelClass_CheckPlacement(army, world_));  // class 0 is never blocked
    // In the terrain editor every model is grounded and composed again (the
    // locomotion callbacks keep the node where it is without a field).
    WorldObject_LinkIntoList(root);
    root->heading = 0x4000;
    // Clears the changed mark left from creation, so that finding it afterwards proves that the
    // pass composed this child again.
    Node(root->children[0])->flags = kObjectInUse;
    WorldObjectList_PutModelsOnGround(world_);
    EXPECT_NE(Node(root->children[0])->flags & kObjectMatrixChanged, 0u);
    FixedMatrix turned{};
    // The expected matrix is built from the heading set above with the other two angles at 0;
    // comparing two of its elements is enough to tell it from the unturned one.
    FixedMath_MatrixFromAngles(&turned, 0x4000, 0, 0);
    EXPECT_EQ(root->matrix.m[0], turned.m[0]);
    EXPECT_EQ(root->matrix.m[1], turned.m[1]);
}
