// A level image turned into the game state of a new game, and the teardown.
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "data/model_asset.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "data/text_resource.h"
#include "session/level_image.h"
#include "session/level_world.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/field_visibility.h"
#include "terrain/standins_session.h"
#include "world/army.h"
#include "world/diplomacy.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"

// Packs up to three letters into a dword with the first letter in the lowest byte, the form
// Path_ReplaceExtension is handed here. "sam" gives 0x006D6173: 's' 0x73, 'a' 0x61 shifted by 8,
// 'm' 0x6D shifted by 16.
static constexpr uint32_t extensionOf(const char (&text)[4]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16;
}

inline constexpr uint32_t kLevelLinkTableSlots = 256;

// The four prepare wrappers give the asset modules one signature for NewLevel_LoadAssetList.
// Effects and models already return a bool and fill the error themselves.
static bool prepareEffects(void* buffer, uint32_t size, uint32_t* error) {
    return EffectAsset_PrepareRecords(buffer, size, error);
}
static bool prepareModels(void* buffer, uint32_t size, uint32_t* error) {
    return ModelAsset_PrepareRecords(buffer, size, error);
}
// Shots and armies return an error code with 0 for success, so the wrapper stores the code and
// turns it into the bool. On success this sets *error to 0.
static bool prepareShots(void* buffer, uint32_t size, uint32_t* error) {
    *error = ShotAsset_PrepareRecords(buffer, size);
    return *error == 0;
}
static bool prepareArmies(void* buffer, uint32_t size, uint32_t* error) {
    *error = ArmyAsset_PrepareRecords(buffer, size);
    return *error == 0;
}

// Loads one list of the level image: each slot's path gets the list's extension, the entry is
// loaded, noted in LevelAssets and handed to prepare. It stops at the first failure and unwinds
// nothing, so the assets loaded before it stay in place.
bool NewLevel_LoadAssetList(const LevelImage* image, uint32_t listOffset, uint32_t count, uint32_t extension,
                            LevelAssetPrepareFn prepare, uint32_t* error) {
    for (uint32_t i = 0; i < count; ++i) {
        char16_t path[32];
        // The slot offset is computed in 64 bits, so a large index cannot wrap. The path is copied
        // because the extension is changed in the copy and the image must stay as it was read.
        std::memcpy(path, reinterpret_cast<const uint8_t*>(image) + listOffset + uint64_t{kLevelAssetSlotBytes} * i,
                    sizeof(path));
        path[31] = 0;  // the table check found a zero inside each slot
        Path_ReplaceExtension(extension, path, 32);
        // Checked before the load, so that no buffer is taken that could not be entered in the
        // list. Level_AllocateAssetList must have run, or every list with at least one entry fails
        // here.
        if (LevelAssets == nullptr || LevelAssetCount >= kLevelAssetListCapacity) {
            *error = kLevelAssetListFull;
            return false;
        }
        uint32_t size = 0;
        uint32_t loadError = 0;
        void* buffer = Package_LoadEntry(path, &size, &loadError);
        if (buffer == nullptr) {
            Log_Write("NewLevel_LoadAssetList: loading \"%ls\" failed (error 0x%08X)", path, loadError);
            *error = loadError;
            return false;
        }
        // The buffer is entered before prepare runs, so the list also holds the one whose prepare
        // failed.
        LevelAssets->buffers[LevelAssetCount++] = Ptr32_FromPointer(buffer);
        if (!prepare(buffer, size, error)) return false;
        LoadingProgress_Tick();
    }
    return true;
}

// Loads one numbered sample by writing two decimal digits over units 11 and 12 of the template, so
// a template must have its digits exactly there. Number 7 with "sound\level00.sam" gives
// "sound\level07.sam". The handle is 0 whenever the entry could not be loaded.
bool Level_LoadSample(uint32_t number, const char16_t* pathTemplate, uint64_t* handle) {
    *handle = 0;
    if (number > 99) {
        Log_Write("Level_LoadSample: sound number %u has more than two digits, nothing loaded", number);
        return false;
    }
    char16_t path[32];
    // The copy stops at 31 units, which leaves room for the terminating zero in the 32-unit path.
    uint32_t i = 0;
    for (; i < 31 && pathTemplate[i] != 0; ++i) path[i] = pathTemplate[i];
    path[i] = 0;
    path[11] = static_cast<char16_t>(u'0' + number / 10);
    path[12] = static_cast<char16_t>(u'0' + number % 10);
    uint32_t size = 0;
    uint32_t error = 0;
    void* data = Package_LoadEntry(path, &size, &error);
    if (data == nullptr) return false;
    // Starts as a failure, so without a sound hook the function returns false although the entry
    // was found. The hook reports success with 0.
    uint32_t result = 1;
    if (SessionHooks.Sound_LoadSample != nullptr) result = SessionHooks.Sound_LoadSample(data, size, handle);
    // The entry is freed whatever the hook returned, so the hook must be done with the data by the
    // time it returns.
    Package_FreeEntry(data);
    return result == 0;
}

// Fills the four sound and four music handles from the level record. A number of 0 means no
// sample, and a failed load is ignored: the level goes on without that sound.
void Level_LoadSounds() {
    // Cleared before the record is tested, so that Level_Unload never meets a stale handle when
    // there is no record.
    for (int i = 0; i < 4; ++i) LevelSoundHandles[i] = LevelMusicHandles[i] = 0;
    if (LevelRecord == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        if (LevelRecord->sounds[i] != 0) Level_LoadSample(LevelRecord->sounds[i], u"sound\\level00.sam", &LevelSoundHandles[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (LevelRecord->music[i] != 0) Level_LoadSample(LevelRecord->music[i], u"sound\\music00.sam", &LevelMusicHandles[i]);
    }
}

// Treats each byte of the word as one group of factions, bit n standing for faction n, and sets
// the relation for every pair inside a group. For 0x0A06 the low byte 0x06 pairs factions 1 and 2,
// then 0x0A pairs 1 and 3; factions 2 and 3 share no group and are not paired.
void Level_ApplyAlliances(uint32_t word, uint32_t level) {
    while (word != 0) {
        uint32_t group = word & 0xFF;
        for (uint32_t i = 0; i < 8; ++i) {
            if ((group & (1u << i)) == 0) continue;
            // Starting at i + 1 visits each pair once and never pairs a faction with itself.
            for (uint32_t j = i + 1; j < 8; ++j) {
                if ((group & (1u << j)) != 0) Diplomacy_SetRelation(32, 32, level, level, j, i);
            }
        }
        // The loop ends when only zero bits are left, so an empty byte between two groups is
        // passed over without ending it.
        word >>= 8;
    }
}

// The looping sounds named by the path at 208: every matching entry of the
// level's package (or, without one, of the loose folder), slot by the number
// at the end of its name.
static bool loadLoopingSounds(const LevelImage* image, WorldContext* world, uint32_t* error) {
    char16_t pattern[256];
    const char16_t* source = LevelImage_Path(image, image->loopingSoundPath);
    uint32_t n = 0;
    // Cut to 255 units so that the terminator fits.
    for (; n < 255 && source[n] != 0; ++n) pattern[n] = source[n];
    pattern[n] = 0;
    Path_ReplaceExtension(extensionOf("sam"), pattern, 256);
    char16_t file[256];
    char16_t folder[256];
    Path_SplitFolderAndFile(file, folder, pattern);
    FileHandle package = 0;
    // The package that holds the level itself is the one searched for sounds. Not finding the
    // level in a package selects the loose folder.
    bool inPackage = Package_FindEntry(LevelRememberedPath, &package) != nullptr;
    void* listing = nullptr;
    uint32_t capacity = 0;
    // The number of matches is not known in advance, so the listing takes the largest free block
    // and is cut down to its rows further on. No other arena allocation can count on succeeding in
    // between.
    uint32_t result = ArenaHooks.TakeLargest(&listing, &capacity);
    if (result != 0) {
        *error = result;
        return false;
    }
    uint32_t count = 0;
    // The level's package, or else the loose folder (its rows hold bare names).
    bool loose = !inPackage || !Package_ListEntries(capacity, listing, pattern, package, &count);
    if (loose) {
        count = FileHook_List != nullptr
                    ? FileHook_List(kFileListFiles, 0, capacity, static_cast<char16_t*>(listing), pattern)
                    : 0;
        // A row is 512 bytes, a name of 256 units, so only capacity / 512 rows were really
        // written. Without the cut the loop below would read past the block.
        if (count > capacity / 512) count = capacity / 512;  // the search counts past the buffer
    }
    LoadingProgress.phase = 6;
    LoadingProgress.expected = count;
    // Gives the rest of the arena back before the samples are loaded, since they need memory too.
    // Three rows keep 1,536 bytes; an empty listing keeps 32 so that the block stays valid until
    // it is freed.
    result = ArenaHooks.Resize(count == 0 ? 32 : 512 * count, listing);
    if (result != 0) {
        ArenaHooks.Free(listing);
        *error = result;
        return false;
    }
    uint32_t* table = Ptr32_ToPointer<uint32_t>(world->soundTable);
    uint32_t slots = world->soundCount;
    // Limits how many rows are read, not which slots they may name; the slot number of each row is
    // checked on its own below.
    if (count > slots) count = slots;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* name = reinterpret_cast<const char16_t*>(static_cast<uint8_t*>(listing) + 512 * i);
        uint32_t slot = Text_ParseTrailingNumber(name);
        // A name whose number lies outside the table is passed over without an error, but still
        // counts as progress.
        if (slot < slots && table != nullptr) {
            char16_t joined[256];
            // Loose rows carry no folder, so it is put in front again before loading. Package rows
            // are used as they are.
            if (loose) {
                char16_t bare[256];
                std::memcpy(bare, name, sizeof bare);
                bare[255] = 0;
                Path_Combine(joined, 256, bare, folder);
            }
            uint32_t size = 0;
            void* data = Package_LoadEntry(loose ? joined : name, &size, error);
            // An entry that was listed but cannot be loaded fails the whole level, unlike a sound
            // that cannot be created, which only leaves its slot as it was.
            if (data == nullptr) {
                ArenaHooks.Free(listing);
                return false;
            }
            void* sound = SessionHooks.LoopingSound_Create != nullptr ? SessionHooks.LoopingSound_Create(data, size)
                                                                      : nullptr;
            if (sound != nullptr) {
                // Two names can end in the same number, such as 3 and 03. The later one wins, and
                // the sound it replaces is destroyed first so that its handle is not lost.
                void* old = Ptr32_ToPointer(table[2 * slot]);
                if (old != nullptr && SessionHooks.LoopingSound_Destroy != nullptr) SessionHooks.LoopingSound_Destroy(old);
                // Each slot takes two dwords, and the sound's address is in the first: slot 5 is
                // at table[10].
                table[2 * slot] = Ptr32_FromPointer(sound);
            }
            Package_FreeEntry(data);
        }
        LoadingProgress_Tick();
    }
    ArenaHooks.Free(listing);
    return true;
}

// Default build lists for factions that start with a class-18 object and no building.
static void setDefaultBuildLists(WorldContext* world) {
    // One design for each place of the list. A later slot of the asset table overwrites an earlier
    // one, so the last matching design counts.
    uint32_t entries[4] = {0, 0, 0, 0};
    for (uint32_t slot = 0; slot < kArmyAssetSlots; ++slot) {
        ArmyAssetRecord* design = ArmyAssetTable[slot];
        // Only designs with bit 0 of the dword at 20 set are considered. Their class comes from
        // the model definition named by the node at 12.
        if (design == nullptr || (AssetBytes_Get32(design, 20) & 1) == 0) continue;
        uint32_t node = AssetBytes_Get32(design, 12);
        if (node == 0) continue;
        ModelDefinition* definition = ModelAsset_FindOrReport(AssetBytes_Get32(Ptr32_ToPointer(node), 32));
        if (definition == nullptr) continue;
        uint32_t cls = AssetBytes_Get32(definition, 76);
        uint32_t address = Ptr32_FromPointer(design);
        // Class 14 fills two places, told apart by the definition's dword at 192: zero goes to
        // place 1, anything else to place 2.
        if (cls == 11) entries[0] = address;
        else if (cls == 14 && AssetBytes_Get32(definition, 192) == 0) entries[1] = address;
        else if (cls == 14) entries[2] = address;
        else if (cls == 16) entries[3] = address;
    }
    // The first two designs are required, the last two are not: a missing one leaves a 0 in the
    // list, which is still entered with a count of 4.
    if (entries[0] == 0 || entries[1] == 0 || world->objects == 0) return;
    uint32_t active = Factions.word3A00;
    // Faction 0 gets no list. The test against 8 keeps k inside the range of factions even if the
    // active count were larger.
    for (uint32_t k = 1; k <= active && k < 8; ++k) {
        bool sawClass18 = false;
        bool sawBuilding = false;
        for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
             object = Ptr32_ToPointer<WorldObject>(object->next)) {
            if (object->kind != 0 || object->owner == 0) continue;
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
            Army* army = Ptr32_ToPointer<Army>(runtime->army);
            if (army == nullptr || army->faction != k) continue;
            ModelDefinition* definition = ModelRuntime_Definition(runtime);
            // An object without a definition gets a class number that cannot equal 18.
            uint32_t cls = definition == nullptr ? 0xFFFFFFFFu : AssetBytes_Get32(definition, 76);
            if (cls == 18) sawClass18 = true;
            if (LevelWorld_ClassSettlesAsBuilding(cls)) sawBuilding = true;
        }
        // A faction that already has a building, or has no class-18 object, keeps its list
        // untouched.
        if (sawClass18 && !sawBuilding) {
            FactionRecord& record = Factions.records[k];
            for (int e = 0; e < 4; ++e) record.readyList[e] = entries[e];
            record.readyCount = 4;
        }
    }
}

// Adapters for WorldObjectList_ForEach: the context argument is not used, as the world is taken
// from the object itself.
static void refreshLight(void*, WorldObject* object) { ArmyObject_RefreshLight(Ptr32_ToPointer<WorldContext>(object->world), object); }
static void revealVision(void*, WorldObject* object) { ArmyObject_RevealVision(Ptr32_ToPointer<WorldContext>(object->world), object); }

// Loads the four asset lists in a fixed order: effects and shots, then the effect links, then
// models and armies. All of them share LevelAssets and the progress total, which is the sum of the
// four counts.
bool Level_LoadAssetLists(const LevelImage* image, uint32_t* error) {
    LoadingProgress.phase = 0;
    LoadingProgress.loaded = 0;
    LoadingProgress.expected =
        image->effectListCount + image->shotListCount + image->modelListCount + image->armyListCount;
    if (!NewLevel_LoadAssetList(image, image->effectListOffset, image->effectListCount, extensionOf("eff"),
                                prepareEffects, error) ||
        !NewLevel_LoadAssetList(image, image->shotListOffset, image->shotListCount, extensionOf("sht"), prepareShots,
                                error)) {
        return false;
    }
    // Runs only once both effects and shots are loaded, and before any model is prepared.
    uint32_t result = EffectAsset_ResolveLinks();
    if (result != 0) {
        *error = result;
        return false;
    }
    if (!NewLevel_LoadAssetList(image, image->modelListOffset, image->modelListCount, extensionOf("mdl"),
                                prepareModels, error) ||
        !NewLevel_LoadAssetList(image, image->armyListOffset, image->armyListCount, extensionOf("arm"),
                                prepareArmies, error)) {
        return false;
    }
    // The lists together must leave at least one place free: a level that fills the last one is
    // rejected although every asset was loaded.
    if (LevelAssetCount >= kLevelAssetListCapacity) {
        *error = kLevelAssetListFull;
        return false;
    }
    return true;
}

// Loads the terrain visuals and the pools that the placed units and shots draw on. savedField only
// selects the terrain loader; everything after it is the same for both cases. The asset lists must
// be loaded first, because the slot check looks at the shot assets.
bool Level_LoadPools(const LevelImage* image, WorldContext* world, FieldGridHeader* grid, bool savedField,
                     uint32_t* error) {
    LoadingProgress.phase = 1;
    LoadingProgress.expected = 0x10000;
    auto terrain = savedField ? SessionHooks.TerrainVisualResources_LoadForSavedField
                              : SessionHooks.TerrainVisualResources_LoadForLevel;
    // Without a terrain hook this step is skipped and counts as done.
    if (terrain != nullptr &&
        !terrain(LevelImage_Path(image, image->visualPath), LevelImage_Path(image, image->groundPath), grid, error)) {
        return false;
    }
    uint32_t result = ShotAsset_CheckSlotIds();
    if (result != 0) {
        *error = result;
        return false;
    }
    LoadingProgress.phase = 2;
    result = ModelRuntimePool_Allocate();
    if (result != 0) {
        *error = result;
        return false;
    }
    if (!ArmyPool_LoadLevel(world, LevelImage_Path(image, image->armyTexturePath), error)) return false;
    LoadingProgress.phase = 3;
    LoadingProgress.expected = 4;
    if (!ShotGraphics_Load(LevelImage_Path(image, image->shotGraphicsPath), error)) return false;
    LoadingProgress.phase = 4;
    return EffectPool_Load(LevelImage_Path(image, image->effectPoolPath), error);
}

// Needs a grid, which is attached to the world here. NewLevel_Build calls it before any army is
// created.
void Level_AttachLightAndField(const LevelImage* image, WorldContext* world, FieldGridHeader* grid) {
    LoadingProgress.phase = 5;
    LoadingProgress.expected = 6;
    FieldShading_SetLevelLight(image->lightColour7, image->lightColour6, image->lightColour5, image->lightColour4,
                               image->lightColour3, image->lightColour2, image->lightColour1, image->lightColour0,
                               world);
    LoadingProgress_Tick();
    World_AttachFieldGrid(grid, world);
    LoadingProgress_Tick();
}

void Level_PlaceCameraAndLight(const LevelImage* image, WorldContext* world) {
    uint32_t local = world->viewFaction;
    // Block 0 belongs to faction 1 and block 6 to faction 7; the remainder keeps the index inside
    // the seven blocks for any view faction.
    const LevelFactionBlock& camera = image->factions[(local - 1) % 7];
    if (SessionHooks.Camera_PlaceForLevel != nullptr) {
        // The angles are packed in one dword: the high half is signed, the low half is not.
        // 0xFFF01000 gives -16 and 4096.
        SessionHooks.Camera_PlaceForLevel(camera.cameraEye[2], camera.cameraEye[1], camera.cameraEye[0],
                                          static_cast<int32_t>(static_cast<int16_t>(camera.cameraAngles >> 16)),
                                          camera.cameraAngles & 0xFFFF, camera.cameraValue, world);
    }
    // Each light dword holds two 16-bit values, the high half passed first. Level_SavePlacements
    // packs them again in the same layout.
    FieldShading_SetLightDirection(image->lightDirection1 >> 16, image->lightDirection1 & 0xFFFF,
                                   image->lightDirection2 >> 16, image->lightDirection2 & 0xFFFF, world);
}

bool Level_LoadAllSounds(const LevelImage* image, WorldContext* world, uint32_t* error) {
    // Empties all 256 slots of 8 bytes, so the table must be at least 2,048 bytes long. Sounds
    // still entered are not destroyed here; Level_Unload has to do that beforehand.
    if (world->soundTable != 0) std::memset(Ptr32_ToPointer(world->soundTable), 0, 8 * kLevelLinkTableSlots);
    if (!loadLoopingSounds(image, world, error)) return false;
    Level_LoadSounds();
    return true;
}

// Builds a new game from a level image: checks, script and technology file, faction settings,
// assets, pools, field, armies, sounds and alliances. Each stage uses what the ones before it set
// up. A false return leaves the stages already done in place, and Level_Unload is the counterpart
// that releases them.
bool NewLevel_Build(LevelImage* image, WorldContext* world, uint32_t* error) {
    if (!Level_AllocateAssetList(error)) return false;
    // Compares four bytes, so the zero after "lev" has to be there as well.
    if (std::memcmp(image->magic, "lev", 4) != 0 || image->converterVersion != kLevelConverterVersion) {
        *error = kLevelRejected;
        return false;
    }
    uint32_t size = image->imageSize;
    if (!Level_ValidateImage(image, size, static_cast<int32_t>(world->viewFaction), error)) return false;
    if (!Level_CheckTables(image, size, error)) return false;
    // Also keeps setDefaultBuildLists within the records of factions 1 to 7.
    if (image->activeFactionCount < 1 || image->activeFactionCount > 7) {
        Log_Write("level: active faction count %u outside 1..7, level rejected", image->activeFactionCount);
        *error = kLevelRejected;
        return false;
    }
    if (!Level_CopyScript(image, error)) return false;
    LevelNumber = image->levelNumber;
    LevelCampaignWord = image->campaignWord;
    if (!Level_LoadTechFile(image, error)) return false;

    for (uint32_t k = 1; k <= 7; ++k) {
        const LevelFactionBlock& block = image->factions[k - 1];
        const uint32_t* dwords = reinterpret_cast<const uint32_t*>(&block);
        // The first five dwords of the block are kept in reverse order: dword 0 goes to words[4],
        // dword 4 to words[0]. Level_SavePlacements reverses them again when it writes the level.
        for (uint32_t d = 0; d < 5; ++d) LevelFactionSettings[k - 1].words[4 - d] = dwords[d];
        Factions.records[k].stockA = static_cast<int32_t>(block.stockA);
        Factions.records[k].stockB = static_cast<int32_t>(block.stockB);
        Factions.records[k].colour = block.colourBase + k;
    }
    Factions.word3A00 = image->activeFactionCount;

    if (!Level_LoadAssetLists(image, error)) return false;
    // The grid is not made here: LevelStartGrid has to be set before the build is called.
    FieldGridHeader* grid = LevelStartGrid;
    if (grid == nullptr) {
        Log_Write("NewLevel_Build: no field grid was given for the level");
        *error = kFieldGridRejected;
        return false;
    }
    if (!Level_LoadPools(image, world, grid, false, error)) return false;
    Level_AttachLightAndField(image, world, grid);
    Level_PlaceCameraAndLight(image, world);
    const uint32_t local = world->viewFaction;

    LoadingProgress_Tick();
    // The placement rows begin right after the prefix, where Level_SavePlacements writes them too.
    const LevelPlacementRow* rows =
        reinterpret_cast<const LevelPlacementRow*>(reinterpret_cast<const uint8_t*>(image) + image->prefixSize);
    for (uint32_t i = 0; i < image->placementCount; ++i) {
        const LevelPlacementRow& row = rows[i];
        // Rows of factions that are not in play are left out without an error. The range test
        // comes first because the faction indexes playState.
        if (row.faction > 7 || Factions.playState[row.faction] != 1) continue;
        uint32_t armyError = 0;
        if (Army_Create(6, row.angle, row.y, row.x, row.faction, row.armyAssetId, world, &armyError) == nullptr) {
            *error = armyError == 0 ? kErrorRejected : armyError;
            return false;
        }
    }
    LoadingProgress_Tick();
    // Light and vision run over the whole list after the last army is placed, light for all
    // objects first and vision second.
    WorldObjectList_ForEach(nullptr, refreshLight, world);
    WorldObjectList_ForEach(nullptr, revealVision, world);
    if (grid != nullptr) FieldVisibility_ResetDisplay(local, grid);
    LoadingProgress_Tick();

    if (!Level_LoadAllSounds(image, world, error)) return false;
    // Has to follow the placement, since it looks through the world's objects for what each
    // faction starts with.
    setDefaultBuildLists(world);

    Factions.levelDiplomacyFlags = image->diplomacyFlags;
    // Only the lowest byte decides whether the word is used, so the groups must be filled from the
    // low byte up. Level 8 is applied after level 4, so for a pair named in both words its call
    // comes last.
    if ((image->alliancesLevel4 & 0xFF) != 0) Level_ApplyAlliances(image->alliancesLevel4, 4);
    if ((image->alliancesLevel8 & 0xFF) != 0) Level_ApplyAlliances(image->alliancesLevel8, 8);
    return true;
}

// Releases what a level build set up, with the pools going before the assets that were loaded
// ahead of them. Pointers, handles and table slots are zeroed as they are released, so a second
// call does not release them again.
void Level_Unload(WorldContext* world) {
    EffectPool_Free();
    ShotGraphics_Free();
    ModelRuntimePool_Free();
    ArmyPool_FreeLevel();
    if (SessionHooks.TerrainVisualResources_Free != nullptr) SessionHooks.TerrainVisualResources_Free();
    if (world != nullptr && world->soundTable != 0) {
        uint32_t* table = Ptr32_ToPointer<uint32_t>(world->soundTable);
        for (uint32_t slot = 0; slot < world->soundCount; ++slot) {
            void* sound = Ptr32_ToPointer(table[2 * slot]);
            if (sound != nullptr && SessionHooks.LoopingSound_Destroy != nullptr) SessionHooks.LoopingSound_Destroy(sound);
            table[2 * slot] = 0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (LevelSoundHandles[i] != 0 && SessionHooks.Sound_ReleaseSample != nullptr)
            SessionHooks.Sound_ReleaseSample(LevelSoundHandles[i]);
        if (LevelMusicHandles[i] != 0 && SessionHooks.Sound_ReleaseSample != nullptr)
            SessionHooks.Sound_ReleaseSample(LevelMusicHandles[i]);
        LevelSoundHandles[i] = LevelMusicHandles[i] = 0;
    }
    // The asset tables own their buffers from the prepare on: they release them.
    ArmyAsset_ReleaseAll();
    // Follows the armies and precedes shots and effects, which makes the release order the reverse
    // of the loading order in Level_LoadAssetLists.
    ModelAsset_ReleaseAll();
    ShotAsset_ReleaseAll();
    EffectAsset_ReleaseAll();
    // Frees only the list of addresses, not the buffers it names; freeing those here as well would
    // release them twice.
    if (LevelAssets != nullptr) {
        ArenaHooks.Free(LevelAssets);
        LevelAssets = nullptr;
    }
    LevelAssetCount = 0;
    if (LevelRecord != nullptr) {
        ArenaHooks.Free(LevelRecord);
        LevelRecord = nullptr;
    }
    if (TechnologyTable != nullptr) {
        Package_FreeEntry(TechnologyTable);
        TechnologyTable = nullptr;
    }
}

// Writes the current units back into the level: reads the level again, keeps its prefix, replaces
// all placement rows with the armies now in the world and updates the view faction, lights and
// faction settings. The file is written only after every row has found room.
bool Level_SavePlacements(WorldContext* world, uint32_t* error) {
    constexpr uint32_t kScratchBytes = 0x800000;
    void* scratch = nullptr;
    uint32_t result = ArenaHooks.Alloc(kScratchBytes, &scratch);
    if (result != 0) {
        *error = result;
        return false;
    }
    uint32_t length = 0;
    // On failure the length variable carries the error code instead of a size.
    if (!Package_LoadEntryInto(kScratchBytes, scratch, LevelRememberedPath, &length)) {
        *error = length;
        ArenaHooks.Free(scratch);
        return false;
    }
    LevelImage* image = static_cast<LevelImage*>(scratch);
    // The size is tested first, so that the prefix field is read only when the whole header is
    // there.
    if (length < sizeof(LevelImage) || image->prefixSize < kLevelMinimumPrefix || image->prefixSize > length) {
        Log_Write("Level_SavePlacements: level \"%ls\" of 0x%X bytes has no valid prefix, not written",
                  LevelRememberedPath, length);
        ArenaHooks.Free(scratch);
        *error = kLevelRejected;
        return false;
    }
    // Drops the old rows by moving the end of the image back to the prefix. From here on imageSize
    // is both the write position and the final file size.
    image->placementCount = 0;
    image->imageSize = image->prefixSize;
    LevelImage_LocalFaction(image) = world->viewFaction;
    uint8_t* bytes = static_cast<uint8_t*>(scratch);
    bool full = false;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != 0 || object->owner == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        Army* army = Ptr32_ToPointer<Army>(runtime->army);
        // An army can own several objects; only the root of its model gets a row, so each army is
        // written once.
        if (army == nullptr || Ptr32_ToPointer<WorldObject>(runtime->root) != object) continue;
        // Added up in 64 bits and tested before the copy, so a row is either written whole or not
        // at all.
        if (uint64_t{image->imageSize} + sizeof(LevelPlacementRow) > kScratchBytes) {
            full = true;
            break;
        }
        LevelPlacementRow row{};
        row.armyAssetId = army->asset;
        row.faction = army->faction;
        row.x = object->matrix.m[9];
        row.y = object->matrix.m[10];
        row.angle = static_cast<uint32_t>(object->heading);
        // Copied bytewise, since the prefix size need not leave the rows aligned.
        std::memcpy(bytes + image->imageSize, &row, sizeof(row));
        image->imageSize += sizeof(row);
        image->placementCount += 1;
    }
    if (full) {
        Log_Write("Level_SavePlacements: the placement rows of \"%ls\" pass 0x%X bytes, not written",
                  LevelRememberedPath, kScratchBytes);
        ArenaHooks.Free(scratch);
        *error = kErrorRejected;
        return false;
    }
    // The build hands 752 and then 736 to the light direction, which keeps
    // them as the second and the current light: written back the same way.
    image->lightDirection1 = world->secondLight[1] << 16 | (world->secondLight[0] & 0xFFFF);
    // The mask keeps the first value in the low half, so that it cannot spill into the second.
    image->lightDirection2 = world->lightDirection[1] << 16 | (world->lightDirection[0] & 0xFFFF);
    for (uint32_t k = 0; k < 7; ++k) {
        uint32_t* dwords = reinterpret_cast<uint32_t*>(&image->factions[k]);
        for (uint32_t d = 0; d < 5; ++d) dwords[d] = LevelFactionSettings[k].words[4 - d];
    }
    // The level is read through the game folder; it is written back there too.
    char16_t target[kFilePathUnits];
    Path_Combine(target, kFilePathUnits, LevelRememberedPath, DataRoot);
    result = FileSystem_WriteFileAtomic(image->imageSize, scratch, target);
    ArenaHooks.Free(scratch);
    if (result != 0) {
        *error = result;
        return false;
    }
    return true;
}

// Mounts a package and registers its level's texts under the number of the level inside it.
// Returns 0 and leaves the package mounted only when every step worked; otherwise it is unmounted
// and the result is 1.
uint32_t LevelPackage_MountAndRegisterTexts(const char16_t* path) {
    uint64_t handle = 0;
    if (!Package_MountFirstFree(path, &handle)) return 1;
    FileHandle package = handle;
    // Room for a single 512-byte row: only the first listed name is used, first for the level and
    // then again for the text file.
    alignas(4) uint8_t row[512];
    uint32_t count = 0;
    bool kept = false;
    if (Package_ListEntries(sizeof(row), row, u"level\\*.lev", package, &count) && count > 0) {
        uint32_t size = 0;
        uint32_t error = 0;
        void* level = Package_LoadEntry(reinterpret_cast<const char16_t*>(row), &size, &error);
        if (level != nullptr) {
            bool valid = size >= sizeof(LevelImage) && Level_CheckDecodedImage(level, size, "LevelPackage_MountAndRegisterTexts");
            // The number is taken out before the image is freed, and the image is read only if it
            // passed the check.
            uint32_t number = valid ? static_cast<LevelImage*>(level)->levelNumber : 0;
            Package_FreeEntry(level);
            // Reset so that the count of the level listing cannot pass for a text file that was
            // found.
            count = 0;
            if (valid && Package_ListEntries(sizeof(row), row, u"level\\*.str", package, &count) && count > 0) {
                kept = TextResource_RegisterLevelTexts(number, reinterpret_cast<const char16_t*>(row)) == 0;
            }
        }
    }
    if (!kept) Package_Unmount(package);
    return kept ? 0 : 1;
}
