// A session rebuilt from a savegame package: the checks of its entries up to
// the build of the saved level, then the same finish as a new game.
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/net_mode.h"
#include "core/settings.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "session/autosave.h"
#include "session/campaign_record.h"
#include "session/campaign_rules.h"
#include "session/carry_over.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/path_reservation.h"
#include "terrain/standins_session.h"
#include "world/terrain_editor.h"
#include "world/selection.h"
#include "world/world_object.h"

inline constexpr uint32_t kSaveHeaderBytes = 512;

// The session title from the header's file-name text (offset 256): the units
// before its four-unit extension, at most 31; empty without a zero within 36 units.
static void titleFromHeader(const uint8_t* header) {
    char16_t name[36];
    std::memcpy(name, header + 256, sizeof(name));
    uint32_t zero = 36;
    for (uint32_t i = 0; i < 36; ++i) {
        if (name[i] == 0) {
            zero = i;
            break;
        }
    }
    SessionTitle[0] = 0;
    if (zero == 36) return;
    // A name shorter than its extension clears only its own units.
    uint32_t length = zero >= 4 ? zero - 4 : 0;
    uint32_t n = length < 31 ? length : 31;
    for (uint32_t i = 0; i < n; ++i) SessionTitle[i] = name[i];
    SessionTitle[n] = 0;
}

// What the loaded session kept of its package: its campaign entry (when it is
// the running record) and its field grid.
static void* savedCampaign = nullptr;
static FieldGridHeader* savedFieldGrid = nullptr;

void Session_ReleaseSavedBuffers() {
    if (savedCampaign != nullptr) {
        if (RunningCampaignRecord == savedCampaign) RunningCampaignRecord = nullptr;
        Package_FreeEntry(savedCampaign);
        savedCampaign = nullptr;
    }
    Package_FreeEntry(savedFieldGrid);
    savedFieldGrid = nullptr;
}

static bool checkCampaign(const uint8_t* header, uint32_t* error) {
    uint32_t size = 0;
    uint32_t loadError = 0;
    Session_ReleaseSavedBuffers();
    RunningCampaignRecord = nullptr;
    FileHandle owner = 0;
    bool present = Package_FindEntry(u"campagne.hex", &owner) != nullptr;
    void* entry = Package_LoadEntry(u"campagne.hex", &size, &loadError);
    if (entry == nullptr) {
        if (!present) return true;  // no campaign
        // A campaign entry that cannot be read must not load as a game without its campaign.
        Log_Write("loaded session: campagne entry not readable (error 0x%X), load rejected", loadError);
        *error = loadError != 0 ? loadError : kErrorRejected;
        return false;
    }
    uint32_t current = 0;
    uint32_t previous = 0;
    int32_t rows = 0;
    bool found = false;
    if (size >= 512) {
        std::memcpy(&previous, static_cast<uint8_t*>(entry) + 180, 4);
        std::memcpy(&current, static_cast<uint8_t*>(entry) + 196, 4);
        rows = static_cast<int32_t>((size - 512) / kCampaignRowBytes);
        for (int32_t r = 0; r < rows && !found; ++r) {
            uint32_t id = 0;
            std::memcpy(&id, static_cast<uint8_t*>(entry) + 512 + kCampaignRowBytes * r + 256, 4);
            found = id == current;
        }
        found = found && CampaignFile_HasLevel(entry, size);
    }
    (void)header;
    if (!found) {
        Log_Write("loaded session: campagne entry of %u bytes, %d level records, no record of level %d or %d, load "
                  "rejected",
                  size, rows, static_cast<int32_t>(previous), static_cast<int32_t>(current));
        Package_FreeEntry(entry);
        *error = kErrorRejected;
        return false;
    }
    savedCampaign = entry;
    RunningCampaignRecord = entry;
    return true;
}

// The pathing mode of a loaded session: improved with the saved reservation
// slots when the package holds a sound pathing entry, else original (logged
// when an entry is there but unusable). Never rejects the load.
static void restorePathing() {
    PathingMode_SetFromSave(0);
    std::memset(PathReservationTable, 0, sizeof(PathReservationTable));
    FileHandle owner = 0;
    const PackageEntryHeader* entry = Package_FindEntry(u"oqpath.hex", &owner);
    if (entry == nullptr) return;  // saved in the original mode
    uint32_t size = entry->unpackedSize;
    uint32_t error = 0;
    const char* failed = nullptr;
    uint8_t* data = nullptr;
    if (size != kPathReservationEntryBytes) {
        failed = "entry size";
    } else if (entry->packedSize > 0x800000u) {
        failed = "packed size";
    } else {
        uint32_t loaded = 0;
        data = static_cast<uint8_t*>(Package_LoadEntry(u"oqpath.hex", &loaded, &error));
        if (data == nullptr || loaded != kPathReservationEntryBytes) {
            failed = "decode";
        } else {
            failed = PathReservation_CheckSaveEntry(data, loaded);
        }
    }
    if (failed == nullptr) {
        std::memcpy(PathReservationTable, data + 16, sizeof(PathReservationTable));
        PathingMode_SetFromSave(1);
    } else {
        Log_Write("loaded session: oqpath entry (%u bytes, error 0x%X): invalid %s, loaded in the original pathing mode",
                  size, error, failed);
    }
    Package_FreeEntry(data);
}

bool Session_LoadSaved(const char16_t* path, uint32_t* error) {
    TextureQualityWord = Settings_GetU32(0, kSettingsTextureQuality);
    uint64_t handleOrError = 0;
    if (!Package_MountFirstFree(path, &handleOrError)) {
        *error = static_cast<uint32_t>(handleOrError);
        if (*error == 0) *error = kErrorFileOpen;
        Log_Write("loaded session: \"%ls\" is no readable save package (error 0x%X), load rejected", path, *error);
        return false;
    }
    FileHandle package = handleOrError;
    LevelImage* image = nullptr;
    bool buildStarted = false;
    auto fail = [&](uint32_t number) {
        *error = number;
        if (SessionHooks.Movie_Close != nullptr) SessionHooks.Movie_Close();
        if (image != nullptr) Package_FreeEntry(image);
        // Once the build has started the world may read the field grid (and
        // hold level parts) until the session's end frees them.
        if (!buildStarted) Session_ReleaseSavedBuffers();
        Package_Unmount(package);
        return false;
    };
    uint8_t header[kSaveHeaderBytes];
    uint32_t result = FileHook_Seek(0, 0, package);
    if (result == 0) result = FileHook_Read(kSaveHeaderBytes, header, package);
    if (result != 0) {
        Log_Write("loaded session: save package header not readable (error 0x%X), load rejected", result);
        return fail(result);
    }
    titleFromHeader(header);
    if (!checkCampaign(header, &result)) return fail(result);

    uint32_t size = 0;
    image = static_cast<LevelImage*>(Package_LoadEntry(u"level.hex", &size, &result));
    if (image == nullptr) {
        Log_Write("loaded session: no readable level entry (error 0x%X), load rejected", result);
        return fail(result == 0 ? kErrorRejected : result);
    }
    if (size < sizeof(LevelImage)) {
        Log_Write("loaded session: level entry of %u bytes is shorter than a level record, load rejected", size);
        return fail(kLevelRejected);
    }
    // The entry is the running level record: the level's runtime prefix,
    // whose size word still gives the whole level file's. The header checks
    // and the build read the prefix only, so it must lie within the entry,
    // and the image ends with it.
    if (image->prefixSize > size) {
        Log_Write("loaded session: level entry of %u bytes is shorter than its runtime prefix (0x%X bytes), load "
                  "rejected",
                  size, image->prefixSize);
        return fail(kLevelRejected);
    }
    const uint32_t savedImageSize = image->imageSize;
    image->imageSize = image->prefixSize;
    uint32_t faction = LevelImage_LocalFaction(image);
    if (faction < 1 || faction > 7) {
        Log_Write("loaded session: saved local faction %u outside 1..7, load rejected", faction);
        return fail(kLevelRejected);
    }
    restorePathing();

    if (!Session_TakePlayerBlocks(&result)) return fail(result);
    LevelEndSelection = -1;
    LevelWonFlag = 0;
    LevelWinnerMask = 0;
    EndMoviePath = nullptr;
    LocalPlayerNumber = 0;
    for (uint32_t p = 0; p < 8; ++p) PlayerSelectionBlockTable[p] = nullptr;
    PlayerSelectionBlocks[0].faction = faction;
    PlayerSelectionBlocks[0].speedWish = 1;
    PlayerSelectionBlockTable[0] = &PlayerSelectionBlocks[0];
    Session_ResetCounters();
    GameSession_StartTickTimer();
    uint8_t* root = nullptr;
    if (!Session_CreateInGameRoot(&PlayerSelectionBlocks[0], &root, &result)) return fail(result);

    if (SessionHooks.CustomMap_ActivateForLevel != nullptr) SessionHooks.CustomMap_ActivateForLevel(image->levelPath);
    char16_t saved[57];
    std::memcpy(saved, image->levelPath, sizeof(image->levelPath));
    saved[56] = 0;
    // A custom map's level keeps its maps\<name>. path; a game level lies under level\.
    if (SessionHooks.CustomMap_CanonicalPath == nullptr ||
        !SessionHooks.CustomMap_CanonicalPath(CurrentLevelPath, 256, saved)) {
        Path_Combine(CurrentLevelPath, 256, saved, u"level");
    }
    Path_ReplaceExtension(0x76656C, CurrentLevelPath, 256);  // "lev"

    if (!Session_OpenLoadingScreen(path, image, size, root, &result)) return fail(result);
    WorldContext* world = Session_World();
    world->localPlayer = 0;
    world->viewFaction = faction;
    World_SetLinkTable(kSessionLinkSlots, SessionLinkTable, world);

    if (Savegame_RestoreGameData(&result)) return fail(result);
    savedFieldGrid = FieldGrid_LoadValidated(u"field.hex", &result);
    if (savedFieldGrid == nullptr) return fail(result == 0 ? kErrorRejected : result);
    // The saved grid is this build's alone: the grid a caller set for its
    // own level (a next game's) stays set.
    FieldGridHeader* const startGrid = LevelStartGrid;
    LevelStartGrid = savedFieldGrid;
    buildStarted = true;
    const bool built = SavedLevel_Build(image, world, &result);
    LevelStartGrid = startGrid;
    if (!built) return fail(result == 0 ? kErrorRejected : result);
    // The running record keeps its level file's size word as it was saved.
    if (LevelRecord != nullptr) LevelRecord->imageSize = savedImageSize;
    result = TerrainEditor_AllocatePlanes(Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
    if (result != 0) return fail(result);
    if (!Session_ResetHudAndMinimap(root, &result)) return fail(result);

    SpinLock_Lock(&TickLock);
    Session_RefreshPanels(world);
    Session_ApplyViewSettings(world);
    result = World_FinishBuild(world);
    if (result != 0) return fail(result);
    FieldShading_UpdateDayCycle(LevelLight_Of(LevelRecord), Tick_Number(), world);
    CampaignProgress_LevelStarted(RunningCampaignRecord);
    bool networked = SessionHooks.NetModeFlags != nullptr && NetMode_Networked(SessionHooks.NetModeFlags());
    Session_MarkLocalGame(root, networked);
    Session_WaitForStart(root);

    Package_FreeEntry(image);
    Package_Unmount(package);
    if (SessionHooks.Cursor_SetShape != nullptr) SessionHooks.Cursor_SetShape(0);
    if (SessionHooks.InGameMoviePage_Tick != nullptr && TimerHook_Add != nullptr) {
        TimerHook_Add(10, SessionHooks.InGameMoviePage_Tick);
    }
    return true;
}
