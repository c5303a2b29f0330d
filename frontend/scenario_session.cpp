// The scenario session's frontend commands and the faction assignment (see
// scenario_session.h).
//
// Payloads offered to the clients (little-endian words):
//   level           decoded size, stream
//   field grid      decoded size, grid stream
//   campaign bundle level size, campaign size, grid size, level stream length,
//                   campaign stream length, grid stream length, then the streams
#include "frontend/scenario_session.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "data/scenario_catalog.h"
#include "frontend/custom_map_slots.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/session_players.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
#include "session/campaign_record.h"
#include "session/campaign_start.h"
#include "session/carry_over.h"
#include "session/level_image.h"
#include "terrain/field_grid.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kLev = 'l' | 'e' << 8 | 'v' << 16;
constexpr uint32_t kFld = 'f' | 'l' << 8 | 'd' << 16;
constexpr uint32_t kCgn = 'c' | 'g' << 8 | 'n' << 16;
constexpr uint32_t kPathUnits = 256;
constexpr uint32_t kGridPathUnits = 1024;
// The catalog rows whose presence a client reports (three 32-bit words).
constexpr uint32_t kReportedLevelRows = 96;
// Progress bits of a session record.
constexpr uint32_t kProgressLevel = 0x2;
constexpr uint32_t kProgressBundle = 0x4;
constexpr uint32_t kProgressGrid = 0x8;
constexpr uint32_t kProgressLocal = 0x10;
constexpr uint32_t kNeedsNoTransfer = 0x7FFFFFFF;
// Capacities of the encoded payloads.
constexpr uint32_t kSingleStreamCapacity = 0x7FFFFC;
constexpr uint32_t kBundleStreamCapacity = 0x7FFFE8;
constexpr uint32_t kBundleHeadBytes = 24;
constexpr uint32_t kLevelBundleHeadBytes = 16;
constexpr uint32_t kCampaignLevelFileUnits = 58;

bool factionCountsLogged = false;

uint32_t players() { return std::max(1u, LobbyPlayers_Used()); }

// The scenario this host offers (an arena block), freed when the next offer
// replaces it or the session leaves.
void* ownOffer = nullptr;

void freeOwnOffer() {
    if (ownOffer != nullptr && ownOffer != NetFrontendLockstep.offeredTable) ArenaHooks.Free(ownOffer);
    ownOffer = nullptr;
}

// The host's own scenario failed: fatal in a network game (the clients
// await its offer); a local game reports it and stays where it is.
void failOwn(uint32_t error) {
    if (NetMode_Networked()) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
        return;
    }
    if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 1);
    FrontendScenarioPath[0] = 0;
}

// Copies `size` bytes of the scratch buffer into an arena block and offers
// it; the block it replaces is freed. False (fatal) when the arena has no room.
bool offer(const uint8_t* bytes, uint32_t size) {
    void* block = nullptr;
    const uint32_t error = ArenaHooks.Alloc(size, &block);
    if (error != 0 || block == nullptr) {
        failOwn(error != 0 ? error : kErrorArenaFull);
        return false;
    }
    std::memcpy(block, bytes, size);
    UiTransferMailbox_SetOutgoing(size, block);
    freeOwnOffer();
    ownOffer = block;
    return true;
}

// The encoder's scratch buffer: the mailbox's, shared by every offer.
uint8_t* scratch() { return UiTransferMailbox_EncodeBuffer(); }

uint32_t gridBytes(const FieldGridHeader* grid) {
    return kFieldGridHeaderBytes + kFieldCellBytes * grid->width * grid->height;
}

// Host: one image offered as its decoded size and its stream.
void offerSingle(const void* image, uint32_t size, bool grid) {
    uint8_t* out = scratch();
    std::memcpy(out, &size, 4);
    uint32_t packed = 0, error = 0;
    const bool ok = grid ? PckCodec_EncodeFieldGrid(kSingleStreamCapacity, out + 4, size, image, &packed, &error)
                         : PckCodec_EncodeHuffmanRle(kSingleStreamCapacity, out + 4, size, image, &packed, &error);
    if (!ok) {
        Log_Write("scenario session: encoding the %s failed (error 0x%08X)", grid ? "field grid" : "level", error);
        failOwn(error != 0 ? error : kErrorRejected);
        return;
    }
    offer(out, packed + 4);
}

// The row address of list row `index`, or 0 when the list has none there.
uint32_t listRow(const ScenarioListRows& list, uint32_t index) {
    if (list.rows == nullptr || index >= list.rowCount) return 0;
    return static_cast<const uint32_t*>(list.rows)[index];
}

// The catalog index of a row of the catalog's level section; -1 otherwise.
int32_t catalogLevelIndex(uint32_t row) {
    if (ScenarioCatalog == nullptr) return -1;
    const auto* header = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
    const uint64_t section = Ptr32_FromPointer(ScenarioCatalog + header->levelOffset);
    if (row < section) return -1;
    const uint64_t offset = row - section;
    if (offset % kScenarioCatalogRowBytes != 0) return -1;
    const uint64_t index = offset / kScenarioCatalogRowBytes;
    if (index >= header->levelCount) return -1;
    return static_cast<int32_t>(index);
}

// The catalog index of a level list row when it lies among the level rows a
// client reports (the first 96 of the catalog's level section); -1 otherwise.
int32_t reportedLevelRow(uint32_t row) {
    const int32_t index = catalogLevelIndex(row);
    return index >= 0 && static_cast<uint32_t>(index) < kReportedLevelRows ? index : -1;
}

// The row address of the level command's level: catalog index a - 1 when a
// names one (the same level on every peer), else list row c; 0 for none.
uint32_t commandLevelRow(uint32_t a, uint32_t c) {
    if (a != 0 && ScenarioCatalog != nullptr) {
        const auto* header = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
        if (a - 1 < header->levelCount) {
            return Ptr32_FromPointer(ScenarioCatalog + header->levelOffset + uint64_t{kScenarioCatalogRowBytes} * (a - 1));
        }
        Log_Write("FrontendScenarioSession_LoadOrRequestLevelAsset: the catalog has no level %u (%u levels), list row "
                  "%u taken",
                  a - 1, header->levelCount, c);
    }
    return listRow(ScenarioLevelList, c);
}

bool hasLevelRow(const LobbyPlayerRecord& record, int32_t row) {
    return row >= 0 && (record.levelSet[row / 32] >> (row % 32) & 1) != 0;
}

// "<folder>\<row name>.<extension>" into the scenario path; false (logged)
// when the row's name is no plain file name.
bool pathFromRow(const uint8_t* row, uint32_t extension, const char* what) {
    if (!ScenarioCatalogRow_HasPlainName(row)) {
        Log_Write("scenario session: %s row has no plain file name, nothing started", what);
        return false;
    }
    char16_t name[kScenarioRowNameBytes / 2 + 1] = {};
    std::memcpy(name, row, kScenarioRowNameBytes);
    Path_Combine(FrontendScenarioPath, kPathUnits, name, u"level");
    Path_ReplaceExtension(extension, FrontendScenarioPath, kPathUnits);
    return true;
}

// The held level's path text with the extension "fld" into the grid path.
void deriveGridPath() {
    const auto* level = static_cast<const LevelImage*>(FrontendLevelImage);
    char16_t path[kPathUnits] = {};
    const uint32_t at = level->fieldPath;
    if (at < FrontendLevelImageSize) {
        const uint32_t units = std::min<uint32_t>(kPathUnits - 1, (FrontendLevelImageSize - at) / 2);
        std::memcpy(path, static_cast<const uint8_t*>(FrontendLevelImage) + at, 2 * units);
        path[kPathUnits - 1] = 0;
    }
    Path_ReplaceExtension(kFld, path, kPathUnits);
    std::memset(FrontendFieldGridPath, 0, sizeof(char16_t) * kGridPathUnits);
    std::memcpy(FrontendFieldGridPath, path, sizeof path);
}

void holdLevel(void* image, uint32_t size) {
    FrontendLevelImage = image;
    FrontendLevelImageSize = size;
}

// The own record among indices 1 and up (a client's), or null.
LobbyPlayerRecord* ownClientRecord() {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 1; i < count; ++i) {
        if (LobbyPlayers[i].playerId == NetLocalPlayerId) return &LobbyPlayers[i];
    }
    return nullptr;
}

// Every peer marks the clients whose level set holds the catalog row
// `levelRow` (-1: a custom map, none) as holding the level locally, alike:
// the steps that wait for every player's level, and a client's own choice
// between loading the field grid and awaiting it, read these marks.
void markLocalHolders(int32_t levelRow) {
    if (levelRow < 0) return;
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 1; i < count; ++i) {
        if (!hasLevelRow(LobbyPlayers[i], levelRow)) continue;
        LobbyPlayers[i].progress |= kProgressLevel | kProgressLocal;
        LobbyPlayers[i].transferOffset = kNeedsNoTransfer;
    }
}

void awaitPayload(uint32_t kind) {
    UiTransferMailbox_AwaitPayload();
    FrontendScenarioTransferState = kind;
}

// Host: the campaign bundle of the held level, campaign and grid offered.
void offerBundle(const void* campaign, uint32_t campaignSize, const FieldGridHeader* grid) {
    uint8_t* out = scratch();
    uint8_t* streams = out + kBundleHeadBytes;
    uint32_t lengths[3] = {}, error = 0;
    const uint32_t levelSize = FrontendLevelImageSize, gridSize = gridBytes(grid);
    bool ok = PckCodec_EncodeHuffmanRle(kBundleStreamCapacity, streams, levelSize, FrontendLevelImage, &lengths[0], &error);
    if (ok) {
        ok = PckCodec_EncodeHuffmanRle(kBundleStreamCapacity - lengths[0], streams + lengths[0], campaignSize, campaign,
                                       &lengths[1], &error);
    }
    if (ok && uint64_t{lengths[0]} + lengths[1] >= kBundleStreamCapacity) ok = false;
    if (!ok) {
        Log_Write("campaign bundle: encoded level %u + campaign %u bytes exceed the transfer buffer", lengths[0], lengths[1]);
        failOwn(kErrorRejected);
        return;
    }
    const uint32_t used = lengths[0] + lengths[1];
    if (!PckCodec_EncodeFieldGrid(kBundleStreamCapacity - used, streams + used, gridSize, grid, &lengths[2], &error)) {
        Log_Write("campaign bundle: encoding the field grid failed (error 0x%08X)", error);
        failOwn(kErrorRejected);
        return;
    }
    const uint32_t head[6] = {levelSize, campaignSize, gridSize, lengths[0], lengths[1], lengths[2]};
    std::memcpy(out, head, sizeof head);
    offer(out, kBundleHeadBytes + used + lengths[2]);
}

// Host: the level bundle of the held level and its grid offered.
void offerLevelBundle(const FieldGridHeader* grid) {
    uint8_t* out = scratch();
    uint8_t* streams = out + kLevelBundleHeadBytes;
    uint32_t lengths[2] = {}, error = 0;
    const uint32_t levelSize = FrontendLevelImageSize, gridSize = gridBytes(grid);
    if (!PckCodec_EncodeHuffmanRle(kBundleStreamCapacity, streams, levelSize, FrontendLevelImage, &lengths[0], &error) ||
        lengths[0] >= kBundleStreamCapacity) {
        Log_Write("FrontendMainLoop_OfferLevelToClients: encoded level %u bytes exceed the transfer buffer", lengths[0]);
        failOwn(kErrorRejected);
        return;
    }
    if (!PckCodec_EncodeFieldGrid(kBundleStreamCapacity - lengths[0], streams + lengths[0], gridSize, grid, &lengths[1],
                                  &error)) {
        Log_Write("level bundle: encoding the field grid failed (error 0x%08X)", error);
        failOwn(error != 0 ? error : kErrorRejected);
        return;
    }
    const uint32_t head[4] = {levelSize, gridSize, lengths[0], lengths[1]};
    std::memcpy(out, head, sizeof head);
    offer(out, kLevelBundleHeadBytes + lengths[0] + lengths[1]);
}

// Page 0 of the frontend page stack without the pending flag, then frontend
// ROM action `entry`.
void leavePage(uint32_t entry) { Lobby_ShowSetupAndRunRomAction(entry); }

// The campaign row with this level id, read inside the loaded record (its
// row count bounded by the bytes loaded); null if none.
const uint8_t* campaignRow(const uint8_t* record, uint32_t size, int32_t id) {
    const int32_t count = reinterpret_cast<const CampaignRecordHeader*>(record)->rowCount;
    const uint32_t fit = (size - kCampaignRowsOffset) / kCampaignRowBytes;
    const uint32_t rows = count < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), fit);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* row = record + kCampaignRowsOffset + kCampaignRowBytes * i;
        int32_t rowId = 0;
        std::memcpy(&rowId, row + offsetof(CampaignLevelRow, levelId), 4);
        if (rowId == id) return row;
    }
    return nullptr;
}

void campaignFinalSteps(const CampaignStartChoice* choice) {
    CarryOver_Clear();
    if (choice != nullptr && choice->hasSnapshot) {
        CampaignStart_RestoreSnapshot(*choice, FrontendLevelImage != nullptr ? FrontendFieldGrid : nullptr);
    }
    leavePage(3);
}

}  // namespace

void* FrontendScenarioSession_LoadLevelFile(const char* name, uint32_t* error) {
    uint32_t size = 0;
    *error = 0;
    void* image = Package_LoadEntry(FrontendScenarioPath, &size, error);
    if (image == nullptr) {
        Log_Write("%s: loading \"%ls\" failed (error 0x%08X)", name, FrontendScenarioPath, *error);
        if (*error == 0) *error = kLevelRejected;
        return nullptr;
    }
    if (!Level_CheckDecodedImage(image, size, name)) {
        Package_FreeEntry(image);
        *error = kLevelRejected;
        return nullptr;
    }
    FrontendLevelImageSize = size;
    return image;
}

uint32_t FrontendScenarioSession_LevelKey(uint32_t row) {
    const int32_t index = catalogLevelIndex(row);
    return index >= 0 ? static_cast<uint32_t>(index) + 1 : 0;
}

void FrontendScenarioSession_LoadOrRequestLevelAsset(uint32_t player, uint32_t a, uint32_t, uint32_t c) {
    if (!NetSessionPlayers_IsHostCommand(player, "the level's load or request")) return;
    const uint32_t row = commandLevelRow(a, c);
    if (row == 0) {
        Log_Write("FrontendScenarioSession_LoadOrRequestLevelAsset: level list has no row %u, nothing started", c);
        return;
    }
    if (ScenarioSelection_IsPlaceholderRow(row)) {
        Log_Write("custom maps: the hint row is no map, nothing started");
        return;
    }
    const bool custom =
        ScenarioCustomMapSlots.PathOfRow != nullptr && ScenarioCustomMapSlots.PathOfRow(row, FrontendScenarioPath, kPathUnits);
    if (custom) {
        Path_ReplaceExtension(kLev, FrontendScenarioPath, kPathUnits);
    } else if (!pathFromRow(Ptr32_ToPointer<uint8_t>(row), kLev, "level")) {
        return;
    }
    if (FrontendCustomMapSlots.ActivateByPath != nullptr) FrontendCustomMapSlots.ActivateByPath(FrontendScenarioPath);
    FrontendScenario_ReleaseHeldLevel();
    // Nobody is ready for the new level: cleared here, where every peer
    // clears them alike, and not by each peer's faction setup as it opens.
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i].ready = 0;
    const bool heldBefore = FrontendScenarioSession_EveryPlayerHoldsTheLevel();
    LobbyPlayers[0].progress |= kProgressLevel;
    const int32_t levelRow = custom ? -1 : reportedLevelRow(row);

    if (NetMode_IsClient()) {
        leavePage(1);
        markLocalHolders(levelRow);
        const LobbyPlayerRecord* own = ownClientRecord();
        if (levelRow >= 0 && players() > 1 && own != nullptr && hasLevelRow(*own, levelRow)) {
            uint32_t error = 0;
            const uint32_t sizeBefore = FrontendLevelImageSize;
            if (void* image = FrontendScenarioSession_LoadLevelFile("FrontendScenarioSession_LoadOrRequestLevelAsset", &error)) {
                holdLevel(image, FrontendLevelImageSize);
                FrontendScenarioSession_AssignIfEveryPlayerNowHoldsTheLevel(heldBefore);
                return;
            }
            // The host's offer is the fallback.
            FrontendLevelImageSize = sizeBefore;
        }
        awaitPayload(kTransferLevel);
        return;
    }

    uint32_t error = 0;
    void* image = FrontendScenarioSession_LoadLevelFile("FrontendScenarioSession_LoadOrRequestLevelAsset", &error);
    if (image == nullptr) {
        failOwn(error);
        return;
    }
    if (custom && FrontendCustomMapSlots.FillScenarioRecord != nullptr) {
        FrontendCustomMapSlots.FillScenarioRecord(image, FrontendLevelImageSize, FrontendScenarioPath);
    }
    holdLevel(image, FrontendLevelImageSize);
    leavePage(1);
    if (!NetMode_IsHost()) return;
    offerSingle(FrontendLevelImage, FrontendLevelImageSize, false);
    markLocalHolders(levelRow);
    FrontendScenarioSession_AssignIfEveryPlayerNowHoldsTheLevel(heldBefore);
}

void FrontendScenarioSession_LoadFieldGridOfLevel(uint32_t player, uint32_t, uint32_t, uint32_t) {
    if (!NetSessionPlayers_IsHostCommand(player, "the field grid's load")) return;
    const uint32_t count = players();
    bool missing = false;
    for (uint32_t i = 0; i < count; ++i) missing = missing || (LobbyPlayers[i].progress & kProgressGrid) == 0;
    if (missing) {
        auto* level = static_cast<LevelImage*>(FrontendLevelImage);
        if (level == nullptr) {
            // Every peer drops it alike: nothing to attach a grid to.
            Log_Write("FrontendScenarioSession_LoadFieldGridOfLevel: no level loaded");
            return;
        }
        LobbyPlayers[0].progress |= kProgressGrid;
        if (FrontendFieldGrid != nullptr) {
            Log_Write("FrontendScenarioSession_LoadFieldGridOfLevel: field grid already attached, kept");
        } else if (!Level_CheckDecodedImage(level, FrontendLevelImageSize, "FrontendScenarioSession_LoadFieldGridOfLevel")) {
            failOwn(kLevelRejected);
            return;
        } else {
            deriveGridPath();
            const LobbyPlayerRecord* own = NetMode_IsClient() ? ownClientRecord() : nullptr;
            if (NetMode_IsClient() && (own == nullptr || (own->progress & kProgressLocal) == 0)) {
                awaitPayload(kTransferFieldGrid);
            } else {
                uint32_t error = 0;
                FieldGridHeader* grid = FieldGrid_LoadValidated(FrontendFieldGridPath, &error);
                if (grid == nullptr && NetMode_IsClient()) {
                    Log_Write("FrontendScenarioSession_LoadFieldGridOfLevel: \"%ls\" not loaded (error 0x%08X), awaiting the host's",
                              FrontendFieldGridPath, error);
                    awaitPayload(kTransferFieldGrid);
                } else if (grid == nullptr) {
                    failOwn(error != 0 ? error : kLevelRejected);
                    return;
                } else {
                    FrontendFieldGrid = grid;
                    if (NetMode_IsHost()) offerSingle(grid, gridBytes(grid), true);
                }
            }
        }
    }
    const uint32_t used = LobbyPlayers_Used();
    for (uint32_t i = 1; i < used; ++i) {
        if ((LobbyPlayers[i].progress & kProgressLocal) == 0) continue;
        LobbyPlayers[i].progress |= kProgressGrid;
        LobbyPlayers[i].transferOffset = kNeedsNoTransfer;
    }
    FrontendCommand_RunRomAction(player, 0, 0, 1);
}

void FrontendScenarioSession_IssueLoadFieldGridOfLevel(UiNode*) {
    FrontendCommand_Send<FrontendScenarioSession_LoadFieldGridOfLevel>(0, 0, 0);
}

void FrontendScenarioSession_LoadOrRequestCampaignBundle(uint32_t player, uint32_t a, uint32_t, uint32_t c) {
    if (!NetSessionPlayers_IsHostCommand(player, "the campaign bundle's load or request")) return;
    LobbyPlayers[0].progress |= kProgressBundle;
    if (NetMode_IsClient()) {
        awaitPayload(kTransferCampaignBundle);
        campaignFinalSteps(nullptr);
        return;
    }
    const uint32_t address = listRow(ScenarioCampaignList, c);
    if (address == 0) {
        Log_Write("FrontendScenarioSession_LoadOrRequestCampaignBundle: campaign list has no row %u, nothing started", c);
        return;
    }
    if (!pathFromRow(Ptr32_ToPointer<uint8_t>(address), kCgn, "campaign")) return;
    uint32_t size = 0, error = 0;
    void* file = Package_LoadEntry(FrontendScenarioPath, &size, &error);
    if (file == nullptr || !CampaignFile_HasLevel(file, size)) {
        int32_t rows = 0, current = 0;
        if (file != nullptr && size >= sizeof(CampaignRecordHeader)) {
            const auto* header = static_cast<const CampaignRecordHeader*>(file);
            rows = header->rowCount;
            current = header->currentLevel;
        }
        Log_Write("campaign \"%ls\": %u bytes, %d level records or no record of level %d, load rejected",
                  FrontendScenarioPath, size, rows, current);
        if (file != nullptr) Package_FreeEntry(file);
        FrontendScenarioPath[0] = 0;
        failOwn(kErrorRejected);
        return;
    }
    auto* record = static_cast<CampaignRecord*>(file);
    CampaignStartChoice choice;
    int32_t level = record->header.currentLevel;
    if (a != 0) {
        choice = CampaignStart_ChooseLevel(record, static_cast<int32_t>(a), NetMode_Networked(), {});
        level = choice.startLevel != 0 ? choice.startLevel : record->header.firstLevel;
    }
    const uint8_t* row = campaignRow(static_cast<uint8_t*>(file), size, level);
    if (row == nullptr) {
        Log_Write("campaign \"%ls\": %u bytes, %d level records or no record of level %d, load rejected",
                  FrontendScenarioPath, size, record->header.rowCount, level);
        Package_FreeEntry(file);
        FrontendScenarioPath[0] = 0;
        failOwn(kErrorRejected);
        return;
    }
    record->header.currentLevel = level;
    if (FrontendCampaignRecord != nullptr && FrontendCampaignRecord != file) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = file;
    FrontendCampaignRecordSize = size;
    char16_t name[kCampaignLevelFileUnits + 1] = {};
    std::memcpy(name, row + offsetof(CampaignLevelRow, levelFile), sizeof(char16_t) * kCampaignLevelFileUnits);
    Path_Combine(FrontendScenarioPath, kPathUnits, name, u"level");
    Path_ReplaceExtension(kLev, FrontendScenarioPath, kPathUnits);

    FrontendScenario_ReleaseHeldLevel();
    void* image = FrontendScenarioSession_LoadLevelFile("FrontendScenarioSession_LoadOrRequestCampaignBundle", &error);
    if (image == nullptr) {
        failOwn(error);
        return;
    }
    holdLevel(image, FrontendLevelImageSize);
    deriveGridPath();
    FieldGridHeader* grid = FieldGrid_LoadValidated(FrontendFieldGridPath, &error);
    if (grid == nullptr) {
        FrontendScenario_ReleaseHeldLevel();
        failOwn(error != 0 ? error : kLevelRejected);
        return;
    }
    if (NetMode_IsHost()) offerBundle(file, size, grid);
    FrontendFieldGrid = grid;
    Lobby_AssignFactions();
    campaignFinalSteps(&choice);
}

void FrontendScenarioSession_OfferLevelBundle(const FieldGridHeader* grid) {
    if (!NetMode_IsHost() || FrontendLevelImage == nullptr || grid == nullptr) return;
    offerLevelBundle(grid);
}

void FrontendScenarioSession_ReleaseOffer() {
    if (ownOffer == nullptr) return;
    if (UiTransfer.offer == ownOffer) UiTransferMailbox_SetOutgoing(0, nullptr);
    freeOwnOffer();
}

namespace {

// The held level's counts and its rows in play; false (logged once per run,
// nothing changed) for counts no faction can be assigned from.
bool levelRowsInPlay(uint32_t* assignable) {
    const auto* level = static_cast<const LevelImage*>(FrontendLevelImage);
    if (level == nullptr) return false;
    const uint32_t a = level->assignableFactionCount, active = level->activeFactionCount;
    if (a == 0 || active >= 8 || active < a) {
        if (!factionCountsLogged) {
            factionCountsLogged = true;
            Log_Write("faction assignments: invalid level counts (assignable %u, active %u), not assigned", a, active);
        }
        return false;
    }
    for (uint32_t row = 0; row < 7; ++row) Factions.playState[row + 1] = row < active ? 1 : 0;
    *assignable = a;
    return true;
}

void assign(bool keep) {
    uint32_t assignable = 0;
    if (!levelRowsInPlay(&assignable)) return;
    const uint32_t count = players();
    for (uint32_t k = 0; k < count; ++k) {
        LobbyPlayerRecord& record = LobbyPlayers[k];
        if (!keep || record.faction < 1 || record.faction > assignable) record.faction = 1 + k % assignable;
        record.syncArrivals = 0;
        record.ready = 0;
    }
}

}  // namespace

void Lobby_AssignFactions() { assign(false); }

void Lobby_KeepFactions() { assign(NetMode_Networked()); }

bool FrontendScenarioSession_EveryPlayerHoldsTheLevel() {
    const uint32_t count = players();
    for (uint32_t i = 0; i < count; ++i) {
        if ((LobbyPlayers[i].progress & kProgressLevel) == 0) return false;
    }
    return true;
}

void FrontendScenarioSession_AssignIfEveryPlayerNowHoldsTheLevel(bool heldBefore) {
    if (!NetMode_Networked() || heldBefore || !FrontendScenarioSession_EveryPlayerHoldsTheLevel()) return;
    Lobby_AssignFactions();
}

void FrontendScenarioSession_ResetMessages() { factionCountsLogged = false; }
