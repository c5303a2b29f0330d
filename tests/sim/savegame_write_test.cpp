// The savegame writer on a running headless session (factories producing,
// pads launching aircraft, launchers firing, units driving, a campaign
// record, improved pathing): the entries in their order and sizes, the header,
// the stored links, equal entries from two saves, a game left byte for byte
// as it was by every save (also one failing at each file call in turn), the
// placement return, and a save file that is whole after a kill at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/locale.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/package.h"
#include "render/camera.h"
#include "recorder/state_hash.h"
#include "world/dynamic_light_table.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/savegame_links.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "core/random.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/savegame_file.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "data/effect_asset.h"
#include "data/shot_asset.h"
#include "world/aircraft.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace fs = std::filesystem;

namespace {

using Block = std::vector<uint8_t>;

// Null data gives an empty block, so a pool that is not allocated compares equal to itself, and
// one that appears or goes between two snapshots shows up as a difference. The size is worked out
// by the caller before this test runs, so a size read through a pointer needs that pointer to be
// valid.
Block Copy(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return data == nullptr ? Block{} : Block(bytes, bytes + size);
}

// Every block a save reads or converts, and the state around them.
struct GameBlocks {
    // The position in this vector carries meaning for the tests: blocks[6] is the field grid, [7]
    // the level record, [9] the statistics history and [10] the path reservations. A new block
    // therefore belongs at the end, or those indices have to move with it.
    std::vector<Block> blocks;
    bool operator==(const GameBlocks&) const = default;
};
// Takes raw copies with live addresses still in them, so a link that a save converts in place and
// does not turn back is seen as a changed byte. It needs a running session, because the grid and
// the level record are read for their own sizes.
GameBlocks TakeBlocks() {
    WorldContext* world = Session_World();
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    GameBlocks g;
    g.blocks.push_back(Copy(ArmyPool, kArmyPoolBytes));
    g.blocks.push_back(Copy(ModelRuntimePoolBase, kModelRuntimePoolCount * sizeof(ModelRuntime)));
    g.blocks.push_back(Copy(ShotPool, kShotPoolBytes));
    g.blocks.push_back(Copy(EffectPool, kEffectPoolBytes));
    // Copies only the objects up to the world's current count, while the widget entry in the file
    // has the size of the whole pool.
    g.blocks.push_back(Copy(WorldObjectPoolBase, world->objectCount * sizeof(WorldObject)));
    g.blocks.push_back(Copy(DynamicLightTable, sizeof DynamicLightTable));
    g.blocks.push_back(Copy(grid, grid->assetSize));
    g.blocks.push_back(Copy(LevelRecord, LevelRecord->prefixSize));
    g.blocks.push_back(Copy(&Factions, sizeof Factions));
    g.blocks.push_back(Copy(FactionStatisticsHistory, kFactionStatisticsBytes));
    g.blocks.push_back(Copy(PathReservationTable, sizeof PathReservationTable));
    g.blocks.push_back(Copy(world, sizeof(WorldContext)));
    g.blocks.push_back(Copy(PlayerSelectionBlocks, 8 * sizeof(PlayerSelectionBlock)));
    return g;
}

// A save file as the package reader sees it: the header and the entries in
// file order, each decoded.
struct SavedEntry {
    std::string name;
    uint32_t method = 0;
    Block data;
};
struct SavedFile {
    SaveHeader header{};
    std::vector<SavedEntry> entries;
    // Linear search by exact name. The pointer leads into the entries vector and dies when that
    // vector changes. Null means the file has no such entry, so callers that dereference the
    // result at once rely on the entry being there.
    const Block* Find(const std::string& name) const {
        for (const SavedEntry& e : entries) {
            if (e.name == name) return &e.data;
        }
        return nullptr;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SavedEntry& e : entries) names.push_back(e.name);
        return names;
    }
};

// Cuts each unit to one char, which is right for the plain ASCII entry and file names used here
// and would garble others.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// False when the file is no package or an entry does not decode whole.
bool ReadSave(const std::u16string& path, SavedFile* out) {
    *out = SavedFile{};
    // Mounting gives back a file handle and no table index, so the mount is found again by
    // comparing handles. The loops stop reading after the first failure but the function still
    // reaches the unmount, which keeps a damaged file from holding on to a mount slot.
    uint64_t handle = 0;
    if (!Package_MountFirstFree(path.c_str(), &handle)) return false;
    // The header is read raw from offset 0 through the same handle. Both hooks return 0 for
    // success, hence the comparisons.
    bool whole = FileHook_Seek(0, 0, handle) == 0 && FileHook_Read(sizeof out->header, &out->header, handle) == 0;
    for (const PackageMount& mount : PackageMountTable) {
        if (mount.file != handle) continue;
        for (uint32_t i = 0; whole && i < mount.count; ++i) {
            const PackageEntryHeader& entry = mount.directory[i];
            SavedEntry saved;
            saved.name = Narrow(entry.path);
            saved.method = entry.method;
            saved.data.resize(entry.unpackedSize);
            uint32_t length = 0, error = 0;
            // A decode counts only when it reports success and also fills the exact unpacked size.
            // The buffer was already sized and zeroed, so without the length test a short decode
            // would pass as an entry ending in zeros.
            whole = Package_DecodeEntryInto(saved.data.data(), &entry, handle, &length, &error) &&
                    length == entry.unpackedSize;
            out->entries.push_back(std::move(saved));
        }
    }
    Package_Unmount(handle);
    return whole;
}

// Fixed clock and machine name for the header.
constexpr uint32_t kDate = 2026 << 16 | 12 << 8 | 15;
// Hour, minute and second sit in separate bytes: 7, 8 and 9 give 0x070809. Because the clock
// stands still, saving the same game twice gives the same bytes, and the tests that compare whole
// files depend on that.
constexpr uint32_t kTime = 7 << 16 | 8 << 8 | 9;
uint32_t FixedDate() { return kDate; }
uint32_t FixedTime() { return kTime; }
// Returns the length in bytes without the terminator, so "07:08" gives 10. The terminator is still
// written, so the buffer needs one unit more than the text.
uint32_t WriteText(char16_t* out, const char16_t* text) {
    uint32_t n = 0;
    for (; text[n] != 0; ++n) out[n] = text[n];
    out[n] = 0;
    return 2 * n;
}
uint32_t FixedDateText(char16_t* out) { return WriteText(out, u"12/15/2026"); }
uint32_t FixedTimeText(char16_t* out) { return WriteText(out, u"07:08"); }
// Clears 64 bytes first, so the caller's buffer must hold at least 32 units and the bytes behind
// the name are always the same. Unlike the date and time texts, the returned size includes the
// terminator: five letters give 10 + 2 = 12.
uint32_t FixedName(char16_t* out) {
    std::memset(out, 0, 64);
    return WriteText(out, u"SAVER") + 2;
}

std::vector<Army*> ArmiesOf(uint32_t design) { return Sim_ArmiesOfDesign(design); }

// Two bases of factories, a launcher, a pad and units each.
std::vector<SimBuildingPlacement> BasePlacements() {
    // The two bases have the same shape and differ only in their offset, 6 for faction 1 and 26
    // for faction 2. The three units of a base stand two apart, so faction 1 has them at 6, 8 and
    // 10 and faction 2 at 26, 28 and 30.
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t f = 1; f <= 2; ++f) {
        const uint32_t base = f == 1 ? 6 : 26;
        placements.push_back({kSimFactoryDesign, f, base, 6});
        placements.push_back({kSimLauncherDesign, f, base + 4, 30});
        placements.push_back({kSimPadDesign, f, base + 8, 12});
        for (uint32_t i = 0; i < 3; ++i) placements.push_back({kSimUnitDesign, f, base + 2 * i, 22});
    }
    return placements;
}

// The scripted play: production, launches, targets and moves.
void PlayBases(uint32_t tick) {
    // The script keeps no state of its own and works from the tick number and the live pools
    // alone. That lets the second process of the round trip call it from the tick after the save
    // and give the same orders as the first process.
    if (ArmyPool == nullptr) return;
    // The tick test in the loop condition makes this a one-time setup. A loaded game starts later
    // than tick 1, so it never gets the stock, queue and group a second time and must have them
    // from the save.
    for (uint32_t f = 1; f <= 2 && tick == 1; ++f) {
        FactionRecord& record = Factions.records[f];
        record.capacityA = 1000000;
        record.stockA = 100000;
        // Four queued designs, one of them twice, leave the faction table with pointers to army
        // assets. The save has to turn these into design ids, which the entries test checks.
        for (uint32_t design : {kSimUnitDesign, kSimUnitDesign, kSimReadyDesign, 240u}) {
            record.productionQueue[record.queueCount++] = Ptr32_FromPointer(ArmyAsset_Find(design));
        }
        // A control group of the faction's units.
        uint32_t n = 0;
        // The group is filled from slot 0 without gaps. Three units are placed for each faction,
        // far below the 32 slots that a group has.
        for (Army* unit : ArmiesOf(kSimUnitDesign)) {
            if (unit->faction == f) record.controlGroups[1][n++] = Ptr32_FromPointer(unit);
        }
    }
    // Each pad launches its aircraft once it has one at home.
    for (Army* pad : ArmiesOf(kSimPadDesign)) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(pad->runtime);
        // Pads are looked at on every tenth tick, and one without exactly one aircraft at home is
        // passed over, so it gets its order on a later round.
        if (tick % 10 != 0 || ModelRuntime_Word(runtime, kPadAtHome) != 1) continue;
        // The two factions send their aircraft to different rows, 30 for faction 1 and 10 for
        // faction 2, both at column 30.
        const uint32_t row = pad->faction == 1 ? 30 : 10;
        SimPad_OrderLaunch(runtime, 0, FieldLattice_X(row, 30), FieldLattice_Y(row), 0x4000, 1);
    }
    // Gives every launcher the first unit of the other faction as its target. This puts links from
    // one army to another into the army pool, where the save must store them as offsets.
    if (tick == 3) {
        for (Army* launcher : ArmiesOf(kSimLauncherDesign)) {
            for (Army* unit : ArmiesOf(kSimUnitDesign)) {
                if (unit->faction == launcher->faction) continue;
                launcher->target = Ptr32_FromPointer(unit);
                launcher->mode = kArmyModeTarget;
                break;
            }
        }
    }
    if (tick % 40 == 10) {
        // Moves go out on ticks 10, 50, 90 and so on, and the generator is seeded with the tick.
        // The numbers are thus the same in every process and do not draw from the game's own
        // generators.
        SimOrderNumbers numbers(tick);
        for (Army* unit : ArmiesOf(kSimUnitDesign)) {
            // The row is drawn before the column, and both fall in 4 to 35. Swapping the draws
            // would change every move of the script.
            const uint32_t row = 4 + numbers.Next() % 32, column = 4 + numbers.Next() % 32;
            Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), unit);
        }
    }
}

// Shots and effects of every owner kind, fired by and at the units.
void FireShotsAndEffects() {
    WorldContext* world = Session_World();
    std::vector<Army*> units = ArmiesOf(kSimUnitDesign);
    ShotDefinition* shot = nullptr;
    // Takes the first filled place of the table and keeps it. The same is done for effects below,
    // so the shots and effects here share one definition each.
    for (ShotDefinition* d : ShotDefinitionTable) shot = shot != nullptr ? shot : d;
    EffectDefinition* effect = nullptr;
    for (EffectDefinition* d : EffectDefinitionTable) effect = effect != nullptr ? effect : d;
    if (units.size() < 2 || shot == nullptr || effect == nullptr) return;
    // The units form a chain in which unit i fires at unit i + 1. The last one has nobody to fire
    // at, which is why at least two units are needed.
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        const WorldObject* from = Ptr32_ToPointer<WorldObject>(units[i]->node);
        const WorldObject* to = Ptr32_ToPointer<WorldObject>(units[i + 1]->node);
        Shot_Create(Ptr32_ToPointer<ModelRuntime>(units[i + 1]->runtime), units[i], to->matrix.m[11], to->matrix.m[10],
                    to->matrix.m[9], from->matrix.m[11] + 500, from->matrix.m[10], from->matrix.m[9], shot, world);
        // Each pair is an owner kind and the address that goes with it. A crater owner points into
        // the shot definition itself, at one of the three dwords from byte 224 on: for i = 2 that
        // is 224 + 4 * 2 = 232.
        const uint32_t owners[4][2] = {{kEffectOwnerNone, 0},
                                       {kEffectOwnerRuntime, units[i]->runtime},
                                       {kEffectOwnerCrater, Ptr32_FromPointer(shot) + 224 + 4 * static_cast<uint32_t>(i % 3)},
                                       {kEffectOwnerArmy, Ptr32_FromPointer(units[i])}};
        // The kind goes round with the index, so all four kinds need five units. With the six
        // placed at the start, i runs from 0 to 4 and gives none, runtime, crater, army and none
        // again.
        const auto& owner = owners[i % 4];
        Effect_Create(owner[0], owner[1], 0, 0, 0, from->matrix.m[11], from->matrix.m[10], from->matrix.m[9], effect,
                      world);
    }
}

uint32_t CountInUse(bool (*inUse)(uint32_t)) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) n += inUse(i) ? 1 : 0;
    return n;
}
// A slot counts as taken while it holds a node. The link checks use the same test to skip free
// slots.
bool ShotInUse(uint32_t i) { return ShotPool[i].node != 0; }
bool EffectInUse(uint32_t i) { return EffectPool[i].node != 0; }

// A campaign record whose current level is the running one.
struct CampaignBuffer {
    // A 512-byte header followed by a single level row, all zero until the constructor fills it.
    // The game is given a plain pointer into this vector, so the buffer must outlive the time
    // RunningCampaignRecord points to it.
    Block bytes = Block(512 + sizeof(CampaignLevelRow), 0);
    CampaignBuffer() {
        CampaignRecordHeader* header = reinterpret_cast<CampaignRecordHeader*>(bytes.data());
        // Four bytes are copied so that the terminating zero is part of the magic.
        std::memcpy(header->magic, "cgn", 4);
        header->size = static_cast<uint32_t>(bytes.size());
        // The first level, the current level and the row's level id must all carry the same
        // number, here 7, or the record would not name its only row as the current level.
        header->firstLevel = 7;
        header->rowCount = 1;
        header->currentLevel = 7;
        reinterpret_cast<CampaignLevelRow*>(bytes.data() + 512)->levelId = 7;
    }
};

// The full list of thirteen names. Each test removes the ones its game does not have and compares
// the rest, so both a missing entry and a changed order are caught.
const std::vector<std::string> kEntryOrder = {"army.hex",   "modul.hex",    "shot.hex",  "effect.hex", "widget.hex",
                                              "light.hex",  "field.hex",    "level.hex", "daten.hex",  "campagne.hex",
                                              "stat.hex",   "oldunit.hex",  "oqpath.hex"};

// Prepares a small level folder, fixes the clock and the names that go into the header, and plays
// the scripted game up to a busy moment at which a test does its saving. The checks mostly run
// inside that callback, while the session is alive, because the pools they compare with are gone
// once the run returns.
class SavegameWriteTest : public SimSessionTest {
protected:
    SavegameWriteTest() : SimSessionTest("savewrite") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        // The old hooks are kept by position, so this list must follow the field order of
        // SavedHooks. It has to be filled before the hooks below are replaced, or TearDown would
        // put the fixed ones back.
        saved_ = {LocaleHook_CurrentDate, LocaleHook_CurrentTime, LocaleHook_FormatDate, LocaleHook_FormatCurrentTime,
                  LocaleHook_ComputerName};
        LocaleHook_CurrentDate = FixedDate;
        LocaleHook_CurrentTime = FixedTime;
        LocaleHook_FormatDate = FixedDateText;
        LocaleHook_FormatCurrentTime = FixedTimeText;
        LocaleHook_ComputerName = FixedName;
        // One long-lived effect beside the level's own assets.
        ASSERT_TRUE(SimBuildings_WriteDirectory(root_.path(), BasePlacements(), 40, 100000, nullptr,
                                                [](LevelFileSpec& level) { level.effectList = {u"units\\save.eff"}; }));
        EffectFileSpec effects;
        EffectSpec glow;
        glow.id = 20;
        effects.effects = {glow};
        Bytes file = EffectFile_Write(effects);
        Bytes_PutU32(file, 512 + 12, 1000);  // frames
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/units/save.eff", file));
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/sprites/effect.spr", SpriteFile_Write({})));
    }
    void TearDown() override {
        LocaleHook_CurrentDate = saved_.date;
        LocaleHook_CurrentTime = saved_.time;
        LocaleHook_FormatDate = saved_.dateText;
        LocaleHook_FormatCurrentTime = saved_.timeText;
        LocaleHook_ComputerName = saved_.name;
        // Cleared here as well because a failed ASSERT in the network part leaves its callback
        // early, with the hook still set for whatever test comes next.
        SessionHooks.NetModeFlags = nullptr;
        SimSessionTest::TearDown();
    }
    // An engine path of a file under the game folder.
    std::u16string Engine(const std::string& relative) const {
        // Slashes become backslashes and each byte is widened by itself, so "save/game one.sve"
        // ends as "\save\game one.sve" behind the root. Paths outside ASCII would come out wrong.
        std::u16string out;
        for (char c : root_.path() + "/" + relative) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        return out;
    }
    // The same file as the system sees it, for the checks that go round the engine's file hooks.
    std::string Native(const std::string& relative) const { return root_.path() + "/" + relative; }

    // Runs the bases until the first tick from `from` on with an aircraft
    // out (at most `until`), fires shots and effects of every owner kind and
    // calls `atSave` there.
    SimResult RunToSave(bool improved, uint32_t from, uint32_t until, const std::function<void(uint32_t)>& atSave) {
        // This flag limits atSave to one call, although the run itself goes on to tick `until`
        // after the save. State that the callback changes only for its own use must therefore be
        // put back before it returns.
        bool done = false;
        SimOptions options;
        options.ticks = until;
        options.every = until;
        options.improvedPathing = improved;
        options.beforeTick = PlayBases;
        options.afterTick = [&](uint32_t tick) {
            if (done || tick < from) return;
            const bool busy = !Sim_RuntimesOfClass(21).empty();
            // Without an aircraft the save waits for a later tick, but not beyond the last one.
            // With 60 and 400, the callback runs at the first tick from 60 on that has an aircraft
            // out, and at tick 400 in any case.
            if (!busy && tick < until) return;
            done = true;
            FireShotsAndEffects();
            atSave(tick);
        };
        SimResult result = Sim_Run(options);
        // Catches a run that ended before the save moment. Without this, all checks inside the
        // callback would be skipped silently.
        EXPECT_TRUE(done);
        return result;
    }

    struct SavedHooks {
        uint32_t (*date)();
        uint32_t (*time)();
        uint32_t (*dateText)(char16_t*);
        uint32_t (*timeText)(char16_t*);
        uint32_t (*name)(char16_t*);
    } saved_{};
};

// Offset of a live link against a pool (0 stays 0), as the file keeps it.
uint32_t OffsetIn(uint32_t link, const void* base) { return link == 0 ? 0 : link - Ptr32_FromPointer(base) + 1; }
// Reads the entry as an array of T without a bounds check, so the index must stay below the
// entry's size divided by the size of T. The reference is good only as long as the block lives.
template <typename T>
const T& RecordAt(const Block& entry, uint32_t i) {
    return reinterpret_cast<const T*>(entry.data())[i];
}

// Everything that needs live pools is compared inside the callback. The header, the entry sizes
// and the raw copies are checked after the run from what was captured there.
TEST_F(SavegameWriteTest, EntriesHeaderAndLinksOfARunningGameLeaveItAsItWas) {
    CampaignBuffer campaign;
    LogCapture log;
    uint32_t shots = 0, effects = 0, aircraft = 0, moving = 0;
    SavedFile manual, autosave;
    GameBlocks before, after;
    uint64_t wideBefore = 0, wideAfter = 0;
    int32_t eye[3] = {}, angles[3] = {};
    // The results start as failures, so a callback that never runs cannot pass for two good saves.
    uint32_t levelNumber = 0, results[2] = {1, 1};
    const SimResult result = RunToSave(true, 60, 400, [&](uint32_t) {
        shots = CountInUse(ShotInUse);
        effects = CountInUse(EffectInUse);
        aircraft = static_cast<uint32_t>(Sim_RuntimesOfClass(21).size());
        for (uint32_t i = 0; i < kArmyPoolCount; ++i) moving += ArmyPool[i].node != 0 && (ArmyPool[i].flags & kArmyMoving);
        RunningCampaignRecord = campaign.bytes.data();
        LevelCampaignWord = 3;
        // The snapshot comes after the test's own changes to the campaign state and directly
        // before the first save. Anything that differs afterwards was therefore done by the saves.
        before = TakeBlocks();
        wideBefore = Sim_WideHash();
        // Both saves happen within one tick, with no step between them, which is why their entries
        // can be required to be equal. The last argument is 1 for an autosave and decides the
        // marker in the header.
        results[0] = Savegame_Save(Engine("save/game one.sve").c_str(), 0);
        results[1] = Savegame_Save(Engine("save/autosave.sve").c_str(), 1);
        EXPECT_EQ(log.CountStartingWith("savegame write: "), 0u);
        after = TakeBlocks();
        wideAfter = Sim_WideHash();
        Camera_GetPosition(eye, Session_World());
        Camera_GetAngles(angles, Session_World());
        levelNumber = LevelNumber;
        EXPECT_TRUE(ReadSave(Engine("save/game one.sve"), &manual));
        EXPECT_TRUE(ReadSave(Engine("save/autosave.sve"), &autosave));
        // The links of the stored pools name the same records as the live ones.
        const Block& armies = *manual.Find("army.hex");
        for (uint32_t i = 0; i < kArmyPoolCount; ++i) {
            const Army& live = ArmyPool[i];
            const Army& stored = RecordAt<Army>(armies, i);
            // A free army slot must be all zero in the file, whatever its old contents in memory
            // are. Otherwise leftovers of dead armies would get into the save.
            if (live.node == 0) {
                EXPECT_TRUE(std::all_of(reinterpret_cast<const uint8_t*>(&stored),
                                        reinterpret_cast<const uint8_t*>(&stored + 1), [](uint8_t b) { return b == 0; }));
                continue;
            }
            // Stored links count from 1: a link to the first byte of a pool becomes 1, and one to
            // the second 256-byte world object becomes 257. That leaves 0 free to mean no link.
            EXPECT_EQ(stored.runtime, OffsetIn(live.runtime, ModelRuntimePoolBase)) << i;
            EXPECT_EQ(stored.node, OffsetIn(live.node, WorldObjectPoolBase)) << i;
            EXPECT_EQ(stored.target, OffsetIn(live.target, ArmyPool)) << i;
            EXPECT_EQ(stored.assigned, OffsetIn(live.assigned, ArmyPool)) << i;
            EXPECT_EQ(stored.faction, live.faction);
        }
        const Block& shotEntry = *manual.Find("shot.hex");
        for (uint32_t i = 0; i < kShotPoolCount; ++i) {
            const ShotSlot& live = ShotPool[i];
            const ShotSlot& stored = RecordAt<ShotSlot>(shotEntry, i);
            if (live.node == 0) continue;
            // Definitions belong to loaded assets and not to a saved pool, so the file holds the
            // id found at byte 8 of the asset and no offset.
            EXPECT_EQ(stored.definition, AssetBytes_Get32(Ptr32_ToPointer<void>(live.definition), 8));
            EXPECT_EQ(stored.node, OffsetIn(live.node, WorldObjectPoolBase));
            EXPECT_EQ(stored.target, OffsetIn(live.target, ModelRuntimePoolBase));
            EXPECT_EQ(stored.owner, OffsetIn(live.owner, ArmyPool));
        }
        // The trail timer of slot 0 is stored with all bits inverted, so a live 0 is 0xFFFFFFFF in
        // the file. This holds whether or not the slot is in use. The age of effect 0 and one
        // unused word of light 0 are checked in the same way further down.
        EXPECT_EQ(RecordAt<ShotSlot>(shotEntry, 0).trailTimer, ~ShotPool[0].trailTimer);
        const Block& effectEntry = *manual.Find("effect.hex");
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
            const EffectSlot& live = EffectPool[i];
            const EffectSlot& stored = RecordAt<EffectSlot>(effectEntry, i);
            if (live.node == 0) continue;
            EXPECT_EQ(stored.definition, AssetBytes_Get32(Ptr32_ToPointer<void>(live.definition), 8));
            EXPECT_EQ(stored.node, OffsetIn(live.node, WorldObjectPoolBase));
            if (live.ownerKind == kEffectOwnerRuntime) {
                EXPECT_EQ(stored.owner, OffsetIn(live.owner, ModelRuntimePoolBase));
            }
            if (live.ownerKind == kEffectOwnerArmy) { EXPECT_EQ(stored.owner, OffsetIn(live.owner, ArmyPool)); }
            // A crater owner lies inside a shot definition, so it has a stored form of its own.
            // The check turns the stored value back and expects the live address, which works here
            // because the definitions are still loaded at the same place.
            if (live.ownerKind == kEffectOwnerCrater && live.owner != 0) {
                EXPECT_EQ(Effect_CraterOwnerFromSaved(stored.owner), live.owner);
            }
        }
        EXPECT_EQ(RecordAt<EffectSlot>(effectEntry, 0).age, ~EffectPool[0].age);
        const Block& light = *manual.Find("light.hex");
        EXPECT_EQ(RecordAt<DynamicLight>(light, 0).unused[6], ~DynamicLightTable[0].unused[6]);
        const Block& widgets = *manual.Find("widget.hex");
        const WorldContext* world = Session_World();
        // The world's own object link has no record in this entry, so it travels in the tail of
        // the last counted object, as an offset like the others.
        EXPECT_EQ(RecordAt<WorldObject>(widgets, world->objectCount - 1).tail[6],
                  OffsetIn(world->objects, WorldObjectPoolBase));
        for (uint32_t i = 0; i < world->objectCount; ++i) {
            const WorldObject& live = WorldObjectPoolBase[i];
            const WorldObject& stored = RecordAt<WorldObject>(widgets, i);
            if ((live.flags & kObjectInUse) == 0) {
                // Free objects are stored with zero flags. The last counted one is left out of
                // this check because its record also carries the world's link.
                if (i + 1 < world->objectCount) { EXPECT_EQ(stored.flags, 0u); }
                continue;
            }
            EXPECT_EQ(stored.prev, OffsetIn(live.prev, WorldObjectPoolBase)) << i;
            EXPECT_EQ(stored.next, OffsetIn(live.next, WorldObjectPoolBase)) << i;
            EXPECT_EQ(stored.parent, OffsetIn(live.parent, WorldObjectPoolBase)) << i;
            // Only the first childCount links are meaningful, so the places behind them are not
            // compared.
            for (uint32_t c = 0; c < live.childCount; ++c) {
                EXPECT_EQ(stored.children[c], OffsetIn(live.children[c], WorldObjectPoolBase)) << i;
            }
            EXPECT_EQ(stored.world, 0u);
            // This word links into the light table and follows the same rule as the pool links: 0
            // stays 0, and the table's first byte becomes 1.
            EXPECT_EQ(stored.word92, live.word92 == 0 ? 0 : live.word92 - Ptr32_FromPointer(DynamicLightTable) + 1);
            // Meshes are stored by an id too, but theirs is at byte 184 of the asset, not at byte
            // 8 as for shots, effects and armies.
            if (live.mesh != 0) { EXPECT_EQ(stored.mesh, AssetBytes_Get32(Ptr32_ToPointer<void>(live.mesh), 184)); }
            EXPECT_EQ(stored.palette, 0u);
            if (live.kind == kObjectModelNode) {
                EXPECT_EQ(stored.owner, OffsetIn(live.owner, ModelRuntimePoolBase)) << i;
                const Army* army =
                    Ptr32_ToPointer<Army>(Ptr32_ToPointer<ModelRuntime>(live.owner)->army);
                // In a model node the texture field holds the army's faction number in the file,
                // since a texture address would mean nothing after a load. A runtime without an
                // army gives 0.
                EXPECT_EQ(stored.texture, army != nullptr ? army->faction : 0u) << i;
            } else {
                // The kind of the object decides which pool its owner belongs to. An offset taken
                // against the wrong pool would still look like a valid number, so the base has to
                // be chosen before comparing.
                EXPECT_EQ(stored.owner, OffsetIn(live.owner, live.kind == kObjectShot ? static_cast<void*>(ShotPool)
                                                                                      : static_cast<void*>(EffectPool)));
                EXPECT_EQ(stored.texture, 0u);
            }
        }
        const FactionTable& factions = RecordAt<FactionTable>(*manual.Find("daten.hex"), 0);
        for (uint32_t f = 0; f < 8; ++f) {
            const FactionRecord& live = Factions.records[f];
            // The count is capped at 64 so that a larger one cannot lead the check past the end of
            // the list.
            for (uint32_t q = 0; q < std::min(live.queueCount, 64u); ++q) {
                EXPECT_EQ(factions.records[f].productionQueue[q],
                          AssetBytes_Get32(Ptr32_ToPointer<void>(live.productionQueue[q]), 8));
            }
            for (uint32_t q = 0; q < std::min(live.readyCount, 64u); ++q) {
                EXPECT_EQ(factions.records[f].readyList[q], AssetBytes_Get32(Ptr32_ToPointer<void>(live.readyList[q]), 8));
            }
            for (uint32_t g = 0; g < 8; ++g) {
                for (uint32_t a = 0; a < 32; ++a) {
                    EXPECT_EQ(factions.records[f].controlGroups[g][a], OffsetIn(live.controlGroups[g][a], ArmyPool));
                }
            }
        }
        EXPECT_EQ(factions.tickNumber, Factions.tickNumber);
        // The record lives in this test's buffer and the run goes on after the callback, so the
        // pointer is taken back here.
        RunningCampaignRecord = nullptr;
    });
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], 0u);
    // The game was busy: shots and effects in flight, aircraft out, units moving.
    EXPECT_GT(shots, 0u);
    EXPECT_GT(effects, 0u);
    EXPECT_GT(aircraft, 0u);
    EXPECT_GT(moving, 0u);
    EXPECT_TRUE(before == after);
    EXPECT_EQ(wideBefore, wideAfter);

    // The entries in their order (no carried-over units), each of its size, packed by method 0.
    std::vector<std::string> expected = kEntryOrder;
    std::erase(expected, "oldunit.hex");
    EXPECT_EQ(manual.Names(), expected);
    // One size for each entry, in file order. The pools are written whole, whatever the number of
    // live records in them, so their sizes are fixed. The field, level and campaign sizes depend
    // on the game and are taken from the snapshot and the buffer.
    const std::vector<size_t> sizes = {0x48000, 0x400000, 0x40000, 0x40000, kWorldObjectPoolCount * 256u, 0x4000,
                                       before.blocks[6].size(), before.blocks[7].size(), 14880, campaign.bytes.size(),
                                       0x38000, kPathReservationEntryBytes};
    // This has to stop the test on a mismatch, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(manual.entries.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(manual.entries[i].data.size(), sizes[i]) << manual.entries[i].name;
        EXPECT_EQ(manual.entries[i].method, 0u) << manual.entries[i].name;
    }
    EXPECT_EQ(*manual.Find("field.hex"), before.blocks[6]);
    EXPECT_EQ(*manual.Find("campagne.hex"), campaign.bytes);
    EXPECT_EQ(*manual.Find("stat.hex"), before.blocks[9]);
    const Block& pathing = *manual.Find("oqpath.hex");
    EXPECT_EQ(PathReservation_CheckSaveEntry(pathing.data(), static_cast<uint32_t>(pathing.size())), nullptr);
    // The first 16 bytes of the entry are its own header, and the reservation table follows as it
    // is in memory.
    EXPECT_EQ(Block(pathing.begin() + 16, pathing.end()), before.blocks[10]);
    // level.hex: the running record with the camera in the local faction's block.
    Block level = before.blocks[7];
    LevelFactionBlock& view = reinterpret_cast<LevelImage*>(level.data())->factions[0];
    std::memcpy(view.cameraEye, eye, sizeof eye);
    view.cameraValue = static_cast<uint32_t>(angles[0]);
    // Two angles share one dword, the first in the low half and the second in the high half: 5 and
    // 3 give 0x00030005. The mask is needed for negative values, since -1 would otherwise fill the
    // upper half with ones and wipe out the second angle.
    view.cameraAngles = (static_cast<uint32_t>(angles[1]) & 0xFFFF) | static_cast<uint32_t>(angles[2]) << 16;
    EXPECT_EQ(*manual.Find("level.hex"), level);

    // The header.
    const SaveHeader& h = manual.header;
    EXPECT_EQ(std::memcmp(h.magic, "pck", 4), 0);
    EXPECT_EQ(h.formatVersion, 1u);
    EXPECT_EQ(h.converterVersion, 0x10000u);
    // Thirteen possible entries less the one for carried-over units, which this game does not
    // have.
    EXPECT_EQ(h.entryCount, 12u);
    EXPECT_EQ(h.size, fs::file_size(Native("save/game one.sve")));
    EXPECT_EQ(h.createdTime, kTime);
    EXPECT_EQ(h.createdDate, kDate);
    EXPECT_EQ(std::u16string(h.computerName), u"SAVER");
    EXPECT_EQ(std::u16string(h.computerName2), u"SAVER");
    EXPECT_EQ(std::u16string(h.fileName), u"game one.sve");
    EXPECT_EQ(h.levelNumber, levelNumber);
    EXPECT_EQ(h.campaignWord, 3);
    EXPECT_EQ(std::u16string(h.dateTimeText), u"12/15/2026, 07:08");
    EXPECT_EQ(h.date, kDate);
    EXPECT_EQ(h.time, kTime);
    const uint32_t zero = 0;
    EXPECT_EQ(std::memcmp(h.autosaveMarker, &zero, 4), 0);
    EXPECT_EQ(std::memcmp(autosave.header.autosaveMarker, "OQAS", 4), 0);
    EXPECT_EQ(std::u16string(autosave.header.fileName), u"autosave.sve");
    // Two saves in a row give the same entries.
    ASSERT_EQ(autosave.entries.size(), manual.entries.size());
    for (size_t i = 0; i < manual.entries.size(); ++i) {
        EXPECT_EQ(autosave.entries[i].name, manual.entries[i].name);
        EXPECT_TRUE(autosave.entries[i].data == manual.entries[i].data) << manual.entries[i].name;
    }
    // The save is written under a temporary name and then takes the place of the real file. A
    // temporary file still there would mean that this last step did not finish.
    EXPECT_FALSE(fs::exists(Native("save/game one.sve.tmp")));
}

// The round trip into another process: a running game (units driving,
// factories producing, aircraft out, shots and effects of every owner kind,
// a campaign record, improved pathing) is saved and goes on for 1,000 ticks;
// a second process loads the save, finds every entry's saved form equal to
// the file (links as offsets), and, with the generators set as they were at
// the save (the file holds none), runs the same 1,000 ticks to the same
// hashes.
constexpr char kRoundTripVariable[] = "QORVANE_SAVE_ROUND_TRIP";
// Both processes count from the tick of the save, so the two hash lines are taken at the same game
// tick, for example 1060 after a save at 60.
constexpr uint32_t kRoundTripTicks = 1000;

// The entries' saved form of the loaded world against the file: one line
// per entry, "equal" or the first byte that differs.
std::string CompareWithFile(const SavedFile& file) {
    // Captures the loaded world in the same form a save would write and compares that with the
    // file. Addresses may differ between the processes, so the live pools could not be compared
    // directly. The light, field and level entries get no line here; the field cells and the level
    // record are covered later by HashLine.
    const SavegameEntries loaded = SavegameEntries_Capture(Session_World());
    std::string lines;
    auto compare = [&](const std::string& name, const Bytes* live) {
        const Block* stored = file.Find(name);
        lines += name + ": ";
        if (stored == nullptr || live == nullptr) {
            lines += stored == nullptr && live == nullptr ? "absent\n" : "present on one side only\n";
            return;
        }
        if (*stored == *live) {
            lines += "equal\n";
            return;
        }
        // When one side is only a shorter copy of the other, the shorter length is reported: 3
        // bytes against 5 with the same start gives "differs from byte 3".
        size_t at = 0;
        while (at < stored->size() && at < live->size() && (*stored)[at] == (*live)[at]) ++at;
        lines += "differs from byte " + std::to_string(at) + "\n";
    };
    // Each army's ring-marking point (+104, +108) is where the rebuilt path
    // grid marked it at the load: the army's place then, not at its last mark.
    Bytes armies = loaded.army;
    if (const Block* stored = file.Find("army.hex"); stored != nullptr && stored->size() == armies.size()) {
        // Works on a copy of the captured entry and runs only when both sizes agree, so the 8-byte
        // copies stay inside both blocks. With different sizes nothing is patched, and compare
        // reports the difference.
        for (size_t a = 0; a < armies.size() / sizeof(Army); ++a) {
            std::memcpy(armies.data() + a * sizeof(Army) + 104, stored->data() + a * sizeof(Army) + 104, 8);
        }
    }
    compare("army.hex", &armies);
    compare("modul.hex", &loaded.modul);
    compare("shot.hex", &loaded.shot);
    compare("effect.hex", &loaded.effect);
    compare("widget.hex", &loaded.widget);
    compare("daten.hex", &loaded.daten);
    compare("stat.hex", &loaded.stat);
    compare("oqpath.hex", loaded.oqpath ? &*loaded.oqpath : nullptr);
    // The live record is cut to the length of the file's entry, so that entry must exist whenever
    // a campaign record is loaded. The saving test asserts this before it starts the second
    // process.
    const Bytes campaign = RunningCampaignRecord != nullptr
                               ? Bytes(static_cast<const uint8_t*>(RunningCampaignRecord),
                                       static_cast<const uint8_t*>(RunningCampaignRecord) + file.Find("campagne.hex")->size())
                               : Bytes{};
    compare("campagne.hex", RunningCampaignRecord != nullptr ? &campaign : nullptr);
    compare("oldunit.hex", nullptr);
    return lines;
}

// The hashes both processes compare after the same ticks: the recorder's
// state hash, the harness's army, path-grid and shot and effect hashes, and
// the faction table in saved form, the raw field cells and the level record.
// Of the level record, the grid's address, the local faction and the local
// faction's camera words (dwords 0..4 of its settings block) are left out:
// the save stores the view there for the loaded game's start.
std::string HashLine(uint32_t tick) {
    // FNV-1a over 64 bits. It depends on the byte order of the data and can be continued from an
    // earlier value, but each call here starts from the standard offset basis.
    auto fold = [](uint64_t h, const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    };
    const uint8_t* record = reinterpret_cast<const uint8_t*>(LevelRecord);
    Bytes level(record, record + LevelRecord->prefixSize);
    // The view faction counts from 1 and the array from 0, so faction 1 uses block 0. The distance
    // from the start of the record is needed because the words are cleared in the copy, never in
    // the live record.
    const size_t camera = reinterpret_cast<const uint8_t*>(&LevelRecord->factions[Session_World()->viewFaction - 1]) - record;
    std::memset(level.data() + camera, 0, 20);
    Bytes_PutU32(level, 176, 0);  // the grid's address
    Bytes_PutU32(level, 732, 0);  // the local faction
    const uint64_t levelHash = fold(14695981039346656037ull, level.data(), level.size());
    const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
    // A cell takes 128 bytes. The braces turn the width into size_t first, so the product is
    // formed in the wider type.
    const uint64_t cells = fold(14695981039346656037ull, FieldGrid_Cells(grid), size_t{grid->width} * grid->height * 128);
    // The faction table in its saved form (links as offsets and ids).
    const Bytes daten = SavegameEntries_Capture(Session_World()).daten;
    const uint64_t factions = fold(14695981039346656037ull, daten.data(), daten.size());
    return "tick " + std::to_string(tick) + " state " + std::to_string(StateHash_ComputeWorld()) + " army " +
           std::to_string(Sim_ArmyPoolHash()) + " path " + std::to_string(Sim_PathGridHash()) + " shots " +
           std::to_string(Sim_ShotEffectPoolHash()) + " cells " + std::to_string(cells) + " level " +
           std::to_string(levelHash) + " factions " + std::to_string(factions) + "\n";
}

// The first process saves, plays on and notes its hash line. The second loads the file and
// produces the same text, and the two texts are compared line by line, so a failure names the
// entry or the hash that went wrong.
TEST_F(SavegameWriteTest, RoundTripIntoAnotherProcessRunsOnEqually) {
    CampaignBuffer campaign;
    const std::string save = Native("save/round.sve");
    uint32_t saveTick = 0, primary = 0, secondary = 0, result = 1;
    std::string expected;
    bool done = false;
    SimOptions options;
    // The save can come as late as tick 400, and a full 1,000 ticks must still follow it. After an
    // earlier save the run simply goes on past the tick that is compared.
    options.ticks = 400 + kRoundTripTicks;
    options.every = options.ticks;
    options.improvedPathing = true;
    options.beforeTick = PlayBases;
    options.afterTick = [&](uint32_t tick) {
        // After the save this is the only thing left to do: take the hash line once, at exactly
        // the compared tick.
        if (done) {
            if (tick == saveTick + kRoundTripTicks) expected += HashLine(tick);
            return;
        }
        if (tick < 60 || (Sim_RuntimesOfClass(21).empty() && tick < 400)) return;
        done = true;
        saveTick = tick;
        FireShotsAndEffects();
        RunningCampaignRecord = campaign.bytes.data();
        LevelCampaignWord = 3;
        const uint64_t wide = Sim_WideHash();
        result = Savegame_Save(Engine("save/round.sve").c_str(), 0);
        EXPECT_EQ(Sim_WideHash(), wide);
        RunningCampaignRecord = nullptr;
        // The generator states are read after the shots and effects were created and after the
        // save, so the second process goes on from the very number the first would draw next.
        primary = RandomPrimaryState;
        secondary = RandomSecondaryState;
    };
    const SimResult run = Sim_Run(options);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_EQ(result, 0u);
    // Empty text means the compared tick was never reached, and the second process would then be
    // compared with nothing.
    ASSERT_FALSE(expected.empty());
    SavedFile file;
    ASSERT_TRUE(ReadSave(Engine("save/round.sve"), &file));
    ASSERT_NE(file.Find("oqpath.hex"), nullptr);
    ASSERT_NE(file.Find("campagne.hex"), nullptr);

    const std::string out = Native("round.txt");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the second process starts. The path has a line of its own because it may contain spaces.
    std::ofstream(out + ".in") << save << "\n" << saveTick << " " << primary << " " << secondary << "\n";
    std::string written;
    ASSERT_NO_FATAL_FAILURE(Sim_RunTestInAnotherProcess("SavegameWriteTest.DISABLED_LoadTheRoundTripSave",
                                                        kRoundTripVariable, out, &written));
    // These lines must stay in the order in which CompareWithFile makes its comparisons.
    const std::string entries = "army.hex: equal\nmodul.hex: equal\nshot.hex: equal\neffect.hex: equal\n"
                                "widget.hex: equal\ndaten.hex: equal\nstat.hex: equal\noqpath.hex: equal\n"
                                "campagne.hex: equal\noldunit.hex: absent\n";
    Sim_ExpectSameLines(entries + expected, written);
}

// The second process of the round trip (run only by the test above).
TEST_F(SavegameWriteTest, DISABLED_LoadTheRoundTripSave) {
    // The variable names the output file, and the input lies beside it with ".in" added. Started
    // by hand without the variable, the test stops here.
    const char* out = getenv(kRoundTripVariable);
    ASSERT_NE(out, nullptr);
    std::ifstream in(std::string(out) + ".in");
    std::string save;
    uint32_t saveTick = 0, primary = 0, secondary = 0;
    std::getline(in, save);
    in >> saveTick >> primary >> secondary;
    std::u16string path;
    for (char c : save) path.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    // The pathing setting has to be on before the load, as it was in the saving process, since the
    // file carries a path reservation entry.
    const bool tookSettings = Sim_BeginPathingSetting(true);
    // Another arena layout than the saving process had.
    void* padding = nullptr;
    // Holding three pages from the start moves later allocations. An address that was written into
    // the file unconverted would then point to the wrong place and show up as a difference.
    ASSERT_EQ(ArenaHooks.Alloc(3 * 4096, &padding), 0u);
    Sim_InstallHooks();
    Random_UseSecondary();
    uint32_t error = 0;
    ASSERT_TRUE(Session_LoadSaved(path.c_str(), &error)) << error;
    SavedFile file;
    ASSERT_TRUE(ReadSave(path, &file));
    std::string lines = CompareWithFile(file);
    // Set after the load and the comparison, so any numbers drawn on the way cannot shift the
    // sequence that the first step sees.
    RandomPrimaryState = primary;
    RandomSecondaryState = secondary;
    // The save was made after its tick had run, so the loaded game goes on with the next one: a
    // save at 60 steps from 61 to 1060. The script is called before each step, as in the first
    // process.
    for (uint32_t tick = saveTick + 1; tick <= saveTick + kRoundTripTicks; ++tick) {
        PlayBases(tick);
        Sim_Step();
    }
    lines += HashLine(saveTick + kRoundTripTicks);
    GameSession_End();
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    Random_UsePrimary();
    ArenaHooks.Free(padding);
    Sim_EndPathingSetting(tookSettings);
    // Written last, after everything has been put back, so the file appears only when the run came
    // through.
    std::ofstream(out) << lines;
}

}  // namespace

namespace {

// The file slots with a fault at one call: the call numbered `failAt` (from
// 1, counted over all ten slots) fails as its slot fails, the others run.
struct FileFaults {
    // Static members, because the hooks are plain function pointers and their lambdas cannot
    // capture anything. With failAt at 0 no call fails, as the count is already 1 at the first
    // call; that setting is used to count the calls of a good save.
    static inline uint32_t calls = 0, failAt = 0;
    static inline decltype(FileHook_List) list;
    static inline decltype(FileHook_MakeDirectory) makeDirectory;
    static inline decltype(FileHook_Delete) remove;
    static inline decltype(FileHook_Tell) tell;
    static inline decltype(FileHook_Seek) seek;
    static inline decltype(FileHook_Size) size;
    static inline decltype(FileHook_Write) write;
    static inline decltype(FileHook_Read) read;
    static inline decltype(FileHook_Close) close;
    static inline decltype(FileHook_Open) open;
    // Every hooked call must pass here exactly once, or the numbering would shift between runs.
    // Only the one matching call fails, so the cleanup that a failed save does afterwards runs on
    // working file calls.
    static bool Fails() { return ++calls == failAt; }

    static void Install() {
        // The real hooks are kept before any is replaced. A second Install without a Remove
        // between them would keep the wrappers as the real ones, and each call would then end in
        // itself.
        list = FileHook_List, makeDirectory = FileHook_MakeDirectory, remove = FileHook_Delete, tell = FileHook_Tell;
        seek = FileHook_Seek, size = FileHook_Size, write = FileHook_Write, read = FileHook_Read;
        close = FileHook_Close, open = FileHook_Open;
        FileHook_List = [](uint32_t type, uint32_t unused, uint32_t capacity, char16_t* out, const char16_t* pattern) {
            return Fails() ? 0u : list(type, unused, capacity, out, pattern);
        };
        FileHook_MakeDirectory = [](uint32_t flags, const char16_t* path) {
            return Fails() ? 8u : makeDirectory(flags, path);
        };
        FileHook_Delete = [](uint32_t unused, const char16_t* path) { return Fails() ? 1u : remove(unused, path); };
        FileHook_Tell = [](FileHandle file, int32_t* position) {
            if (Fails()) return *position = 0, 0u;
            return tell(file, position);
        };
        FileHook_Seek = [](uint32_t method, int32_t distance, FileHandle file) {
            return Fails() ? 9u : seek(method, distance, file);
        };
        FileHook_Size = [](FileHandle file, uint32_t* out) {
            // The slots report failure in different ways: size, tell, list and close by 0, the
            // others by a nonzero code. Size and tell also clear their output, so the caller gets
            // 0 and no stale value.
            if (Fails()) return *out = 0, 0u;
            return size(file, out);
        };
        FileHook_Write = [](uint32_t count, const void* buffer, FileHandle file) {
            return Fails() ? 8u : write(count, buffer, file);
        };
        FileHook_Read = [](uint32_t count, void* buffer, FileHandle file) {
            return Fails() ? 6u : read(count, buffer, file);
        };
        // A failed close still closes: the fault is in what it reports.
        FileHook_Close = [](FileHandle file) {
            const bool fails = Fails();
            const uint32_t closed = close(file);
            return fails ? 0u : closed;
        };
        FileHook_Open = [](uint32_t flags, const char16_t* path, FileHandle* file) {
            return Fails() ? 1u : open(flags, path, file);
        };
    }
    // Puts the same pointers back each time, so calling it twice after one Install changes
    // nothing.
    static void Remove() {
        FileHook_List = list, FileHook_MakeDirectory = makeDirectory, FileHook_Delete = remove, FileHook_Tell = tell;
        FileHook_Seek = seek, FileHook_Size = size, FileHook_Write = write, FileHook_Read = read;
        FileHook_Close = close, FileHook_Open = open;
        calls = failAt = 0;
    }
};

// The steps the writer names when it reports a failed save.
bool IsFailureLine(const std::string& line) {
    static const char* const kSteps[] = {"building the temporary path", "creating the package", "a runtime entry",
                                         "the stat entry", "deleting the oldunit entry", "the oldunit entry",
                                         "the oqpath entry", "the package header", "replacing the save file"};
    for (const char* step : kSteps) {
        const std::string prefix = std::string("savegame write: ") + step + " failed (error 0x";
        // The line must start with a known step and end with the fixed text, with at least two
        // characters from the error code on: "savegame write: the stat entry failed (error 0x08),
        // save reported as failed" is accepted. An unknown step name makes the count in the test
        // come out wrong.
        if (line.rfind(prefix, 0) == 0 && line.size() >= prefix.size() + 2 &&
            line.ends_with("), save reported as failed")) {
            return true;
        }
    }
    return false;
}

// One good save is counted first, then the save is repeated once for each of its calls, with that
// call failing. After every round the file, the blocks and the hash must be the same as before the
// faults began.
TEST_F(SavegameWriteTest, AFaultAtAnyFileCallKeepsTheOldFileAndTheGame) {
    const std::u16string path = Engine("save/faults.sve");
    uint32_t total = 0, failedSaves = 0, reported = 0;
    const SimResult result = RunToSave(true, 30, 200, [&](uint32_t) {
        ASSERT_EQ(Savegame_Save(path.c_str(), 0), 0u);
        const Block old = Bytes_ReadFile(Native("save/faults.sve"));
        const GameBlocks blocks = TakeBlocks();
        const uint64_t wide = Sim_WideHash();
        FileFaults::Install();
        ASSERT_EQ(Savegame_Save(path.c_str(), 0), 0u);
        // Counted on a save that replaces an existing file, as all later rounds do, so the call
        // numbers mean the same steps there.
        total = FileFaults::calls;
        for (uint32_t k = 1; k <= total; ++k) {
            SCOPED_TRACE(k);
            LogCapture log;
            FileFaults::calls = 0;
            FileFaults::failAt = k;
            const uint32_t saved = Savegame_Save(path.c_str(), 0);
            // Switched off before the checks. A save that ended early may have made fewer than k
            // calls, and a later hooked call could otherwise become the k-th and fail.
            FileFaults::failAt = 0;
            // Written or not, the file holds the same game: the old one, or
            // the same game written again (the clock stands still).
            EXPECT_TRUE(Bytes_ReadFile(Native("save/faults.sve")) == old);
            EXPECT_TRUE(TakeBlocks() == blocks);
            EXPECT_EQ(Sim_WideHash(), wide);
            const std::vector<std::string> lines = log.Lines();
            const size_t failureLines = std::count_if(lines.begin(), lines.end(), IsFailureLine);
            // A failed save must report itself in exactly one line, and a save that succeeded in
            // spite of the fault in none.
            EXPECT_EQ(failureLines, saved != 0 ? 1u : 0u);
            failedSaves += saved != 0 ? 1 : 0;
            reported += failureLines;
            // A failed save may leave its temporary file behind. Removing it lets every round
            // start from the same folder.
            fs::remove(Native("save/faults.sve.tmp"));
        }
        FileFaults::Remove();
    });
    FileFaults::Remove();
    ASSERT_TRUE(result.started) << "error " << result.error;
    // Most calls matter; a few faults (a close, an unused open attempt) do not stop the save.
    EXPECT_GT(total, 40u);
    // Guards the test itself: if most faults went unnoticed by the writer, the loop above would
    // prove little.
    EXPECT_GT(failedSaves, total / 2);
    EXPECT_EQ(reported, failedSaves);
}

TEST_F(SavegameWriteTest, ReadOnlyFolderLongNamesAndNetworkPlacements) {
    const SimResult result = RunToSave(false, 5, 100, [&](uint32_t) {
        // Original pathing, no campaign, no carried units: neither entry.
        ASSERT_EQ(Savegame_Save(Engine("save/plain.sve").c_str(), 0), 0u);
        SavedFile plain;
        ASSERT_TRUE(ReadSave(Engine("save/plain.sve"), &plain));
        // With these three gone, ten entries remain, which are the ones written for any game here.
        std::vector<std::string> expected = kEntryOrder;
        for (const char* absent : {"campagne.hex", "oldunit.hex", "oqpath.hex"}) std::erase(expected, absent);
        EXPECT_EQ(plain.Names(), expected);
        EXPECT_EQ(plain.header.campaignWord, -1);

        // A read-only folder (refused as the system refuses a user without rights).
        const Block old = Bytes_ReadFile(Native("save/plain.sve"));
        fs::permissions(Native("save"), fs::perms::owner_read | fs::perms::owner_exec);
        // Static so that the lambda below can reach it without a capture, which a plain function
        // pointer does not allow.
        static decltype(FileHook_Open) realOpen;
        realOpen = FileHook_Open;
        FileHook_Open = [](uint32_t flags, const char16_t* path, FileHandle* file) {
            // Any open that could create or change a file is refused with code 1, while opens for
            // reading still pass. The error 0x01 in the expected line is this code.
            if ((flags & (kFileOpenCreate | kFileOpenWritable | kFileOpenAlways)) != 0) return 1u;
            return realOpen(flags, path, file);
        };
        {
            LogCapture log;
            EXPECT_EQ(Savegame_Save(Engine("save/plain.sve").c_str(), 0), 1u);
            EXPECT_TRUE(log.Has("savegame write: creating the package failed (error 0x01), save reported as failed"));
        }
        FileHook_Open = realOpen;
        // The rights have to come back before the next saves, which write into the same folder.
        fs::permissions(Native("save"), fs::perms::owner_all);
        EXPECT_TRUE(Bytes_ReadFile(Native("save/plain.sve")) == old);

        // A file name of 55 units with its extension fits the header; 56 are refused.
        const std::string fits(51, 'n'), longer(52, 'n');
        {
            // The extension adds four units: 51 + 4 = 55 is accepted and 52 + 4 = 56 is refused
            // with code 20. The refusal comes before any file is made, so neither the save nor its
            // temporary file may exist.
            LogCapture log;
            EXPECT_EQ(Savegame_Save(Engine("save/" + fits + ".sve").c_str(), 0), 0u);
            SavedFile saved;
            ASSERT_TRUE(ReadSave(Engine("save/" + fits + ".sve"), &saved));
            EXPECT_EQ(Narrow(saved.header.fileName), fits + ".sve");
            EXPECT_EQ(Savegame_Save(Engine("save/" + longer + ".sve").c_str(), 0), 20u);
            EXPECT_TRUE(log.Has("savegame write: file name \"" + longer + ".sve\" has 56 units, at most 55 fit the "
                                "header; save refused"));
            EXPECT_FALSE(fs::exists(Native("save/" + longer + ".sve")));
            EXPECT_FALSE(fs::exists(Native("save/" + longer + ".sve.tmp")));
        }

        // A pending placement goes back to the ready list, except in a network game.
        PlayerSelectionBlock& block = PlayerSelectionBlocks[0];
        FactionRecord& faction = Factions.records[block.faction];
        const uint32_t design = Ptr32_FromPointer(ArmyAsset_Find(kSimUnitDesign));
        // The old count is also the index at which a returned placement must appear.
        const uint32_t ready = faction.readyCount;
        block.pendingPlacement = design;
        SessionHooks.NetModeFlags = [] { return 1u; };
        {
            LogCapture log;
            EXPECT_EQ(Savegame_Save(Engine("save/net.sve").c_str(), 0), 0u);
            // The second save checks that the notice does not come again each time. At most one
            // line is allowed for the two together.
            EXPECT_EQ(Savegame_Save(Engine("save/net.sve").c_str(), 0), 0u);
            EXPECT_LE(log.CountStartingWith("savegame write: pending placements are not returned in a network game"),
                      1u);
        }
        SessionHooks.NetModeFlags = nullptr;
        EXPECT_EQ(block.pendingPlacement, design);
        EXPECT_EQ(faction.readyCount, ready);
        // Here the save is meant to change the game: the pending design moves to the end of the
        // ready list and the selection block is cleared.
        EXPECT_EQ(Savegame_Save(Engine("save/local.sve").c_str(), 0), 0u);
        EXPECT_EQ(block.pendingPlacement, 0u);
        ASSERT_EQ(faction.readyCount, ready + 1);
        EXPECT_EQ(faction.readyList[ready], design);
        SavedFile local;
        ASSERT_TRUE(ReadSave(Engine("save/local.sve"), &local));
        const FactionTable& stored = RecordAt<FactionTable>(*local.Find("daten.hex"), 0);
        // The file already contains the returned design, so the placement went back before the
        // faction table was captured. It is stored as the design id, while the live list holds an
        // address.
        EXPECT_EQ(stored.records[block.faction].readyList[ready], kSimUnitDesign);
    });
    ASSERT_TRUE(result.started) << "error " << result.error;
}

}  // namespace

namespace {

// A child's file calls, counted where its parent sees them.
struct KillCounter {
    // Points to a counter in memory that parent and child share, so the parent can follow a
    // child's progress without a message from it.
    static inline std::atomic<uint32_t>* progress = nullptr;
    static inline decltype(FileHook_Write) write;
    static inline decltype(FileHook_Seek) seek;
    static inline decltype(FileHook_Open) open;
    static inline decltype(FileHook_Read) read;
    static void Install() {
        write = FileHook_Write, seek = FileHook_Seek, open = FileHook_Open, read = FileHook_Read;
        // The count goes up before the call is made, so a child seen at n calls may still be
        // inside the n-th. Only these four slots are counted, in the parent's trial save and in
        // the children alike, which keeps the numbers comparable.
        FileHook_Write = [](uint32_t count, const void* buffer, FileHandle file) {
            progress->fetch_add(1);
            return write(count, buffer, file);
        };
        FileHook_Seek = [](uint32_t method, int32_t distance, FileHandle file) {
            progress->fetch_add(1);
            return seek(method, distance, file);
        };
        FileHook_Open = [](uint32_t flags, const char16_t* path, FileHandle* file) {
            progress->fetch_add(1);
            return open(flags, path, file);
        };
        FileHook_Read = [](uint32_t count, void* buffer, FileHandle file) {
            progress->fetch_add(1);
            return read(count, buffer, file);
        };
    }
    static void Remove() { FileHook_Write = write, FileHook_Seek = seek, FileHook_Open = open, FileHook_Read = read; }
};

// Compares names and contents in file order and ignores the header. The kill test uses it to make
// sure that its two states differ in the saved game itself.
bool SameEntries(const SavedFile& a, const SavedFile& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].name != b.entries[i].name || a.entries[i].data != b.entries[i].data) return false;
    }
    return true;
}

// Children save the two states in turn over their own existing save (four
// at once, each over its file); each is killed at a random moment of its
// first save or a little after, and its file is then checked: a package whose
// bytes are those of one of the two states' whole saves (both read back
// entry by entry first).
TEST_F(SavegameWriteTest, AKillAtAnyMomentLeavesAWholeSaveOfOneOfTheTwoStates) {
    constexpr uint32_t kKills = 200, kLanes = 4;
    uint32_t kills = 0, whole = 0, replaced = 0;
    const SimResult result = RunToSave(true, 20, 200, [&](uint32_t) {
        // The two states differ in a faction's stock and a unit's health.
        int32_t& stock = Factions.records[1].stockA;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(ArmiesOf(kSimUnitDesign).at(0)->runtime);
        const int32_t stockWas = stock, healthWas = runtime->health;
        // Both values change together, so each state has its own pair: 11111 with 5, or 22222 with
        // 7. A file put together from parts of both saves would match neither.
        auto setState = [&](bool b) {
            stock = b ? 22222 : 11111;
            runtime->health = b ? 7 : 5;
        };
        // One save file with the child that writes it. `last` is what the file held at the
        // previous check, and a child of -1 means that none is running.
        struct Lane {
            std::u16string path;
            std::string native;
            Block stateA, stateB, last;
            pid_t child = -1;
            uint32_t target = 0;
        };
        std::vector<Lane> lanes(kLanes);
        // Each lane needs its own reference files, because the header contains the file name and
        // the same game gives different bytes under another name.
        for (uint32_t l = 0; l < kLanes; ++l) {
            Lane& lane = lanes[l];
            const std::string name = "save/kill" + std::to_string(l) + ".sve";
            lane.path = Engine(name);
            lane.native = Native(name);
            setState(false);
            ASSERT_EQ(Savegame_Save(lane.path.c_str(), 0), 0u);
            lane.stateA = Bytes_ReadFile(lane.native);
            setState(true);
            ASSERT_EQ(Savegame_Save(lane.path.c_str(), 0), 0u);
            lane.stateB = Bytes_ReadFile(lane.native);
            lane.last = lane.stateB;
            ASSERT_FALSE(lane.stateA == lane.stateB);
        }
        {
            SavedFile a, b;
            ASSERT_TRUE(ReadSave(lanes[0].path, &b));
            setState(false);
            ASSERT_EQ(Savegame_Save(lanes[0].path.c_str(), 0), 0u);
            ASSERT_TRUE(ReadSave(lanes[0].path, &a));
            ASSERT_FALSE(SameEntries(a, b));
            // Saving the first state again must give the same bytes as before. The byte comparison
            // after each kill depends on this.
            ASSERT_TRUE(Bytes_ReadFile(lanes[0].native) == lanes[0].stateA);
            lanes[0].last = lanes[0].stateA;
        }
        // The file calls of one save, counted here; the children count theirs
        // in shared memory, and each is killed once it made a random number
        // of calls (up to a fifth of a save beyond one): kills fall at every
        // step of a save, whatever the machine's speed.
        void* shared = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        std::atomic<uint32_t>* progress = static_cast<std::atomic<uint32_t>*>(shared);
        // The counters 0 to 3 belong to the lanes and the next one to the parent's trial save. A
        // fresh anonymous mapping is zero, so that one needs no reset.
        KillCounter::progress = &progress[kLanes];
        KillCounter::Install();
        ASSERT_EQ(Savegame_Save(lanes[0].path.c_str(), 0), 0u);
        KillCounter::Remove();
        const uint32_t callsPerSave = progress[kLanes].load();
        std::mt19937 random(12345);
        // With 100 calls for a save the limit is drawn from 1 to 120, so some children die in
        // their second save. The seed is fixed and the limits repeat, but the exact moment of a
        // kill still depends on timing.
        std::uniform_int_distribution<uint32_t> moment(1, callsPerSave * 6 / 5);
        uint32_t started = 0;
        auto start = [&](Lane& lane, uint32_t index) {
            // Reset before the fork, since the count of the lane's previous child would otherwise
            // reach the new limit at once.
            progress[index].store(0);
            lane.target = moment(random);
            // Every second child starts with the other state. The lanes thus see saves that repeat
            // the file's contents as well as saves that change them.
            const bool first = started++ % 2 == 0;
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Saves the two states in turn over the lane's file until killed.
                KillCounter::progress = &progress[index];
                KillCounter::Install();
                // This loop has no way out, so the child never returns into the test or its
                // cleanup. The state it sets is in its own copy of memory and does not touch the
                // parent's game.
                for (bool state = first;; state = !state) {
                    setState(state);
                    Savegame_Save(lane.path.c_str(), 0);
                }
            }
            lane.child = child;
        };
        for (uint32_t l = 0; l < kLanes; ++l) ASSERT_NO_FATAL_FAILURE(start(lanes[l], l));
        while (kills < kKills) {
            usleep(100);
            for (uint32_t l = 0; l < kLanes && kills < kKills; ++l) {
                Lane& lane = lanes[l];
                // The child runs on between reaching its limit and the signal, so the limit is a
                // lower bound for the calls it made.
                if (lane.child < 0 || progress[l].load() < lane.target) continue;
                kill(lane.child, SIGKILL);
                int status = 0;
                // The wait makes sure that the child is gone and can no longer write when its file
                // is read. The kill counts only if the signal is really what ended it.
                waitpid(lane.child, &status, 0);
                lane.child = -1;
                kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
                // The package reader takes it, and it is one of the two whole saves.
                uint64_t handle = 0;
                const bool mounted = Package_MountFirstFree(lane.path.c_str(), &handle);
                if (mounted) Package_Unmount(handle);
                Block bytes = Bytes_ReadFile(lane.native);
                whole += mounted && (bytes == lane.stateA || bytes == lane.stateB) ? 1 : 0;
                // Compared with the lane's previous contents, this tells whether the dead child
                // had already put a different save in place.
                replaced += bytes != lane.last ? 1 : 0;
                lane.last = std::move(bytes);
                // A new child starts only while four more kills still fit. After kill 196 one is
                // started, making four running for the last four kills; after kill 197 none is,
                // and the remaining three bring the total to 200.
                if (kills + kLanes <= kKills) { ASSERT_NO_FATAL_FAILURE(start(lane, l)); }
            }
        }
        // Ends any child that is still running, so that none is left writing into the test folder.
        for (Lane& lane : lanes) {
            if (lane.child < 0) continue;
            kill(lane.child, SIGKILL);
            waitpid(lane.child, nullptr, 0);
        }
        munmap(shared, 4096);
        // The game goes on after the callback, so the two changed values are put back first.
        stock = stockWas;
        runtime->health = healthWas;
    });
    ASSERT_TRUE(result.started) << "error " << result.error;
    EXPECT_EQ(kills, kKills);
    EXPECT_EQ(whole, kKills);
    // Kills fell before and after a new file took the place.
    EXPECT_GT(replaced, 0u);
    // If every kill had found a replaced file, none would have fallen early enough to test that
    // the old save survives.
    EXPECT_LT(replaced, kKills);
}

}  // namespace
