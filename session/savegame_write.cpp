// The savegame writer: Savegame_Save (the entry point of the save page, the
// autosave and the recorder), Savegame_Write with its entries in their fixed
// order, and Savegame_WriteHeader.
//
// The package is built as "<path>.tmp" and moved over the save only when it
// is complete and on the disk, so an existing save stays whole whatever
// fails (a kill included); a ".tmp" left behind is replaced by the next save.
// A save changes nothing of the running game but the return of pending
// placements: each block whose links are converted is copied first and the
// copy put back after its entry was written, on every path, and the camera
// goes into a copy of the level record.
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/net_mode.h"
#include "core/text.h"
#include "data/package.h"
#include "session/campaign_record.h"
#include "session/carry_over.h"
#include "session/level_image.h"
#include "session/recorder_slots.h"
#include "session/savegame.h"
#include "session/savegame_links.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/runtime_save.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kPackageMethod = 0;  // every entry packed with method 0
constexpr uint32_t kModelRuntimePoolBytes = kModelRuntimePoolCount * sizeof(ModelRuntime);
constexpr uint32_t kLightTableBytes = kDynamicLightCount * sizeof(DynamicLight);
// The header's file-name field: 56 units with the terminating zero.
constexpr uint32_t kFileNameUnits = 55;

uint32_t failed(const char* step, uint32_t error) {
    Log_Write("savegame write: %s failed (error 0x%02X), save reported as failed", step, error);
    return error;
}

// The file part of a path (after its last backslash or slash).
const char16_t* fileNameOf(const char16_t* path) {
    const char16_t* name = path;
    for (const char16_t* p = path; *p != 0; ++p) {
        if (*p == u'\\' || *p == u'/') name = p + 1;
    }
    return name;
}

// The folder of the path, created with its parents; nothing for a bare name.
void makeFolderOf(const char16_t* path) {
    const char16_t* name = fileNameOf(path);
    if (name == path) return;
    char16_t folder[kFilePathUnits];
    uint32_t units = static_cast<uint32_t>(name - path) - 1;
    if (units == 0 || units >= kFilePathUnits) return;
    std::memcpy(folder, path, units * sizeof(char16_t));
    folder[units] = 0;
    FileHook_MakeDirectory(1, folder);
}

// Gives every session player's pending placement back to its faction's ready
// list, so that none is lost. In a network game it is left out: run directly
// on one machine it would change that peer's world alone.
void returnPlacements() {
    if (SessionHooks.NetModeFlags != nullptr && NetMode_Networked(SessionHooks.NetModeFlags())) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            Log_Write("savegame write: pending placements are not returned in a network game, they are not saved");
        }
        return;
    }
    for (uint32_t player = 0; player < kPlayerSelectionBlocks; ++player) {
        const PlayerSelectionBlock* block = static_cast<const PlayerSelectionBlock*>(PlayerSelectionBlockTable[player]);
        if (block == nullptr) continue;
        ProductionCommand_ReturnPlacement(player, 0, 0, block->faction);
    }
}

// The copy of one block while its converted form is written.
struct BlockCopy {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t capacity = 0;

    bool reserve(uint32_t size) {
        if (size <= capacity) return true;
        bytes.reset(new (std::nothrow) uint8_t[size]);
        capacity = bytes != nullptr ? size : 0;
        return bytes != nullptr;
    }
};

// Writes a block as an entry in its converted form and puts the block back
// as it was, whatever the write did. False when it could not be written.
template <typename Convert>
bool writeConverted(FileHandle package, const char16_t* name, void* block, uint32_t size, BlockCopy& copy,
                    Convert convert) {
    if (block == nullptr || !copy.reserve(size)) return false;
    std::memcpy(copy.bytes.get(), block, size);
    convert();
    bool written = Package_AppendEntry(kPackageMethod, size, block, name, package);
    std::memcpy(block, copy.bytes.get(), size);
    return written;
}

bool writePlain(FileHandle package, const char16_t* name, const void* block, uint32_t size) {
    return block != nullptr && Package_AppendEntry(kPackageMethod, size, block, name, package);
}

// army.hex .. campagne.hex; false at the first that fails.
bool writeRuntimeEntries(FileHandle package) {
    WorldContext* world = Session_World();
    if (world == nullptr || LevelRecord == nullptr) return false;
    BlockCopy copy;
    if (!writeConverted(package, u"army.hex", ArmyPool, kArmyPoolBytes, copy, Savegame_PrepareArmies)) return false;
    if (!writeConverted(package, u"modul.hex", ModelRuntimePoolBase, kModelRuntimePoolBytes, copy,
                        ModelRuntimePool_PrepareSave)) {
        return false;
    }
    if (!writeConverted(package, u"shot.hex", ShotPool, kShotPoolBytes, copy, Savegame_PrepareShots)) return false;
    if (!writeConverted(package, u"effect.hex", EffectPool, kEffectPoolBytes, copy, Savegame_PrepareEffects)) {
        return false;
    }
    if (!writeConverted(package, u"widget.hex", WorldObjectPoolBase, world->objectCount * sizeof(WorldObject), copy,
                        [world] { Savegame_PrepareWorldObjects(world); })) {
        return false;
    }
    if (!writeConverted(package, u"light.hex", DynamicLightTable, kLightTableBytes, copy,
                        [] { DynamicLightTable[0].unused[6] = ~DynamicLightTable[0].unused[6]; })) {
        return false;
    }
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(world->fieldGrid);
    if (grid == nullptr || !writePlain(package, u"field.hex", grid, grid->assetSize)) return false;
    // The camera goes into a copy of the level record: the running record keeps its start view.
    const uint32_t levelBytes = LevelRecord->prefixSize;
    if (levelBytes < sizeof(LevelImage) || !copy.reserve(levelBytes)) return false;
    std::memcpy(copy.bytes.get(), LevelRecord, levelBytes);
    Savegame_StoreCamera(reinterpret_cast<LevelImage*>(copy.bytes.get()), world);
    if (!writePlain(package, u"level.hex", copy.bytes.get(), levelBytes)) return false;
    if (!writeConverted(package, u"daten.hex", &Factions, kSaveFactionEntryBytes, copy, Savegame_PrepareFactions)) {
        return false;
    }
    if (RunningCampaignRecord != nullptr) {
        const uint32_t size = static_cast<const CampaignRecordHeader*>(RunningCampaignRecord)->size;
        return writePlain(package, u"campagne.hex", RunningCampaignRecord, size);
    }
    uint32_t error = 0;
    return Package_RemoveEntry(u"campagne.hex", package, &error);
}

}  // namespace

uint32_t Savegame_Save(const char16_t* path, uint32_t autosave) {
    CommandRecordToken token{};
    if (RecorderEventSlots.Recorder_BeginSave != nullptr) RecorderEventSlots.Recorder_BeginSave(&token, autosave);
    SaveCounter.fetch_add(1);
    returnPlacements();
    uint32_t result = Savegame_Write(path, autosave);
    SaveCounter.fetch_sub(1);
    if (result != 0) File_NoteCurrentPath(path);
    if (RecorderEventSlots.Recorder_FinishSave != nullptr) RecorderEventSlots.Recorder_FinishSave(&token);
    return result;
}

uint32_t Savegame_WriteHeader(const char16_t* path, FileHandle* package) {
    SaveHeader header{};
    std::memcpy(header.magic, "pck", 4);
    header.size = sizeof header;
    header.formatVersion = 1;
    header.converterVersion = 0x10000;
    const uint32_t time = LocaleHook_CurrentTime != nullptr ? LocaleHook_CurrentTime() : 0;
    const uint32_t date = LocaleHook_CurrentDate != nullptr ? LocaleHook_CurrentDate() : 0;
    header.createdTime = time;
    header.createdDate = date;
    header.moreTimes[0] = time;
    header.moreTimes[1] = date;
    header.moreTimes[2] = time;
    header.moreTimes[3] = date;
    if (LocaleHook_ComputerName != nullptr) LocaleHook_ComputerName(header.computerName);
    std::memcpy(header.computerName2, header.computerName, sizeof header.computerName);
    uint32_t result = FileSystem_WriteFileAtomic(sizeof header, &header, path);
    if (result != 0) return result;
    uint64_t handleOrError = 0;
    if (!Package_MountTemporaryFirstFree(path, &handleOrError)) {
        return handleOrError != 0 ? static_cast<uint32_t>(handleOrError) : uint32_t{kErrorFileOpen};
    }
    *package = handleOrError;
    return 0;
}

uint32_t Savegame_Write(const char16_t* path, uint32_t autosave) {
    // A longer name would run into the header's level number and never be found again.
    const char16_t* name = fileNameOf(path);
    const uint32_t nameUnits = Text_Length(name);
    if (nameUnits > kFileNameUnits) {
        Log_Write("savegame write: file name \"%ls\" has %u units, at most %u fit the header; save refused", name,
                  nameUnits, kFileNameUnits);
        return kErrorRejected;
    }
    char16_t temporary[kFilePathUnits];
    if (!Package_MakeTemporaryPath(temporary, path)) return failed("building the temporary path", kErrorFileOpen);

    FileHandle package = 0;
    uint32_t result = Savegame_WriteHeader(temporary, &package);
    if (result != 0) {
        makeFolderOf(path);
        result = Savegame_WriteHeader(temporary, &package);
    }
    if (result != 0) {
        Package_DiscardTemporary(package, temporary);
        return failed("creating the package", result);
    }
    auto discard = [&](const char* step, uint32_t error) {
        Package_DiscardTemporary(package, temporary);
        return failed(step, error);
    };

    if (!writeRuntimeEntries(package)) return discard("a runtime entry", kErrorWriteFailed);
    if (!writePlain(package, u"stat.hex", FactionStatisticsHistory, kFactionStatisticsBytes)) {
        return discard("the stat entry", kErrorWriteFailed);
    }
    if (CarryOver_IsEmpty()) {
        uint32_t error = 0;
        if (!Package_RemoveEntry(u"oldunit.hex", package, &error)) return discard("deleting the oldunit entry", error);
    } else if (!CarryOver_WriteEntry(package)) {
        return discard("the oldunit entry", kErrorWriteFailed);
    }
    {
        static uint8_t pathing[kPathReservationEntryBytes];
        uint32_t error = 0;
        bool done = PathReservation_WriteSaveEntry(pathing)
                        ? Package_AppendEntry(kPackageMethod, sizeof pathing, pathing, u"oqpath.hex", package, &error)
                        : Package_RemoveEntry(u"oqpath.hex", package, &error);
        if (!done) return discard("the oqpath entry", error != 0 ? error : kErrorWriteFailed);
    }

    SaveHeader header;
    result = FileHook_Seek(0, 0, package);
    if (result == 0) result = FileHook_Read(sizeof header, &header, package);
    if (result == 0) {
        std::memset(header.fileName, 0, sizeof header.fileName);
        std::memcpy(header.fileName, name, nameUnits * sizeof(char16_t));
        header.date = LocaleHook_CurrentDate != nullptr ? LocaleHook_CurrentDate() : 0;
        header.time = LocaleHook_CurrentTime != nullptr ? LocaleHook_CurrentTime() : 0;
        char16_t text[256] = {};
        uint32_t units = 0;
        if (LocaleHook_FormatDate != nullptr) units = LocaleHook_FormatDate(text) / 2;
        text[units++] = u',';
        text[units++] = u' ';
        if (LocaleHook_FormatCurrentTime != nullptr) units += LocaleHook_FormatCurrentTime(text + units) / 2;
        constexpr uint32_t kTextUnits = sizeof header.dateTimeText / sizeof(char16_t);
        std::memset(header.dateTimeText, 0, sizeof header.dateTimeText);
        std::memcpy(header.dateTimeText, text, (units < kTextUnits ? units : kTextUnits - 1) * sizeof(char16_t));
        header.campaignWord = RunningCampaignRecord != nullptr ? static_cast<int32_t>(LevelCampaignWord) : -1;
        header.levelNumber = LevelNumber;
        const uint32_t marker = autosave != 0 ? kAutosaveMarker : 0;
        std::memcpy(header.autosaveMarker, &marker, sizeof marker);
        result = FileHook_Seek(0, 0, package);
    }
    if (result == 0) result = FileHook_Write(sizeof header, &header, package);
    if (result != 0) return discard("the package header", result);

    if (!Package_CommitTemporary(package, temporary, path)) return failed("replacing the save file", kErrorFileOpen);
    return 0;
}
