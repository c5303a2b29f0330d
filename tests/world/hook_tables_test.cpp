// The three hook tables as filled before main: every entry by slot and class
// or kind against the address of the function it must hold; dispatch; and
// the world's sounds.
#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/service_slots.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/field_file.h"
#include "tests/world/world_support.h"

namespace {

// One expected table entry: the function's address as a 32-bit word, and its name, which is only
// printed when a comparison fails.
struct Expected {
    uint32_t word;
    const char* name;
};
// Turns a function of whatever signature into an expected entry, so that one array can mix hooks
// that take different arguments.
template <class F>
Expected Entry(F function, const char* name) {
    // The hook tables hold 32-bit words, so the address goes through a void pointer and uintptr_t
    // and is then cut to 32 bits. Where pointers are wider, only the low half takes part in the
    // comparison.
    return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<const void*>(function))), name};
}
// A macro because only the preprocessor can turn the function's own name into text; address and
// printed name therefore cannot drift apart.
#define E(f) Entry(f, #f)

}  // namespace

TEST(HookTables, EveryEntryHoldsItsFunction) {
    // Slots 0, 1, 4, 5 by class.
    const Expected bySlot0145[24][4] = {
        {E(ModelClass_TickEmitters), E(ModelClass_NoFrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(GroundUnitClass_Tick), E(MovingUnitClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(TrackedUnitClass_Tick), E(MovingUnitClass_FrameSounds), E(TrackedUnitClass_Create), E(ModelClass_NoDestroy)},
        {E(WalkerClass_Tick), E(ModelClass_NoFrameSounds), E(WalkerClass_Create), E(ModelClass_NoDestroy)},
        {E(ResearchBuildingClass_Tick), E(ResearchBuildingClass_FrameSounds), E(ModelClass_NoCreate),
         E(ModelClass_NoDestroy)},
        {E(ModelClass_NoTick), E(TurningPartClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(ModelClass_NoTick), E(TurningPartClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(TurretClass_Tick), E(TurningPartClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(TwinTurretClass_Tick), E(TurningPartClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(LauncherClass_Tick), E(ModelClass_NoFrameSounds), E(LauncherClass_Create), E(ModelClass_NoDestroy)},
        {E(AnimatedBuildingClass_Tick), E(PoweredBuildingClass_FrameSounds), E(ModelClass_NoCreate),
         E(ModelClass_NoDestroy)},
        {E(RuntimeClass11_Tick), E(RuntimeClass11_FrameSounds), E(RuntimeClass11_Create), E(ModelClass_NoDestroy)},
        {E(SinkingClass_Tick), E(ModelClass_NoFrameSounds), E(SinkingClass_Create), E(ModelClass_NoDestroy)},
        {E(FactoryClass_Tick), E(FactoryClass_FrameSounds), E(FactoryClass_Create), E(ModelClass_NoDestroy)},
        {E(ExtractorClass_Tick), E(PoweredBuildingClass_FrameSounds), E(ExtractorClass_Create),
         E(ExtractorClass_Destroy)},
        {E(StoreClass_Tick), E(ModelClass_NoFrameSounds), E(StoreClass_Create), E(StoreClass_Destroy)},
        {E(ModelClass_TickEmitters), E(PoweredBuildingClass_FrameSounds), E(GeneratorClass_Create),
         E(GeneratorClass_Destroy)},
        {E(RuntimeClass17_Tick), E(MovingUnitClass_FrameSounds), E(RuntimeClass17_Create), E(ModelClass_NoDestroy)},
        {E(RuntimeClass18_Tick), E(MovingUnitClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(RuntimeClass19_Tick), E(MovingUnitClass_FrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(InterceptorClass_Tick), E(ModelClass_NoFrameSounds), E(ModelClass_NoCreate), E(ModelClass_NoDestroy)},
        {E(Aircraft_Tick), E(AircraftClass_FrameSounds), E(AircraftClass_Create), E(AircraftClass_Destroy)},
        {E(AircraftPad_Tick), E(AircraftPadClass_FrameSounds), E(AircraftPadClass_Create), E(ModelClass_NoDestroy)},
        {E(GateClass_Tick), E(ModelClass_NoFrameSounds), E(RuntimeClass23_Create), E(ModelClass_NoDestroy)},
    };
    // Slots 6 to 10 by class: four rows of entries that classes share.
    const Expected plain[5] = {E(PlacementCheck_NeverBlocked), E(PlacementCheck_Always), E(ModelClass_SettleNone),
                               E(PathRings_MarkArmyHook), E(PathRings_UnmarkArmyHook)};
    // Used by classes 1 to 3 and 17 to 19. The path marks are the same as in the plain row; only
    // the two checks differ.
    const Expected ground[5] = {E(PlacementCheck_Ground), E(BuildCheck_Ground), E(ModelClass_SettleNone),
                                E(PathRings_MarkArmyHook), E(PathRings_UnmarkArmyHook)};
    // Buildings mark the path rings through the static hooks, not the army ones, and have a settle
    // entry that does something.
    const Expected building[5] = {E(PlacementCheck_Building), E(BuildCheck_Building), E(ModelClass_SettleBuilding),
                                  E(PathRings_MarkStaticHook), E(PathRings_UnmarkStaticHook)};
    // Same checks as the plain row, but both path hooks are the empty ones. Classes 5 to 9 and
    // class 21 use it.
    const Expected part[5] = {E(PlacementCheck_NeverBlocked), E(PlacementCheck_Always), E(ModelClass_SettleNone),
                              E(PathRings_NoMarkHook), E(PathRings_NoUnmarkHook)};
    // Combines the plain row's checks and settle entry with the static path marks of the building
    // row.
    const Expected sinking[5] = {E(PlacementCheck_NeverBlocked), E(PlacementCheck_Always), E(ModelClass_SettleNone),
                                 E(PathRings_MarkStaticHook), E(PathRings_UnmarkStaticHook)};
    const Expected factory[5] = {E(PlacementCheck_Factory), E(BuildCheck_Factory), E(ModelClass_SettleBuilding),
                                 E(PathRings_MarkStaticHook), E(PathRings_UnmarkStaticHook)};
    const Expected extractor[5] = {E(PlacementCheck_Extractor), E(BuildCheck_Extractor), E(ModelClass_SettleBuilding),
                                   E(PathRings_MarkStaticHook), E(PathRings_UnmarkStaticHook)};
    // The reverse mix: checks and settle entry of a building, but path marks of the army kind.
    const Expected gate[5] = {E(PlacementCheck_Building), E(BuildCheck_Building), E(ModelClass_SettleBuilding),
                              E(PathRings_MarkArmyHook), E(PathRings_UnmarkArmyHook)};
    // Indexed by class number, so the position in this list matters: entry 13 is the factory row,
    // entry 14 the extractor row, entry 23 the gate row. A new class needs an entry here and in
    // the array above.
    const Expected* bySlot6to10[24] = {plain,    ground, ground,   ground,   building, part,    part,      part,
                                       part,     part,   building, building, sinking,  factory, extractor, building,
                                       building, ground, ground,   ground,   building, part,    building,  gate};
    size_t checked = 0;
    for (uint32_t c = 0; c < 24; ++c) {
        // Slots 2 and 3 save and load links. Only classes 13 and 21 have functions of their own
        // there, so these slots are worked out here and not listed per class.
        const Expected save = c == 13   ? E(FactoryClass_SaveLinks)
                              : c == 21 ? E(AircraftClass_SaveLinks)
                                        : E(ModelClass_NoSaveLinks);
        const Expected load = c == 13   ? E(FactoryClass_LoadLinks)
                              : c == 21 ? E(AircraftClass_LoadLinks)
                                        : E(ModelClass_NoLoadLinks);
        // Puts the three sources together in slot order: slots 2 and 3 go between the second and
        // third column of the first array, and the shared row supplies slots 6 to 10.
        const Expected row[11] = {bySlot0145[c][0],
                                  bySlot0145[c][1],
                                  save,
                                  load,
                                  bySlot0145[c][2],
                                  bySlot0145[c][3],
                                  bySlot6to10[c][0],
                                  bySlot6to10[c][1],
                                  bySlot6to10[c][2],
                                  bySlot6to10[c][3],
                                  bySlot6to10[c][4]};
        for (uint32_t s = 0; s < 11; ++s) {
            // The table is laid out slot by slot, with 24 classes of 4 bytes making 96 bytes per
            // slot. Slot 6 of class 13 is at 6 * 96 + 13 * 4 = 628.
            const uint32_t word = AssetBytes_Get32(ModelClassHookTable, s * 96 + c * 4);
            EXPECT_NE(word, 0u);
            EXPECT_EQ(word, row[s].word) << "slot " << s << " class " << c << ": " << row[s].name;
            ++checked;
        }
    }
    // Four sets of three kinds, in the order army object, shot, effect. Index 7 is set 7 / 3 = 2
    // and kind 7 % 3 = 1, which is Shot_RevealNone.
    const Expected objects[12] = {E(ArmyObject_Tick),         E(Shot_Tick),        E(Effect_Tick),
                                  E(ArmyObject_UpdateLight),  E(Shot_UpdateLight), E(Effect_UpdateLight),
                                  E(ArmyObject_RevealVision), E(Shot_RevealNone),  E(Effect_RevealNone),
                                  E(ArmyObject_FrameSounds),  E(Shot_PlaySound),   E(Effect_FrameNone)};
    for (uint32_t i = 0; i < 12; ++i, ++checked) {
        EXPECT_NE(WorldObjectHookTable[i], 0u);
        EXPECT_EQ(WorldObjectHookTable[i], objects[i].word)
            << "set " << i / 3 << " kind " << i % 3 << ": " << objects[i].name;
    }
    const Expected locomotion[5] = {E(Locomotion_SurfaceWithBase), E(Locomotion_SurfaceAlt), E(Locomotion_SlopeTilted),
                                    E(Locomotion_Legs), E(Locomotion_Terrain)};
    for (uint32_t i = 0; i < 5; ++i, ++checked) {
        EXPECT_NE(LocomotionTable[i], 0u);
        EXPECT_EQ(LocomotionTable[i], locomotion[i].word) << locomotion[i].name;
    }
    // 24 classes times 11 slots give 264, plus the two smaller tables. The total catches a loop
    // bound that was shortened by mistake, which the comparisons alone would not show.
    EXPECT_EQ(checked, 264u + 12u + 5u);
    // Buildings are told apart by their settle entry.
    EXPECT_NE(Entry(ModelClass_SettleBuilding, "").word, Entry(ModelClass_SettleNone, "").word);
}

// --- world sounds ---

class WorldSoundTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        ModelFileSpec spec{.models = {ModelSpec{.id = 10, .nodes = {MeshNode("leaf")}}}};
        // The words 5 and 6 are sound indices; the frame sound cases below expect exactly these
        // two rows.
        ASSERT_TRUE(LoadModels(spec, {ModelWord(spec, 0, 120, 0x8000), ModelWord(spec, 0, 124, 100000),
                                      ModelWord(spec, 0, 428, 5), ModelWord(spec, 0, 628, 6)}));
        // Each of the 256 entries takes 8 bytes, and the 32-bit pointer to its sound row is
        // written at the entry's start.
        table_ = static_cast<uint8_t*>(Alloc(256 * 8));
        World_SetLinkTable(256, table_, world_);
        rows_ = static_cast<LoopingSoundRow*>(Alloc(8 * sizeof(LoopingSoundRow)));
        // Entries 1 to 7 point to the row of the same number. Row 0 is left over for entry 255, so
        // a result of 0 from Heard means the last index and not index 0.
        for (uint32_t i = 1; i < 8; ++i) AssetBytes_Put32(table_, 8 * i, Ptr32_FromPointer(&rows_[i]));
        AssetBytes_Put32(table_, 8 * 255, Ptr32_FromPointer(&rows_[0]));
        // The volume is a global, so the old value is kept for TearDown to put back.
        savedVolume_ = SoundEffectsVolume;
        SoundEffectsVolume = 0x8000;
        SoundListenerMatrix = {};
        runtime_ = CreateFor(ArmyAt(0), 10);
        // The model stands on cell (3, 4) of a field that the view player sees.
        Bytes field = FieldFile_Build({.width = 8, .height = 6});
        grid_ = reinterpret_cast<FieldGridHeader*>(ToArena(field));
        world_->fieldGrid = Ptr32_FromPointer(grid_);
        world_->viewFaction = 2;
        // Visibility is kept per faction within a cell, so this byte is the one that belongs to
        // view faction 2.
        FieldGrid_Cell(grid_, 3, 4)->visibility[2] = 0x01;
        WorldObject* root = Node(runtime_->root);
        // The node's position has to fall on cell (3, 4), because the tests silence sounds by
        // changing that cell's visibility alone.
        root->matrix.m[9] = FieldLattice_X(3, 4);
        root->matrix.m[10] = FieldLattice_Y(3);
    }
    void TearDown() override {
        SoundEffectsVolume = savedVolume_;
        WorldTest::TearDown();
    }
    // The rows whose volumes were set since the last call (and clears them).
    std::vector<uint32_t> Heard() {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 8; ++i) {
            // A nonzero first volume counts as heard. Rows are visited in ascending order, so
            // expected lists must be ascending too, such as {5, 6}.
            if (rows_[i].firstVolume != 0) out.push_back(i);
            rows_[i].firstVolume = rows_[i].secondVolume = 0;
        }
        return out;
    }
    uint8_t* table_ = nullptr;
    LoopingSoundRow* rows_ = nullptr;
    uint32_t savedVolume_ = 0;
    ModelRuntime* runtime_ = nullptr;
    FieldGridHeader* grid_ = nullptr;
};

TEST_F(WorldSoundTest, LoopingSoundsNeedAnIndexInRangeAndATable) {
    EXPECT_EQ(world_->soundCount, 256u);
    const ModelDefinition* definition = ModelRuntime_Definition(runtime_);
    const WorldObject* node = Node(runtime_->root);
    World_UpdateLoopingSound(world_, definition, node, 3);
    EXPECT_EQ(Heard(), std::vector<uint32_t>{3});
    // Only the volumes were set; the looping update leaves the row's sample as it was.
    EXPECT_EQ(rows_[3].sample, 0u);
    // Index 0 means no sound, 256 equals the count and is the first one out of range, and 300 lies
    // well past it.
    for (uint32_t index : {0u, 256u, 300u}) {
        World_UpdateLoopingSound(world_, definition, node, index);
        EXPECT_TRUE(Heard().empty()) << index;
    }
    World_UpdateLoopingSound(world_, definition, node, 255);  // the last index in range
    EXPECT_EQ(Heard(), std::vector<uint32_t>{0});
    AssetBytes_Put32(table_, 8 * 4, 0);  // a row without a sound
    World_UpdateLoopingSound(world_, definition, node, 4);
    EXPECT_TRUE(Heard().empty());
    // Hidden from the view player: explored only, or another player's view.
    FieldGrid_Cell(grid_, 3, 4)->visibility[2] = 0x80;
    World_UpdateLoopingSound(world_, definition, node, 3);
    EXPECT_TRUE(Heard().empty());
    // The bit 0x02 makes the cell visible just as 0x01 did, while 0x80 alone did not.
    FieldGrid_Cell(grid_, 3, 4)->visibility[2] = 0x02;
    World_UpdateLoopingSound(world_, definition, node, 3);
    EXPECT_EQ(Heard(), std::vector<uint32_t>{3});
    world_->viewFaction = 1;
    World_UpdateLoopingSound(world_, definition, node, 3);
    EXPECT_TRUE(Heard().empty());
    // The view goes back to faction 2 first, so that the missing table is the only reason left for
    // silence. The count is still 256, so index 3 passes the range check.
    world_->viewFaction = 2;
    world_->soundTable = 0;
    World_UpdateLoopingSound(world_, definition, node, 3);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(WorldSoundTest, FrameSoundsFollowTheClassAndItsState) {
    // One case: the class and state to set, extra runtime words as offset and value, and the rows
    // that must then be heard.
    struct Case {
        uint32_t runtimeClass, state;
        std::vector<std::pair<uint32_t, int32_t>> words;
        std::vector<uint32_t> heard;
    };
    // For class 13, word 184 picks the row: 1 gives row 5 and 2 gives row 6. Without power the
    // value 3 gives only row 6, and researching adds row 5. Class 10 falls silent without power,
    // but class 21 does not.
    const Case cases[] = {
        {10, 0, {}, {5}},
        {10, kRuntimeUnpowered, {}, {}},
        {4, 0, {}, {}},
        {4, kRuntimeResearching, {}, {5}},
        {13, 0, {{184, 1}}, {5}},
        {13, 0, {{184, 2}}, {6}},
        {13, kRuntimeUnpowered, {{184, 3}}, {6}},
        {13, kRuntimeResearching, {{184, 2}}, {5, 6}},
        {21, kRuntimeUnpowered, {}, {5}},
        {22, 0, {{172, 1}, {176, 6}}, {5}},
        {22, kRuntimeUnpowered, {{176, 2}}, {6}},
        {5, 0, {}, {}},
        {12, 0, {}, {}},
    };
    ModelDefinition* definition = ModelRuntime_Definition(runtime_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeClass);
        // The class is read from word 76 of the definition, so rewriting it lets one loaded model
        // run through the hooks of every listed class.
        AssetBytes_Put32(definition, 76, c.runtimeClass);
        runtime_->state = c.state;
        // Clears the words that the cases use, or a value such as 184 = 2 would carry over into
        // the next case.
        for (uint32_t offset : {172u, 176u, 184u}) ModelRuntime_Word(runtime_, offset) = 0;
        for (auto [offset, value] : c.words) ModelRuntime_Word(runtime_, offset) = value;
        // The result is dropped on purpose; the call only clears volumes left from before.
        Heard();
        ModelRuntime_FrameSoundsTree(world_, runtime_);
        EXPECT_EQ(Heard(), c.heard);
    }
}

namespace {
// Kept outside the test because the replacement Play function captures nothing and needs somewhere
// to record.
std::vector<uint64_t> playedSamples;
}

TEST_F(WorldSoundTest, OneShotSoundsPlayTheRowsSample) {
    const auto savedTable = SoundDriverTable;
    SoundDriverTable.Play = [](uint32_t, uint32_t, uint64_t sample, uint64_t*) {
        playedSamples.push_back(sample);
        return true;
    };
    playedSamples.clear();
    // Each sample number carries its row number, so 0x106 in the result shows that row 6 was
    // played.
    for (uint32_t i = 0; i < 8; ++i) rows_[i].sample = 0x100 + i;
    ModelDefinition* definition = ModelRuntime_Definition(runtime_);
    // Both the model sound and the factory door sound take their index from this word, so each of
    // the first two calls plays 0x104.
    AssetBytes_Put32(definition, 620, 4);
    const WorldObject* node = Node(runtime_->root);
    World_PlayModelSound(world_, definition, node);
    FactoryClass_PlayDoorSound(world_, runtime_, definition);
    World_PlaySoundAt(runtime_, 6, world_);
    World_PlaySoundIndex(world_, definition, node, 2);
    World_PlaySoundAt(runtime_, 0, world_);    // index 0: nothing
    World_PlaySoundAt(runtime_, 256, world_);  // at the count: nothing
    FieldGrid_Cell(grid_, 3, 4)->visibility[2] = 0;
    World_PlaySoundAt(runtime_, 6, world_);  // hidden: nothing
    // Four samples from seven calls, in call order: the last three calls must have added nothing.
    EXPECT_EQ(playedSamples, (std::vector<uint64_t>{0x104, 0x104, 0x106, 0x102}));
    // The driver table is shared by the whole program, so the real Play has to return before other
    // tests run. A failed EXPECT does not leave the test, so this line is still reached.
    SoundDriverTable = savedTable;
}
