/*
 * Writes small but complete game directories, runs a session on them without a user interface, and
 * boils the session's state down to hashes that runs can be compared by. The directory writers
 * narrow down from a default level to SimDirectory_WriteNamed, which puts the files on disk;
 * Sim_Run loads them, starts the session, steps it with Sim_Step and records checkpoints. The hash
 * functions fold pool links as offsets or ids, so that the result does not hang on where memory
 * was allocated. Everything goes through the program's globals (hooks, lobby, factions,
 * generators, pools), so only one session can run at a time. Hooks and globals must be set before
 * the start, and the level and grid outlive the session.
 */
#include "tests/sim/sim_harness.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "data/asset_common.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "net/commands.h"
#include "recorder/state_hash.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "render/camera.h"
#include "render/terrain_resources.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "terrain/path_search.h"
#include "ui/page.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/panel_files.h"
#include "tests/fixtures/sprite_geometry.h"
#include "tests/fixtures/terrain_files.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

// Counts the UI timer dispatches made while a session starts. It lives at file level because the
// hook that bumps it is a lambda without captures; Sim_Run zeroes it before the start and copies
// it right after.
uint32_t startWaitFrames = 0;

}  // namespace

bool SimDirectory_WriteFiles(const std::string& root, const std::vector<std::pair<std::string, Bytes>>& files) {
    // The pair is taken by value, so the path can be rewritten in place while the caller's list
    // stays as it was.
    for (auto [path, bytes] : files) {
        // Game paths use backslashes: "gfx\\shots" has to become "gfx/shots" to name a folder
        // under root. A failed write ends the loop, and the files written before it stay on disk.
        for (char& c : path) c = c == '\\' ? '/' : c;
        if (!Bytes_WriteFile(root + "/" + path, bytes)) return false;
    }
    return true;
}

// The effect graphics go out twice, once under the fixture's default folder and once under
// gfx\\shots, and the whole list is then written in one go.
bool SimDirectory_WriteArmyGraphics(const std::string& root) {
    auto files = LevelFixture_ArmyGraphicsFiles();
    for (auto& file : LevelFixture_EffectGraphicsFiles()) files.push_back(std::move(file));
    for (auto& file : LevelFixture_EffectGraphicsFiles("gfx\\shots")) files.push_back(std::move(file));
    return SimDirectory_WriteFiles(root, files);
}

bool SimDirectory_WritePanelGraphics(const std::string& root) {
    // The error code overload keeps a failure here from throwing; a folder that could not be made
    // shows up as a failed write below.
    std::error_code ignored;
    std::filesystem::create_directories(root + "/gfx/panel", ignored);
    for (GameFile file : PanelFixture_SampleFiles()) {
        for (char& c : file.path) c = c == '\\' ? '/' : c;
        if (!Bytes_WriteFile(root + "/" + file.path, file.bytes)) return false;
    }
    return true;
}

// Must run after the directory writers, because they write an empty sprites/node.spr over whatever
// is there.
bool SimDirectory_WriteBoxNodes(const std::string& root, int32_t half, int32_t height, uint32_t colour) {
    const SpriteGeometryPart box = SpriteGeometry_Box({-half, -half, 0}, {half, half, height}, colour);
    // The plate reaches a third further than the box, in whole numbers: a half of 100 gives 133.
    // With a half below 3 the plate is no wider than the box.
    const int32_t plateHalf = half + half / 3;
    SpriteGeometryPart plate = SpriteGeometry_Box({-plateHalf, -plateHalf, 0}, {plateHalf, plateHalf, 30}, 0xFFFFFFFFu);
    plate.flags = 1;  // soft
    SpriteGeometrySpec spec;
    spec.id = 0x4E4F;
    spec.records = {{.parts = {box}}};
    spec.shadow = SpriteGeometryRecord{.parts = {plate, box}};
    return Bytes_WriteFile(root + "/sprites/node.spr", SpriteGeometry_Write(spec));
}

void Sim_FadeInUnits(WorldContext* world) {
    // The bound is 255 / 21 rounded up: 12 steps of 21 stop at 252, so it takes 13.
    for (uint32_t step = 0; step < (255 + 20) / 21; ++step) WorldObjectList_CallHooks(kHookUpdateLight, world);
}

// The x needs the row as well as the column, while the y needs the row alone, so a position cannot
// be worked out from the column by itself.
LevelPlacementSpec SimPlacement_AtCell(uint32_t design, uint32_t faction, uint32_t row, uint32_t column,
                                       uint32_t angle) {
    LevelPlacementSpec placement;
    placement.assetId = design;
    placement.faction = faction;
    placement.x = FieldLattice_X(row, column);
    placement.y = FieldLattice_Y(row);
    placement.angle = angle;
    return placement;
}

FieldFileSpec SimField_Flat(uint32_t side) {
    FieldFileSpec field;
    field.width = side;
    field.height = side;
    field.ground = [](const FieldCellPlace&) { return 300; };
    field.water = [](const FieldCellPlace&) { return -100; };
    return field;
}

// Lays both factions out in rows, with an army in every third column and every second row, and
// faction 2 half a field further on. A side below 7 does not work when there are armies to place:
// perRow would be 0 (or wrap below 4) and is divided by.
bool SimDirectory_Write(const std::string& root, uint32_t armiesPerFaction, uint32_t side, bool flat) {
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    level.factions[0].stockA = 16 * 500;
    level.factions[1].stockA = 16 * 500;
    // Faction 2 loses when it has no units; the local faction 1 then wins.
    level.conditions[0] = {2, 2};
    level.triggers[0] = {1, 0, 0, 2, 1, 0};
    level.conditions[1] = {20, 1, 100000};
    for (uint32_t f = 1; f <= 2; ++f) {
        for (uint32_t i = 0; i < armiesPerFaction; ++i) {
            // With the default side of 59 this is 55 / 3 = 18 armies a row, in columns 2 to 53.
            // Army 23 then gets row 2 + 1 * 2 = 4 and column 2 + 5 * 3 = 17, or row 33 for faction
            // 2.
            uint32_t perRow = (side - 4) / 3;
            uint32_t row = 2 + (i / perRow) * 2 + (f == 2 ? side / 2 : 0);
            uint32_t column = 2 + (i % perRow) * 3;
            // Keeps large armies on the field by squeezing the overflow into row side - 3. Armies
            // there that are a multiple of perRow apart share a cell.
            if (row >= side - 2) row = side - 3;
            // Every sixth army (i = 5, 11, 17 and so on) takes design 2, the others design 1. The
            // angle is cut to 16 bits, so it wraps first at i = 15: 0x1110C becomes 0x110C.
            level.placements.push_back(SimPlacement_AtCell(i % 6 == 5 ? 2 : 1, f, row, column, (i * 0x1234) & 0xFFFF));
        }
    }
    FieldFileSpec field;
    field.width = side;
    field.height = side;
    // Uneven but repeatable ground from 0 to 399: row 10, column 10 gives 370 + 110 = 480, which
    // wraps to 80.
    field.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 400); };
    // A pool at height 500 covers rows 21 to 29 of columns 0 to 9, above even the highest ground;
    // elsewhere the water lies at 0.
    field.water = [](const FieldCellPlace& p) { return p.row > 20 && p.row < 30 && p.column < 10 ? 500 : 0; };
    if (flat) {
        field.ground = nullptr;
        field.water = nullptr;
    }
    return SimDirectory_WriteCustom(root, level, LevelFixture_UnitAndDepotAssets(), field, TechFile_Write());
}

LevelAssetSet SimAssets_GroundUnits() {
    struct Unit {
        uint32_t id, runtimeClass, kind, radius;
    };
    // The table's order matters: the models are added in this order, and the index into the table
    // later finds the matching record in the written file.
    const Unit units[] = {{1, 1, 0, 300}, {2, 2, 2, 450}, {17, 17, 0, 300}, {19, 19, 0, 300},
                          {kSimObjectDesign, 0, 0, 400}};
    ModelFileSpec models;
    for (const Unit& u : units) {
        // Class 0, the standing object, gets 100 here and the driving units 1000.
        models.models.push_back(ModelSpec_Of(u.id, u.runtimeClass, u.runtimeClass == 0 ? 100 : 1000));
    }
    Bytes modelBytes = ModelFile_Write(models);
    for (size_t m = 0; m < std::size(units); ++m) {
        // The words below are patched into the finished file image, so their offsets count from
        // the start of this model's record.
        const size_t record = ModelFile_RecordOffset(models, m);
        // Class 0 marks the standing object: its top speed and acceleration are written as 0,
        // while the turn values are the same for all the designs.
        const bool mobile = units[m].runtimeClass != 0;
        const std::pair<uint32_t, uint32_t> words[] = {
            {12, mobile ? 240u : 0u},  // top speed
            {16, 0x300},               // top turn speed
            {24, mobile ? 40u : 0u},   // acceleration (and mobile)
            {28, 0x80},                // turn acceleration
            {36, 0x3000},              // steeper: 5/16 of the top speed
            {192, 8192},               // the allowed heading error shrinks nearer than this
            {196, 0x1000},
            {200, 0x3000},
            {220, units[m].radius},
            {612, 4},                  // steep ground and deep water block the path
            {616, 0x3D00},             // slopes steeper than this slow the unit
            {632, units[m].kind},
        };
        for (auto [offset, value] : words) Bytes_PutU32(modelBytes, record + offset, value);
    }
    // The army designs are built from the same model list, which keeps their ids in step with the
    // patched models.
    return LevelFixture_AssetsWithOneShot(std::move(modelBytes), ArmyFile_OneNodeDesigns(models));
}

bool SimDirectory_WriteCustom(const std::string& root, const LevelFileSpec& spec, const LevelAssetSet& assets,
                              const FieldFileSpec& field, const Bytes& technologies) {
    // The stem "sim" makes the files match the default level and field paths in SimOptions, so
    // Sim_Run finds them without further options.
    return SimDirectory_WriteNamed(root, "sim", spec, assets, FieldFile_Build(field), technologies);
}

bool SimDirectory_WriteNamed(const std::string& root, const std::string& stem, const LevelFileSpec& spec,
                             const LevelAssetSet& assets, const Bytes& field, const Bytes& technologies) {
    // Each char is widened on its own, so the stem must be plain ASCII for the paths inside the
    // level to match the file names on disk.
    const std::u16string name(stem.begin(), stem.end());
    // Works on a copy, in which the file paths and the shot, model and army lists are replaced, so
    // whatever the caller put there has no effect.
    LevelFileSpec level = spec;
    level.fieldPath = u"level\\" + name + u".fld";
    level.techPath = u"level\\" + name + u".tec";
    level.shotList = {u"units\\" + name + u".sht"};
    level.modelList = {u"units\\" + name + u".mdl"};
    level.armyList = {u"units\\" + name + u".arm"};
    // The keys are disk paths with forward slashes, while the level names the same files with
    // backslashes. Both sprites are written from an empty spec.
    const std::pair<std::string, Bytes> files[] = {
        {"level/" + stem + ".lev", LevelFile_Write(level)}, {"level/" + stem + ".fld", field},
        {"level/" + stem + ".tec", technologies},           {"units/" + stem + ".sht", assets.shots},
        {"units/" + stem + ".mdl", assets.models},          {"units/" + stem + ".arm", assets.armies},
        {"sprites/node.spr", SpriteFile_Write({})},          {"sprites/shot.spr", SpriteFile_Write({})},
    };
    for (const auto& [path, bytes] : files) {
        if (!Bytes_WriteFile(root + "/" + path, bytes)) return false;
    }
    // The terrain's files at the level's default base paths, with a soil set
    // for every material the field names.
    TerrainFilesSpec terrain;
    // The size check covers the four bytes read at offset 176. The mask keeps the low 26 bits, one
    // for each of the 26 materials set below; a field too short for the word names none.
    terrain.letters = field.size() >= 180 ? Bytes_GetU32(field, 176) & 0x3FFFFFF : 0;
    terrain.materials = 26;
    return SimDirectory_WriteFiles(root, TerrainFiles_Level(terrain)) && SimDirectory_WriteArmyGraphics(root);
}

void Sim_InstallHooks() {
    // The program builds the sine table at start; the units' driving needs it.
    FixedMath_BuildSineTable();
    // Clears the whole hook table, so hooks of a caller's own must be set after this function or
    // they are lost.
    SessionHooks = {};
    SessionHooks.TerrainVisualResources_LoadForLevel = TerrainVisualResources_LoadForLevel;
    SessionHooks.TerrainVisualResources_LoadForSavedField = TerrainVisualResources_LoadForSavedField;
    SessionHooks.TerrainVisualResources_Free = TerrainVisualResources_Free;
    // The savegames keep the game view's camera, as the program's do.
    SessionHooks.Camera_GetPosition = Camera_GetPosition;
    SessionHooks.Camera_GetAngles = Camera_GetAngles;
    // Only counts the call and dispatches nothing, as no UI timers need to run here.
    SessionHooks.UiTimer_DispatchTicks = [](uint32_t) { ++startWaitFrames; };
    TickSteps_InstallDefaults();
}

// Folds a pointer field as its offset from `base` (0 stays 0).
static uint64_t foldLink(uint64_t h, uint32_t link, const void* base) {
    // A null base folds 0 as well, so a caller can pass one to leave a link's value out and still
    // fold a word for it.
    if (link == 0 || base == nullptr) return StateHash_Fold(h, 0);
    // The added 1 tells the pool's first entry from no link at all: a link to the base itself
    // folds 1, one 64 bytes in folds 65.
    return StateHash_Fold(h, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Ptr32_ToPointer(link)) -
                                                   reinterpret_cast<uintptr_t>(base) + 1));
}

// Reads the id at offset 8 of the design, which stays the same from run to run while the design's
// address may not.
static uint32_t designId(uint32_t link) { return link == 0 ? 0 : AssetBytes_Get32(Ptr32_ToPointer(link), 8); }

// Folds the slot number with each live army, so the same army in another slot gives another hash.
// Empty slots add nothing, and a missing pool leaves just the starting value.
uint64_t Sim_ArmyPoolHash() {
    uint64_t h = kStateHashBasis;
    if (ArmyPool != nullptr) {
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            const uint32_t* words = reinterpret_cast<const uint32_t*>(&army);
            h = StateHash_Fold(h, slot);
            h = foldLink(h, army.runtime, ModelRuntimePoolBase);
            h = foldLink(h, army.node, WorldObjectPoolBase);
            h = foldLink(h, army.target, ArmyPool);
            h = foldLink(h, army.assigned, ArmyPool);
            // Raw words are folded as they stand, so a field that holds an address must not be
            // among them: it would tie the hash to the memory layout. The walk therefore starts at
            // word 2 and passes over the links.
            for (uint32_t w = 2; w < 72; ++w) {
                if (w == 7 || w == 38) continue;  // target and assigned, folded above
                h = StateHash_Fold(h, words[w]);
            }
            const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
            if (runtime != nullptr) {
                h = StateHash_Fold(h, static_cast<uint32_t>(runtime->health));
                h = StateHash_Fold(h, runtime->state);
            }
        }
    }
    return h;
}

// Not a pure read: it first runs a paused search to its end, which changes the costs in the live
// grid.
uint64_t Sim_PathGridHash() {
    uint64_t h = kStateHashBasis;
    if (!PathGrid_Exists()) return 0;
    PathSearch_FinishWavefront();  // the costs a paused search leaves once run out, as a full search leaves them
    const size_t count = static_cast<size_t>(ActivePathGrid.width) * static_cast<size_t>(ActivePathGrid.height);
    for (size_t i = 0; i < count; ++i) {
        h = StateHash_Fold(h, ActivePathGrid.cells[i].word);
        h = StateHash_Fold(h, ActivePathGrid.cells[i].cost);
    }
    return h;
}

// A shot or effect definition link as its id (0 stays 0).
static uint32_t recordId(uint32_t link) { return link == 0 ? 0 : AssetBytes_Get32(Ptr32_ToPointer(link), 8); }

// Shots come first, then effects, each live slot with its index. A new field in either slot type
// is left out of the hash until it is added to the word lists here.
uint64_t Sim_ShotEffectPoolHash() {
    uint64_t h = kStateHashBasis;
    if (ShotPool != nullptr) {
        for (uint32_t i = 0; i < kShotPoolCount; ++i) {
            const ShotSlot& slot = ShotPool[i];
            if (slot.node == 0) continue;
            h = StateHash_Fold(h, i);
            h = StateHash_Fold(h, recordId(slot.definition));
            h = foldLink(h, slot.node, WorldObjectPoolBase);
            h = foldLink(h, slot.target, ModelRuntimePoolBase);
            h = foldLink(h, slot.owner, ArmyPool);
            // The draw state (+8) is the view player's.
            const int32_t words[] = {slot.speed,      slot.frameTimer,  slot.pitchOffset,
                                     static_cast<int32_t>(slot.flags),  static_cast<int32_t>(slot.age),
                                     slot.lifetime,   slot.velocity[0], slot.velocity[1],
                                     slot.velocity[2], static_cast<int32_t>(slot.frame), slot.trailTimer};
            for (int32_t word : words) h = StateHash_Fold(h, static_cast<uint32_t>(word));
        }
    }
    if (EffectPool != nullptr) {
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
            const EffectSlot& slot = EffectPool[i];
            if (slot.node == 0) continue;
            h = StateHash_Fold(h, i);
            h = StateHash_Fold(h, recordId(slot.definition));
            h = foldLink(h, slot.node, WorldObjectPoolBase);
            // The owner kind is folded first because it decides how the owner word is read: as a
            // link into one of two pools, as a place inside a shot definition, or as a plain
            // value.
            h = StateHash_Fold(h, slot.ownerKind);
            if (slot.ownerKind == kEffectOwnerRuntime) {
                h = foldLink(h, slot.owner, ModelRuntimePoolBase);
            } else if (slot.ownerKind == kEffectOwnerArmy) {
                h = foldLink(h, slot.owner, ArmyPool);
            } else if (slot.ownerKind == kEffectOwnerCrater && slot.owner != 0) {
                // A material's crater word inside a shot definition: (shot id, material).
                uint32_t id = 0, material = 0;
                // The owner points into the middle of some definition, so the table is searched
                // for the one whose bytes 224 to 347 (31 words) hold that address. An owner 232
                // bytes in gives material (232 - 224) / 4 = 2. With no match, both id and material
                // fold as 0.
                for (const ShotDefinition* definition : ShotDefinitionTable) {
                    const uintptr_t base = reinterpret_cast<uintptr_t>(definition);
                    const uintptr_t at = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(slot.owner));
                    if (definition == nullptr || at < base + 224 || at >= base + 348) continue;
                    id = AssetBytes_Get32(definition, 8);
                    material = static_cast<uint32_t>(at - base - 224) / 4;
                }
                h = StateHash_Fold(h, id);
                h = StateHash_Fold(h, material);
            } else {
                h = StateHash_Fold(h, slot.owner);
            }
            // The draw state (+52) is the view player's.
            const uint32_t words[] = {static_cast<uint32_t>(slot.framesLeft),
                                      static_cast<uint32_t>(slot.followUpCountdown),
                                      static_cast<uint32_t>(slot.shotCountdown),
                                      slot.shotIndex,
                                      slot.frameTimer,
                                      static_cast<uint32_t>(slot.ownerActionCountdown),
                                      static_cast<uint32_t>(slot.lightCountdown),
                                      static_cast<uint32_t>(slot.lightEndCountdown),
                                      static_cast<uint32_t>(slot.trailTimer),
                                      slot.colour,
                                      slot.age};
            for (uint32_t word : words) h = StateHash_Fold(h, word);
        }
    }
    return h;
}

// The order of the parts is part of the result: objects, armies, factions, field cells, level
// record, shots and effects, then the generators. Leaving a word out and folding it as 0 also give
// different hashes, so swapping one for the other changes every recorded value.
uint64_t Sim_WideHash(bool withUiGenerator) {
    uint64_t h = kStateHashBasis;
    WorldContext* world = Session_World();
    if (world != nullptr) {
        // Follows the world's own object list, so two worlds with the same objects linked in
        // another order hash differently.
        for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
             object = Ptr32_ToPointer<WorldObject>(object->next)) {
            const uint32_t* words = reinterpret_cast<const uint32_t*>(object);
            for (uint32_t w = 0; w < 64; ++w) {
                uint32_t offset = 4 * w;
                // These words link to other objects (offsets 0, 4, 196 and the six words from 204
                // to 224), so they go in as pool offsets.
                if (offset == 0 || offset == 4 || offset == 196 || (offset >= 204 && offset < 228)) {
                    h = foldLink(h, words[w], WorldObjectPoolBase);
                } else if (offset == 72) {
                    // Only for objects of kind 0 is this word taken as a model runtime link; for
                    // other kinds the null base folds it as 0.
                    h = foldLink(h, words[w], object->kind == 0 ? static_cast<const void*>(ModelRuntimePoolBase) : nullptr);
                } else if (offset == 8 || offset == 48 || offset == 52 || offset == 64 || offset == 100 ||
                           offset == 168) {
                    // the world, the palette, the texture and the mesh: addresses outside the pools
                } else if (offset == 76) {
                    // The draw state's view bits (0x4, 0x8, 0x1000) follow the view player.
                    h = StateHash_Fold(h, words[w] & ~0x100Cu);
                } else if (offset == 88) {
                    // The tint fades toward what those bits ask for: view state too.
                } else if (offset == 92) {
                    // The light link: the light table follows the frame rate
                    // (view state, read by no simulation code). Folded as 0 so
                    // that the hashes of games without lights stay as they were.
                    h = StateHash_Fold(h, 0);
                } else {
                    h = StateHash_Fold(h, words[w]);
                }
            }
        }
    }
    // The 64-bit hash goes in as two 32-bit halves. Nothing changes the pool between the two
    // calls, so both halves belong to the same value.
    h = StateHash_Fold(h, static_cast<uint32_t>(Sim_ArmyPoolHash()));
    h = StateHash_Fold(h, static_cast<uint32_t>(Sim_ArmyPoolHash() >> 32));
    for (const FactionRecord& record : Factions.records) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(&record);
        for (uint32_t w = 0; w < sizeof(FactionRecord) / 4; ++w) {
            uint32_t offset = 4 * w;
            // The range holds (1760 - 736) / 4 = 256 army links.
            if (offset >= 736 && offset < 1760) {
                h = foldLink(h, words[w], ArmyPool);  // the control groups
                continue;
            }
            // The colour only picks the army graphics; faction 7's comes from
            // the level word that holds each machine's own local faction.
            if (offset == offsetof(FactionRecord, colour)) continue;
            // The 128 words from offset 224 up to 736 hold design addresses, which are folded as
            // the designs' ids.
            bool design = (offset >= 224 && offset < 736);
            h = StateHash_Fold(h, design ? designId(words[w]) : words[w]);
        }
    }
    // Steps past the record array to the eight words that follow it in Factions.
    const uint32_t* trailer = reinterpret_cast<const uint32_t*>(&Factions) + sizeof(Factions.records) / 4;
    for (uint32_t w = 0; w < 8; ++w) h = StateHash_Fold(h, trailer[w]);
    if (world != nullptr && world->fieldGrid != 0) {
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        const FieldCell* cells = FieldGrid_Cells(grid);
        // Widened before multiplying, so the product cannot overflow 32 bits.
        uint64_t count = uint64_t{grid->width} * grid->height;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t* words = reinterpret_cast<const uint32_t*>(&cells[i]);
            // A cell is walked as 32 words, 128 bytes. Words that are one machine's view are
            // skipped, zeroed or masked, so that machines showing different players can still
            // agree.
            for (uint32_t w = 0; w < 32; ++w) {
                uint32_t offset = 4 * w;
                if (offset == 4 || offset == 108) continue;  // the tint and the claiming runtime's address
                // The light colour and tag are one machine's view.
                if (offset == 88 || offset == 92) continue;
                uint32_t value = words[w];
                // The terrain drawing's words and flag bits follow the view:
                // folded as 0 so that hashes of undrawn games stay as they were.
                if ((offset >= 12 && offset <= 60) || offset == 96 || offset == 100) value = 0;
                if (offset == 80) value &= ~kFieldCellDrawBits;
                if (offset == 104) value &= ~0xFFu;  // the display byte
                // Bit 0x02 of the visibility bytes follows the view player.
                if (offset == 112 || offset == 116) value &= 0xFDFDFDFDu;
                h = StateHash_Fold(h, value);
            }
        }
    }
    if (LevelRecord != nullptr) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(LevelRecord);
        // The record's own prefixSize, in bytes, sets how far the walk goes. Word 44 is the one at
        // offset 176.
        for (uint32_t w = 0; w < LevelRecord->prefixSize / 4; ++w) {
            // Offset 176 holds the grid's address; the local-faction word is
            // each machine's own.
            if (w == kLevelLocalFactionOffset / 4) continue;
            h = StateHash_Fold(h, w == 44 ? 0 : words[w]);
        }
    }
    const uint64_t pools = Sim_ShotEffectPoolHash();
    h = StateHash_Fold(h, static_cast<uint32_t>(pools));
    h = StateHash_Fold(h, static_cast<uint32_t>(pools >> 32));
    if (withUiGenerator) h = StateHash_Fold(h, RandomPrimaryState);
    h = StateHash_Fold(h, RandomSecondaryState);
    return h;
}

static void applyInput(const SimInput& input) {
    WorldContext* world = Session_World();
    // Speed concerns no army, so it is handled before the slot checks, and its army field is
    // ignored.
    if (input.kind == SimInput::Speed) {
        TickStep = input.value;
        return;
    }
    // An input for a slot out of range or without a live army is dropped without a word, so a
    // script may still name an army that has since died.
    if (ArmyPool == nullptr || input.army >= kArmyPoolCount) return;
    Army* army = &ArmyPool[input.army];
    if (army->node == 0) return;
    if (input.kind == SimInput::Damage) {
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
        if (runtime != nullptr) ModelRuntime_ApplyDamage(input.value, runtime);
    } else {
        Army_Destroy(world, army);
    }
}

// Folds an edit plane by its values (one per cell of the running grid), not
// its address; 0 for none.
static uint64_t foldPlane(uint64_t h, uint32_t link) {
    const WorldContext* world = Session_World();
    const FieldGridHeader* grid = world == nullptr ? nullptr : Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    // Without a grid the plane's size is unknown, so it folds like a missing one. A plane that is
    // there folds a 1 first, which sets it apart from none.
    if (link == 0 || grid == nullptr) return StateHash_Fold(h, 0);
    h = StateHash_Fold(h, 1);
    const int32_t* plane = Ptr32_ToPointer<int32_t>(link);
    for (uint64_t i = 0, n = uint64_t{grid->width} * grid->height; i < n; ++i) {
        h = StateHash_Fold(h, static_cast<uint32_t>(plane[i]));
    }
    return h;
}

void Sim_SendInGameQueue(const std::function<void(const CommandRecord&)>& take) {
    // The count is read again on each pass, so commands that the callback queues are sent in the
    // same call.
    while (NetCommandQueue_InGameCount() > 0) {
        uint8_t packet[32] = {};
        NetCommandQueue_PopInGame(packet);
        CommandRecord record;
        // The record sits in the second half of the 32-byte packet, so it can be at most 16 bytes
        // long.
        std::memcpy(&record, packet + 16, sizeof record);
        take(record);
    }
}

// Without blocks this gives the starting value, not 0 as the path grid's hash does.
uint64_t Sim_SelectionBlocksHash() {
    uint64_t h = kStateHashBasis;
    if (PlayerSelectionBlocks == nullptr) return h;
    for (uint32_t i = 0; i < kPlayerSelectionBlocks; ++i) {
        const PlayerSelectionBlock& block = PlayerSelectionBlocks[i];
        for (uint32_t link : block.selection) h = foldLink(h, link, ArmyPool);
        // The count is folded as it stands, but the reading stops at the array's capacity, so an
        // oversized count still shows in the hash without a read past the end.
        const uint32_t marked = std::min(block.markedCount, kMarkedCellCapacity);
        h = StateHash_Fold(h, block.markedCount);
        for (uint32_t m = 0; m < marked; ++m) {
            h = StateHash_Fold(h, static_cast<uint32_t>(block.markedCells[m][0]));
            h = StateHash_Fold(h, static_cast<uint32_t>(block.markedCells[m][1]));
        }
        h = StateHash_Fold(h, block.faction);
        h = foldPlane(h, block.heightPlane);
        h = foldPlane(h, block.materialPlane);
        const uint32_t words[] = {block.placementFaction, block.chatWord, block.heldResearchBit, block.playerFlags,
                                  block.speedWish};
        for (uint32_t word : words) h = StateHash_Fold(h, word);
        h = foldLink(h, block.placementUnit, ArmyPool);
        h = StateHash_Fold(h, designId(block.pendingPlacement));
        h = foldLink(h, block.target, ModelRuntimePoolBase);
        // Takes the whole text buffer and does not stop at a terminator, so leftovers behind a
        // shorter text count too.
        for (uint8_t byte : block.chatText) h = StateHash_Fold(h, byte);
    }
    return h;
}

// Returns true only when this call brought the block into being; hand that result to
// Sim_EndPathingSetting. A block that was there already stays, with its pathing value overwritten.
bool Sim_BeginPathingSetting(bool improved) {
    const bool take = Settings_Block() == nullptr;
    if (take) Settings_Load();  // no qorvane.ini in a test's folder: defaults
    // The setting is stored the other way round from the parameter: 0 asks for the improved mode,
    // 1 for the original.
    Settings_SetU32(improved ? 0 : 1, kSettingsPathing);
    return take && Settings_Block() != nullptr;
}

void Sim_EndPathingSetting(bool took) {
    // A block that was there before the begin call belongs to someone else and is left alone.
    if (!took || Settings_Block() == nullptr) return;
    ArenaHooks.Free(Settings_Block());
    Settings_Release();
}

void Sim_Step() {
    // The UI frame runs the top page's tick, then its tick handler (the
    // session tick).
    if (InGamePageHandlers.pageTick != 0 && InGamePageRoot != nullptr) {
        const uintptr_t pageTick = InGamePageHandlers.pageTick;
        reinterpret_cast<UiPageTickFn>(pageTick)(reinterpret_cast<UiNode*>(InGamePageRoot));
    }
    // Both are reset on each call so that the session tick finds a step due at once, whatever the
    // previous call left in them.
    FrameTickBudget = 0;
    TickPulseCountdown.store(0);
    GameSession_Tick();
}

// The run's order matters: hooks, seed, level and globals before the start, then the ticks, then
// the session's end before its level and grid are freed. With a start that fails, no tick runs,
// but the session is still ended and its memory given back.
SimResult Sim_Run(const SimOptions& options) {
    SimResult result;
    const bool tookSettings = Sim_BeginPathingSetting(options.improvedPathing);
    void* padding = nullptr;
    // Taken before the session allocates anything, so that it can shift where the later blocks
    // land; the hashes should not change with it.
    if (options.paddingBytes != 0) ArenaHooks.Alloc(options.paddingBytes, &padding);
    // Measured after the settings block and the padding are taken, and freeAfter before they are
    // freed, so the difference between the two shows only what the run itself kept.
    result.freeBefore = ArenaHooks.TotalFree();
    Sim_InstallHooks();
    // Comes after the harness's own hooks, which reset the table, and before the start, which
    // already uses them.
    if (options.installHooks) options.installHooks();
    startWaitFrames = 0;
    Random_Seed(options.seed);
    Random_UseSecondary();

    uint32_t size = 0;
    uint32_t error = 0;
    LevelImage* image = static_cast<LevelImage*>(Package_LoadEntry(options.levelPath, &size, &error));
    FieldGridHeader* grid = FieldGrid_LoadValidated(options.fieldPath, &error);
    if (image == nullptr || grid == nullptr) {
        result.error = error;
        Package_FreeEntry(image);
        Package_FreeEntry(grid);
        return result;
    }
    // The grid is handed over through this global, since the start call takes only the level
    // image; it has to be set first.
    LevelStartGrid = grid;
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].playerId = 0;
    LobbyPlayers[0].faction = options.localFaction;
    // Twelve bytes are the five letters and the terminator at two bytes each.
    std::memcpy(LobbyPlayers[0].name, u"Local", 12);
    LocalPlayerNumber = 0;
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    // Spreads the mask over the eight factions: 0b111 puts factions 0, 1 and 2 in play and leaves
    // 3 to 7 out.
    for (uint32_t f = 0; f < 8; ++f) Factions.playState[f] = (options.playMask >> f) & 1;

    result.started = Session_StartNew(image, size, options.levelPath, &result.error);
    result.startWaitFrames = startWaitFrames;
    if (result.started) {
        // Ticks count from 1, so an input for tick 0 is never applied. Inputs for the same tick
        // apply in list order, before beforeTick and the step.
        for (uint32_t tick = 1; tick <= options.ticks; ++tick) {
            for (const SimInput& input : options.inputs) {
                if (input.tick == tick) applyInput(input);
            }
            if (options.beforeTick) options.beforeTick(tick);
            Sim_Step();
            if (options.afterTick) options.afterTick(tick);
            // The interval must not be 0, as it is a divisor. The defaults of 2000 ticks and 100
            // give 20 checkpoints; each is taken after afterTick and so includes what that
            // callback changed.
            if (tick % options.every == 0) {
                // The braces evaluate from left to right, so the path grid hash, which finishes a
                // paused search, comes after the other hashes are taken.
                result.checkpoints.push_back(
                    {tick, StateHash_ComputeWorld(), Sim_WideHash(), Sim_ArmyPoolHash(), Sim_PathGridHash()});
            }
        }
        // Has to be counted before the session ends, while the pool still holds the armies.
        for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
            result.liveArmies += ArmyPool[slot].node != 0 ? 1 : 0;
        }
    }
    GameSession_End();
    // The statistics stay for the frontend's results page after a game; the
    // harness has none and gives them back.
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        // Cleared so that a later run does not find the freed block and free it again.
        FactionStatisticsHistory = nullptr;
    }
    // The session was started on these two blocks, so they are freed only once it has ended.
    Package_FreeEntry(image);
    Package_FreeEntry(grid);
    LevelStartGrid = nullptr;  // the grid went with the run
    Random_UsePrimary();
    // Read before the padding and the settings block go back, to match the moment at which
    // freeBefore was read.
    result.freeAfter = ArenaHooks.TotalFree();
    if (padding != nullptr) ArenaHooks.Free(padding);
    Sim_EndPathingSetting(tookSettings);
    return result;
}

// Returns with the session running, for the caller to step; unlike Sim_Run it leaves the secondary
// generator in use.
bool Sim_StartBenchLevel(LevelImage** image, FieldGridHeader** grid, bool improvedPathing, uint32_t playMask) {
    Sim_InstallHooks();
    Random_Seed(7);
    Random_UseSecondary();
    uint32_t size = 0, error = 0;
    *image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", &size, &error));
    *grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
    // Whichever entry did load stays in the caller's pointer, and the session has not been started
    // at this point.
    if (*image == nullptr || *grid == nullptr) return false;
    LevelStartGrid = *grid;
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].faction = 1;
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    for (uint32_t f = 0; f < 8; ++f) Factions.playState[f] = (playMask >> f) & 1;
    // The setting is needed only while the session starts, so it is set just before the call,
    // after both files have loaded.
    const bool tookSettings = Sim_BeginPathingSetting(improvedPathing);
    const bool started = Session_StartNew(*image, size, u"level\\sim.lev", &error);
    // The mode stays for the session; the block goes at once.
    Sim_EndPathingSetting(tookSettings);
    return started;
}
