// The frontend main loop: building and tearing down the frontend, the UI
// frames, the request word, running games and choosing what follows them, the
// two frontend timers, the network step and the page tick.
//
// Only start-up may end the program: a local game whose level cannot be
// prepared or played is reported through the error-report slot and the
// player lands in the scenario selection. Network games keep the fatal end,
// as the peers await the level offer.
#include <SDL3/SDL.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>

#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/commandline.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "data/richtext.h"
#include "data/rom_asset.h"
#include "data/scenario_catalog.h"
#include "data/sprite_asset.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/credits.h"
#include "frontend/custom_map_slots.h"
#include "frontend/frontend_messages.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_statistics.h"
#include "frontend/movie_slots.h"
#include "frontend/net_game_page.h"
#include "frontend/options_pages.h"
#include "frontend/scenario_selection.h"
#include "frontend/scenario_session.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/lockstep.h"
#include "platform/input.h"
#include "render/camera_flight.h"
#include "render/standins.h"
#include "render/standins_scene.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/key_bindings_panel.h"
#include "ui/list_box.h"
#include "ui/mailbox.h"
#include "ui/page.h"
#include "world/world_object.h"

uint64_t MenuSampleTable[100];
uint64_t MenuMusicVoice;
uint64_t MenuMusicSample;
void* FrontendSceneTextures;
void* FrontendScenePalette;
void* MenuGraphics;

static void* romEntry;
static void* objectPool;
static bool timersInstalled;
static bool cursorCounted;
static char16_t titleBuffer[64];

void* FrontendPageRoot() { return FrontendRoot; }
static UiNode* rootNode(uint32_t offset) {
    return FrontendRoot == nullptr ? nullptr : reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset);
}
UiNode* Frontend_SceneView() { return rootNode(kFrontendSceneView); }
UiNode* Frontend_MainStack() { return rootNode(kFrontendMainStack); }
static uint32_t playerCount() { return NetSessionPlayerCount == 0 ? 1 : LobbyPlayers_Used(); }

void Frontend_SendCommand(void (*handler)(uint32_t, uint32_t, uint32_t, uint32_t), uint32_t a, uint32_t b, uint32_t c) {
    struct Cached {
        void (*handler)(uint32_t, uint32_t, uint32_t, uint32_t);
        int32_t code;
        bool logged;
    };
    static Cached cache[8];
    Cached* slot = nullptr;
    for (Cached& entry : cache) {
        if (entry.handler == handler || entry.handler == nullptr) {
            slot = &entry;
            break;
        }
    }
    if (slot == nullptr) slot = &cache[7];
    if (slot->handler != handler) *slot = {handler, NetCommandTable_CodeForHandler(kNetFrontendTableBase, handler), false};
    if (slot->code < 0) {
        if (!slot->logged) {
            slot->logged = true;
            Log_Write("network: handler %p is not in the command table of base 0x%08X, command dropped",
                      reinterpret_cast<void*>(handler), kNetFrontendTableBase);
        }
        return;
    }
    NetCommandQueue_PushFrontend(static_cast<uint32_t>(slot->code), a, b, c);
}

// --- timers -------------------------------------------------------------------------

void FrontendTimer_CountDownStepWait() {
    uint32_t value = FrontendStepWait.load();
    while (value != 0 && !FrontendStepWait.compare_exchange_weak(value, value - 1)) {
    }
}

void FrontendTimer_AdvanceAnimation() {
    if (FrontendAnimationRecord.load() != 0) FrontendAnimationClock.fetch_add(1);
}

// --- enter and leave --------------------------------------------------------------

void Frontend_SaveStateToTemplates(UiNode* root) {
    uint8_t* live = reinterpret_cast<uint8_t*>(root);
    uint8_t* tmpl = FrontendTemplate();
    std::memcpy(tmpl + kFrontendPersistentText, live + kFrontendPersistentText, 4);
    std::memcpy(InGamePageTemplate() + kInGameInfoLineValue, live + kFrontendPersistentText, 4);
    std::memcpy(tmpl + kFrontendPersistentEdit, live + kFrontendPersistentEdit, 128);
}

void Frontend_Leave() {
    Ui_SetTickHandler(nullptr, nullptr);
    if (timersInstalled && TimerHook_Remove != nullptr) {
        TimerHook_Remove(FrontendTimer_CountDownStepWait);
        TimerHook_Remove(FrontendTimer_AdvanceAnimation);
    }
    timersInstalled = false;
    if (cursorCounted) CursorShowCount.fetch_sub(1);
    cursorCounted = false;
    ScenarioSelection_ForgetLists();
    DisplaySettings_ForgetButtons();
    if (FrontendRoot != nullptr) {
        Frontend_SaveStateToTemplates(FrontendRoot);
        Credits_Release(reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendCreditsView));
        KeyBindingsPanel_DetachIfAttached();
        UiPage_Close(FrontendRoot);
        ArenaHooks.Free(FrontendRoot);
        FrontendRoot = nullptr;
    }
    RomAsset_ReleaseAll();
    FrontendCurrentRomRecord = nullptr;
    FrontendAnimationRecord.exchange(0);
    if (objectPool != nullptr) ArenaHooks.Free(objectPool);
    objectPool = nullptr;
    if (romEntry != nullptr) Package_FreeEntry(romEntry);
    romEntry = nullptr;
    DynamicLights_Clear();
    if (FrontendSceneTextures != nullptr && GraphicsAssetSlots.ReleaseTextureSet != nullptr) {
        GraphicsAssetSlots.ReleaseTextureSet(FrontendSceneTextures);
    }
    if (FrontendScenePalette != nullptr) ArenaHooks.Free(FrontendScenePalette);
    if (MenuGraphics != nullptr && GraphicsAssetSlots.ReleaseTextureSet != nullptr) {
        GraphicsAssetSlots.ReleaseTextureSet(MenuGraphics);
    }
    FrontendSceneTextures = FrontendScenePalette = MenuGraphics = nullptr;
    for (uint64_t& sample : MenuSampleTable) {
        if (sample != 0) SoundDriver_ReleaseSample(sample);
        sample = 0;
    }
    if (MenuMusicVoice != 0) SoundDriver_StopVoice(MenuMusicVoice);
    if (MenuMusicSample != 0) SoundDriver_ReleaseSample(MenuMusicSample);
    MenuMusicVoice = MenuMusicSample = 0;
    SpriteAsset_ClearList();
    UiPointer_FlushCapture();
}

static bool loadMenuSamples(uint32_t* error) {
    char16_t name[] = u"sound\\menue01.sam";
    for (uint32_t number = 1; number <= 99; ++number) {
        name[11] = static_cast<char16_t>(u'0' + number / 10);
        name[12] = static_cast<char16_t>(u'0' + number % 10);
        void* data = nullptr;
        uint32_t size = 0, loadError = 0;
        if (!Package_TryLoadEntry(name, &data, &size, &loadError)) break;
        uint64_t sample = 0;
        uint32_t result = SoundDriver_LoadSample(data, size, &sample);
        Package_FreeEntry(data);
        if (result != 0) {
            *error = result;
            return false;
        }
        MenuSampleTable[number] = sample;
    }
    return true;
}

static void storeSceneHooks(UiNode* view) {
    ViewInputHooks hooks{};
    hooks.key = [](uint32_t modifiers, uint32_t key, UiNode*, uint32_t) { return Frontend_DispatchKey(modifiers, key); };
    hooks.cursorFree = FrontendScene_CursorForPointer;
    hooks.cursorHeld = FrontendScene_CursorForPointer;
    hooks.primaryPress = FrontendScene_PrimaryPress;
    hooks.primaryDrag = FrontendScene_PrimaryDrag;
    hooks.primaryRelease = FrontendScene_PrimaryRelease;
    hooks.secondaryClick = FrontendScene_SecondaryClick;
    hooks.afterCameraDrag = nullptr;
    hooks.lock = &FrontendLock;
    hooks.step = Frontend_NetworkStep;
    SceneView_StoreHooks(view, hooks);
}

static void tickHandler(void*, SpinLockWord*) { Frontend_NetworkStep(); }

bool Frontend_Enter(uint32_t record, uint32_t* error) {
    *error = 0;
    if (NetMode_Networked()) {
        for (uint32_t i = 0; i < playerCount(); ++i) {
            LobbyPlayers[i].syncArrivals = 0;
            LobbyPlayers[i].reported = 1;
        }
    }
    Screen_ClearToBlack();
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(6);
    CursorShowCount.fetch_add(1);
    cursorCounted = true;
    FrontendAnimationRecord.exchange(0);
    FrontendWaitFlags = 0x10;
    FrontendRequest = 0;
    // A request left pending by the flight that led out of the last frontend
    // would be posted again by the first record applied below.
    FrontendPendingRequest = 0;
    FrontendStepWait.exchange(4);
    FrontendLock = 0;
    if (TimerHook_Add != nullptr) TimerHook_Add(80, FrontendTimer_CountDownStepWait);
    timersInstalled = true;
    Ui_SetTickHandler(tickHandler, &FrontendLock);

    if (GraphicsAssetSlots.LoadTextureSet != nullptr) {
        FrontendSceneTextures = GraphicsAssetSlots.LoadTextureSet(u"gfx\\texturen\\zentrale.gfx", error);
        if (FrontendSceneTextures == nullptr) return false;
    }
    if (GraphicsAssetSlots.LoadPalette != nullptr) {
        FrontendScenePalette = GraphicsAssetSlots.LoadPalette(u"gfx\\texturen\\zentrale.pal", error);
        if (FrontendScenePalette == nullptr) return false;
    }
    if (char16_t* title = TextResource_Get(8452)) RichText_BindPlaceholder(0, titleBuffer, title);
    if (!loadMenuSamples(error)) return false;
    uint32_t romSize = 0;
    romEntry = Package_LoadEntry(u"engine\\zentrale.rom", &romSize, error);
    if (romEntry == nullptr) return false;
    if (RomAssetTable == nullptr) {
        if (uint32_t result = RomAssetTable_Allocate(); result != 0) {
            *error = result;
            return false;
        }
    }
    if (uint32_t result = RomAsset_PrepareRecords(romEntry, romSize); result != 0) {
        *error = result;
        return false;
    }
    if (uint32_t result = ArenaHooks.Alloc(65536, &objectPool); result != 0) {
        objectPool = nullptr;
        *error = result;
        return false;
    }
    std::memset(objectPool, 0, 65536);
    void* root = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kFrontendTemplateBytes, &root); result != 0) {
        *error = result;
        return false;
    }
    std::memcpy(root, FrontendTemplate(), kFrontendTemplateBytes);
    FrontendRoot = static_cast<UiNode*>(root);
    MainMenu_LoadGraphics(FrontendRoot);
    UiPage_Open(&FrontendPageHandlers, FrontendRoot);
    if ((Settings_GetU32(3, 32) & 0x2) != 0) MainMenu_StartMusic();
    NetGamePage_RefreshSessionList(FrontendRoot);
    UiNode* view = Frontend_SceneView();
    storeSceneHooks(view);
    UiMessageLines_Collect(5, reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(root) + kFrontendMessageList));
    WorldContext* world = reinterpret_cast<WorldContext*>(view);
    World_SetObjectPool(256, static_cast<WorldObject*>(objectPool), world);
    if (FrontendScene_BuildObjects(view)) {
        *error = kErrorRejected;
        return false;
    }
    if (uint32_t result = FrontendScene_ApplyRomActionRecord(record, view); result != 0) {
        *error = result;
        return false;
    }
    uint8_t name[40] = {};
    std::memcpy(reinterpret_cast<uint8_t*>(root) + kFrontendPlayerName, Settings_GetBytes(40, name, 96), 40);
    // Record 0 is the local player's only outside a network session: in
    // one it is the host's, named as the host joined it (a client's own
    // settings name would stand there for the host after every game, and
    // the host's for the name it hosts under).
    if (!NetMode_Networked()) {
        std::memcpy(LobbyPlayers[0].name, reinterpret_cast<uint8_t*>(root) + kFrontendPlayerName,
                    sizeof LobbyPlayers[0].name);
    }
    std::memcpy(reinterpret_cast<uint8_t*>(root) + kFrontendGameName, Settings_GetBytes(40, name, 136), 40);
    uint32_t players = Settings_GetU32(2, 60);
    std::memcpy(reinterpret_cast<uint8_t*>(root) + kFrontendPlayerCount, &players, 4);

    UiPointer_FlushCapture();
    SpinLockTable.Lock(&FrontendLock);
    Camera_ResetFlight();
    if (TimerHook_Add != nullptr) TimerHook_Add(256, FrontendTimer_AdvanceAnimation);
    if (NetMode_Networked()) {
        Frontend_SendCommand(LobbyCommand_ReachSyncPoint, 0, 0, 0);
    } else {
        LobbyCommand_ReachSyncPoint(NetLocalPlayerId, 0, 0, 0);
    }
    SpinLockTable.Unlock(&FrontendLock);
    while ((FrontendWaitFlags & 0x10) != 0) {
        UiNode_Invalidate(FrontendRoot);
        UiTimer_DispatchTicks();
        UiRedraw_DrawPages();
        if (PresentHook != nullptr) PresentHook(&ScreenSurface);
        Frontend_NetworkStep();
    }
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(0);
    UiPointer_FlushCapture();
    return true;
}

// --- games ------------------------------------------------------------------------

static void freeLevelImage() { FrontendScenario_ReleaseHeldLevel(); }

// A report made while the frontend is down waits for it: shown at once, the
// box would stand on the black screen the game left. The main loop shows it
// over the page the frontend opens next (the scenario selection).
static uintptr_t heldReport;
static bool reportHeld;

static void showHeldReport() {
    if (!reportHeld) return;
    reportHeld = false;
    if (ErrorHook_Report != nullptr) ErrorHook_Report(heldReport, 1);
}

// A local game that cannot go on: reported to the player, the path, the
// campaign record and the prepared count dropped.
static void dropLocalScenario(uintptr_t error) {
    // A savegame is named by its title, not by a path inside it or around it.
    uintptr_t report = error;
    if (MessageBox_IsSavePath(FrontendScenarioPath)) {
        report = reinterpret_cast<uintptr_t>(
            MessageBox_SaveFailureText(FrontendScenarioPath, static_cast<uint32_t>(error)));
    }
    if (FrontendRoot == nullptr) {
        heldReport = report;
        reportHeld = true;
    } else if (ErrorHook_Report != nullptr) {
        ErrorHook_Report(report, 1);
    }
    FrontendScenarioPath[0] = 0;
    if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = nullptr;
    FrontendLevelPrepared = 0;
}

static bool failScenario(uint32_t error) {
    if (NetMode_Networked()) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
        return false;
    }
    dropLocalScenario(error);
    return false;
}

static bool gameFailed;
// A network game that came back local: left by the player, or played on
// alone after its host fell silent. Its session is over, and its level is
// no single-player game: the player comes back to the main menu.
static bool networkGameLeft;

void FrontendMainLoop_RunGame(uint32_t mode) {
    uint32_t error = 0;
    gameFailed = false;
    const bool networkGame = NetMode_Networked();
    // The session plays the local player's block and knows its own commands
    // by this number: in a network game it is the id the host gave.
    if (NetMode_Networked()) LocalPlayerNumber = NetLocalPlayerId & 0xFF;
    LevelStartGrid = FrontendFieldGrid;
    // A new local game of a campaign runs with the campaign record the
    // frontend holds (a savegame brings its own), so that its end records
    // the win and carries the units over. A network game takes no units
    // over and runs as before, the same on every machine.
    if ((mode & 1) == 0) RunningCampaignRecord = NetMode_Networked() ? nullptr : FrontendCampaignRecord;
    const bool played = GameSession_Play(static_cast<LevelImage*>(FrontendLevelImage), FrontendLevelImageSize, mode,
                                         FrontendScenarioPath, &error);
    LevelStartGrid = nullptr;
    NetLockstep_EndSession();
    // The game's lines (a player left, the host lost) belong to its page.
    FrontendMessages_Clear();
    // The frontend may let go of its campaign record from here on.
    if ((mode & 1) == 0) RunningCampaignRecord = nullptr;
    if (!played) {
        if (NetMode_Networked()) {
            if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error, 1);
        } else {
            dropLocalScenario(error);
            gameFailed = true;
        }
    }
    // A savegame's path names the save, not a level: the frontend goes on
    // with the level the game was saved in (the session's current level,
    // emptied when the game ended), as after a level it started itself.
    if ((mode & 1) != 0 && !gameFailed) {
        std::memcpy(FrontendScenarioPath, CurrentLevelPath, sizeof FrontendScenarioPath);
        FrontendScenarioPath[std::size(FrontendScenarioPath) - 1] = 0;
    }
    if (networkGame && !NetMode_Networked()) {
        networkGameLeft = true;
        NetGamePage_SessionOver("the network game was left, back to the main menu");
    }
    Settings_Save();
    UiPointer_FlushCapture();
    FrontendLevelPrepared = 0;
    for (uint32_t i = 0; i < playerCount(); ++i) LobbyPlayers[i].progress = 0;
}

bool FrontendMainLoop_LoadSelectedLevel() {
    freeLevelImage();
    FrontendCustomMapSlots.ActivateByPath(FrontendScenarioPath);
    uint32_t size = 0, error = 0;
    void* image = Package_LoadEntry(FrontendScenarioPath, &size, &error);
    if (image == nullptr) {
        Log_Write("FrontendMainLoop_LoadSelectedLevel: loading \"%ls\" failed (error 0x%08X)", FrontendScenarioPath, error);
        return failScenario(error);
    }
    if (!Level_CheckDecodedImage(image, size, "FrontendMainLoop_LoadSelectedLevel")) {
        Package_FreeEntry(image);
        return failScenario(57);
    }
    FrontendLevelImage = image;
    FrontendLevelImageSize = size;
    if (FrontendCustomMapSlots.FillScenarioRecord != nullptr) {
        FrontendCustomMapSlots.FillScenarioRecord(image, size, FrontendScenarioPath);
    }
    LevelImage* level = static_cast<LevelImage*>(image);
    char16_t gridName[256] = {};
    const uint32_t at = level->fieldPath;
    if (at < size && size - at >= 2) {
        // The file may place the path at any byte: read it unit by unit.
        const uint8_t* own = static_cast<uint8_t*>(image) + at;
        uint32_t limit = std::min<uint32_t>(255, (size - at) / 2);
        for (uint32_t i = 0; i < limit; ++i) {
            char16_t unit = 0;
            std::memcpy(&unit, own + 2 * i, 2);
            if (unit == 0) break;
            gridName[i] = unit;
        }
    }
    Path_ReplaceExtension('f' | 'l' << 8 | 'd' << 16, gridName, 256);
    // The file services resolve data paths inside the game folder (and refuse
    // absolute ones), so the path stays relative to it.
    std::memcpy(FrontendFieldGridPath, gridName, sizeof gridName);
    FieldGridHeader* grid = FieldGrid_LoadValidated(FrontendFieldGridPath, &error);
    if (grid == nullptr) {
        freeLevelImage();
        return failScenario(error);
    }
    // The clients of a network game await the level and its grid from the
    // host: without the offer every peer waited at the briefing's request.
    FrontendScenarioSession_OfferLevelBundle(grid);
    FrontendFieldGrid = grid;
    Lobby_KeepFactions();
    return true;
}

// True when the path's extension is ".sve" (any case): a savegame.
static bool namesSavegame(const char16_t* path) {
    const size_t length = std::char_traits<char16_t>::length(path);
    if (length < 4 || path[length - 4] != u'.') return false;
    const char16_t* ext = path + length - 3;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return lower(ext[0]) == u's' && lower(ext[1]) == u'v' && lower(ext[2]) == u'e';
}

// A campaign record: a 512-byte header, then rows of 384 bytes.
constexpr uint32_t kCampaignHeaderBytes = 512;
constexpr uint32_t kCampaignRowBytes = 384;

// The row of a campaign record with this level id, or null; rows are read
// only inside the loaded record.
static uint8_t* campaignRow(uint32_t id) {
    static bool countLogged;
    if (FrontendCampaignRecordSize < kCampaignHeaderBytes) return nullptr;
    uint8_t* record = static_cast<uint8_t*>(FrontendCampaignRecord);
    int32_t count = static_cast<int32_t>(*reinterpret_cast<uint32_t*>(record + 184));
    uint32_t fit = (FrontendCampaignRecordSize - kCampaignHeaderBytes) / kCampaignRowBytes;
    uint32_t rows = count < 0 ? fit : std::min<uint32_t>(static_cast<uint32_t>(count), fit);
    if ((count < 0 || static_cast<uint32_t>(count) > fit) && !countLogged) {
        countLogged = true;
        Log_Write("FrontendMainLoop_SelectCampaignSuccessorLevel: row count %d does not fit the record, %u rows read",
                  count, rows);
    }
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* row = record + kCampaignHeaderBytes + kCampaignRowBytes * i;
        if (*reinterpret_cast<uint32_t*>(row + 256) == id) return row;
    }
    return nullptr;
}

bool FrontendMainLoop_NextCampaignLevel(uint32_t* error) {
    if (networkGameLeft) {
        // Nothing of the network game is prepared again: neither its level
        // (whose briefing would start it as a local game) nor its campaign.
        networkGameLeft = false;
        FrontendScenarioPath[0] = 0;
        if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
        FrontendCampaignRecord = nullptr;
        FrontendLevelPrepared = 0;
        freeLevelImage();
        return Frontend_Enter(kFrontendMainMenuRecord, error);
    }
    int step = 0;
    if (FrontendCampaignRecord == nullptr) {
        if (FrontendScenarioPath[0] == 0) {
            step = 6;
        } else {
            if (!FrontendCustomMapSlots.CanLoadAgain(FrontendScenarioPath)) FrontendScenarioPath[0] = 0;
            // A game loaded from a savegame has no level to prepare again:
            // the player chooses anew.
            if (namesSavegame(FrontendScenarioPath)) FrontendScenarioPath[0] = 0;
            step = FrontendScenarioPath[0] != 0 ? 4 : 6;
        }
    } else if (FrontendCampaignRecordSize < kCampaignHeaderBytes) {
        // No rows, and the header words (the row count at +184, the current
        // level at +196) lie past the record's end: nothing is read or written.
        Log_Write("FrontendMainLoop_SelectCampaignSuccessorLevel: campaign record of %u bytes has no rows",
                  FrontendCampaignRecordSize);
        step = 5;
    } else {
        step = 5;
        uint8_t* record = static_cast<uint8_t*>(FrontendCampaignRecord);
        uint32_t* current = reinterpret_cast<uint32_t*>(record + 196);
        uint8_t* row = campaignRow(*current);
        // A game left before its level ended chose no ending (-1): no
        // successor, the level is prepared again. Only a chosen ending past
        // the eight successors is a fault.
        const bool chosen = LevelEndSelection >= 0;
        uint32_t selection = static_cast<uint32_t>(LevelEndSelection);
        if (row == nullptr || !chosen) {
            // No successor: step 5.
        } else if (selection > 7) {
            Log_Write("FrontendMainLoop_SelectCampaignSuccessorLevel: end selection %u out of range", selection);
        } else {
            int32_t successor = reinterpret_cast<int32_t*>(row)[selection];
            if (successor >= 0) {
                *current = static_cast<uint32_t>(successor);
                uint8_t* next = campaignRow(*current);
                if (next != nullptr) {
                    // The file name ends at its 58th unit.
                    char16_t name[59] = {};
                    std::memcpy(name, next + 268, 58 * sizeof(char16_t));
                    Path_Combine(FrontendScenarioPath, 256, name, u"level");
                    Path_ReplaceExtension('l' | 'e' << 8 | 'v' << 16, FrontendScenarioPath, 256);
                    step = 4;
                } else {
                    Package_FreeEntry(FrontendCampaignRecord);
                    FrontendCampaignRecord = nullptr;
                    FrontendLevelPrepared = 0;
                }
            }
        }
    }
    if (step == 5) step = FrontendScenarioPath[0] != 0 ? 4 : 6;
    if (step == 4) {
        if (!Frontend_Enter(10, error)) return false;
        FrontendRequest = 8;
        ++FrontendLevelPrepared;
        LobbyPlayers[0].progress |= 0x4;
        if (NetMode_IsClient()) {
            UiTransferMailbox_AwaitPayload();
            FrontendScenarioTransferState = 5;
            return true;
        }
        if (FrontendMainLoop_LoadSelectedLevel()) return true;
        // A local level that failed was reported; the player chooses again.
        Frontend_Leave();
    }
    if (!Frontend_Enter(12, error)) return false;
    FrontendRequest = 5;
    return true;
}

void FrontendMainLoop_OpenPageNine(UiNode*) {
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(9, stack);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }
}

// --- snapshots and the network step ----------------------------------------------

FrontendTransferSlotTable FrontendTransferSlots = {UiTransferMailbox_TakeReceived, UiTransferMailbox_ClearReceived};

void FrontendMainLoop_TakeReceivedSnapshots() {
    uint32_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(FrontendTransferSlots.TakeReceived(&size));
    if (data == nullptr) return;
    static uint8_t decoded[0x800000];
    uint32_t decodedSize = size >= 4 ? *reinterpret_cast<const uint32_t*>(data) : 0;
    uint32_t length = 0, codecError = 0;
    bool ok = size >= 4 && decodedSize <= 0x800000 &&
              PckCodec_DecodeHuffmanRle(decodedSize, decoded, size - 4, data + 4, &length, &codecError);
    if (!ok) {
        Log_Write("FrontendMainLoop_TakeReceivedSnapshots: rejected malformed snapshot table (%u bytes received)", size);
        FrontendTransferSlots.ClearReceived();
        return;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < playerCount(); ++i) {
        if (decodedSize - at < 4) {
            Log_Write("FrontendMainLoop_TakeReceivedSnapshots: snapshot table ends early (%u bytes decoded)", decodedSize);
            break;
        }
        uint32_t flags = *reinterpret_cast<const uint32_t*>(decoded + at);
        at += 4;
        LobbyPlayers[i].dataFlags |= flags;
        if ((flags & 0x2) != 0) {
            if (decodedSize - at < 4864) {
                Log_Write("FrontendMainLoop_TakeReceivedSnapshots: snapshot table ends early (%u bytes decoded)",
                          decodedSize);
                break;
            }
            std::memcpy(LobbyPlayers[i].emblem, decoded + at, 4864);
            at += 4864;
        }
    }
    Frontend_SendCommand(LobbyCommand_ConfirmPlayerData, 0, 0, 0);
    FrontendTransferSlots.ClearReceived();
}

// One message of the UI mailbox ring: its bytes and the sender's record.
struct Mail {
    void* message;
    void* record;
};
static bool takeMail(Mail* mail) {
    const uint8_t* message = nullptr;
    const uint8_t* address = nullptr;
    if (UiMailbox_Take(&message, &address) == 0) return false;
    mail->message = const_cast<uint8_t*>(message);
    mail->record = const_cast<uint8_t*>(address);
    return true;
}

static bool takeDue() {
    if (FrontendStepWait.load() != 0) return false;
    ++FrontendStepCount;
    FrontendStepWait.exchange(4);
    return true;
}

void Frontend_NetworkStep() {
    if (SpinLockTable.TryLock(&FrontendLock)) return;
    UiNode* root = FrontendRoot;
    uint32_t previous = FrontendStepCount;
    switch (LobbyState) {
    case 0:
        if (!takeDue()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        break;
    case 1:
        if (!takeDue()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        if (previous % 16 != 0) NetSession_SendQuery();
        for (Mail m; takeMail(&m);) NetSession_HandleBrowsePacket(m.record, m.message, root);
        break;
    case 2:
        if (!takeDue()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        NetSession_HostLobbyStep(root);
        for (Mail m; takeMail(&m);) NetSession_HandleHostLobbyPacket(m.record, m.message, root);
        break;
    case 3:
        if (!takeDue()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        if (previous % 16 != 0) NetSession_SendClientStatus();
        NetSession_ClientLobbyStep();
        for (Mail m; takeMail(&m);) NetSession_HandleClientLobbyPacket(m.record, m.message, root);
        break;
    case 4:
        if (!takeDue()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        for (Mail m; takeMail(&m);) NetSession_HandleHostLockstepPacket(m.record, m.message, root);
        if (NetSession_HostLockstepStep(root)) {
            FrontendStepWait.exchange(1);
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        break;
    case 5: {
        if (UiMailbox_Contains(NetSession_HostSessionId()) == 0) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        ++FrontendStepCount;
        for (Mail m; takeMail(&m);) {
            if (NetSession_HandleClientLockstepPacket(m.record, m.message, root)) break;
        }
        if (NetSession_ConsumeLockstepArrival()) {
            SpinLockTable.Unlock(&FrontendLock);
            return;
        }
        break;
    }
    default:
        break;
    }
    if ((FrontendWaitFlags & 0x10) == 0) FrontendStatistics_Update();
    SpinLockTable.Unlock(&FrontendLock);
}

// --- the page tick ----------------------------------------------------------------

void Frontend_PageTick(UiNode* root) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(root);
    if (UiNode* stack = Frontend_MainStack()) {
        FrontendMessages_FollowPage(UiPageStack_CurrentPage(stack));
        FrontendMessages_FitToPage(root, UiPageStack_CurrentPage(stack));
    }
    UiMessageLines_Collect(5, reinterpret_cast<uint32_t*>(bytes + kFrontendMessageList));
    switch (LobbyState) {
    case 1: Lobby_AgeSessionList(root); break;
    case 2: Lobby_HostDropSilentPlayers(root); break;
    case 3: NetSession_ClientLobbyTimeout(root); break;
    case 4: Lobby_ScanPlayerTimeouts(); break;
    case 5: NetSession_ClientLoseHost(); break;
    default: break;
    }
    if ((FrontendWaitFlags & 0x10) == 0) {
        if (*reinterpret_cast<uint32_t*>(bytes + kFrontendMovieWord) != 0) {
            void* frame = nullptr;
            uint32_t code = 0;
            if (!FrontendMovieSlots.NextFrame(&frame, &code)) FrontendMovieSlots.Rewind();
        }
        if (*reinterpret_cast<uint32_t*>(bytes + kFrontendCreditsKind) != 0) {
            Credits_Tick(reinterpret_cast<UiNode*>(bytes + kFrontendCreditsView));
        }
    }
    if (UiNode* stack = Frontend_MainStack()) NetGamePages_PlaceChatLine(root, UiPageStack_CurrentPage(stack));
    UiPageStack_ShowPage(NetMode_Networked() ? 1 : 0, reinterpret_cast<UiNode*>(bytes + kFrontendChatStack));
    int32_t y = MouseState.y, x = MouseState.x;
    if (UiNode* view = Frontend_SceneView()) UiNode_CallPointerOver(y, x, view);
    UiNode* hit = UiNode_CallHitTest(y, x, root);
    uint32_t shape = hit == nullptr ? 0 : UiNode_CallPointerOver(y, x, hit);
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
    if (!NetMode_IsClient()) LobbyPlayers[0].statusFlags = 256;
    ScenarioSelection_MarkLevelRows(root);
}

// --- the loop -----------------------------------------------------------------------

// Without vsync or a frame limit a frame returns at once (always so without a
// display): the menu keeps to at most 60 frames a second instead of spinning.
static void waitForNextFrame() {
    static uint64_t due;
    uint64_t now = SDL_GetTicksNS();
    if (now < due) {
        SDL_DelayNS(due - now);
        now = SDL_GetTicksNS();
    }
    due = now + 1000000000ull / 60;
}
void (*FrontendHook_FrameWait)() = waitForNextFrame;

static bool everyPlayerHas(uint32_t LobbyPlayerRecord::*word, uint32_t bits) {
    for (uint32_t i = 0; i < playerCount(); ++i) {
        if ((LobbyPlayers[i].*word & bits) == 0) return false;
    }
    return true;
}

// The host's catalog offer: the used size, then its stream, written behind
// the used part of the catalog buffer; the clients compare it with their own
// and report the levels they hold.
static void offerCatalog() {
    if (ScenarioCatalog == nullptr) return;
    const uint32_t used = ScenarioCatalogBytesUsed;
    uint8_t* offer = ScenarioCatalog + used;
    std::memcpy(offer, &used, 4);
    uint32_t packed = 0, error = 0;
    if (!PckCodec_EncodeHuffmanRle(kScenarioCatalogSpaceEnd - used, offer + 4, used, ScenarioCatalog, &packed, &error)) {
        if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error != 0 ? error : kErrorRejected, 1);
        return;
    }
    UiTransferMailbox_SetOutgoing(packed + 4, offer);
}

static void scenarioSelectionStep(UiNode* root) {
    if (NetSessionPlayerCount == 0) return;
    if (NetMode_Networked() && !everyPlayerHas(&LobbyPlayerRecord::dataFlags, 0x4)) {
        if (NetMode_IsClient()) FrontendMainLoop_TakeReceivedSnapshots();
        return;
    }
    bool all = true;
    for (uint32_t i = 0; i < playerCount(); ++i) {
        LobbyPlayers[i].progress &= 0x1;
        if (LobbyPlayers[i].progress == 0) {
            all = false;
            break;
        }
    }
    if (all) {
        if (NetMode_IsHost()) UiTransferMailbox_SetOutgoing(0, nullptr);
        ScenarioSelectionPage_Open(root);
        FrontendRequest = 0;
        return;
    }
    FrontendScenarioTransfer();
    if ((LobbyPlayers[0].progress & 0x1) == 0) {
        LobbyPlayers[0].progress |= 0x1;
        ScenarioCatalog_Rebuild();
        if (NetMode_IsClient()) {
            UiTransferMailbox_AwaitPayload();
            FrontendScenarioTransferState = 1;
        } else if (NetMode_IsHost()) {
            offerCatalog();
        }
    }
}

void FrontendMainLoop_TransferStep(UiNode* root, uint32_t request) {
    FrontendScenarioTransfer();
    uint32_t bits = request == 7 ? 0x2 : 0xC;
    if (!everyPlayerHas(&LobbyPlayerRecord::progress, bits)) return;
    // Every player holds what the host offered: the offer is withdrawn and
    // its block freed by the scenario session, which owns it (freeing it here
    // too left the session a stale block to free again, which by then could
    // be the level's field grid).
    if (NetMode_IsHost()) FrontendScenarioSession_ReleaseOffer();
    if (request == 7) {
        FactionSetupPage_Open(root);
    } else {
        FrontendMissionBriefingPage_Initialize(root);
    }
    FrontendRequest = 0;
}

bool FrontendMainLoop(uint32_t first, uint32_t* error) {
    LobbyState = 0;
    if (!Frontend_Enter(first, error)) {
        Frontend_Leave();
        return false;
    }
    if (CommandLineHook_FindOption != nullptr) {
        uint32_t start = 0xFFFFFFFFu;
        if (CommandLineHook_FindOption(5, "HOST") != nullptr || CommandLineHook_FindOption(8, "CLIENT=\"") != nullptr) {
            start = 3;
        } else if (CommandLineHook_FindOption(7, "KARTE=\"") != nullptr) {
            start = 0;
        }
        if (start != 0xFFFFFFFFu) {
            FrontendRomActionTable_ExecuteRecord(0, 0, 1, start);
            FrontendScene_FinishAnimation();
        }
    }
    for (;;) {
        if (UiTopPage != kUiNone) FrontendScene_StepAnimation();
        // The message window follows a page that changed in the last frame
        // before it is drawn again, not only at the next UI tick.
        if (UiNode* stack = Frontend_MainStack(); stack != nullptr && FrontendRoot != nullptr) {
            FrontendMessages_FitToPage(FrontendRoot, UiPageStack_CurrentPage(stack));
        }
        UiRedraw_InvalidateAllPages();
        UiFrame_Run();
        if (FrontendHook_FrameWait != nullptr) FrontendHook_FrameWait();
        // A report held while the frontend was down, once the page that
        // follows is drawn: the box opens over it.
        if (reportHeld && FrontendRoot != nullptr && FrontendRequest == 0 && (FrontendWaitFlags & 0x10) == 0) {
            showHeldReport();
        }
        uint32_t request = FrontendRequest;
        FrontendRequestJustHandled = 0;
        if (request == 0) {
            if (UiTopPage == kUiNone) {
                Frontend_Leave();
                return true;
            }
            continue;
        }
        UiPointer_FlushCapture();
        FrontendRequestJustHandled = 1;
        UiNode* root = FrontendRoot;
        bool entered = true;
        switch (request) {
        case 1:
        case 6:
            // The screen stays black from here to the game's loading page,
            // which its level's set-up shows first: the frontend's last frame
            // (the main menu's scene behind the start) is not left standing.
            Screen_ClearToBlack();
            Frontend_Leave();
            if (request == 1) Settings_Save();
            if (request == 1 && FrontendLevelImage == nullptr && !NetMode_Networked()) {
                // Nothing prepared to start: the scenario selection follows.
                dropLocalScenario(kErrorRejected);
            } else {
                FrontendMainLoop_RunGame(request == 1 ? 0 : 1);
            }
            entered = FrontendMainLoop_NextCampaignLevel(error);
            break;
        case 2: NetGamePage_Enter(root); FrontendRequest = 0; break;
        case 3: OptionsPage_Open(root); FrontendRequest = 0; break;
        case 4: FrontendMainLoop_OpenPageNine(root); FrontendRequest = 0; break;
        case 5: scenarioSelectionStep(root); break;
        case 7:
        case 8: FrontendMainLoop_TransferStep(root, request); break;
        case 9: Credits_Open(root); FrontendRequest = 0; break;
        default:
            Frontend_Leave();
            entered = Frontend_Enter(first, error);
            FrontendRequest = 0;
            break;
        }
        if (!entered) {
            Frontend_Leave();
            return false;
        }
    }
}

const uint32_t* UiAction_HandlerTable(uint32_t page) {
    if (page == 0x20) return FrontendActionPage();
    if (page == 0x30) return KeyBindingsPanel_ActionPage();
    // The in-game interface's pages (0x10, 0x11, 0x12), each its own.
    if (const uint32_t* ingame = InGameActionPage(page); ingame != nullptr) return ingame;
    static const uint32_t empty[256] = {};
    return empty;
}
