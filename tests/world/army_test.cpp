// Armies: the pool load with the faction army graphics, creation and
// destruction, the order operations, and the Destroy hooks of extractors,
// stores and aircraft.
#include <functional>

#include "core/text.h"
#include "data/image_assets.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/level_file.h"
#include "tests/world/world_support.h"
#include "world/selection.h"

namespace {

// Model 10: a mobile unit (definition +24 set) whose root carries one
// attachment point; model 20: an immobile part; model 30: a class-14 depot.
// Designs: 1 = model 10 with model 20 mounted; 2 = model 20 alone; 3 = model
// 10 with an unknown model 999 mounted (its attachment fails); 4 = model 30.
class ArmyTest : public WorldTest {
protected:
    // Builds everything in dependency order: meshes, then the models that use them, then the
    // designs that name the models by id, then the graphics files. ArmyPool_LoadLevel is left to
    // each test through LoadPool, because the tests differ in which factions are in play and with
    // which colours.
    void SetUp() override {
        WorldTest::SetUp();
        WriteMesh("root", {.id = 101, .radius = 1000, .entries = {{.index = 0, .kind = 0, .x = 4096}}});
        WriteMesh("leaf", {.id = 103, .radius = 300});
        // The {1} given to model 10's first node names node 1 of the same model, the PointNode, as
        // its child. That point is where design 1 mounts model 20.
        models_.models = {
            ModelSpec{.id = 10, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("root", {1}), PointNode()}},
            ModelSpec{.id = 20, .runtimeClass = 7, .health = 50, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 30, .runtimeClass = 18, .health = 500, .nodes = {MeshNode("leaf")}},
        };
        // ModelWord patches one word of a built model: position in models_, byte offset, value.
        // Position 0 is model 10, so it alone gets the word at 24 that makes it mobile. Reordering
        // models_.models would move these patches to other models.
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 24, 1), ModelWord(models_, 0, 116, 0xFFFFFFFF),
                                         ModelWord(models_, 1, 116, 0xFFFFFFFF),
                                         ModelWord(models_, 2, 116, 0xFFFFFFFF)}));
        ArmyFileSpec armies;
        // Design 1 must stay first, since the patches below go to record 0. Design 3 stands last
        // although its id is lower than 4, so position and id are not interchangeable here.
        armies.armies = {
            ArmySpec{.id = 1, .nodes = {ArmyNodeSpec{.modelId = 10, .children = {1}}, ArmyNodeSpec{.modelId = 20}}},
            ArmySpec{.id = 2, .nodes = {ArmyNodeSpec{.modelId = 20}}},
            ArmySpec{.id = 4, .nodes = {ArmyNodeSpec{.modelId = 30}}},
            ArmySpec{.id = 3, .nodes = {ArmyNodeSpec{.modelId = 10, .children = {1}}, ArmyNodeSpec{.modelId = 999}}},
        };
        Bytes bytes = ArmyFile_Write(armies);
        const uint32_t first = ArmyFile_RecordOffset(armies, 0);
        // Gives four words of design 1 recognisable values. Three of them equal their own offsets,
        // so a field read from the wrong place shows at once; the creation test finds them again
        // as assetWord, gatherWeight, alertWeight and attackWeight.
        Bytes_Apply(bytes, {{first + 16, 0x1616}, {first + 112, 112}, {first + 116, 116}, {first + 120, 120}});
        // Design 3 names an unknown model: registered all the same (62).
        EXPECT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 62u);
        WriteArmyGraphics();
        // Taken after models and designs are in the arena, so a later comparison with TotalFree
        // measures just what the pool load took and gave back.
        freeBeforePool_ = ArenaHooks.TotalFree();
    }
    // The pool goes before the base fixture's teardown. Several tests have already called
    // ArmyPool_FreeLevel themselves, so it must accept a second call on a freed pool.
    void TearDown() override {
        ArmyPool_FreeLevel();
        WorldTest::TearDown();
    }
    void WriteArmyGraphics() {
        for (const auto& [path, bytes] : LevelFixture_ArmyGraphicsFiles()) Write(path, bytes);
    }
    // Loads the pool with factions 0 (always), those given in play with their colours.
    bool LoadPool(std::initializer_list<std::pair<uint32_t, uint32_t>> inPlay, uint32_t* error) {
        // Adds to what Factions already holds and clears nothing. A test that loads a second time
        // with other factions has to reset Factions first, or the earlier ones stay in play.
        for (auto [faction, colour] : inPlay) {
            Factions.playState[faction] = 1;
            Factions.records[faction].colour = colour;
        }
        return ArmyPool_LoadLevel(world_, name_, error);
    }
    // Takes y before x, as Army_Create and the order functions do, while the records store x
    // first. Create(1, 1, -5000, 7000) therefore puts the army at x 7000, y -5000.
    Army* Create(uint32_t asset, uint32_t faction = 1, int32_t y = 2000, int32_t x = 1000, uint32_t flags = 0,
                 uint32_t* errorOut = nullptr) {
        // A fresh 0 for each call, copied out even on success, so errorOut cannot keep the code of
        // an earlier failure.
        uint32_t error = 0;
        Army* army = Army_Create(flags, 0x1234, y, x, faction, asset, world_, &error);
        if (errorOut != nullptr) *errorOut = error;
        return army;
    }
    // The pixel value of the first image of a faction's army texture (the
    // fixture writes the colour digit's value there).
    static int TextureDigit(uint32_t faction) {
        const auto* set = Ptr32_ToPointer<const GraphicsTextureSetMetadata>(FactionArmyGraphics[faction].texture);
        // -1 means the faction has no texture loaded. It has to differ from 0, which is the valid
        // digit of colour 0.
        if (set == nullptr) return -1;
        const void* asset = Ptr32_ToPointer<const void>(set->asset);
        return GfxAsset_Pixels(asset, GfxAsset_Row(asset, 0))[0];
    }
    static uint32_t LiveArmies() {
        uint32_t n = 0;
        // A slot counts as taken while its node link is nonzero. The pool must be loaded, because
        // ArmyPool is null before the load and after ArmyPool_FreeLevel.
        for (uint32_t i = 0; i < kArmyPoolCount; ++i) n += ArmyPool[i].node != 0;
        return n;
    }

    ModelFileSpec models_;
    uint32_t freeBeforePool_ = 0;
    // The texture base name as a level image holds it: the unit after its
    // terminator belongs to the next field and must stay.
    char16_t name_[16] = u"gfx\\army\0Z";
};

// --- the pool load ---

TEST_F(ArmyTest, PoolLoadTakesEachFactionsColourDigitAndSkipsFactionsOutOfPlay) {
    uint32_t error = 0;
    // Faction 0 is not listed but loads as well, with colour 0 from its cleared record. Colours 12
    // and 15 reach the letter digits, and the gaps between the factions show that the others are
    // skipped.
    ASSERT_TRUE(LoadPool({{2, 5}, {4, 12}, {7, 15}}, &error)) << error;
    EXPECT_EQ(error, 0u);
    ASSERT_NE(ArmyPool, nullptr);
    // Compared as byte pointers: the origin lies one byte before the pool, not one record.
    EXPECT_EQ(ArmyPoolOrigin, reinterpret_cast<uint8_t*>(ArmyPool) - 1);
    EXPECT_EQ(LiveArmies(), 0u);
    EXPECT_EQ(TextureDigit(0), 0);
    EXPECT_EQ(TextureDigit(2), 5);
    EXPECT_EQ(TextureDigit(4), 12);  // "gfx\army C"
    EXPECT_EQ(TextureDigit(7), 15);
    // A faction out of play keeps both handles at 0, which is also what TextureDigit reports as
    // -1.
    for (uint32_t f : {1u, 3u, 5u, 6u}) {
        EXPECT_EQ(FactionArmyGraphics[f].texture, 0u) << f;
        EXPECT_EQ(FactionArmyGraphics[f].palette, 0u) << f;
    }
    for (uint32_t f : {0u, 2u, 4u, 7u}) EXPECT_NE(FactionArmyGraphics[f].palette, 0u) << f;
    // The level's name is read, never written.
    EXPECT_EQ(std::u16string(name_, 10), std::u16string(u"gfx\\army\0Z", 10));
    // Freeing gives every block back.
    ArmyPool_FreeLevel();
    EXPECT_EQ(ArmyPool, nullptr);
    EXPECT_EQ(ArmyPoolOrigin, nullptr);
    EXPECT_EQ(FactionArmyGraphics[4].texture, 0u);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBeforePool_);
}

TEST_F(ArmyTest, PoolLoadTicksTheLoadingBarAndAPreviewTheRendererDoesNotDrawStaysEmpty) {
    // Designs 2 and 4 have the word at 20 above 1 (their previews are drawn
    // at load; the preview tests check what the renderer is given). The
    // offscreen renderer is not built: its slot answers none.
    AssetBytes_Put32(ArmyAsset_Find(2), 20, 2);
    AssetBytes_Put32(ArmyAsset_Find(4), 20, 0x101);
    // Static, because a lambda without captures can reach it only that way. It is set to 0 again
    // below since a static keeps its value when the test runs more than once in a process.
    static uint32_t ticks;
    ticks = 0;
    ArmyNeighbourSlots.LoadingProgress_Tick = [] { ++ticks; };
    // Gives picture 34 a size of its own, 90 by 60, against 100 by 70 for any other picture.
    ArmyNeighbourSlots.PanelPicture_Size = [](uint32_t picture, uint32_t* width, uint32_t* height) {
        *width = picture == 34 ? 90 : 100;
        *height = picture == 34 ? 60 : 70;
        return true;
    };
    world_->viewFaction = 3;
    uint32_t error = 0;
    const bool loaded = LoadPool({{3, 3}}, &error);
    // The slots are emptied before the first assertion on the result. ASSERT_TRUE leaves the test
    // on failure, and the replaced functions would then stay in place for the tests that follow.
    ArmyNeighbourSlots = {};
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(ticks, 4u);  // two factions, a texture and a palette each
    // A failed render leaves the handles 0, and the preview armies are gone.
    EXPECT_EQ(AssetBytes_Get32(ArmyAsset_Find(2), 24), 0u);
    EXPECT_EQ(AssetBytes_Get32(ArmyAsset_Find(2), 28), 0u);
    // Drawing a preview takes a temporary army, so armies, runtimes and objects are all counted: a
    // preview left behind would occupy pool slots from the start of the level.
    EXPECT_EQ(LiveArmies(), 0u);
    EXPECT_EQ(RuntimesInUse(), 0u);
    EXPECT_EQ(ObjectsInUse(), 0u);
    // Freeing the level empties the design table's slots.
    ArmyPool_FreeLevel();
    EXPECT_EQ(ArmyAsset_Find(2), nullptr);
}

TEST_F(ArmyTest, PoolLoadFailsOnAMissingPaletteAndOnAColourWithoutDigit) {
    // The file is named after the colour, not the faction: faction 1 with colour 3 is the one that
    // needs army3.pal.
    std::filesystem::remove(dir_ + "/gfx/army3.pal");
    uint32_t error = 0;
    EXPECT_FALSE(LoadPool({{1, 3}}, &error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(TextureDigit(1), 3);  // the texture came, the palette did not
    // A failed load leaves behind what it had already loaded, here at least faction 1's texture.
    // Freeing the level must cope with such a half-filled state and return all of it.
    ArmyPool_FreeLevel();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBeforePool_);

    // Colour 16 has no hexadecimal digit: no "10", no stray character.
    Factions = {};
    LogCapture log;
    error = 0;
    // Faction 1 has a valid colour, so the failure comes from faction 3 alone, and the log line
    // has to name that faction and its number.
    EXPECT_FALSE(LoadPool({{1, 1}, {3, 16}}, &error));
    EXPECT_EQ(error, 57u);
    EXPECT_TRUE(log.Has("ArmyPool_LoadLevel: faction 3 has colour number 16, which has no hexadecimal digit; "
                        "level not loaded"));
    // Ten units cover the eight of the name, the terminator at index 8 and the Z at index 9.
    // Appending the digit in place would overwrite the terminator and then the Z with a new one.
    EXPECT_EQ(std::u16string(name_, 10), std::u16string(u"gfx\\army\0Z", 10));
    ArmyPool_FreeLevel();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBeforePool_);
}

// The sample game directory keeps the army graphics in level.pck: every
// colour's texture and palette loads through the pool's own lookup, under the
// base name the sample level gives. Letters in the engine's names ("gfx\armyA")
// are lowered by the package lookup, so the package must store lower case.
TEST_F(ArmyTest, SampleLevelArmyGraphicsAllLoadFromTheSamplePackage) {
    std::filesystem::remove_all(dir_ + "/gfx");  // no loose copies to fall back on
    std::string why;
    ASSERT_TRUE(GameDirectory_Create(dir_, &why)) << why;
    {
        // The packages' staging buffer, and level.pck mounted as the start does.
        struct Mounted {
            // The staging buffer comes from the arena, so it has to be gone again before the
            // TotalFree check at the end of the test; the enclosing block sees to that. Because
            // the destructor does the work, a failing ASSERT, which returns early, also unmounts
            // the packages before their buffer is freed.
            Mounted() { EXPECT_EQ(ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer), 0u); }
            ~Mounted() {
                Packages_UnmountAll();
                ArenaHooks.Free(FileIoBuffer);
                FileIoBuffer = nullptr;
            }
        } mounted;
        uint64_t package = 0;
        // The second argument serves two ends: on failure it carries the error code, which is why
        // the message prints it.
        ASSERT_TRUE(Package_MountFirstFree(u"level.pck", &package)) << "error " << package;
        uint32_t size = 0, error = 0;
        auto* level = static_cast<uint8_t*>(Package_LoadEntry(u"level\\sample.lev", &size, &error));
        ASSERT_NE(level, nullptr) << error;
        uint32_t at = AssetBytes_Get32(level, 192);  // the army texture path
        // The word at 192 is an offset from the start of the level image. An offset past the end
        // gives an empty name, which fails the next check instead of reading outside the entry.
        // The name is copied, so it does not depend on the entry's memory.
        const std::u16string base = at < size ? reinterpret_cast<const char16_t*>(level + at) : u"";
        EXPECT_EQ(base, u"gfx\\army");
        for (uint32_t colour = 0; colour < 16; ++colour) {
            SCOPED_TRACE(colour);
            // Each round starts from cleared factions and ends with ArmyPool_FreeLevel, so the 16
            // loads are independent. Faction 0 loads with colour 0 every time, next to the colour
            // under test.
            Factions = {};
            Factions.playState[1] = 1;
            Factions.records[1].colour = colour;
            error = 0;
            EXPECT_TRUE(ArmyPool_LoadLevel(world_, base.c_str(), &error)) << "error " << error;
            EXPECT_EQ(TextureDigit(0), 0);
            EXPECT_EQ(TextureDigit(1), static_cast<int>(colour));
            EXPECT_NE(FactionArmyGraphics[1].palette, 0u);
            ArmyPool_FreeLevel();
        }
        Package_FreeEntry(level);
    }
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBeforePool_);
}

// --- creation and destruction ---

TEST_F(ArmyTest, CreationSetsTheRecordAndPutsTheModelOnTheMap) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(1, 1, -5000, 7000);
    ASSERT_NE(army, nullptr);
    EXPECT_EQ(army, &ArmyPool[0]);
    EXPECT_EQ(army->asset, 1u);
    EXPECT_EQ(army->faction, 1u);
    EXPECT_EQ(army->assetWord, 0x1616u);
    EXPECT_EQ(army->gatherWeight, 112u);
    EXPECT_EQ(army->alertWeight, 116u);
    EXPECT_EQ(army->attackWeight, 120u);
    EXPECT_EQ(army->classValue, ArmyClassValueTable[1]);
    EXPECT_EQ(ArmyClassValueTable[1], 192u);
    // All four points start at the creation position, stored as x then y. An army without orders
    // therefore has no stale point to head for.
    for (const int32_t* point : {army->destination, army->goal, army->stepPoint, army->requestPos}) {
        EXPECT_EQ(point[0], 7000);
        EXPECT_EQ(point[1], -5000);
    }
    EXPECT_EQ(army->flags, 0u);
    EXPECT_EQ(army->mode, 0u);
    const WorldObject* node = Node(army->node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->matrix.m[9], 7000);
    EXPECT_EQ(node->matrix.m[10], -5000);
    EXPECT_EQ(node->roll, 0);
    EXPECT_EQ(node->pitch, 0x4000);
    // The heading is the fixed 0x1234 that Create passes; roll and pitch are not parameters and
    // get the same values for this army whatever the caller asks.
    EXPECT_EQ(node->heading, 0x1234);
    EXPECT_NE(node->flags & kObjectLinked, 0u);
    EXPECT_EQ(node->texture, FactionArmyGraphics[1].texture);
    EXPECT_EQ(node->palette, FactionArmyGraphics[1].palette);
    // The part is mounted.
    ModelRuntime* runtime = Runtime(army->runtime);
    ASSERT_NE(runtime, nullptr);
    EXPECT_NE(runtime->attachments[0].child, 0u);
    // One runtime for model 10 and one for the mounted model 20: a single army takes as many
    // runtimes as it has parts.
    EXPECT_EQ(RuntimesInUse(), 2u);
}

TEST_F(ArmyTest, FullPoolGivesError20AndFreedSlotsAreReusedLowestFirst) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({}, &error));
    // Filling an empty pool hands out the slots in ascending order, one for each call, until none
    // is left.
    for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
        ASSERT_EQ(Create(2, 0, 0, static_cast<int32_t>(i) * 100), &ArmyPool[i]);
    }
    EXPECT_EQ(Create(2, 0, 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, 20u);
    // Slot 700 is freed before slot 5, yet 5 is handed out first below. The order of reuse thus
    // follows the index and not the time of freeing.
    Army_Destroy(world_, &ArmyPool[700]);
    Army_Destroy(world_, &ArmyPool[5]);
    EXPECT_EQ(ArmyPool[5].node, 0u);
    EXPECT_EQ(ArmyPool[5].runtime, 0u);
    EXPECT_EQ(Create(2, 0, 0, 0, 0, &error), &ArmyPool[5]);
    EXPECT_EQ(Create(2, 0, 0, 0, 0, &error), &ArmyPool[700]);
    EXPECT_EQ(Create(2, 0, 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, 20u);
}

TEST_F(ArmyTest, UnknownAssetGives65WithItsIdAndFailedAttachmentFreesTheSlot) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({}, &error));
    EXPECT_EQ(Create(4242, 0, 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, 65u);
    // The error code alone does not say which design was asked for; the id is left as decimal text
    // in the first detail slot.
    EXPECT_EQ(std::u16string(ErrorDetailText[0]), u"4242");
    EXPECT_EQ(LiveArmies(), 0u);

    const uint32_t objects = ObjectsInUse();
    // Design 3 gets as far as building its root, and then mounting model 999 fails. Creation has
    // to undo the root as well: slot links, runtime, objects and the world's object list all
    // return to their state before the call.
    EXPECT_EQ(Create(3, 0, 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, 62u);  // the part's model is missing
    EXPECT_EQ(ArmyPool[0].node, 0u);
    EXPECT_EQ(ArmyPool[0].runtime, 0u);
    EXPECT_EQ(RuntimesInUse(), 0u);
    EXPECT_EQ(ObjectsInUse(), objects);
    EXPECT_EQ(world_->objects, 0u);
    // No remains were left behind, and the slot is the next one taken.
    EXPECT_EQ(Create(2, 0, 0, 0, 0, &error), &ArmyPool[0]);
}

TEST_F(ArmyTest, FactionAboveSevenIsStoredAsSevenWithFactionSevensGraphics) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{7, 10}}, &error));
    Army* army = Create(1, 9);
    ASSERT_NE(army, nullptr);
    EXPECT_EQ(army->faction, 7u);
    const WorldObject* node = Node(army->node);
    EXPECT_EQ(node->texture, FactionArmyGraphics[7].texture);
    EXPECT_EQ(node->palette, FactionArmyGraphics[7].palette);
    EXPECT_EQ(TextureDigit(7), 10);
    // The mounted part wears the same graphics.
    const WorldObject* part = Node(Runtime(Runtime(army->runtime)->attachments[0].child)->root);
    EXPECT_EQ(part->texture, FactionArmyGraphics[7].texture);
    // Creating with flags bit 1 counts the model for the local faction only.
    world_->viewFaction = 7;
    // Read after the first army was created with flags 0, so the difference below belongs to the
    // two creations with flag value 2. The one for faction 12 is stored as 7, matches viewFaction
    // and counts; the one for faction 0 does not, and the count stays at built + 1.
    const uint32_t built = AssetBytes_Get32(ModelAsset_Find(10), 432);
    ASSERT_NE(Create(1, 12, 0, 0, 2), nullptr);
    EXPECT_EQ(AssetBytes_Get32(ModelAsset_Find(10), 432), built + 1);
    ASSERT_NE(Create(1, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(AssetBytes_Get32(ModelAsset_Find(10), 432), built + 1);
}

TEST_F(ArmyTest, DestructionClearsEveryReferenceToTheArmy) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}, {2, 2}}, &error));
    Army* victim = Create(1, 1);
    Army* hunter = Create(1, 2, 9000, 9000);
    ASSERT_NE(victim, nullptr);
    ASSERT_NE(hunter, nullptr);
    const uint32_t link = Ptr32_FromPointer(victim);
    // The target comes first and the army that receives it second: the hunter is set on the
    // victim.
    Army_SetTarget(victim, hunter);
    hunter->assigned = link;
    Factions.records[1].controlGroups[3][4] = link;
    uint32_t block[8300] = {};
    block[6] = link;
    block[kSelectionBlockPlacementUnit / 4] = link;
    PlayerSelectionBlockTable[2] = block;
    Army_Destroy(world_, victim);
    // The table points at a local array, so the entry is taken out before any check could leave
    // the test and the array go out of scope.
    PlayerSelectionBlockTable[2] = nullptr;
    EXPECT_EQ(victim->node, 0u);
    EXPECT_EQ(hunter->target, 0u);
    EXPECT_EQ(hunter->mode & 1u, 0u);
    EXPECT_EQ(hunter->assigned, 0u);
    EXPECT_EQ(Factions.records[1].controlGroups[3][4], 0u);
    EXPECT_EQ(block[6], 0u);
    EXPECT_EQ(block[kSelectionBlockPlacementUnit / 4], 0u);
    // What remains is the hunter's own pair, root and mounted part; the victim's part went with
    // its root.
    EXPECT_EQ(RuntimesInUse(), 2u);
    EXPECT_EQ(LiveArmies(), 1u);
}

// --- orders ---

// The army stands at node N; before each order its destination, goal and
// stepPoint are D0, G0, S0; the order point is P (and P2 for a via point).
constexpr int32_t kNodeX = 1000, kNodeY = 2000;
constexpr int32_t kPX = 5000, kPY = 6000;
// Holds x first, while the order functions take y first. The test points have different x and y
// throughout, so a swapped pair cannot pass.
struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
};
constexpr Point N{kNodeX, kNodeY}, D0{11, 12}, G0{21, 22}, S0{31, 32}, P{kPX, kPY}, P2{-7, -8};

// One row of the table: the order, the army's state before it, and the state expected after it.
// Rows are filled by position, so a new field in the middle would shift the values of all rows.
struct OrderCase {
    const char* name;
    std::function<void(Army*, Army*)> order;  // (army, other)
    uint32_t flags, mode, count, countdown;
    // Expected afterwards.
    uint32_t flagsAfter, modeAfter;
    Point destination, goal, step;
    uint32_t countAfter, countdownAfter;
    // Most rows leave this out and skip the check. A row that gives 5 asserts that gen was left
    // alone, since 5 is the value set before each order.
    int32_t genAfter = -1;  // -1: not checked
};

TEST_F(ArmyTest, OrderOperations) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    // Adapts an order taking (y, x, army) to the table's (army, other) form and always aims it at
    // P.
    auto mv = [](void (*f)(int32_t, int32_t, Army*)) { return [f](Army* a, Army*) { f(kPY, kPX, a); }; };
    // Read flags as bits. In "set move target, idle" 0x430 becomes 0x401: 0x30 is dropped, 0x400
    // survives and 0x1 is set. With 0x2 set the army is locked: a move order then leaves the three
    // points alone and becomes a single waypoint, 0x0B to 0x4B with the count going from 3 to 1.
    // Without 0x8 an old count means nothing, so "queue the first" goes from 5 to 1; with 0x8 it
    // is continued but held at 8, even from 12.
    const OrderCase cases[] = {
        // Army_SetMoveTarget: no path request, the countdown restarts.
        {"set move target, locked", mv(Army_SetMoveTarget), 0x2, 0, 0, 7, 0x2, 0, D0, G0, S0, 0, 7},
        {"set move target, idle", mv(Army_SetMoveTarget), 0x430, 0, 0, 0, 0x401, 0, P, P, P, 0, 64},
        {"set move target, moving", mv(Army_SetMoveTarget), 0x1, 0, 0, 0, 0x1, 0, D0, G0, P, 0, 64},
        // Move orders.
        {"move to", mv(Army_OrderMoveTo), 0x4B8, 0x13, 2, 0, 0x241, 0x3, P, P, P, 2, 64},
        {"move to, locked: one queued waypoint", mv(Army_OrderMoveTo), 0x0B, 0x410, 3, 0, 0x4B, 0, D0, G0, S0, 1, 0},
        {"waypoint move keeps the queue", mv(Army_OrderWaypointMove), 0x4B8, 0x10, 2, 0, 0x649, 0, P, P, P, 2, 64},
        {"queue on a step move moves", mv(Army_QueueWaypoint), 0x81, 0, 0, 0, 0x241, 0, P, P, P, 0, 64},
        {"queue when idle moves", mv(Army_QueueWaypoint), 0x0, 0, 0, 0, 0x241, 0, P, P, P, 0, 64},
        {"queue behind three", mv(Army_QueueWaypoint), 0x9, 0x411, 3, 0, 0x49, 0x1, D0, G0, S0, 4, 0},
        {"queue a ninth", mv(Army_QueueWaypoint), 0x9, 0, 8, 0, 0x49, 0, D0, G0, S0, 8, 0},
        {"queue behind a saved count of 12", mv(Army_QueueWaypoint), 0x9, 0, 12, 0, 0x49, 0, D0, G0, S0, 8, 0},
        {"queue the first", mv(Army_QueueWaypoint), 0x2, 0, 5, 0, 0x4A, 0, D0, G0, S0, 1, 0},
        {"move via", [](Army* a, Army*) { Army_OrderMoveVia(P2.y, P2.x, kPY, kPX, a); }, 0x4B0, 0x10, 4, 0, 0x64B, 0,
         P, P, P, 1, 64},
        {"step to goal, locked", mv(Army_StepToGoal), 0x2, 0, 0, 0, 0x2, 0, D0, G0, S0, 0, 0},
        {"step to goal", mv(Army_StepToGoal), 0x67C, 0, 0, 3, 0x85, 0, P, G0, P, 0, 64},
        {"approach while moving", mv(Army_ApproachPoint), 0x1, 0, 0, 0, 0x1, 0, D0, G0, S0, 0, 0},
        {"approach while counting", mv(Army_ApproachPoint), 0x0, 0, 0, 5, 0x0, 0, D0, G0, S0, 0, 5},
        {"approach", mv(Army_ApproachPoint), 0x658, 0, 0, 0, 0x2A1, 0, P, G0, P, 0, 64},
        {"chase, keep goal", mv(Army_ChasePoint), 0x200, 0, 0, 0, 0x200, 0, D0, G0, S0, 0, 0},
        {"chase, locked", mv(Army_ChasePoint), 0x2, 0, 0, 0, 0x2, 0, D0, G0, S0, 0, 0},
        {"chase, counting", mv(Army_ChasePoint), 0x0, 0, 0, 1, 0x0, 0, D0, G0, S0, 0, 1},
        {"chase when idle", mv(Army_ChasePoint), 0x490, 0, 0, 0, 0x61, 0, P, P, P, 0, 64},
        {"chase when moving queues the move", mv(Army_ChasePoint), 0x481, 0, 2, 0, 0x69, 0, P, P, P, 3, 64},
        // Targets.
        {"attack nothing", [](Army* a, Army*) { Army_AttackTarget(nullptr, a); }, 0x0, 0x7, 0, 0, 0x0, 0, D0, G0, S0,
         0, 0, 0},
        {"attack", [](Army* a, Army* o) { Army_AttackTarget(o, a); }, 0x0, 0x6, 0, 0, 0x61, 0x1, N, N, N, 0, 64,
         1024},
        {"set target", [](Army* a, Army* o) { Army_SetTarget(o, a); }, 0x0, 0x6, 0, 0, 0x0, 0x1, D0, G0, S0, 0, 0,
         1024},
        {"target position", [](Army* a, Army*) { Army_SetTargetPosition(9, kPY, kPX, a); }, 0x0, 0x1, 0, 0, 0x0, 0x2,
         D0, G0, S0, 0, 0, 1024},
        {"drop without target", [](Army* a, Army*) { Army_DropTarget(a); }, 0x0, 0x8, 0, 0, 0x0, 0x8, D0, G0, S0, 0,
         0, 5},
        {"drop", [](Army* a, Army*) { Army_DropTarget(a); }, 0x0, 0x9, 0, 0, 0x0, 0xC, D0, G0, S0, 0, 0, 1024},
        {"stop", [](Army* a, Army*) { Army_Stop(a); }, 0x7F, 0x1, 0, 0, 0x46, 0x1, N, N, N, 0, 0},
        // Ending a chase (through a target position order).
        {"end chase, hold, queued", [](Army* a, Army*) { Army_SetTargetPosition(0, 0, 0, a); }, 0x2E9, 0x8, 1, 0,
         0x209, 0x2, N, G0, N, 1, 0},
        {"end chase, hold", [](Army* a, Army*) { Army_SetTargetPosition(0, 0, 0, a); }, 0x2E3, 0x8, 0, 0, 0x202, 0x2,
         D0, G0, S0, 0, 0},
        {"end chase, keep goal", [](Army* a, Army*) { Army_SetTargetPosition(0, 0, 0, a); }, 0x2E1, 0x0, 0, 0, 0x200,
         0x2, D0, G0, S0, 0, 0},
        {"end chase, queued", [](Army* a, Army*) { Army_SetTargetPosition(0, 0, 0, a); }, 0x0E9, 0x0, 1, 0, 0x09, 0x2,
         N, N, N, 1, 0},
        {"no chase to end", [](Army* a, Army*) { Army_SetTargetPosition(0, 0, 0, a); }, 0x0C1, 0x0, 0, 0, 0xC1, 0x2,
         D0, G0, S0, 0, 0},
    };
    // Both armies stand at N, which is why an attack on the other one expects N as destination,
    // goal and step.
    Army* army = Create(1, 1, kNodeY, kNodeX);
    Army* other = Create(1, 1, kNodeY, kNodeX);
    ASSERT_NE(army, nullptr);
    ASSERT_NE(other, nullptr);
    // The same army serves all rows, so each field a row checks is set again here. A field added
    // to the expectations needs its starting value in this block too.
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        army->flags = c.flags;
        army->mode = c.mode;
        army->gen = 5;
        army->waypointCount = c.count;
        army->pathCountdown = c.countdown;
        // Cleared so that the check below can tell a written request position from one left by the
        // previous row.
        army->requestPos[0] = army->requestPos[1] = 0;
        army->target = 0;
        auto set = [](int32_t* p, Point q) { p[0] = q.x, p[1] = q.y; };
        set(army->destination, D0);
        set(army->goal, G0);
        set(army->stepPoint, S0);
        for (auto& w : army->waypoints) set(w, {77, 78});
        c.order(army, other);
        auto at = [](const int32_t* p) { return Point{p[0], p[1]}; };
        EXPECT_EQ(army->flags, c.flagsAfter);
        EXPECT_EQ(army->mode, c.modeAfter);
        EXPECT_EQ(at(army->destination), c.destination);
        EXPECT_EQ(at(army->goal), c.goal);
        EXPECT_EQ(at(army->stepPoint), c.step);
        EXPECT_EQ(army->waypointCount, c.countAfter);
        EXPECT_EQ(army->pathCountdown, c.countdownAfter);
        // A countdown that jumped to 64 must come with the place the army stood at that moment, N,
        // and not with the ordered point P. Rows whose countdown stays at 0, 5 or 7 leave
        // requestPos unchecked.
        if (c.countdownAfter == 64 && c.countdown != 64) { EXPECT_EQ(at(army->requestPos), N); }
        if (c.genAfter >= 0) { EXPECT_EQ(army->gen, c.genAfter); }
    }
}

TEST_F(ArmyTest, OrdersQueueAndSpreadWaypoints) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(1);
    ASSERT_NE(army, nullptr);
    auto at = [](const int32_t* p) { return Point{p[0], p[1]}; };
    // Queue: the ninth overwrites the eighth.
    army->flags = 0x9;
    army->waypointCount = 6;
    Army_QueueWaypoint(100, 200, army);
    Army_QueueWaypoint(300, 400, army);
    Army_QueueWaypoint(500, 600, army);
    EXPECT_EQ(at(army->waypoints[6]), (Point{200, 100}));
    EXPECT_EQ(at(army->waypoints[7]), (Point{600, 500}));
    EXPECT_EQ(army->waypointCount, 8u);
    // Move via: waypoint 0 is the via point.
    Army_OrderMoveVia(P2.y, P2.x, kPY, kPX, army);
    EXPECT_EQ(at(army->waypoints[0]), P2);
    // A chase of a moving army fills all eight with its destination.
    army->flags = 0x1;
    // The move order just given set the countdown to 64, and a chase does nothing while it is
    // counting. Without this reset the waypoints would keep their old contents.
    army->pathCountdown = 0;
    army->destination[0] = 55;
    army->destination[1] = 66;
    Army_ChasePoint(kPY, kPX, army);
    for (const auto& w : army->waypoints) EXPECT_EQ(at(w), (Point{55, 66}));
    // An immobile model takes no move order.
    Army* part = Create(2);
    ASSERT_NE(part, nullptr);
    part->flags = 0;
    Army_OrderMoveTo(kPY, kPX, part);
    Army_OrderWaypointMove(kPY, kPX, part);
    EXPECT_EQ(part->flags, 0u);
    // The goal is still the creation position, so the two orders left the immobile army's points
    // alone as well as its flags.
    EXPECT_EQ(at(part->goal), (Point{1000, 2000}));
}

TEST_F(ArmyTest, ApproachStaysWithin8192OfTheGoalAlsoNearTheEdgesOfTheRange) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(1);
    ASSERT_NE(army, nullptr);
    struct Case {
        Point goal, point, expected;
    };
    // The scale is 8192 over the distance. For (30000, 40000) the distance is 50000, giving 4915.2
    // and 6553.6, cut to 4915 and 6553. On the diagonal each axis gets 8192 / 1.4142, or 5792. The
    // last two rows span 4294967295 on an axis, which a signed 32-bit difference cannot hold.
    const Case cases[] = {
        {{0, 0}, {30000, 40000}, {4915, 6553}},        // 50000 away: truncated towards zero
        {{0, 0}, {-30000, -40000}, {-4915, -6553}},
        {{100, 100}, {5000, 100}, {5000, 100}},         // near enough: unchanged
        {{0, 0}, {8192, 0}, {8192, 0}},                 // exactly 8192: unchanged
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN + 5792, INT32_MIN + 5792}},
        {{INT32_MAX, 0}, {INT32_MIN, 0}, {INT32_MAX - 8191, 0}},
    };
    for (const Case& c : cases) {
        army->flags = 0;
        // An army that is moving or still counting ignores the approach. The previous round left
        // it in both states, so flags and countdown are reset each time.
        army->pathCountdown = 0;
        army->goal[0] = c.goal.x;
        army->goal[1] = c.goal.y;
        Army_ApproachPoint(c.point.y, c.point.x, army);
        EXPECT_EQ((Point{army->destination[0], army->destination[1]}), c.expected)
            << c.point.x << "," << c.point.y;
        EXPECT_EQ(army->flags, 0xA1u);
    }
}

TEST_F(ArmyTest, ReactivationDropsTheTargetOfARepairerAndClearsHaltBits) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(1);
    ASSERT_NE(army, nullptr);
    ModelRuntime* runtime = Runtime(army->runtime);
    ModelRuntime* part = Runtime(runtime->attachments[0].child);
    // 0x218 are the halt bits and 0x400 is a bit that has to survive. The mounted part gets the
    // same state, because reactivation must reach the attachments and not just the root.
    runtime->state = part->state = 0x218 | 0x400;
    // A negative value in the first damage class is what makes this army a repairer; its target is
    // then dropped: mode goes from 0x1 to 0x4 and gen becomes 1024, as in the "drop" row of the
    // order table.
    army->classDamage[0] = -5;
    army->mode = 0x1;
    army->flags = 0x7F;
    Army_Reactivate(army);
    // The same result as the "stop" order gives for flags 0x7F.
    EXPECT_EQ(army->flags, 0x46u);
    EXPECT_EQ(army->mode, 0x4u);
    EXPECT_EQ(army->gen, 1024);
    EXPECT_EQ(runtime->state, 0x400u);
    EXPECT_EQ(part->state, 0x400u);
    // A model without health stays halted.
    runtime->state = 0x8;
    runtime->health = 0;
    Army_Reactivate(army);
    EXPECT_EQ(runtime->state, 0x8u);
}

// --- the Destroy hooks ---

TEST_F(ArmyTest, StoreDestructionTakesCapacityAndTheStocksShareIn64Bits) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(4, 1);
    ASSERT_NE(army, nullptr);
    ModelRuntime* runtime = Runtime(army->runtime);
    ModelDefinition* definition = ModelRuntime_Definition(runtime);
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t health;
        uint32_t state;
        int32_t capacityBefore, stockAfter;
    };
    // Capacity 1000000000 of 1500000000 is lost, so the stock of 2000000000 gives up 1333333333
    // and keeps 666666667. The product on the way is 2 * 10^18, far beyond 32 bits. Health 1 still
    // counts as destroyed and 2 does not; state bit 0x20 also spares the stock. With no capacity
    // before there is nothing to divide by, and the stock stays.
    const Case cases[] = {
        {"destroyed", 0, 0, 0, 1500000000, 666666667},
        {"destroyed, second kind", 1, 1, 0, 1500000000, 666666667},
        {"damaged only", 0, 2, 0, 1500000000, 2000000000},
        {"removed quietly", 0, 0, 0x20, 1500000000, 2000000000},
        {"no capacity before", 0, 0, 0, 0, 2000000000},
    };
    // Both classes keep the same books, so one table covers both hooks.
    for (void (*hook)(ModelDefinition*, ModelRuntime*) : {ExtractorClass_Destroy, StoreClass_Destroy}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            FactionRecord& faction = Factions.records[1];
            // Clearing the whole record leaves the other kind's stock at 0, and the last check of
            // the round shows that the hook did not touch it.
            faction = {};
            AssetBytes_Put32(definition, 192, c.kind);
            AssetBytes_Put32(definition, 196, 1000000000);
            runtime->health = c.health;
            runtime->state = c.state;
            (c.kind == 0 ? faction.capacityA : faction.capacityB) = c.capacityBefore;
            (c.kind == 0 ? faction.stockA : faction.stockB) = 2000000000;
            hook(definition, runtime);
            // Capacity falls in every row, even where the stock is spared, and is not held at 0:
            // the last row ends at -1000000000.
            EXPECT_EQ(c.kind == 0 ? faction.capacityA : faction.capacityB, c.capacityBefore - 1000000000);
            EXPECT_EQ(c.kind == 0 ? faction.stockA : faction.stockB, c.stockAfter);
            EXPECT_EQ(c.kind == 0 ? faction.stockB : faction.stockA, 0);
        }
    }
}

// The hook is called directly on ordinary armies: design 2 plays the aircraft and design 4 the
// pad. What matters is the aircraft's link to the pad and the pad's words, not the runtime class
// of either model.
TEST_F(ArmyTest, AircraftDestructionGivesItsPadSlotBack) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* aircraft = Create(2, 1);
    Army* padArmy = Create(4, 1);
    ASSERT_NE(aircraft, nullptr);
    ASSERT_NE(padArmy, nullptr);
    ModelRuntime* runtime = Runtime(aircraft->runtime);
    ModelRuntime* pad = Runtime(padArmy->runtime);
    auto word = [](ModelRuntime* r, uint32_t offset) -> int32_t& { return ModelRuntime_Word(r, offset); };
    struct Case {
        const char* name;
        uint32_t state;
        int32_t slot1Asset, slot4Asset, outMask;
        int32_t slot1After, slot4After, outAfter, atHomeAfter, assignedAfter;
    };
    // Slot 1 holds design 2 but is at home; slot 4 holds it and is out.
    const Case cases[] = {
        {"destroyed", 0, 2, 2, 0x10, 2, 0, 0, 3, 4},
        {"removed quietly", 0x20, 2, 2, 0x10, 2, 2, 0, 4, 5},
        {"first out slot in order", 0, 2, 2, 0x12, 0, 2, 0x10, 3, 4},
        {"no slot out", 0, 2, 2, 0x0, 2, 2, 0, 3, 5},
    };
    // Bit n of the out mask belongs to slot n, whose design id is at 120 + 4 * n. With mask 0x12
    // slots 1 and 4 are both out; slot 1 is taken first, its id becomes 0 and 0x10 remains. A
    // destroyed aircraft lowers the assigned count from 5 to 4. A quiet removal keeps slot and
    // count, and raises the number at home from 3 to 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills all 13 slots with a design that is not the aircraft's, so only slots 1 and 4 can
        // match.
        for (uint32_t slot = 0; slot < 13; ++slot) word(pad, 120 + 4 * slot) = 9;
        word(pad, 124) = c.slot1Asset;
        word(pad, 136) = c.slot4Asset;
        word(pad, 180) = c.outMask;
        word(pad, 112) = 3;
        word(pad, 108) = 5;
        word(runtime, 96) = static_cast<int32_t>(Ptr32_FromPointer(pad));
        runtime->state = c.state;
        AircraftClass_Destroy(ModelRuntime_Definition(runtime), runtime);
        EXPECT_EQ(word(pad, 124), c.slot1After);
        EXPECT_EQ(word(pad, 136), c.slot4After);
        EXPECT_EQ(word(pad, 180), c.outAfter);
        EXPECT_EQ(word(pad, 112), c.atHomeAfter);
        EXPECT_EQ(word(pad, 108), c.assignedAfter);
        EXPECT_EQ(word(pad, 120), 9);
    }
    // A home word that names no runtime of the pool is ignored.
    word(runtime, 96) = static_cast<int32_t>(Ptr32_FromPointer(pad) + 4);
    word(pad, 180) = 0x10;
    AircraftClass_Destroy(ModelRuntime_Definition(runtime), runtime);
    EXPECT_EQ(word(pad, 180), 0x10);
}

}  // namespace

namespace {

TEST_F(ArmyTest, ExtractorDestructionClearsTheClaimOfItsCellInsideTheBorderOnly) {
    uint32_t error = 0;
    ASSERT_TRUE(LoadPool({{1, 1}}, &error));
    Army* army = Create(4, 1);
    ASSERT_NE(army, nullptr);
    ModelRuntime* runtime = Runtime(army->runtime);
    WorldObject* node = Node(army->node);
    // Built in the arena because the world stores the grid as a 32-bit link.
    uint8_t* grid = ToArena(FieldFile_Build(FieldFileSpec{.width = 6, .height = 5}));
    world_->fieldGrid = Ptr32_FromPointer(grid);
    auto cell = [&](uint32_t row, uint32_t column) {
        return reinterpret_cast<FieldCell*>(grid + kFieldGridHeaderBytes + (row * 6 + column) * kFieldCellBytes);
    };
    struct Case {
        uint32_t row, column;
        bool cleared;
    };
    // In a grid of 5 rows and 6 columns the inside is rows 1 to 3 and columns 1 to 4. The cleared
    // cells include two opposite inner corners, (1, 1) and (3, 4); the other four lie on each of
    // the four edges.
    for (const Case& c : {Case{2, 3, true}, Case{1, 1, true}, Case{3, 4, true}, Case{0, 2, false},
                          Case{4, 2, false}, Case{2, 0, false}, Case{2, 5, false}}) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        // Nonzero marks, written again in each round, so that a cleared claim differs from one
        // that was left alone.
        cell(c.row, c.column)->claimingRuntime = 77;
        cell(c.row, c.column)->claim = 88;
        // The middle of the cell's parallelogram.
        node->matrix.m[9] = FieldLattice_X(c.row, c.column) + (2305 + 1152) / 2;
        // The centre is 1728 to the right of the lattice point and 999 below it in y: a row's
        // cells extend from its lattice line towards smaller y. Staying clear of the edges keeps
        // rounding from choosing a neighbouring cell.
        node->matrix.m[10] = FieldLattice_Y(c.row) - 1999 / 2;
        ExtractorClass_Destroy(ModelRuntime_Definition(runtime), runtime);
        EXPECT_EQ(cell(c.row, c.column)->claimingRuntime, c.cleared ? 0u : 77u);
        EXPECT_EQ(cell(c.row, c.column)->claim, c.cleared ? 0u : 88u);
    }
    // Far outside the grid: nothing is touched.
    node->matrix.m[9] = INT32_MIN;
    // The extreme coordinates test the step from position to cell, where the result must be
    // rejected before it is used as an index.
    node->matrix.m[10] = INT32_MAX;
    ExtractorClass_Destroy(ModelRuntime_Definition(runtime), runtime);
    // Unhooks the grid before teardown frees the army, which then runs without a field grid as in
    // the other tests.
    world_->fieldGrid = 0;
}

}  // namespace
