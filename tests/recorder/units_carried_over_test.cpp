// Carried-over units: the capture at a level end on a world of the test's
// own making, the restore on a newly built level, the savegame entry written
// and loaded, and a campaign's units that leave one level and arrive on the
// next in the harness's sessions.
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/fixedmath.h"
#include "session/campaign_record.h"
#include "session/carry_over.h"
#include "session/savegame.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/package_file.h"
#include "tests/session/session_support.h"
#include "tests/sim/sim_harness.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "world/army.h"
#include "world/model_runtime.h"

using namespace session_test;

namespace {

// A campaign record in the arena: `rows` rows (level ids 3, 7, 11, ...),
// `current` the level being played; the size field covers `sizeRows` rows.
struct CampaignBuffer {
    uint8_t* bytes = nullptr;
    CampaignRecordHeader* header() { return reinterpret_cast<CampaignRecordHeader*>(bytes); }
    CampaignLevelRow* row(uint32_t r) {
        return reinterpret_cast<CampaignLevelRow*>(bytes + kCampaignRowsOffset + r * kCampaignRowBytes);
    }
};

CampaignBuffer CampaignBuffer_Make(uint32_t rows, int32_t current) {
    CampaignBuffer record;
    void* block = nullptr;
    EXPECT_EQ(ArenaHooks.Alloc(kCampaignRowsOffset + rows * kCampaignRowBytes, &block), 0u);
    std::memset(block, 0, kCampaignRowsOffset + rows * kCampaignRowBytes);
    record.bytes = static_cast<uint8_t*>(block);
    record.header()->size = kCampaignRowsOffset + rows * kCampaignRowBytes;
    record.header()->rowCount = static_cast<int32_t>(rows);
    record.header()->currentLevel = current;
    for (uint32_t r = 0; r < rows; ++r) record.row(r)->levelId = static_cast<int32_t>(3 + 4 * r);
    return record;
}

// The set filled with a byte pattern, so that a change anywhere shows.
void FillSetWithPattern() {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&CarryOverUnits);
    for (uint32_t i = 0; i < sizeof CarryOverUnits; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    CarryOverUnits.count = 77;
}

// A world of the test's own: a root with its world, an object pool, and
// units that are root nodes of runtimes of armies, linked into the list in
// the order they are given.
class CarryOverCaptureTest : public SessionTest {
protected:
    struct Unit {
        uint32_t faction;
        int32_t x, y;
        bool linked = false;
    };

    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(ArenaHooks.Alloc(kInGameTemplateBytes, &root_), 0u);
        std::memset(root_, 0, kInGameTemplateBytes);
        InGamePageRoot = static_cast<uint8_t*>(root_);
        ASSERT_EQ(ArenaHooks.Alloc(kObjects * sizeof(WorldObject), &objects_), 0u);
        ASSERT_EQ(ArenaHooks.Alloc(kObjects * sizeof(ModelRuntime), &runtimes_), 0u);
        ASSERT_EQ(ArenaHooks.Alloc(kObjects * sizeof(Army), &armies_), 0u);
        std::memset(objects_, 0, kObjects * sizeof(WorldObject));
        std::memset(runtimes_, 0, kObjects * sizeof(ModelRuntime));
        std::memset(armies_, 0, kObjects * sizeof(Army));
        World_SetObjectPool(kObjects, static_cast<WorldObject*>(objects_), Session_World());
        for (uint32_t f = 0; f < 8; ++f) {
            for (uint32_t w = 0; w < 8; ++w) Factions.records[f].technologies[w] = 0x100 * f + w + 1;
        }
        record_ = CampaignBuffer_Make(2, 7);
        RunningCampaignRecord = record_.bytes;
    }
    void TearDown() override {
        RunningCampaignRecord = nullptr;
        InGamePageRoot = nullptr;
        for (void* block : {root_, objects_, runtimes_, armies_, static_cast<void*>(record_.bytes)}) {
            ArenaHooks.Free(block);
        }
        SessionTest::TearDown();
    }
    // Links the units so that the world list walks them in the given order;
    // unit i has heading 0x100 + i and asset id 1000 + i.
    void Place(const std::vector<Unit>& units) {
        WorldContext* world = Session_World();
        for (size_t n = units.size(); n-- > 0;) {
            const Unit& u = units[n];
            WorldObject* object = WorldObject_Allocate(world);
            ASSERT_NE(object, nullptr);
            ModelRuntime* runtime = static_cast<ModelRuntime*>(runtimes_) + n;
            Army* army = static_cast<Army*>(armies_) + n;
            object->kind = kObjectModelNode;
            object->owner = Ptr32_FromPointer(runtime);
            object->matrix.m[9] = u.x;
            object->matrix.m[10] = u.y;
            object->heading = static_cast<int32_t>(0x100 + n);
            runtime->army = Ptr32_FromPointer(army);
            runtime->root = Ptr32_FromPointer(object);
            runtime->partner = u.linked ? Ptr32_FromPointer(static_cast<ModelRuntime*>(runtimes_) + kObjects - 1) : 0;
            army->faction = u.faction;
            army->asset = static_cast<uint32_t>(1000 + n);
            WorldObject_LinkIntoList(object);
        }
    }

    static constexpr uint32_t kObjects = 600;
    void* root_ = nullptr;
    void* objects_ = nullptr;
    void* runtimes_ = nullptr;
    void* armies_ = nullptr;
    CampaignBuffer record_;
};

// The capture table: which selections carry, keep or empty the set, which
// units are taken (the border inside, the slot of a linked unit reused), the
// arrival positions as 32-bit sums, and whose technology words are kept.
TEST_F(CarryOverCaptureTest, CaptureByTheRowOfTheCurrentLevel) {
    // The engine's own length: (3000, 4000) lies on a circle of 5000, 5001 outside it.
    ASSERT_EQ(FixedMath_Length2(3000, 4000), 5000u);
    ASSERT_EQ(FixedMath_Length2(5001, 0), 5001u);
    CampaignLevelRow& row = *record_.row(1);  // level 7; row 0 (level 3) holds areas that must not be read
    CampaignLevelRow& other = *record_.row(0);
    for (uint32_t f = 0; f < 8; ++f) other.captureRadius[f] = 0x7FFFFFFF;
    // Faction 1: capture at (10000, 20000), radius 5000; arrival near the top of the 32-bit range.
    row.captureX[1] = 10000;
    row.captureY[1] = 20000;
    row.captureRadius[1] = 5000;
    row.arrivalX[1] = 2147482000;
    row.arrivalY[1] = -500;
    // Faction 2: a small area and arrival at the origin.
    row.captureX[2] = 50000;
    row.captureY[2] = 50000;
    row.captureRadius[2] = 1000;
    // Faction 4: marked by its arrival only (technologies carried, no area).
    row.arrivalY[4] = 9;
    // Selection 2 carries, 3 carries and keeps, 5 does neither; bit 31 is the selection none.
    row.carryMask = (1u << 2) | (1u << 3) | (1u << 31);
    row.keepMask = 1u << 3;
    Place({
        {1, 13000, 24000},                      // on the border: taken
        {1, 15001, 20000},                      // just outside: not taken
        {1, 10000, 19900, true},                // inside, linked: not taken, its slot reused
        {2, 50010, 49980},                      // taken into the linked unit's slot
        {3, 0, 0},                              // faction 3 has no area
        {0, 10000, 20000},                      // faction 0 has no area, though it stands in faction 1's
        {2, 50000 - 0x7FFFFFFF, 50000 - 0x7FFFFFFF},  // 3e9 away: a 32-bit length would wrap inside
        {1, 9999, 20000},                       // taken
    });

    struct Expected {
        uint32_t faction;
        int32_t x, y, heading;
        uint32_t asset;
    };
    const std::vector<Expected> carried = {
        {1, static_cast<int32_t>(2147482000u + 3000u), 3500, 0x100, 1000},  // wraps to -2147482296
        {2, 10, -20, 0x103, 1003},
        {1, 2147481999, -500, 0x107, 1007},
    };
    enum Outcome { kCarried, kEmptied, kKept };
    struct Case {
        const char* name;
        int32_t selection;
        bool running = true;
        bool root = true;
        int32_t current = 7;
        uint32_t sizeRows = 2;
        Outcome outcome;
    };
    const Case cases[] = {
        {"carrying selection", 2, true, true, 7, 2, kCarried},
        {"no selection tests bit 31", -1, true, true, 7, 2, kCarried},
        {"selection without its carry bit", 5, true, true, 7, 2, kEmptied},
        {"keep bit", 3, true, true, 7, 2, kKept},
        {"no campaign", 2, false, true, 7, 2, kEmptied},
        {"no session", 2, true, false, 7, 2, kEmptied},
        {"no row of the current level", 2, true, true, 8, 2, kEmptied},
        {"the row lies past the record's size", 2, true, true, 7, 1, kEmptied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillSetWithPattern();
        const CarryOverSet before = CarryOverUnits;
        LevelEndSelection = c.selection;
        RunningCampaignRecord = c.running ? record_.bytes : nullptr;
        InGamePageRoot = c.root ? static_cast<uint8_t*>(root_) : nullptr;
        record_.header()->currentLevel = c.current;
        record_.header()->size = kCampaignRowsOffset + c.sizeRows * kCampaignRowBytes;
        CarryOver_Capture();
        InGamePageRoot = static_cast<uint8_t*>(root_);
        if (c.outcome == kKept) {
            EXPECT_EQ(std::memcmp(&CarryOverUnits, &before, sizeof before), 0);
            continue;
        }
        if (c.outcome == kEmptied) {
            EXPECT_EQ(CarryOverUnits.count, 0u);
            EXPECT_TRUE(CarryOver_IsEmpty());
            // The slots stay as they were.
            EXPECT_EQ(std::memcmp(CarryOverUnits.units, before.units, sizeof before.units), 0);
            continue;
        }
        ASSERT_EQ(CarryOverUnits.count, carried.size());
        for (size_t i = 0; i < carried.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const CarryOverUnit& unit = CarryOverUnits.units[i];
            EXPECT_EQ(unit.faction, carried[i].faction);
            EXPECT_EQ(unit.x, carried[i].x);
            EXPECT_EQ(unit.y, carried[i].y);
            EXPECT_EQ(unit.heading, carried[i].heading);
            EXPECT_EQ(unit.assetId, carried[i].asset);
            EXPECT_EQ(std::memcmp(unit.reserved, before.units[i].reserved, sizeof unit.reserved), 0);
        }
        // Technologies of the factions with a marked row; zero for the others.
        for (uint32_t f = 0; f < 8; ++f) {
            const bool kept = f == 1 || f == 2 || f == 4;
            for (uint32_t w = 0; w < 8; ++w) {
                EXPECT_EQ(CarryOverUnits.technology[8 * f + w], kept ? 0x100 * f + w + 1 : 0u) << f << " " << w;
            }
        }
    }
}

// The walk takes the first 512 units in list order; a faction whose five
// values are 0 keeps no technology words even when the selection carries.
TEST_F(CarryOverCaptureTest, AtMost512UnitsAreTaken) {
    CampaignLevelRow& row = *record_.row(1);
    row.captureRadius[3] = 100;
    row.arrivalX[3] = 1;
    row.carryMask = 1;
    std::vector<Unit> units(513, Unit{3, 0, 0});
    Place(units);
    LevelEndSelection = 0;
    CarryOver_Capture();
    EXPECT_EQ(CarryOverUnits.count, 512u);
    EXPECT_EQ(CarryOverUnits.units[511].assetId, 1511u);
    EXPECT_EQ(CarryOverUnits.units[511].x, 1);
    for (uint32_t f = 0; f < 8; ++f) {
        EXPECT_EQ(CarryOverUnits.technology[8 * f], f == 3 ? 0x301u : 0u) << f;
    }
}

// Empty means no units and no technology word: one word alone keeps a set
// from being empty.
TEST_F(CarryOverCaptureTest, EmptyAndClear) {
    FillSetWithPattern();
    const CarryOverSet before = CarryOverUnits;
    EXPECT_FALSE(CarryOver_IsEmpty());
    CarryOver_Clear();
    EXPECT_TRUE(CarryOver_IsEmpty());
    EXPECT_EQ(std::memcmp(CarryOverUnits.units, before.units, sizeof before.units), 0);
    CarryOverUnits.technology[63] = 0x80000000u;
    EXPECT_FALSE(CarryOver_IsEmpty());
    CarryOverUnits.technology[63] = 0;
    CarryOverUnits.count = 1;
    EXPECT_FALSE(CarryOver_IsEmpty());
}

// The savegame entry: oldunit.hex written whole whatever the count, loaded
// back (a count above 512 cut with its line, a missing entry empties the set,
// another size or an unreadable entry rejects the load).
class CarryOverEntryTest : public SessionTest {
protected:
    void TearDown() override {
        if (package_ != 0) Package_Unmount(package_);
        SessionTest::TearDown();
    }
    void WritePackage(const std::vector<PackageEntrySpec>& entries) {
        if (package_ != 0) Package_Unmount(package_);
        package_ = 0;
        PackageSpec spec;
        spec.entries = entries;
        WriteFile("save/test.sve", PackageFile_Build(spec));
    }
    bool Mount(bool writable) {
        uint64_t handle = 0;
        bool mounted = writable ? Package_MountWritableFirstFree(u"save\\test.sve", &handle)
                                : Package_MountFirstFree(u"save\\test.sve", &handle);
        package_ = mounted ? handle : 0;
        return mounted;
    }
    static Bytes SetBytes() {
        Bytes bytes(sizeof CarryOverUnits);
        std::memcpy(bytes.data(), &CarryOverUnits, sizeof CarryOverUnits);
        return bytes;
    }
    FileHandle package_ = 0;
};

TEST_F(CarryOverEntryTest, EntryIsAlways16644Bytes) {
    for (uint32_t count : {0u, 3u, 512u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        WritePackage({PackageEntrySpec_Make(u"level.hex", Bytes(40, 1), 1)});
        ASSERT_TRUE(Mount(true));
        FillSetWithPattern();
        CarryOverUnits.count = count;
        const Bytes expected = SetBytes();
        uint32_t freeBefore = ArenaHooks.TotalFree();
        ASSERT_TRUE(CarryOver_WriteEntry(package_));
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        const PackageEntryHeader* entry = Package_FindEntryIn(u"oldunit.hex", package_);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->unpackedSize, 16644u);
        EXPECT_EQ(entry->method, 0u);
        uint32_t size = 0, error = 0;
        void* data = Package_LoadEntry(u"oldunit.hex", &size, &error);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), expected);
        Package_FreeEntry(data);
    }
    // Without a block for the entry nothing is written.
    static ArenaHookTable arena;
    arena = ArenaHooks;
    WritePackage({PackageEntrySpec_Make(u"level.hex", Bytes(40, 1), 1)});
    const Bytes file = Bytes_ReadFile(dir_ + "/save/test.sve");
    ASSERT_TRUE(Mount(true));
    ArenaHooks.Alloc = [](uint32_t, void**) -> uint32_t { return 18; };
    EXPECT_FALSE(CarryOver_WriteEntry(package_));
    ArenaHooks.Alloc = arena.Alloc;
    EXPECT_EQ(Package_FindEntryIn(u"oldunit.hex", package_), nullptr);
    EXPECT_EQ(Bytes_ReadFile(dir_ + "/save/test.sve"), file);
}

TEST_F(CarryOverEntryTest, LoadedEntries) {
    FillSetWithPattern();
    CarryOverUnits.count = 3;
    const Bytes three = SetBytes();
    Bytes many = three;
    Bytes_PutU32(many, 0, 600);
    Bytes clamped = three;
    Bytes_PutU32(clamped, 0, 512);
    PackageEntrySpec unreadable = PackageEntrySpec_Make(u"oldunit.hex", three, 1);
    unreadable.packedSizeField = 20000;  // more stored bytes than the entry can hold
    const Bytes zero(16644, 0);
    struct Case {
        const char* name;
        std::vector<PackageEntrySpec> entries;
        bool loaded;
        uint32_t error;
        const Bytes* set;  // the set afterwards; null: as before the load
        std::string line;
    };
    const Case cases[] = {
        {"three units", {PackageEntrySpec_Make(u"oldunit.hex", three, 0)}, true, 0, &three, ""},
        {"600 units", {PackageEntrySpec_Make(u"oldunit.hex", many, 1)}, true, 0, &clamped,
         "oldunit.hex: record count 600 clamped to 512"},
        {"no entry", {PackageEntrySpec_Make(u"level.hex", Bytes(8, 1), 1)}, true, 0, &zero, ""},
        {"short entry", {PackageEntrySpec_Make(u"oldunit.hex", Bytes(16640, 0), 1)}, false, 57, nullptr,
         "loaded session: oldunit entry of 16640 bytes, 16644 expected, load rejected"},
        {"long entry", {PackageEntrySpec_Make(u"oldunit.hex", Bytes(16648, 0), 1)}, false, 57, nullptr,
         "loaded session: oldunit entry of 16648 bytes, 16644 expected, load rejected"},
        {"entry that cannot be read", {unreadable}, false, 20, nullptr,
         "loaded session: oldunit entry not readable (error 0x14), load rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePackage(c.entries);
        ASSERT_TRUE(Mount(false));
        std::memset(&CarryOverUnits, 0x5A, sizeof CarryOverUnits);
        const Bytes before = SetBytes();
        uint32_t freeBefore = ArenaHooks.TotalFree();
        LogCapture log;
        uint32_t error = 0;
        EXPECT_EQ(CarryOver_LoadFromSave(&error), c.loaded);
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(SetBytes(), c.set != nullptr ? *c.set : before);
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Has(c.line));
        }
    }
}

// The loaded game's data: an oldunit entry of another size fails the whole
// restore with 57; a sound one lands in the set.
TEST_F(CarryOverEntryTest, RestoreGameDataRejectsAWrongEntry) {
    FillSetWithPattern();
    CarryOverUnits.count = 2;
    const Bytes good = SetBytes();
    for (const Bytes* entry : {&good, static_cast<const Bytes*>(nullptr)}) {
        const bool sound = entry != nullptr;
        SCOPED_TRACE(sound ? "sound entry" : "entry of 100 bytes");
        WritePackage({PackageEntrySpec_Make(u"daten.hex", Bytes(kSaveFactionEntryBytes, 0), 1),
                      PackageEntrySpec_Make(u"stat.hex", Bytes(0x38000, 0), 1),
                      PackageEntrySpec_Make(u"oldunit.hex", sound ? good : Bytes(100, 0), 1)});
        ASSERT_TRUE(Mount(false));
        CarryOver_Clear();
        uint32_t error = 0;
        EXPECT_EQ(Savegame_RestoreGameData(&error), !sound);
        EXPECT_EQ(error, sound ? 0u : 57u);
        if (sound) {
            EXPECT_EQ(SetBytes(), good);
        }
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
}

}  // namespace

namespace {

// Sessions on the harness's game directory (a 59 x 59 field; faction 1's
// units in rows 2 and up, faction 2's from row 31), one local player of
// faction 1, factions 0 to 2 in play.
class CarryOverSessionTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(SessionTest_EnterHarnessGame(dir_));
        std::memset(&CarryOverUnits, 0, sizeof CarryOverUnits);
        ASSERT_TRUE(SessionTest_LoadHarnessLevel(&image_, &imageBytes_, &grid_));
        freeBefore_ = ArenaHooks.TotalFree();
    }
    void TearDown() override {
        GameSession_End();
        RunningCampaignRecord = nullptr;
        if (record_.bytes != nullptr) ArenaHooks.Free(record_.bytes);
        if (FactionStatisticsHistory != nullptr) {
            ArenaHooks.Free(FactionStatisticsHistory);
            FactionStatisticsHistory = nullptr;
        }
        Package_FreeEntry(image_);
        Package_FreeEntry(grid_);
        ASSERT_EQ(chdir("/"), 0);
        SessionTest::TearDown();
    }
    bool Start() {
        uint32_t error = 0;
        bool started = Session_StartNew(image_, imageBytes_, u"level\\sim.lev", &error);
        EXPECT_EQ(error, 0u);
        return started;
    }
    // The live armies standing at (x, y).
    static std::vector<const Army*> ArmiesAt(int32_t x, int32_t y) {
        std::vector<const Army*> found;
        for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) {
            const Army& army = ArmyPool[s];
            const WorldObject* node = Ptr32_ToPointer<const WorldObject>(army.node);
            if (node != nullptr && node->matrix.m[9] == x && node->matrix.m[10] == y) found.push_back(&army);
        }
        return found;
    }

    LevelImage* image_ = nullptr;
    uint32_t imageBytes_ = 0;
    FieldGridHeader* grid_ = nullptr;
    CampaignBuffer record_;
};

// A campaign session's start ORs the carried technologies into what the
// level grants and creates the carried units where the set places them,
// seen before the first frame; a unit off the field grid is left out with
// one line, one that cannot be created silently. Without a campaign the set
// is cleared (its slots kept) and nothing comes.
TEST_F(CarryOverSessionTest, RestoreOnTheNewLevel) {
    const int32_t ax = FieldLattice_X(40, 40), ay = FieldLattice_Y(40);
    const int32_t bx = FieldLattice_X(12, 50), by = FieldLattice_Y(12);
    CarryOverUnits.count = 5;
    CarryOverUnits.units[0] = {1, 1, ax, ay, 0x2000, {}};
    CarryOverUnits.units[1] = {1, 1, -100000, ay, 0, {}};     // left of the grid
    CarryOverUnits.units[2] = {2, 2, bx, by, 0x6000, {}};
    CarryOverUnits.units[3] = {999, 1, bx, ay, 0, {}};        // no such design
    CarryOverUnits.units[4] = {1, 2, ax, 0x7FFFFFFF, 0, {}};  // far below the grid
    CarryOverUnits.technology[8 * 1 + 3] = 0x80000000u;
    CarryOverUnits.technology[8 * 2 + 0] = 0x40u;
    const CarryOverSet carried = CarryOverUnits;

    // Without a campaign: what the level alone gives.
    ASSERT_TRUE(Start());
    EXPECT_EQ(SessionTest_LiveArmies(), 8u);
    EXPECT_TRUE(CarryOver_IsEmpty());
    EXPECT_EQ(std::memcmp(CarryOverUnits.units, carried.units, sizeof carried.units), 0);
    uint32_t granted[8][8];
    for (uint32_t f = 0; f < 8; ++f) std::memcpy(granted[f], Factions.records[f].technologies, sizeof granted[f]);
    ASSERT_EQ(granted[2][0] & 1u, 1u) << "the level grants bit 0 in the word that takes a carried bit";
    GameSession_End();

    CarryOverUnits = carried;
    record_ = CampaignBuffer_Make(1, 3);
    RunningCampaignRecord = record_.bytes;
    LogCapture log;
    ASSERT_TRUE(Start());
    EXPECT_EQ(SessionTest_LiveArmies(), 8u + 2u);
    const auto a = ArmiesAt(ax, ay);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]->faction, 1u);
    EXPECT_EQ(a[0]->asset, 1u);
    EXPECT_EQ(Ptr32_ToPointer<const WorldObject>(a[0]->node)->heading, 0x2000);
    const auto b = ArmiesAt(bx, by);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->faction, 2u);
    EXPECT_EQ(b[0]->asset, 2u);
    EXPECT_EQ(Ptr32_ToPointer<const WorldObject>(b[0]->node)->heading, 0x6000);
    EXPECT_TRUE(ArmiesAt(bx, ay).empty());
    EXPECT_TRUE(log.Has("carry-over: 2 of 5 carried units lie outside the level's field grid, left out"));
    for (uint32_t f = 0; f < 8; ++f) {
        for (uint32_t w = 0; w < 8; ++w) {
            EXPECT_EQ(Factions.records[f].technologies[w], granted[f][w] | carried.technology[8 * f + w]) << f << " " << w;
        }
    }
    // The local faction's new unit has explored its ground before the first frame.
    EXPECT_FALSE(FieldVisibility_IsUnexplored(1, ay, ax, grid_));
    EXPECT_TRUE(FieldVisibility_IsUnexplored(1, FieldLattice_Y(30), FieldLattice_X(30, 30), grid_));
    // The restore leaves the set as it was.
    EXPECT_EQ(std::memcmp(&CarryOverUnits, &carried, sizeof carried), 0);
}

// A campaign across two levels: the level end of level 3 (won with a
// carrying selection) takes faction 1's units in the capture area, one moved
// there during the game, with a technology researched in it; the next level's
// start brings them at the arrival area with that technology.
TEST_F(CarryOverSessionTest, UnitsCapturedAtALevelEndArriveOnTheNext) {
    static const int32_t kArrivalX = FieldLattice_X(45, 45), kArrivalY = FieldLattice_Y(45);
    record_ = CampaignBuffer_Make(2, 3);  // levels 3 and 7
    CampaignLevelRow& row = *record_.row(0);
    row.successorLevel[4] = 7;
    row.carryMask = 1u << 4;
    row.arrivalX[1] = kArrivalX;
    row.arrivalY[1] = kArrivalY;
    row.captureRadius[1] = 2000;
    RunningCampaignRecord = record_.bytes;

    struct Taken {
        int32_t dx, dy, heading;
        uint32_t asset;
    };
    static std::vector<Taken> taken;
    static CampaignLevelRow* area;
    taken.clear();
    area = &row;
    SessionHooks.UiFrame_Run = [] {
        // Faction 1's first unit marks the area; its second walks in
        // (1200, -900) away; faction 2's first stands in it too (faction 2
        // carries nothing).
        std::vector<Army*> own, other;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            if (ArmyPool[s].node == 0) continue;
            (ArmyPool[s].faction == 1 ? own : other).push_back(&ArmyPool[s]);
        }
        WorldObject* first = Ptr32_ToPointer<WorldObject>(own[0]->node);
        WorldObject* second = Ptr32_ToPointer<WorldObject>(own[1]->node);
        WorldObject* stranger = Ptr32_ToPointer<WorldObject>(other[0]->node);
        area->captureX[1] = first->matrix.m[9];
        area->captureY[1] = first->matrix.m[10];
        second->matrix.m[9] = first->matrix.m[9] + 1200;
        second->matrix.m[10] = first->matrix.m[10] - 900;
        stranger->matrix.m[9] = first->matrix.m[9] - 100;
        stranger->matrix.m[10] = first->matrix.m[10];
        taken = {{0, 0, first->heading, own[0]->asset}, {1200, -900, second->heading, own[1]->asset}};
        Factions.records[1].technologies[6] |= 0x20000u;  // researched on this level
        LevelEndSelection = 4;
        LevelWonFlag = 1;
        GameFlagWord |= kGameFlagLevelEnded;
    };
    uint32_t error = 0;
    ASSERT_TRUE(GameSession_Play(image_, imageBytes_, 0, u"level\\sim.lev", &error)) << error;
    EXPECT_EQ(InGamePageRoot, nullptr);
    ASSERT_EQ(CarryOverUnits.count, 2u);
    EXPECT_EQ(CarryOverUnits.technology[8 * 1 + 6] & 0x20000u, 0x20000u);
    for (uint32_t f : {0u, 2u}) EXPECT_EQ(CarryOverUnits.technology[8 * f], 0u) << f;

    // The frontend moves on to the successor; the level is built afresh.
    record_.header()->currentLevel = 7;
    Sim_InstallHooks();
    ASSERT_TRUE(Start());
    EXPECT_EQ(SessionTest_LiveArmies(), 8u + 2u);
    for (const Taken& t : taken) {
        SCOPED_TRACE(std::to_string(t.dx) + ", " + std::to_string(t.dy));
        const auto found = ArmiesAt(kArrivalX + t.dx, kArrivalY + t.dy);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->faction, 1u);
        EXPECT_EQ(found[0]->asset, t.asset);
        EXPECT_EQ(Ptr32_ToPointer<const WorldObject>(found[0]->node)->heading, t.heading);
    }
    EXPECT_EQ(Factions.records[1].technologies[6] & 0x20000u, 0x20000u);
}

}  // namespace
