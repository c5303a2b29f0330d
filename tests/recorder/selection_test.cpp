// The selection blocks and their commands: selections and formations, group
// orders, control groups, pad missions, marked cells, production lists,
// upgrades, chat, deletion, the placement unit, the queries, what destroying
// an army clears, and the owner check that refuses a peer's commands for a
// faction it does not control.
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "net/commands.h"
#include "recorder/state_hash.h"
#include "tests/fixtures/level_file.h"
#include "tests/world/world_support.h"
#include "world/lobby.h"
#include "world/model_list.h"
#include "world/selection.h"
#include "world/tech_tree.h"

namespace {

// Models: 10 a mobile unit (class 1), 13 a factory (class 13, flags 0x0C,
// upgrades 5 and 6, an exit entry at (1000, 2000)), 22 a pad, 11 a class-11
// producer. Designs: 1 unit (price 800, flags 0x05), 2 factory, 3 pad, 4
// class-11 model (flags 0x11).
class SelectionTest : public WorldTest {
protected:
    // The order counts: models are loaded before the designs that refer to them, designs before
    // the army pool, and the player blocks and service slots come last. The calls noted during all
    // this are thrown away at the end, so a test starts with an empty list.
    void SetUp() override {
        WorldTest::SetUp();
        WriteMesh("unit", {.id = 101, .radius = 500});
        WriteMesh("factory", {.id = 102, .radius = 900, .entries = {{.index = 1, .kind = 5, .x = 1000, .y = 2000}}});
        models_.models = {
            ModelSpec{.id = 10, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("unit")}},
            ModelSpec{.id = 13, .runtimeClass = 13, .health = 100, .nodes = {MeshNode("factory")}},
            ModelSpec{.id = 22, .runtimeClass = 22, .health = 100, .nodes = {MeshNode("unit")}},
            ModelSpec{.id = 11, .runtimeClass = 11, .health = 100, .nodes = {MeshNode("unit")}},
        };
        // The second argument of ModelWord is the model's place in the list above, not its id: 0
        // is model 10 and 1 is model 13. The third is the byte offset of the word in its record.
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 24, 1), ModelWord(models_, 1, 196, 0x0C),
                                         ModelWord(models_, 1, 456, 5), ModelWord(models_, 1, 460, 6)}));
        ArmyFileSpec armies;
        armies.armies = {ArmySpec{.id = 1, .flags = 0x05, .nodes = {ArmyNodeSpec{.modelId = 10}}},
                         ArmySpec{.id = 2, .nodes = {ArmyNodeSpec{.modelId = 13}}},
                         ArmySpec{.id = 3, .nodes = {ArmyNodeSpec{.modelId = 22}}},
                         ArmySpec{.id = 4, .flags = 0x11, .nodes = {ArmyNodeSpec{.modelId = 11}}}};
        Bytes bytes = ArmyFile_Write(armies);
        // Sets the prices of designs 1 and 4. The production test counts with them: a sale of
        // design 1 pays 700 of the 800, and stopping a producer of design 4 pays back 999.
        Bytes_Apply(bytes, {{ArmyFile_RecordOffset(armies, 0) + 40, 800}, {ArmyFile_RecordOffset(armies, 3) + 40, 999}});
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
        for (const auto& [path, file] : LevelFixture_ArmyGraphicsFiles()) Write(path, file);
        for (uint32_t f = 1; f <= 3; ++f) Factions.playState[f] = 1;
        uint32_t error = 0;
        ASSERT_TRUE(ArmyPool_LoadLevel(world_, name_, &error)) << error;

        // Eight blocks are made, zeroed, and just 1 to 3 are linked in the table. A lookup for
        // player 7 therefore meets a player without a block.
        blocks_ = std::make_unique<PlayerSelectionBlock[]>(8);
        for (void*& entry : PlayerSelectionBlockTable) entry = nullptr;
        for (uint32_t p = 1; p <= 3; ++p) {
            // Player and faction numbers differ throughout, so a handler that took one for the
            // other would work on the wrong record and fail a test.
            blocks_[p].faction = p + 1;  // player 1 holds faction 2, player 2 faction 3, player 3 faction 4
            PlayerSelectionBlockTable[p] = &blocks_[p];
        }
        // Player 1 is the local one: refreshes, pages and the camera are expected for this
        // player's commands, while those of players 2 and 3 must leave the interface alone.
        world_->localPlayer = 1;
        world_->viewFaction = 2;
        // The service slots take lambdas without captures, so they reach the running test through
        // this static pointer. TearDown empties the slots before the test object goes.
        current_ = this;
        SelectionServiceSlots = {};
        SelectionServiceSlots.World = [] { return current_->world_; };
        SelectionServiceSlots.NetModeFlags = [] { return current_->netMode_; };
        SelectionServiceSlots.Hud_Refresh = [] { StandInService_Record("Hud_Refresh", {}); };
        SelectionServiceSlots.ConstructionMenu_Refresh = [](WorldContext*) {
            StandInService_Record("ConstructionMenu_Refresh", {});
        };
        SelectionServiceSlots.ReadyListPanel_Refresh = [](WorldContext*) {
            StandInService_Record("ReadyListPanel_Refresh", {});
        };
        SelectionServiceSlots.UpgradePage_Refresh = [](WorldContext*) { StandInService_Record("UpgradePage_Refresh", {}); };
        SelectionServiceSlots.InGamePages_Show = [](uint32_t page) { StandInService_Record("InGamePages_Show", {page}); };
        SelectionServiceSlots.InGameMessages_Post = [](uint32_t id, const char16_t* name, const char16_t* text) {
            current_->postedName_ = name;
            current_->postedText_ = text;
            StandInService_Record("InGameMessages_Post", {id});
        };
        SelectionServiceSlots.PlacementMode_Begin = [](uint32_t asset) {
            StandInService_Record("PlacementMode_Begin", {asset});
        };
        SelectionServiceSlots.PlacementMode_End = [] { StandInService_Record("PlacementMode_End", {}); };
        // Summed up rather than noted as a call, so marking cells leaves no trace in Services().
        SelectionServiceSlots.MarkedCount_Add = [](int32_t delta) { current_->displayedMarked_ += delta; };
        SelectionServiceSlots.Camera_SetOrbit = [](int32_t x, int32_t y, int32_t z) {
            StandInService_Record("Camera_SetOrbit", {x, y, z});
        };
        // Several warnings are logged once per process. Without the reset, a line used up by an
        // earlier test would be missing in the next.
        Selection_ResetMessageFlags();
        NetCommand_ResetMessageFlags();
        StandInServiceCalls_Take();
    }
    // Slots and block table are emptied before the pool is freed: the blocks hold links into that
    // pool and belong to the test object, so nothing may reach them once the level is being taken
    // down.
    void TearDown() override {
        WorldModelList_Detach();
        SelectionServiceSlots = {};
        for (void*& entry : PlayerSelectionBlockTable) entry = nullptr;
        ArmyPool_FreeLevel();
        WorldTest::TearDown();
    }

    // Takes x before y, as the tests write positions, and turns them round for Army_Create, which
    // wants y first. The check is an EXPECT, as the function returns a value, so after a failure
    // the caller gets a null pointer.
    Army* Make(uint32_t asset, uint32_t faction, int32_t x, int32_t y) {
        uint32_t error = 0;
        Army* army = Army_Create(0, 0, y, x, faction, asset, world_, &error);
        EXPECT_NE(army, nullptr) << error;
        return army;
    }
    static uint32_t Ref(const Army* army) { return SelectionRef_OfArmy(army); }
    // The runtime's byte offset in its pool plus one, the same scheme as for army references, but
    // counted from another pool. The two kinds must not be mixed in a command's arguments.
    static uint32_t RuntimeRef(const Army* army) {
        const auto* runtime = Ptr32_ToPointer<const uint8_t>(army->runtime);
        return static_cast<uint32_t>(runtime - reinterpret_cast<const uint8_t*>(ModelRuntimePoolBase)) + 1;
    }
    static ModelRuntime* RuntimeOf(const Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }
    // The position is read from the node's matrix, x in element 9 and y in element 10. It needs a
    // living army: a destroyed one has node 0.
    static int32_t X(const Army* army) { return Node(army->node)->matrix.m[9]; }
    static int32_t Y(const Army* army) { return Node(army->node)->matrix.m[10]; }
    PlayerSelectionBlock& Block(uint32_t player) { return blocks_[player]; }
    // Lists the filled slots in their order and skips empty ones, so gaps do not show. A test that
    // cares about the place of a slot reads the selection directly.
    std::vector<uint32_t> Selected(uint32_t player) {
        std::vector<uint32_t> out;
        for (uint32_t link : blocks_[player].selection) {
            if (link != 0) out.push_back(Ref(Ptr32_ToPointer<Army>(link)));
        }
        return out;
    }
    // Taking the calls also empties the list, so a check covers what happened since the check
    // before it.
    static std::vector<std::string> Services() {
        std::vector<std::string> names;
        for (const auto& call : StandInServiceCalls_Take()) names.push_back(call.service);
        return names;
    }
    // Folds byte by byte, exclusive or first and then the multiplication, so the order of the
    // bytes counts and h can carry on from one memory area to the next.
    static uint64_t FoldBytes(uint64_t h, const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * kStateHashPrime;
        return h;
    }
    // Every byte of the eight blocks, the faction table, the army and runtime
    // pools and the world objects.
    uint64_t Snapshot() const {
        // Hashes raw memory rather than chosen fields, so a write to any byte of these areas
        // shows. Links are hashed as stored, so two snapshots can be compared only within one test
        // run.
        uint64_t h = FoldBytes(kStateHashBasis, blocks_.get(), 8 * sizeof(PlayerSelectionBlock));
        h = FoldBytes(h, &Factions, sizeof(Factions));
        h = FoldBytes(h, ArmyPool, kArmyPoolBytes);
        h = FoldBytes(h, ModelRuntimePoolBase, kModelRuntimePoolCount * sizeof(ModelRuntime));
        return FoldBytes(h, pool_, world_->objectCount * sizeof(WorldObject));
    }
    // Sends a record through the dispatcher, and so through the owner check, which the direct
    // handler calls in other tests pass by. The arguments lie in the record in reverse, c first.
    // Code 0x660 from player 1 makes the first word 0x66001.
    void Execute(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
        const CommandRecord record{code << 8 | player, c, b, a};
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
    }

    static inline SelectionTest* current_ = nullptr;
    ModelFileSpec models_;
    char16_t name_[16] = u"gfx\\army";
    std::unique_ptr<PlayerSelectionBlock[]> blocks_;
    uint32_t netMode_ = 0;
    int32_t displayedMarked_ = 0;
    std::u16string postedName_, postedText_;
};

// --- selections and group orders ---

TEST_F(SelectionTest, ACompactGroupKeepsItsShapeAndASpreadOneGoesToOnePoint) {
    struct Case {
        const char* what;
        int32_t xs[3];
        bool spread;
    };
    // The limit lies at a span of 20480 in x: 30480 - 10000 is still compact, one more is spread.
    // The y positions span 2000 in all three cases, so x alone decides.
    const Case cases[] = {{"compact", {10000, 12000, 14000}, false},
                          {"x span 20480", {10000, 20240, 30480}, false},
                          {"x span 20481", {10000, 20240, 30481}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Army* armies[3];
        for (int i = 0; i < 3; ++i) armies[i] = Make(1, 2, c.xs[i], 50000 + 1000 * i);
        SelectionCommand_AddUnits(1, Ref(armies[0]), Ref(armies[1]), Ref(armies[2]));
        // The handler adds its last argument first, so the selection holds the three armies in the
        // reverse of the order they were passed in.
        EXPECT_EQ(Selected(1), (std::vector<uint32_t>{Ref(armies[2]), Ref(armies[1]), Ref(armies[0])}));
        EXPECT_EQ(Selection_IsSpread(&Block(1)), c.spread);
        // The move takes y before x, here y 90000 and x 70000.
        SelectionCommand_MoveTo(1, 0, 90000, 70000);
        for (Army* army : armies) {
            // An offset is the group's mean minus the army's position. In the compact case the
            // mean x is 12000 and the first army, at 10000, has offset 2000, so it goes to 68000
            // and stays 2000 to the left of the middle. A spread group ignores the offsets.
            const int32_t wantX = c.spread ? 70000 : 70000 - army->formationOffset[0];
            const int32_t wantY = c.spread ? 90000 : 90000 - army->formationOffset[1];
            EXPECT_EQ(army->destination[0], wantX);
            EXPECT_EQ(army->destination[1], wantY);
            // Arrived in shape: the differences between the points are those of the start.
            EXPECT_EQ(army->destination[0] - armies[0]->destination[0], c.spread ? 0 : X(army) - X(armies[0]));
        }
        // The next case needs an empty selection and no armies left from this one, or the mean and
        // the span would include them.
        SelectionCommand_ClearSelection(1, 0, 0, 0);
        for (Army* army : armies) Army_Destroy(world_, army);
    }
}

TEST_F(SelectionTest, WaypointsAndOrdersSkipOtherFactionsAndTheOrderLock) {
    Army* own = Make(1, 2, 1000, 1000);
    Army* locked = Make(1, 2, 2000, 1000);
    Army* foreign = Make(1, 3, 3000, 1000);
    // Armies of another faction can be selected. It is the order handlers that pass them over, and
    // this mixed selection is there to show it.
    SelectionCommand_AddUnits(1, Ref(own), Ref(locked), Ref(foreign));
    SelectionCommand_MoveTo(1, 0, 50000, 40000);
    EXPECT_EQ(foreign->flags & kArmyMoving, 0u);
    EXPECT_NE(own->flags & kArmyMoving, 0u);
    SelectionCommand_AddWaypoint(1, 0, 60000, 45000);
    EXPECT_EQ(own->waypointCount, 1u);
    EXPECT_EQ(own->waypoints[0][1], 60000 - own->formationOffset[1]);
    EXPECT_EQ(foreign->waypointCount, 0u);
    // Both armies get the flag that keeps the goal, so the one difference between them is the
    // order lock, and the stop must clear the flag just on the army without it.
    locked->flags |= kArmyOrderLock | kArmyKeepGoal;
    own->flags |= kArmyKeepGoal;
    SelectionCommand_StopMovement(1, 0, 0, 0);
    EXPECT_EQ(own->flags & (kArmyMoving | kArmyKeepGoal), 0u);
    EXPECT_EQ(locked->flags & kArmyKeepGoal, kArmyKeepGoal);
    // Targets: only armies with class-0 damage take them.
    own->classDamage[0] = 5;
    foreign->classDamage[0] = 5;
    Army* enemy = Make(1, 3, 9000, 9000);
    own->gen = 0x40000001;
    SelectionCommand_TargetUnit(1, 0, 0, Ref(enemy));
    EXPECT_EQ(own->target, Ptr32_FromPointer(enemy));
    EXPECT_EQ(own->assigned, Ptr32_FromPointer(enemy));
    EXPECT_EQ(own->mode & 0x14u, 0x14u);
    EXPECT_EQ(locked->target, 0u);
    EXPECT_EQ(foreign->target, 0u);
    // A reference of 0 names no army, so the target given above stays as it is.
    SelectionCommand_TargetUnit(1, 0, 0, 0);  // no unit: nothing
    // The position comes as y 8000 and x 9000, and the target point stores x first.
    SelectionCommand_TargetPosition(1, 7, 8000, 9000);
    EXPECT_EQ(own->targetPoint[0], 9000);
    EXPECT_EQ(own->targetPoint[1], 8000);
    SelectionCommand_CancelAttack(1, 0, 0, 0);
    EXPECT_EQ(own->mode & (kArmyModeTarget | kArmyModePosition | kArmyModeUnitOrder), 0u);
    // The target timer the position order sets is multiplied by 4.
    SelectionCommand_TargetPosition(1, 7, 8000, 9000);
    EXPECT_EQ(own->gen, 4096);
}

// A factory selected alone takes a move as its rally point, kept as x and y in runtime words 120
// and 124 with state bit 0x800 to mark it as set. Both the move and the stop take the factory out
// of the selection, so it has to be selected again in between.
TEST_F(SelectionTest, AFactorysRallyPointIsSetByAMoveAndResetByStop) {
    Army* factory = Make(2, 2, 20000, 30000);
    SelectionCommand_SelectUnit(1, 0, 0, Ref(factory));
    SelectionCommand_MoveTo(1, 0, 44000, 33000);
    ModelRuntime* runtime = RuntimeOf(factory);
    EXPECT_EQ(ModelRuntime_Word(runtime, 120), 33000);
    EXPECT_EQ(ModelRuntime_Word(runtime, 124), 44000);
    EXPECT_NE(runtime->state & 0x800, 0u);
    EXPECT_TRUE(Selected(1).empty());
    SelectionCommand_SelectUnit(1, 0, 0, Ref(factory));
    SelectionCommand_Stop(1, 0, 0, 0);
    EXPECT_EQ(runtime->state & 0x800, 0u);
    // Stop puts the point back to the factory's position plus the exit entry of its mesh: (20000,
    // 30000) and (1000, 2000) give (21000, 32000).
    EXPECT_EQ(ModelRuntime_Word(runtime, 120), 20000 + 1000);
    EXPECT_EQ(ModelRuntime_Word(runtime, 124), 30000 + 2000);
    EXPECT_TRUE(Selected(1).empty());
    // With a unit beside it the factory keeps its rally point.
    Army* unit = Make(1, 2, 21000, 30000);
    SelectionCommand_AddUnits(1, 0, Ref(factory), Ref(unit));
    // The target (2, 1) would show at once if it were taken. The word keeps the 21000 of the stop
    // above, and the mixed group stays selected.
    SelectionCommand_MoveTo(1, 0, 1, 2);
    EXPECT_EQ(ModelRuntime_Word(runtime, 120), 21000);
    EXPECT_EQ(Selected(1).size(), 2u);
}

TEST_F(SelectionTest, SelectionCommandsAndTheirLocalRefresh) {
    Army* a = Make(1, 2, 1000, 1000);
    Army* b = Make(1, 2, 3000, 1000);
    Army* c = Make(1, 3, 5000, 1000);
    Army* pad = Make(3, 2, 7000, 1000);
    Army* otherPad = Make(3, 3, 9000, 1000);
    // Full: 32 slots; the 33rd is not added; duplicates keep one slot.
    for (uint32_t i = 0; i < 32; ++i) Block(2).selection[i] = Ptr32_FromPointer(i % 2 == 0 ? a : b);
    SelectionCommand_AddUnits(2, 0, 0, Ref(c));
    EXPECT_EQ(std::count(std::begin(Block(2).selection), std::end(Block(2).selection), Ptr32_FromPointer(c)), 0);
    SelectionCommand_ClearSelection(2, 0, 0, 0);
    SelectionCommand_AddUnits(2, Ref(a), Ref(a), Ref(a));
    EXPECT_EQ(Selected(2), std::vector<uint32_t>{Ref(a)});
    // Player 2 is not the local player: no refresh.
    EXPECT_TRUE(Services().empty());
    // No node: ignored (a freed army's offset).
    const uint32_t gone = Ref(c);
    Army_Destroy(world_, c);
    SelectionCommand_SelectUnit(1, 0, 0, gone);
    EXPECT_TRUE(Selected(1).empty());
    // The local player's panels are refreshed even though the command found nothing to select.
    EXPECT_EQ(Services(), (std::vector<std::string>{"Hud_Refresh", "ConstructionMenu_Refresh"}));
    SelectionCommand_SelectSameType(1, 0, 0, Ref(a));
    EXPECT_EQ(Selected(1), (std::vector<uint32_t>{Ref(b), Ref(a)}));  // list order: newest first
    SelectionCommand_RemoveUnits(1, Ref(b), 0, 0);
    EXPECT_EQ(Selected(1), std::vector<uint32_t>{Ref(a)});
    // Replaces the selection with the pads of the player's own faction; the pad of faction 3 stays
    // out.
    SelectionCommand_SelectAirports(1, 0, 0, 0);
    EXPECT_EQ(Selected(1), std::vector<uint32_t>{Ref(pad)});
    (void)otherPad;
    // The formation offsets: the mean minus each position.
    SelectionCommand_AddUnits(1, 0, Ref(a), Ref(b));
    // The mean is a whole number before the position is taken off: 11000 / 3 gives 3666, so the
    // offsets are 2666 for the army at 1000 and -3334 for the pad at 7000.
    EXPECT_EQ(a->formationOffset[0], (1000 + 3000 + 7000) / 3 - 1000);
    EXPECT_EQ(pad->formationOffset[0], (1000 + 3000 + 7000) / 3 - 7000);
}

// The asset lists against the walk: armies of two designs and two
// factions made, destroyed and made again in freed records (up to 200 at
// once, so a selection fills its 32 slots), the model list rebuilt from the
// list now and then; after each change, select-same-type from a seeded army
// gives the walk's records in the walk's order.
TEST_F(SelectionTest, SameTypeFromTheAssetListsSelectsAsTheWalk) {
    WorldModelList_Attach(world_);
    // The fixed seed makes a failure repeat with the same standard library, and the step number in
    // the message tells where it happened. Both bounds of pick are included.
    std::mt19937 random(58);
    auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
    std::vector<Army*> armies;
    int full = 0;
    for (int step = 0; step < 600; ++step) {
        const uint32_t op = pick(0, 9);
        // Of the ten values, six create, three destroy and one rebuilds the list. At 200 armies a
        // create turns into a destroy, and with none left a create is forced, so the later picks
        // have something to choose from.
        if ((op < 6 && armies.size() < 200) || armies.empty()) {
            Army* army = Make(pick(1, 2), pick(2, 3), static_cast<int32_t>(pick(0, 40)) * 1000,
                              static_cast<int32_t>(pick(0, 40)) * 1000);
            if (army != nullptr) armies.push_back(army);
        } else if (op < 9) {
            const size_t at = pick(0, static_cast<uint32_t>(armies.size() - 1));
            Army_Destroy(world_, armies[at]);
            armies.erase(armies.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            WorldModelList_Rebuild();
        }
        if (armies.empty()) continue;
        const Army* model = armies[pick(0, static_cast<uint32_t>(armies.size() - 1))];
        // The flag chooses between walking the models and using the asset lists. It is off just
        // for this one command, so from then on armies are created and destroyed with the lists in
        // use and the lists have to keep up.
        WorldModelListInUse = false;
        SelectionCommand_SelectSameType(1, 0, 0, Ref(model));
        const std::vector<uint32_t> walked = Selected(1);
        WorldModelListInUse = true;
        SelectionCommand_SelectSameType(1, 0, 0, Ref(model));
        ASSERT_EQ(Selected(1), walked) << "step " << step;
        full += walked.size() == 32 ? 1 : 0;
    }
    // Makes sure that the limit of 32 slots was reached often. Which 32 armies are taken depends
    // on the order, and with small selections that would go untested.
    EXPECT_GT(full, 20);
}

TEST_F(SelectionTest, ControlGroupsStoreMergeRecallAndCamera) {
    Army* a = Make(1, 2, 1000, 1000);
    Army* b = Make(1, 2, 3000, 5000);
    Army* c = Make(1, 2, 5000, 1000);
    FactionRecord& faction = Factions.records[2];
    // Groups are counted from 0 in the table, while FactionGroups_FindArmy answers from 1: an army
    // in group 0 gives 1, one in group 5 gives 6.
    faction.controlGroups[4][7] = Ptr32_FromPointer(a);
    faction.controlGroups[5][0] = Ptr32_FromPointer(c);
    SelectionCommand_AddUnits(1, 0, Ref(b), Ref(a));
    // After the player come the faction, the mode and the group. The modes used here are 0 recall,
    // 1 store, 2 merge into the selection, 3 store and merge, 4 recall with the camera.
    SelectionCommand_ApplyControlGroup(1, 2, 1, 0);  // store
    EXPECT_EQ(faction.controlGroups[4][7], 0u);      // taken out of its other group
    EXPECT_EQ(faction.controlGroups[0][0], Ptr32_FromPointer(a));
    EXPECT_EQ(faction.controlGroups[0][1], Ptr32_FromPointer(b));
    EXPECT_EQ(faction.controlGroups[5][0], Ptr32_FromPointer(c));  // others stay
    EXPECT_EQ(FactionGroups_FindArmy(b), 1u);
    // Recall replaces the selection; merge adds what is missing.
    SelectionCommand_ApplyControlGroup(1, 2, 0, 5);
    EXPECT_EQ(Selected(1), std::vector<uint32_t>{Ref(c)});
    SelectionCommand_ApplyControlGroup(1, 2, 2, 0);
    EXPECT_EQ(Selected(1), (std::vector<uint32_t>{Ref(c), Ref(a), Ref(b)}));
    // An army belongs to one group at a time, so moving a and b into group 5 empties their slots
    // in group 0.
    SelectionCommand_ApplyControlGroup(1, 2, 3, 5);  // store and merge: group 5 gains a and b
    EXPECT_EQ(FactionGroups_FindArmy(a), 6u);
    EXPECT_EQ(faction.controlGroups[0][0], 0u);
    StandInServiceCalls_Take();
    SelectionCommand_ApplyControlGroup(1, 2, 4, 5);  // recall with the camera
    const std::vector<StandInServiceCall> calls = StandInServiceCalls_Take();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].service, std::string("Camera_SetOrbit"));
    // The camera goes to the mean position of the three armies, x 3000 and y 7000 / 3 = 2333. Its
    // call comes after the two refreshes of the recall.
    EXPECT_EQ(calls[2].args[0], (1000 + 3000 + 5000) / 3);
    EXPECT_EQ(calls[2].args[1], (1000 + 5000 + 1000) / 3);
    // Another player's recall with 4 moves no camera.
    Block(2).faction = 2;
    SelectionCommand_ApplyControlGroup(2, 2, 4, 5);
    EXPECT_TRUE(Services().empty());
    EXPECT_EQ(Selected(2).size(), 3u);
}

TEST_F(SelectionTest, PadMissionsPerMask) {
    Army* pad = Make(3, 2, 1000, 1000);
    ModelRuntime* runtime = RuntimeOf(pad);
    // The words from offset 120 hold what stands on the pad: 240 twice, 242 twice and 244 three
    // times. These are the counts 2, 2 and 3 expected below; the entries 0 and 1 belong to none of
    // the kinds.
    const int32_t slots[13] = {240, 242, 242, 244, 244, 244, 0, 1, 240, 0, 0, 0, 0};
    memcpy(&ModelRuntime_Word(runtime, 120), slots, sizeof(slots));
    SelectionCommand_SelectUnit(1, 0, 0, Ref(pad));
    EXPECT_EQ(Selection_PadAircraftKinds(), 7u);
    for (uint32_t mask = 1; mask <= 7; ++mask) {
        SCOPED_TRACE(mask);
        // Clears the three targets of twelve bytes each from 184 on and the counts behind them at
        // 220, so that a mask's result does not come from the mask before it.
        memset(reinterpret_cast<uint8_t*>(runtime) + 184, 0, 40);
        const CommandHandlerFn handlers[] = {AirportCommand_SetTargetsMask1, AirportCommand_SetTargetsMask2,
                                             AirportCommand_SetTargetsMask3, AirportCommand_SetTargetsMask4,
                                             AirportCommand_SetTargetsMask5, AirportCommand_SetTargetsMask6,
                                             AirportCommand_SetTargetsMask7};
        handlers[mask - 1](1, 77, 6000, 5000);
        const auto* bytes = reinterpret_cast<const uint8_t*>(runtime);
        const uint8_t counts[3] = {2, 2, 3};
        for (uint32_t k = 0; k < 3; ++k) {
            // Bit k of the mask stands for kind k: mask 5 sets targets and counts for the first
            // and third kinds and leaves the second at zero. A target is stored as x, y and then
            // the first argument.
            const bool set = (mask & (1u << k)) != 0;
            EXPECT_EQ(bytes[220 + k], set ? counts[k] : 0) << k;
            EXPECT_EQ(ModelRuntime_Word(runtime, 184 + 12 * k), set ? 5000 : 0) << k;
            EXPECT_EQ(ModelRuntime_Word(runtime, 188 + 12 * k), set ? 6000 : 0) << k;
            EXPECT_EQ(ModelRuntime_Word(runtime, 192 + 12 * k), set ? 77 : 0) << k;
        }
    }
    // Stop takes a pad out of the selection and clears its counts.
    SelectionCommand_Stop(1, 0, 0, 0);
    EXPECT_TRUE(Selected(1).empty());
    // Read as one word, so the three counts and the byte after them are checked together.
    EXPECT_EQ(ModelRuntime_Word(runtime, 220), 0);
}

// --- marked cells ---

TEST_F(SelectionTest, MarkedCellsDuplicatesCapacityRunsAndUnmark) {
    // The cell is passed as y and then x. The second call marks the same cell again and must
    // change neither the list nor the displayed count.
    SelectionCommand_MarkCell(1, 0, 0x2000, 0x1000);
    SelectionCommand_MarkCell(1, 0, 0x2000, 0x1000);
    EXPECT_EQ(Block(1).markedCount, 1u);
    EXPECT_EQ(displayedMarked_, 1);
    // The answer is true when the cell is not in the player's list, so the marked cell gives false
    // for player 1 and true for player 2.
    EXPECT_FALSE(Selection_FindMarkedCell(0x1000, 0x2000, 1));
    EXPECT_TRUE(Selection_FindMarkedCell(0x1000, 0x2000, 2));
    // A run from 0 to 5 x 4096 marks six cells (0x1000 already there).
    SelectionCommand_MarkCellRun(1, 5 * 4096, 0x2000, 0);
    EXPECT_EQ(Block(1).markedCount, 6u);
    SelectionCommand_UnmarkCell(1, 0, 0x2000, 0x1000);
    EXPECT_EQ(Block(1).markedCount, 5u);
    // The list held 0x1000 first, then 0 and 0x2000 from the run. With the first entry gone the
    // others move down and keep their order.
    EXPECT_EQ(Block(1).markedCells[0][0], 0);
    EXPECT_EQ(Block(1).markedCells[1][0], 2 * 4096);  // later entries moved down
    SelectionCommand_UnmarkCellRun(1, 5 * 4096, 0x2000, 0);
    EXPECT_EQ(Block(1).markedCount, 0u);
    EXPECT_EQ(displayedMarked_, 0);
    // Cells between the run's steps, past its end or on another row stay.
    for (int32_t x : {0x800, 4097, 6 * 4096}) SelectionCommand_MarkCell(3, 0, 0x2000, static_cast<uint32_t>(x));
    SelectionCommand_MarkCell(3, 0, 0x2001, 4096);
    SelectionCommand_MarkCellRun(3, 5 * 4096, 0x2000, 0);
    EXPECT_EQ(Block(3).markedCount, 10u);
    SelectionCommand_UnmarkCellRun(3, 5 * 4096, 0x2000, 0);
    ASSERT_EQ(Block(3).markedCount, 4u);
    const int32_t kept[4][2] = {{0x800, 0x2000}, {4097, 0x2000}, {6 * 4096, 0x2000}, {4096, 0x2001}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Block(3).markedCells[i][0], kept[i][0]) << i;
        EXPECT_EQ(Block(3).markedCells[i][1], kept[i][1]) << i;
    }
    SelectionCommand_ClearMarkedCells(3, 0, 0, 0);
    // A run near the top of the range ends (64-bit steps) and a full list stops it.
    SelectionCommand_MarkCellRun(2, 0x7FFFFFFF, 0, 0x7FFFF000);
    EXPECT_EQ(Block(2).markedCount, 1u);
    SelectionCommand_MarkCellRun(2, 0x7FFFFFFF, 4096, static_cast<uint32_t>(-4096));
    EXPECT_EQ(Block(2).markedCount, 4096u);
    SelectionCommand_MarkCell(2, 0, 0, 12345);
    EXPECT_EQ(Block(2).markedCount, 4096u);
    EXPECT_EQ(displayedMarked_, 0);  // player 2 is not local
    // Unmarking a run over the whole 32-bit range (a million steps) with a
    // full list drops the run's cells in one walk of the list, keeping the
    // others in order, and comes back at once.
    SelectionCommand_ClearMarkedCells(2, 0, 0, 0);
    // Puts 41 cells, x 0 to 40 * 4096, on row 0, and fills the rest of the list, 4055 cells, from
    // row 4096.
    SelectionCommand_MarkCellRun(2, 40 * 4096, 0, 0);
    SelectionCommand_MarkCellRun(2, 0x7FFFFFFF, 4096, 0);
    ASSERT_EQ(Block(2).markedCount, 4096u);
    const auto started = std::chrono::steady_clock::now();
    // From the lowest to the highest 32-bit x in steps of 4096 is 1048576 steps. Searching the
    // list of 4096 for each of them would take some four billion comparisons, which the one second
    // below rules out.
    SelectionCommand_UnmarkCellRun(2, 0x7FFFFFFF, 0, 0x80000000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    ASSERT_EQ(Block(2).markedCount, 4096u - 41u);
    for (uint32_t i = 0; i < 4096 - 41; ++i) {
        ASSERT_EQ(Block(2).markedCells[i][0], static_cast<int32_t>(i * 4096)) << i;
        ASSERT_EQ(Block(2).markedCells[i][1], 4096) << i;
    }
    SelectionCommand_ClearMarkedCells(2, 0, 0, 0);
    EXPECT_EQ(Block(2).markedCount, 0u);
    // An unlinked player: logged once, answered true.
    LogCapture log;
    // A player without a block has no marked cells, so the answer is "not in the list". The second
    // lookup adds no line, as the warning is given once.
    EXPECT_TRUE(Selection_FindMarkedCell(0, 0, 7));
    EXPECT_TRUE(Selection_FindMarkedCell(0, 0, 300));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"selection: marked-cell lookup for unlinked player 7 ignored"});
}

// --- production lists ---

TEST_F(SelectionTest, ProductionQueueCancelTakeReturnAndSell) {
    FactionRecord& faction = Factions.records[2];
    faction.stockA = 100;
    // The arguments are count, design and faction. The queue now holds design 1 three times,
    // design 4 twice and design 1 once more.
    ProductionCommand_Enqueue(1, 3, 1, 2);
    ProductionCommand_Enqueue(1, 2, 4, 2);
    ProductionCommand_Enqueue(1, 1, 1, 2);
    EXPECT_EQ(faction.queueCount, 6u);
    // Count 0xFFFFFFFF ends once the queue holds 64.
    ProductionCommand_Enqueue(1, 0xFFFFFFFF, 1, 2);
    EXPECT_EQ(faction.queueCount, 64u);
    ProductionCommand_Cancel(1, 60, 1, 2);
    EXPECT_EQ(faction.queueCount, 4u);
    // The first 60 of the 62 copies went; the others keep their order.
    EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer(faction.productionQueue[0]), 8), 4u);
    EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer(faction.productionQueue[1]), 8), 4u);
    EXPECT_EQ(AssetBytes_Get32(Ptr32_ToPointer(faction.productionQueue[2]), 8), 1u);
    EXPECT_FALSE(FactionList_Lacks(2, 4));
    ProductionCommand_Cancel(1, 0xFFFFFFFF, 4, 2);  // ends at once: nothing produces it
    EXPECT_EQ(faction.queueCount, 2u);
    EXPECT_TRUE(FactionList_Lacks(2, 4));
    // A producing class-11 model is stopped and refunds the price.
    Army* producer = Make(4, 2, 1000, 1000);
    ModelRuntime* runtime = RuntimeOf(producer);
    ModelRuntime_Word(runtime, 184) = 1;
    ModelRuntime_Word(runtime, 96) = 4;
    ModelRuntime_Word(runtime, 116) = 30;
    runtime->energyUse = 50;
    runtime->state |= 0x100;
    // The queue holds no design 4 any more, but the running producer counts as well, so the
    // faction does not lack it.
    EXPECT_FALSE(FactionList_Lacks(2, 4));
    EXPECT_TRUE(FactionList_Lacks(3, 4));
    // A cancel that the queue covers leaves the running producer alone.
    ProductionCommand_Enqueue(1, 1, 4, 2);
    ProductionCommand_Cancel(1, 1, 4, 2);
    EXPECT_EQ(faction.queueCount, 2u);
    EXPECT_EQ(ModelRuntime_Word(runtime, 96), 4);
    EXPECT_EQ(runtime->energyUse, 50u);
    EXPECT_EQ(faction.stockA, 100);
    // Now no queue entry covers the cancel, so it reaches the producer: energy use goes from 50 to
    // 20, the work ends, and the stock gains the price of 999.
    ProductionCommand_Cancel(1, 1, 4, 2);
    EXPECT_EQ(runtime->energyUse, 20u);
    EXPECT_EQ(ModelRuntime_Word(runtime, 184), 0);
    EXPECT_EQ(ModelRuntime_Word(runtime, 96), 0);
    EXPECT_EQ(runtime->state & 0x100, 0u);
    EXPECT_EQ(faction.stockA, 100 + 999);
    // Take and return: the pending placement and the local faction's panel and mode.
    faction.readyCount = 0;
    ProductionCommand_SellReady(1, 0, 1, 2);  // nothing ready: no refund
    EXPECT_EQ(faction.stockA, 1099);
    // Two entries of the same design show that taking and selling handle one entry at a time.
    faction.readyList[0] = faction.readyList[1] = Ptr32_FromPointer(ArmyAsset_Find(1));
    faction.readyCount = 2;
    StandInServiceCalls_Take();
    ProductionCommand_TakeForPlacement(1, 0, 1, 2);
    EXPECT_EQ(Block(1).pendingPlacement, Ptr32_FromPointer(ArmyAsset_Find(1)));
    EXPECT_EQ(faction.readyCount, 1u);
    // The panel is refreshed before the placement mode begins, and on return before it ends. The
    // comparison includes this order.
    EXPECT_EQ(Services(), (std::vector<std::string>{"ReadyListPanel_Refresh", "PlacementMode_Begin"}));
    ProductionCommand_ReturnPlacement(1, 0, 0, 2);
    EXPECT_EQ(Block(1).pendingPlacement, 0u);
    EXPECT_EQ(faction.readyCount, 2u);
    EXPECT_EQ(Services(), (std::vector<std::string>{"ReadyListPanel_Refresh", "PlacementMode_End"}));
    ProductionCommand_TakeForPlacement(1, 0, 3, 2);  // none of design 3 ready
    EXPECT_EQ(Block(1).pendingPlacement, 0u);
    // Sell: 7/8 of 800 rounded down, the first entry only.
    ProductionCommand_SellReady(1, 0, 1, 2);
    // 800 * 7 / 8 = 700, on top of the 1099 left from the cancel above.
    EXPECT_EQ(faction.stockA, 1099 + 700);
    EXPECT_EQ(faction.readyCount, 1u);
    // Unknown design: nothing, noted.
    ProductionCommand_Enqueue(1, 1, 77, 2);
    EXPECT_EQ(faction.queueCount, 2u);
    // Counts above 64 (a damaged savegame) read as 64.
    faction.readyCount = 1000;
    faction.readyList[63] = Ptr32_FromPointer(ArmyAsset_Find(3));
    ProductionCommand_SellReady(1, 0, 3, 2);
    EXPECT_EQ(faction.readyCount, 63u);
}

// --- upgrades, chat, delete, placement ---

TEST_F(SelectionTest, UpgradesPickStartAndGiveBack) {
    Army* factory = Make(2, 2, 1000, 1000);
    ModelRuntime* runtime = RuntimeOf(factory);
    // State bit 0x80 is moved and not copied: picking takes it off the model and keeps it in the
    // block, and a start with 0xFFFFFFFF, meaning no upgrade, puts it back and drops the target.
    runtime->state |= 0x80;
    BuildingCommand_PickForUpgrade(1, 0, 0, RuntimeRef(factory));
    EXPECT_EQ(Block(1).target, Ptr32_FromPointer(runtime));
    EXPECT_EQ(Block(1).heldResearchBit, 0x80u);
    EXPECT_EQ(runtime->state & 0x80, 0u);
    BuildingCommand_StartUpgrade(1, 0, 0xFFFFFFFF, RuntimeRef(factory));
    EXPECT_EQ(runtime->state & 0x80, 0x80u);
    EXPECT_EQ(Block(1).target, 0u);
    // The give-back has just set the bit. It is cleared here so that the check after the real
    // start shows that the start sets it.
    runtime->state &= ~0x80u;
    SelectionCommand_SelectBuilding(1, 0, RuntimeRef(factory), Ref(factory));
    EXPECT_EQ(Selected(1), std::vector<uint32_t>{Ref(factory)});
    // Picking and giving back have noted no service call; the four listed all come from selecting
    // the building, in this order.
    EXPECT_EQ(Services(), (std::vector<std::string>{"Hud_Refresh", "ConstructionMenu_Refresh", "InGamePages_Show",
                                                     "UpgradePage_Refresh"}));
    EXPECT_EQ(Block(1).target, Ptr32_FromPointer(runtime));
    // Upgrade 5 is one of the two that the factory's model offers.
    BuildingCommand_StartUpgrade(1, 0, 5, RuntimeRef(factory));
    EXPECT_EQ(runtime->researchTech, 5u);
    EXPECT_EQ(runtime->state & 0x80, 0x80u);
    // Destroying the runtime clears every block's target that names it.
    Block(2).target = Ptr32_FromPointer(runtime);
    Lobby_ClearTargetsOfObject(runtime);
    EXPECT_EQ(Block(2).target, 0u);
}

TEST_F(SelectionTest, ChatAppendsAtZeroTwelveTwentyFourThenStaysAtThirtySix) {
    LogCapture log;
    // The message word holds the write offset in its low byte and the recipients above it, bit 8 +
    // f for faction f. Here it is faction 2, that of the local player, with offset 0.
    ChatCommand_BeginMessage(2, 0, 0, 1u << (8 + 2));
    const uint32_t words[4][3] = {{0x64636261, 0x68676665, 0x6C6B6A69},
                                  {0x706F6E6D, 0x74737271, 0x78777675},
                                  {0x31307A79, 0x35343332, 0x39383736},
                                  {0x44434241, 0x48474645, 0x4C4B4A49}};
    // The text travels twelve bytes at a time with its first word in the last argument. The
    // offsets run 0, 12, 24, 36, and the fourth piece fills the 48 bytes, so the offset stays at
    // 36 and a further piece would overwrite the last.
    for (const auto& w : words) ChatCommand_AppendText(2, w[2], w[1], w[0]);
    EXPECT_EQ(Block(2).chatWord & 0xFF, 36u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block(2).chatText), 48),
              "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL");
    Block(2).chatWord = (Block(2).chatWord & ~0xFFu) | 0x90;
    ChatCommand_AppendText(2, 0, 0, 0);
    ChatCommand_AppendText(2, 0, 0, 0x20);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"in-game chat: write offset 0x90 out of range, clamped"});
    EXPECT_EQ(Block(2).chatText[36], 0x20);
    // Offset 37, one past the last start that fits: clamped to 36 as well.
    Block(2).name[0] = u'P';
    Block(2).chatWord = (Block(2).chatWord & ~0xFFu) | 37;
    ChatCommand_AppendText(2, 0x4C4B4A49, 0x48474645, 0x44434241);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block(2).chatText) + 36, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(Block(2).name[0], u'P');
    EXPECT_EQ(Block(2).chatWord & 0xFF, 36u);
    Block(2).chatText[36] = 0x20;
    // Zeros after the space at 36 end the text there, so 37 characters are to be posted.
    memset(Block(2).chatText + 37, 0, 11);
    // Posting: only in a network game, to a recipient; widened to the first zero.
    memcpy(Block(2).name, u"Player two, with a long name", 40);
    StandInServiceCalls_Take();
    ChatCommand_PostMessage(2, 0, 0, 0);
    EXPECT_TRUE(Services().empty());
    netMode_ = 2;
    ChatCommand_PostMessage(2, 0, 0, 0);
    EXPECT_EQ(Services(), std::vector<std::string>{"InGameMessages_Post"});
    EXPECT_EQ(postedText_, u"abcdefghijklmnopqrstuvwxyz0123456789 ");
    EXPECT_EQ(postedName_, u"Player two, with a l");
    // With all 48 bytes filled there is no zero to stop at, so the length of the text has to end
    // the widening.
    memset(Block(2).chatText, 'x', 48);
    ChatCommand_PostMessage(2, 0, 0, 0);
    EXPECT_EQ(postedText_.size(), 48u);
    EXPECT_EQ(Services(), std::vector<std::string>{"InGameMessages_Post"});
    // The local player's side is faction 2, so a message for faction 3 alone is not shown here.
    ChatCommand_BeginMessage(2, 0, 0, 1u << (8 + 3));  // to faction 3 only
    ChatCommand_PostMessage(2, 0, 0, 0);
    EXPECT_TRUE(Services().empty());
}

TEST_F(SelectionTest, DeleteAndThePlacementUnit) {
    Army* a = Make(1, 2, 1000, 1000);
    Army* b = Make(1, 2, 2000, 1000);
    Army* c = Make(1, 2, 3000, 1000);
    SelectionCommand_AddUnits(1, 0, Ref(b), Ref(a));
    SelectionCommand_DeleteUnits(1, 0, 0, Ref(c));  // not selected: only c
    EXPECT_EQ(c->node, 0u);
    EXPECT_NE(a->node, 0u);
    SelectionCommand_DeleteUnits(1, 0, 0, Ref(b));  // selected: the whole selection
    EXPECT_EQ(a->node, 0u);
    EXPECT_EQ(b->node, 0u);
    EXPECT_TRUE(Selected(1).empty());
    // The placement unit: create, move, rotate, select, release.
    PlacementCommand_SetFaction(1, 0, 0, 3);
    // Takes y, x and the design, and puts the unit in the faction set just before, which is not
    // the player's own.
    PlacementCommand_CreateUnit(1, 8000, 6000, 1);
    Army* placed = Ptr32_ToPointer<Army>(Block(1).placementUnit);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->faction, 3u);
    EXPECT_EQ(X(placed), 6000);
    // Moves by a distance and not to a point: 700 in x and -500 in y, from (6000, 8000) to (6700,
    // 7500). Goal, destination and step point move along, or the unit would still have its old
    // place to walk to.
    PlacementCommand_MoveUnit(1, 0, static_cast<uint32_t>(-500), 700);
    EXPECT_EQ(X(placed), 6700);
    EXPECT_EQ(Y(placed), 7500);
    EXPECT_EQ(placed->goal[0], 6700);
    EXPECT_EQ(placed->destination[1], 7500);
    EXPECT_EQ(placed->stepPoint[0], 6700);
    // Turns add up as signed numbers: 0xFFFF8000 is -32768, and together with 0x9000, 36864, that
    // leaves 4096, or 0x1000.
    PlacementCommand_RotateUnit(1, 0, 0, 0xFFFF8000);
    PlacementCommand_RotateUnit(1, 0, 0, 0x9000);
    EXPECT_EQ(Node(placed->node)->heading, 0x1000);
    // An unknown design clears the block's placement unit, but the army placed before lives on, so
    // it can be selected again below.
    PlacementCommand_CreateUnit(1, 0, 0, 77);  // unknown design
    EXPECT_EQ(Block(1).placementUnit, 0u);
    PlacementCommand_SelectUnit(1, 0, 0, Ref(placed));
    EXPECT_EQ(Block(1).placementUnit, Ptr32_FromPointer(placed));
    Block(2).placementUnit = Ptr32_FromPointer(placed);
    Army_Destroy(world_, placed);  // clears both blocks' placement units
    EXPECT_EQ(Block(1).placementUnit, 0u);
    EXPECT_EQ(Block(2).placementUnit, 0u);
    PlacementCommand_MoveUnit(1, 0, 1, 1);  // none: nothing
    PlacementCommand_ReleaseUnit(1, 0, 0, 0);
    EXPECT_EQ(Block(1).placementUnit, 0u);
}

TEST_F(SelectionTest, DestroyingAnArmyClearsSlotsGroupsAndPlacementUnits) {
    Army* a = Make(1, 2, 1000, 1000);
    Army* b = Make(1, 2, 2000, 1000);
    SelectionCommand_AddUnits(1, 0, Ref(b), Ref(a));
    // Another player's selection, a control group and a third player's placement unit name the
    // same army. Destroying it has to clear these links wherever they are, as the record can be
    // used for a new army.
    SelectionCommand_AddUnits(2, 0, 0, Ref(a));
    Factions.records[2].controlGroups[3][9] = Ptr32_FromPointer(a);
    Block(3).placementUnit = Ptr32_FromPointer(a);
    Army_Destroy(world_, a);
    EXPECT_EQ(Selected(1), std::vector<uint32_t>{Ref(b)});
    EXPECT_TRUE(Selected(2).empty());
    EXPECT_EQ(Factions.records[2].controlGroups[3][9], 0u);
    EXPECT_EQ(Block(3).placementUnit, 0u);
    // Slot 0 held the destroyed army and stays empty; the other one is not moved up.
    EXPECT_EQ(Block(1).selection[1], Ptr32_FromPointer(b));  // slots keep their places
}

// --- queries ---

TEST_F(SelectionTest, QueriesOfTheLocalSelection) {
    // Starts from 1 so that the zeros written for an empty selection can be told from values left
    // alone.
    int32_t x = 1, y = 1, z = 1;
    EXPECT_FALSE(Selection_AveragePosition(&x, &y, &z));
    EXPECT_EQ(x, 0);
    EXPECT_FALSE(Selection_HasAny());
    EXPECT_EQ(Selection_First(), nullptr);
    // Here true means that placing is not possible, so an empty selection counts as blocked.
    EXPECT_TRUE(Selection_CheckPlacementAt(0, 0, world_));  // empty: blocked
    EXPECT_TRUE(Selection_IsImmobileOnly());
    Army* factory = Make(2, 2, 4000, 8000);
    Army* pad = Make(3, 2, 6000, 8000);
    Army* unit = Make(1, 3, 8000, 8000);
    SelectionCommand_SelectUnit(1, 0, 0, Ref(factory));
    // A lone factory is not treated as immobile, as a move order gives it a rally point. Once a
    // pad stands beside it the order would do nothing for either, and the answer turns.
    EXPECT_FALSE(Selection_IsImmobileOnly());  // one factory
    EXPECT_EQ(Selection_ClassFlags(), 0x0Cu);
    SelectionCommand_AddUnits(1, 0, 0, Ref(pad));
    EXPECT_TRUE(Selection_IsImmobileOnly());
    EXPECT_EQ(Selection_ClassFlags(), 0x0Cu | 8u);
    // True means that the selection is not made up of the faction's own pads with aircraft at
    // home. The factory, an empty pad and the wrong faction each lead to it below.
    EXPECT_TRUE(Selection_CheckOwnPads(2));  // the factory is no pad
    EXPECT_TRUE(Selection_HasAny());
    EXPECT_FALSE(Selection_HasOtherFaction(2));
    EXPECT_EQ(Selection_First(), factory);
    EXPECT_TRUE(Selection_Lacks(unit));
    EXPECT_FALSE(Selection_Lacks(pad));
    EXPECT_TRUE(Selection_NoAttacker());
    EXPECT_TRUE(Selection_HasNonRepairer());
    // Negative damage means repair, so with both at -3 no one in the selection is without it. The
    // 4 on the pad then makes it an attacker.
    factory->classDamage[0] = -3;
    pad->classDamage[0] = -3;
    EXPECT_FALSE(Selection_HasNonRepairer());
    pad->classDamage[0] = 4;
    EXPECT_FALSE(Selection_NoAttacker());
    SelectionCommand_SelectUnit(1, 0, 0, Ref(pad));
    EXPECT_TRUE(Selection_CheckOwnPads(2));  // no aircraft at home
    // Word 112 tells whether aircraft are at home on the pad; it is set by hand, as no aircraft
    // exist in this level.
    ModelRuntime_Word(RuntimeOf(pad), 112) = 1;
    EXPECT_FALSE(Selection_CheckOwnPads(2));
    EXPECT_TRUE(Selection_CheckOwnPads(3));
    SelectionCommand_AddUnits(1, 0, 0, Ref(unit));
    EXPECT_TRUE(Selection_HasOtherFaction(2));
    EXPECT_FALSE(Selection_IsImmobileOnly());
    EXPECT_TRUE(Selection_AveragePosition(&x, &y, &z));
    // The selection is now the pad at 6000 and the unit at 8000, since selecting the pad alone
    // dropped the factory.
    EXPECT_EQ(x, 7000);
    EXPECT_EQ(y, 8000);
    // The placement test moves the mobile unit for the check only: the world
    // is bit-identical afterwards.
    const uint64_t before = Snapshot();
    Selection_CheckPlacementAt(123456, 654321, world_);
    EXPECT_EQ(Snapshot(), before);
}

// --- the owner check ---

// Records as a peer sends them, player 1 holding faction 2: each hostile one
// is dropped whole with its line once; the world and the eight blocks stay.
TEST_F(SelectionTest, HostileCommandsAreRefusedWithOneLineEach) {
    Army* own = Make(1, 2, 1000, 1000);
    Army* foreign = Make(1, 3, 9000, 9000);
    Army* ownFactory = Make(2, 2, 20000, 20000);
    Army* foreignFactory = Make(2, 3, 40000, 40000);
    ModelRuntime* factoryRuntime = RuntimeOf(ownFactory);
    Factions.records[3].readyList[0] = Ptr32_FromPointer(ArmyAsset_Find(1));
    Factions.records[3].readyCount = 1;
    // Calling the handler directly passes by the owner check and leaves player 1 with a foreign
    // army selected. The silent cases below need that: their commands are let through, and the
    // handlers then skip the army.
    SelectionCommand_SelectUnit(1, 0, 0, Ref(foreign));  // a selection holding only faction 3's army
    // With no model picked, the attempt to give a research bit back has to be refused.
    Block(1).target = 0;
    (void)own;
    struct Case {
        const char* what;
        uint32_t code, player, a, b, c;
        const char* line;  // null: silent; empty: the handler's own line (once per process)
    };
    const uint32_t ownModel = RuntimeRef(ownFactory), foreignModel = RuntimeRef(foreignFactory);
    // The order of the cases matters. A refusal is logged once per command and reason, so the
    // repeats marked silent are silent because an earlier row has used up their line. Moving or
    // removing that row makes them fail.
    const Case cases[] = {
        {"diplomacy for faction 3", 0x660, 1, 0, 2, 3,
         "network: command 0x660 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"break for faction 3", 0x7E0, 1, 0, 2, 3,
         "network: command 0x7E0 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"union with itself", 0x660, 1, 0, 2, 2, ""},
        {"production for faction 3", 0xFE0, 1, 5, 1, 3,
         "network: command 0xFE0 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"production again", 0xFE0, 1, 5, 1, 3, nullptr},
        {"cancel for faction 3", 0x1030, 1, 5, 1, 3,
         "network: command 0x1030 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"take for faction 3", 0x12D0, 1, 0, 1, 3,
         "network: command 0x12D0 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"return for faction 3", 0x14F0, 1, 0, 0, 3,
         "network: command 0x14F0 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"sell for faction 3", 0x1570, 1, 0, 1, 3,
         "network: command 0x1570 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        {"groups of faction 3", 0xBE0, 1, 3, 1, 0,
         "network: command 0xBE0 from player 1 (faction 2) acts for a faction the sender does not control, dropped"},
        // The group index names the sender's own faction number: the faction
        // word alone decides.
        {"groups of faction 3 into group 2", 0xBE0, 1, 3, 1, 2, nullptr},
        {"pick faction 3's model", 0x16B0, 1, 0, 0, foreignModel,
         "network: command 0x16B0 from player 1 (faction 2) names a model of a faction the sender does not control, "
         "dropped"},
        {"upgrade on faction 3's model", 0x1700, 1, 0, 5, foreignModel,
         "network: command 0x1700 from player 1 (faction 2) names a model of a faction the sender does not control, "
         "dropped"},
        {"upgrade outside the list", 0x1700, 1, 0, 7, ownModel,
         "network: command 0x1700 from player 1 (faction 2) asks for an upgrade the model does not offer, dropped"},
        {"upgrade 256", 0x1700, 1, 0, 256, ownModel,
         "network: command 0x1700 (base 0x0055F130) payload 0x0 0x100 0x"},
        {"give back to an unpicked model", 0x1700, 1, 0, 0xFFFFFFFF, ownModel,
         "network: command 0x1700 from player 1 (faction 2) gives a research bit back to a model the sender did not "
         "pick, dropped"},
        {"select faction 3's building", 0x1620, 1, 0, foreignModel, Ref(foreignFactory),
         "network: command 0x1620 from player 1 (faction 2) names a model of a faction the sender does not control, "
         "dropped"},
        {"free model reference", 0x16B0, 1, 0, 0, 1 + 512 * 8000, nullptr},
        {"misaligned unit reference", 0x9A0, 1, 0, 0, 2, "network: command 0x9A0 (base 0x0055F130) payload"},
        {"delete outside the editor", 0x2DE0, 1, 0, 0, Ref(foreign),
         "network: command 0x2DE0 from player 1 (faction 2) is sent only by the terrain editor, dropped"},
        {"placement outside the editor", 0x2E50, 1, 100, 100, 1,
         "network: command 0x2E50 from player 1 (faction 2) is sent only by the terrain editor, dropped"},
        {"release outside the editor", 0x3190, 1, 0, 0, 0,
         "network: command 0x3190 from player 1 (faction 2) is sent only by the terrain editor, dropped"},
        {"move only faction 3 armies", 0xD40, 1, 0, 5000, 5000, nullptr},
        {"stop only faction 3 armies", 0xE10, 1, 0, 0, 0, nullptr},
        {"target with faction 3 armies", 0xDE0, 1, 1, 2, 3, nullptr},
        {"self-destruct faction 3 armies", 0xE70, 1, 0, 0, 0, nullptr},
        {"a player without a block", 0xFE0, 9, 1, 1, 2, "network: command 0xFE0 names player 9 without a player block"},
    };
    // Gives the foreign army the damage that a target order asks for, so its faction is the one
    // reason left for the order to pass it by.
    foreign->classDamage[0] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the lines counted below are those of this one command.
        LogCapture log;
        const uint64_t before = Snapshot();
        Execute(c.code, c.player, c.a, c.b, c.c);
        EXPECT_EQ(Snapshot(), before);
        const std::vector<std::string> lines = log.Lines();
        // For an empty text the lines are not looked at, as the handler's own warning may already
        // have been used up; the unchanged snapshot above still holds for such a case.
        if (c.line != nullptr && *c.line == 0) continue;
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // Compares the beginning of the line, which lets the table leave out the rest of a
            // payload.
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        }
    }
    // Research that is not possible now: owned already, or already running.
    Factions.records[2].technologies[0] |= 1u << 5;
    LogCapture log;
    Execute(0x1700, 1, 0, 5, ownModel);
    factoryRuntime->state |= kRuntimeResearching;
    Execute(0x1700, 1, 0, 6, ownModel);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"network: command 0x1700 from player 1 (faction 2) asks for an "
                                                    "upgrade that cannot start now, dropped"});
    EXPECT_EQ(factoryRuntime->researchTech, 0u);
    // Allowed: own production, and the editor's commands in editor mode.
    Execute(0xFE0, 1, 2, 1, 2);
    EXPECT_EQ(Factions.records[2].queueCount, 2u);
    // Asks the rule directly with mode flags 0x4, the editor's, for the same delete command that
    // was refused above without them. Nothing is executed, so the foreign army stays.
    const uint32_t rule = SelectionCommand_OwnerRule(0x2DE0, 1, 0, 0, Ref(foreign), 0x4, nullptr);
    EXPECT_EQ(rule, kOwnerAllowed);
}

}  // namespace
