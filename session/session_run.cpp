// The session runner: start of a new game, the start wait, the frame loop
// with its three ways out, and the teardown.
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/net_mode.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/package.h"
#include "data/sprite_asset.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "session/autosave.h"
#include "session/campaign_rules.h"
#include "session/carry_over.h"
#include "session/level_image.h"
#include "session/level_world.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/path_reservation.h"
#include "terrain/standins_session.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/terrain_editor.h"
#include "world/world_object.h"

// Points either at the block the core set up or at one the session allocated; ownPlayerBlocks
// tells the two apart, and GameSession_End frees only the session's own.
PlayerSelectionBlock* PlayerSelectionBlocks = nullptr;
uint32_t LocalPlayerNumber = 0;
void* RunningCampaignRecord = nullptr;
// Holds -1 while the session has no share in CursorShowCount and 0 while it has added one, so the
// count moves by at most one per session.
int32_t CursorAnimationGate = -1;
void* WorldObjectPoolBlock = nullptr;
void* FactionStatisticsHistory = nullptr;
LoadingCounters LoadingProgress;
void* LoadingPicture = nullptr;


inline constexpr uint32_t kWorldObjectPoolBytes = kWorldObjectPoolCount * 256;
inline constexpr uint32_t kRootHudArea = 40544;

// The world's link table (256 eight-byte entries); static data fits 32-bit fields.
uint32_t SessionLinkTable[2 * kSessionLinkSlots];
// The blocks were taken by the session itself (no engine block was set up).
static bool ownPlayerBlocks = false;
// LoadingProgress_Step takes movie frames only while this is set; closeMovie clears it, after
// which the bar no longer moves forward.
static bool loadingMovieOpen = false;
static bool loadingMovieReported = false;

void Session_ResetMessages() { loadingMovieReported = false; }

// The world is not a separate allocation: it lies inside the in-game root, so a pointer from here
// dies when GameSession_End frees that root.
WorldContext* Session_World() {
    return InGamePageRoot == nullptr ? nullptr
                                     : reinterpret_cast<WorldContext*>(InGamePageRoot + kInGameGameView);
}

static void setCursor(uint32_t shape) {
    if (SessionHooks.Cursor_SetShape != nullptr) SessionHooks.Cursor_SetShape(shape);
}

// The cursor is shown while a game runs: the frontend took its count back
// when it was left, and the game view and the results page both want the
// pointer. The gate word says whether this session holds a count, so that a
// start that failed before play, or a second end, leaves the count as it
// found it.
static void raiseCursorGate() {
    if (CursorAnimationGate < 0) CursorShowCount.fetch_add(1);
    CursorAnimationGate = 0;
}
static void lowerCursorGate() {
    if (CursorAnimationGate >= 0) CursorShowCount.fetch_sub(1);
    CursorAnimationGate = -1;
}

// Calls the hook whether or not a movie is open. A failed start closes the movie here and
// GameSession_End then does it again, so the hook has to accept repeated calls.
static void closeMovie() {
    if (SessionHooks.Movie_Close != nullptr) SessionHooks.Movie_Close();
    loadingMovieOpen = false;
}

static void drawPagesAndPresent() {
    if (SessionHooks.UiRedraw_InvalidateAllPages != nullptr) SessionHooks.UiRedraw_InvalidateAllPages();
    if (SessionHooks.UiRedraw_DrawPages != nullptr) SessionHooks.UiRedraw_DrawPages();
    if (SessionHooks.Display_Present != nullptr) SessionHooks.Display_Present();
}

// Going from position 8 to 16 takes eight frames and then redraws once. A position equal to the
// current one takes no frame but still redraws, which the opening call with 0 relies on. If a
// frame is missing, it returns with the position unchanged and nothing drawn.
void LoadingProgress_Step(uint32_t position) {
    // One movie frame per unit; when the movie runs out (or none runs) the bar stays.
    for (uint32_t at = LoadingProgress.position; at < position; ++at) {
        void* frame = nullptr;
        if (!loadingMovieOpen || SessionHooks.Movie_NextFrame == nullptr || !SessionHooks.Movie_NextFrame(&frame, nullptr)) {
            return;
        }
    }
    LoadingProgress.position = position;
    drawPagesAndPresent();
}

// Counts one loaded item and moves the bar to match. Each phase covers eight units: in phase 2
// with 3 of 6 items loaded the target is 3 * 8 / 6 + 2 * 8 + 1 = 21. From position 1 the bar then
// stops at 8, 16 and 21, with a redraw at each stop.
void LoadingProgress_Tick() {
    LoadingProgress.loaded += 1;
    // An expected count of 0 would divide by zero, so the bar is left alone; the session tick
    // below still runs.
    if (LoadingProgress.expected != 0) {
        // Worked out in 64 bits so that multiplying a large item count by 8 cannot wrap.
        uint64_t target = uint64_t{LoadingProgress.loaded} * 8 / LoadingProgress.expected +
                          uint64_t{LoadingProgress.phase} * 8 + 1;
        // The next multiple of eight strictly above the position: 7 gives 8, and 8 gives 16. Large
        // jumps are therefore drawn in strides of at most eight units.
        uint64_t mark = (uint64_t{LoadingProgress.position} / 8 + 1) * 8;
        for (; mark < target; mark += 8) LoadingProgress_Step(static_cast<uint32_t>(mark));
        if (LoadingProgress.position < target) LoadingProgress_Step(static_cast<uint32_t>(target));
    }
    GameSession_Tick();
}

// Returns 0 or the arena's error number. The faction records are already reset when the allocation
// fails, but the old statistics block is then still in place.
uint32_t FactionTable_Reset() {
    std::memset(Factions.records, 0, sizeof(Factions.records));
    for (uint32_t i = 0; i < 8; ++i) {
        FactionRecord& record = Factions.records[i];
        record.capacityA = 4000;
        record.capacityB = 4000;
        record.freeEnergy = 640;
        record.generatorCapacity = 640;
        // Each faction starts allied with itself and with faction 0: record 3 gets binary 1001,
        // record 0 just bit 0.
        record.allies = (1u << i) | 1u;
        // One hex digit per faction, with the F digit rotated to the record's own place: for i = 2
        // the shift is 8 and the word becomes 0x11111F11. Shift 0 is handled apart because a
        // 32-bit value may not be shifted right by 32.
        uint32_t shift = (4 * i) & 31;
        record.relations = shift == 0 ? 0x1111111Fu : (0x1111111Fu << shift) | (0x1111111Fu >> (32 - shift));
        record.word68 = 0;
        record.extractionRate = 256;
        record.stepCount = 17;
        record.buildingAlertPlace[0] = -49152;
        record.buildingAlertPlace[1] = 0;
        record.unitAlertPlace[0] = -49152;
        record.unitAlertPlace[1] = 0;
        record.technologies[0] |= 1;
    }
    FactionLostToNoEnemy_Reset();
    void* history = nullptr;
    uint32_t error = ArenaHooks.Alloc(kFactionStatisticsBytes, &history);
    if (error != 0) return error;
    // The old block is given back only once the new one exists, so the pointer never refers to
    // freed memory when the allocation fails.
    if (FactionStatisticsHistory != nullptr) ArenaHooks.Free(FactionStatisticsHistory);
    std::memset(history, 0, kFactionStatisticsBytes);
    // The last dword is the one entry that does not start at zero, so it has to be written after
    // the clearing.
    reinterpret_cast<uint32_t*>(history)[kFactionStatisticsBytes / 4 - 1] = 0xFFFFFFFFu;
    FactionStatisticsHistory = history;
    Tick_SetPulseCount(0);
    return 0;
}

void Session_SetTitleFromLevelText(const char16_t* text) {
    static const char16_t kDropped[] = u"\"*./:<>?\\|";
    uint32_t n = 0;
    // Null and empty texts both give an empty title. The test also keeps the loop, which begins at
    // the second unit, from reading past the terminator of an empty text.
    if (text != nullptr && text[0] != 0) {
        // The limit counts units kept, not units read, so dropped characters cost no room: "#A:B"
        // becomes "AB".
        for (uint32_t i = 1; text[i] != 0 && n < 31; ++i) {
            bool dropped = false;
            for (const char16_t* d = kDropped; *d != 0; ++d) dropped = dropped || text[i] == *d;
            if (!dropped) SessionTitle[n++] = text[i];
        }
    }
    // With n at most 31, SessionTitle needs room for 32 units.
    SessionTitle[n] = 0;
}

// Copies the player's settings into the running view. What the atlas hook returns is not looked
// at, so the start goes on whatever its result.
void Session_ApplyViewSettings(WorldContext* world) {
    TickStep = 1;
    if (SessionHooks.ShadowTexture_AllocateAtlas != nullptr) {
        SessionHooks.ShadowTexture_AllocateAtlas(Settings_GetU32(16, kSettingsShadingDepth),
                                                 Settings_GetU32(32, kSettingsShadingGridHalfSize),
                                                 Settings_GetU32(64, kSettingsShadingTextureSize));
    }
    uint32_t option = world->optionWord;
    // Each option bit is cleared before it is set, so a bit that came with the page template does
    // not outlive a setting that is off. A link value of 5 sets 0x40000000 and 0x04000000 and
    // clears 0x80000000.
    option = (option & ~0x20000u) | (Settings_GetU32(1, kSettingsShading) != 0 ? 0x20000u : 0);
    uint32_t link = Settings_GetU32(0, kSettingsLinkPanelOptions);
    option = (option & ~0x40000000u) | ((link & 1) != 0 ? 0x40000000u : 0);
    option = (option & ~0x80000000u) | ((link & 2) != 0 ? 0x80000000u : 0);
    option = (option & ~0x04000000u) | ((link & 4) != 0 ? 0x04000000u : 0);
    world->optionWord = option;
}

// The root and the handler record hold addresses in 32-bit words; an empty hook becomes 0.
static uint32_t hookAddress(GameViewHookFn hook) {
    return hook == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(hook));
}

void Session_StoreViewInputHooks(uint8_t* root, PlayerSelectionBlock* block) {
    // Dword indices from the game view node.
    uint32_t* view = reinterpret_cast<uint32_t*>(root + kInGameGameView);
    view[87] = hookAddress(SessionHooks.GameViewInput_DrawPreviewMarkers);
    view[64] = hookAddress(SessionHooks.InGameUi_DispatchKey);
    // Slots 65 and 66 share one hook on purpose of the table's layout: both are filled with the
    // cursor handler.
    view[65] = hookAddress(SessionHooks.GameViewInput_CursorForPointer);
    view[66] = hookAddress(SessionHooks.GameViewInput_CursorForPointer);
    view[67] = hookAddress(SessionHooks.GameViewInput_PrimaryPress);
    view[68] = hookAddress(SessionHooks.GameViewInput_PrimaryDrag);
    view[69] = hookAddress(SessionHooks.GameViewInput_PrimaryRelease);
    view[44] = hookAddress(SessionHooks.GameViewInput_MoveCamera);
    view[70] = hookAddress(SessionHooks.GameViewInput_SecondaryClick);
    // The four view words from index 36 at their starting values.
    view[36] = static_cast<uint32_t>(-15360);
    view[37] = static_cast<uint32_t>(-6144);
    view[38] = 0x6000;
    view[39] = 0x20000;
    view[52] = Ptr32_FromPointer(&TickLock);
    // GameSession_Tick is also called without arguments in this file; the cast fixes the signature
    // with which the view calls it through this word.
    view[53] = Ptr32_FromPointer(reinterpret_cast<const void*>(static_cast<SessionTickFn>(&GameSession_Tick)));
    view[93] = 0;
    // This points into the player block itself, so the block has to live as long as the root.
    // GameSession_End keeps to that by freeing the root first.
    view[92] = Ptr32_FromPointer(reinterpret_cast<const uint8_t*>(block) + 128);
}

void Session_HideSidePanel(uint8_t* root) {
    if (SessionHooks.UiPageStack_ShowPage != nullptr) {
        SessionHooks.UiPageStack_ShowPage(1, root + kInGamePanelStack);
        for (uint32_t stack : kRootPanelToolStacks) SessionHooks.UiPageStack_ShowPage(0, root + stack);
    }
    std::memset(root + kRootViewRightMargin, 0, 4);
    // Runs last so that the layout works with the pages just chosen and with the zero margin.
    if (SessionHooks.UiNode_LayoutChildren != nullptr) SessionHooks.UiNode_LayoutChildren(root);
}

// Takes the object pool, the panel resources and the root page in turn. A failure part way frees
// nothing here: what was taken is already in the globals, and GameSession_End gives it back.
bool Session_CreateInGameRoot(PlayerSelectionBlock* block, uint8_t** root, uint32_t* error) {
    void* pool = nullptr;
    uint32_t result = ArenaHooks.Alloc(kWorldObjectPoolBytes, &pool);
    if (result != 0) {
        *error = result;
        return false;
    }
    std::memset(pool, 0, kWorldObjectPoolBytes);
    // Stored at once, so the teardown finds the pool even if one of the next steps fails.
    WorldObjectPoolBlock = pool;
    // The base of the pool offsets that savegames and commands give.
    WorldObjectPoolBase = static_cast<WorldObject*>(pool);
    // One byte below the pool, so offsets from here are 1 for the first 256-byte record and 257
    // for the second; 0 belongs to no record.
    WorldObjectPoolOrigin = static_cast<uint8_t*>(pool) - 1;
    if (SessionHooks.SelectionInfoPanel_InitResources != nullptr &&
        !SessionHooks.SelectionInfoPanel_InitResources(error)) {
        return false;
    }
    void* page = nullptr;
    result = ArenaHooks.Alloc(kInGameTemplateBytes, &page);
    if (result != 0) {
        *error = result;
        return false;
    }
    // The in-game page template (zeros when the interface gives none).
    const uint8_t* pageTemplate = SessionHooks.InGamePageTemplate != nullptr ? SessionHooks.InGamePageTemplate() : nullptr;
    if (pageTemplate != nullptr) {
        std::memcpy(page, pageTemplate, kInGameTemplateBytes);
    } else {
        std::memset(page, 0, kInGameTemplateBytes);
    }
    // From here on Session_World answers and GameSession_End takes its full path, even if the
    // graphics below fail to load.
    InGamePageRoot = static_cast<uint8_t*>(page);
    if (SessionHooks.InGamePanels_LoadGraphics != nullptr &&
        !SessionHooks.InGamePanels_LoadGraphics(InGamePageRoot, error)) {
        return false;
    }
    Session_StoreViewInputHooks(InGamePageRoot, block);
    // The handler record is filled before UiPage_Open receives it, so the page has its tick and
    // key handlers from the start.
    InGamePageHandlers.pageTick = hookAddress(SessionHooks.InGamePage_Tick);
    InGamePageHandlers.keyFallback = hookAddress(SessionHooks.InGame_DispatchKey);
    if (SessionHooks.UiPage_Open != nullptr) SessionHooks.UiPage_Open(&InGamePageHandlers, InGamePageRoot);
    if (SessionHooks.ObjectivesOverlay_Attach != nullptr) SessionHooks.ObjectivesOverlay_Attach(InGamePageRoot);
    *root = InGamePageRoot;
    return true;
}

void Session_RefreshPanels(WorldContext* world) {
    const FactionServiceSlotTable& panels = FactionServiceSlots;
    if (panels.ConstructionMenu_Refresh != nullptr) panels.ConstructionMenu_Refresh(world);
    if (panels.ProductionMenu_Refresh != nullptr) panels.ProductionMenu_Refresh(world);
    if (panels.ReadyListPanel_Refresh != nullptr) panels.ReadyListPanel_Refresh(world);
    if (panels.DiplomacyPanel_Refresh != nullptr) panels.DiplomacyPanel_Refresh(world);
}

bool Session_ResetHudAndMinimap(uint8_t* root, uint32_t* error) {
    std::memset(root + kRootHudArea, 0, 128);
    // Without a minimap hook the step counts as done, since the HUD area has already been cleared.
    if (SessionHooks.MinimapImage_Create == nullptr) return true;
    uint32_t result = SessionHooks.MinimapImage_Create(root);
    if (result != 0) {
        *error = result;
        return false;
    }
    return true;
}

void Session_MarkLocalGame(uint8_t* root, bool networked) {
    uint32_t& word = *reinterpret_cast<uint32_t*>(root + kInGameLocalGameWord);
    // Written both ways, so the bit does not depend on what the page template held.
    word = networked ? (word & ~8u) : (word | 8u);
}

// The header check comes first because it also supplies the movie's path; when it fails, neither
// the movie nor the counters have been touched. A movie that does not open is no failure.
bool Session_OpenLoadingScreen(const char16_t* path, LevelImage* image, uint32_t imageBytes, uint8_t* root,
                               uint32_t* error) {
    char16_t* moviePath = nullptr;
    if (!Level_CheckHeader(path, image, imageBytes, &moviePath, error)) return false;
    LoadingPicture = nullptr;
    loadingMovieOpen = false;
    MovieInfo info{};
    uint32_t movieError = 0;
    if (SessionHooks.Movie_Open != nullptr && SessionHooks.Movie_Open(0, moviePath, &info, &movieError)) {
        loadingMovieOpen = true;
        void* frame = nullptr;
        // This first frame becomes the still picture and does not count towards the bar's
        // position.
        if (SessionHooks.Movie_NextFrame != nullptr && SessionHooks.Movie_NextFrame(&frame, nullptr)) {
            LoadingPicture = frame;
            uint32_t address = Ptr32_FromPointer(frame);
            std::memcpy(root + kRootLoadingPicture, &address, 4);
        }
    } else if (!loadingMovieReported) {
        // A decoration: the level loads without its movie.
        loadingMovieReported = true;
        Log_Write("session: loading movie \"%ls\" did not open (error 0x%X), loading without it", moviePath,
                  movieError);
    }
    // The counters are static and still hold the previous load's values.
    LoadingProgress = LoadingCounters{};
    // Position 0 draws the page with its picture without taking a frame; position 1 then takes the
    // next frame, if a movie is running.
    LoadingProgress_Step(0);
    LoadingProgress_Step(1);
    WorldContext* world = reinterpret_cast<WorldContext*>(root + kInGameGameView);
    // Only here does the world learn of its object pool, which is why GameSession_End checks
    // objectPool before walking the objects.
    World_SetObjectPool(kWorldObjectPoolCount, static_cast<WorldObject*>(WorldObjectPoolBlock), world);
    WorldModelList_Attach(world);
    return true;
}

// The caller must hold TickLock; it is released here. The wait then draws and ticks until the
// waiting flag in GameFlagWord goes, and ends by dropping the loading picture and its movie.
void Session_WaitForStart(uint8_t* root) {
    // The root's loading node is redrawn with the pages.
    // The sender queues the sync-point command for the peers, or runs it here
    // (recorded while the recorder records the session). Without a sender
    // there is no network layer: a local game, every player is there.
    if (SessionHooks.NetCommand_SendReachSyncPoint != nullptr) {
        SessionHooks.NetCommand_SendReachSyncPoint();
    } else if ((GameFlagWord & kGameFlagWaitingAtStart) != 0) {
        // Both flags go together: input is let in at the moment the wait ends.
        GameFlagWord &= ~(kGameFlagWaitingAtStart | kGameFlagNoInput);
    }
    SpinLock_Unlock(&TickLock);
    if (SessionHooks.UiPointer_FlushCapture != nullptr) SessionHooks.UiPointer_FlushCapture();
    setCursor(6);
    raiseCursorGate();
    if (SessionHooks.HudPlayerList_Refresh != nullptr) SessionHooks.HudPlayerList_Refresh(root);
    // The body runs at least once, so the player list and the page are drawn even when the flag is
    // already clear. The flag is read again after every tick, so a tick that clears it ends the
    // wait in the same pass.
    do {
        if (SessionHooks.UiNode_Invalidate != nullptr) SessionHooks.UiNode_Invalidate(root + kInGameNoticeBox);
        if (SessionHooks.HudPlayerList_Refresh != nullptr) SessionHooks.HudPlayerList_Refresh(root);
        if (SessionHooks.UiTimer_DispatchTicks != nullptr) SessionHooks.UiTimer_DispatchTicks(0);
        if (SessionHooks.UiRedraw_DrawPages != nullptr) SessionHooks.UiRedraw_DrawPages();
        if (SessionHooks.Display_Present != nullptr) SessionHooks.Display_Present();
        GameSession_Tick();
    } while ((GameFlagWord & kGameFlagWaitingAtStart) != 0);
    // The picture is a frame handed out by the movie, so both references to it are cleared before
    // the movie is closed.
    LoadingPicture = nullptr;
    std::memset(root + kRootLoadingPicture, 0, 4);
    if (SessionHooks.UiPageStack_ShowPage != nullptr) SessionHooks.UiPageStack_ShowPage(2, root + kInGameTopStack);
    closeMovie();
}

// Posts five consecutive message ids: an opening message of 100 gives 100 to 104. An id of 0 means
// the level has none.
void Session_PostLevelStartMessages() {
    if (LevelRecord == nullptr || LevelRecord->openingMessage == 0) return;
    for (uint32_t i = 0; i < 5; ++i) {
        if (SessionHooks.AlertList_Insert != nullptr) SessionHooks.AlertList_Insert(LevelRecord->openingMessage + i);
    }
}

// The core's block is preferred; otherwise the session allocates its own, or uses again the one it
// still has. All eight blocks are zeroed in each case, so nothing of an earlier game shows
// through.
bool Session_TakePlayerBlocks(uint32_t* error) {
    if (CoreBlocks.playerSelectionBlocks != nullptr) {
        PlayerSelectionBlocks = static_cast<PlayerSelectionBlock*>(CoreBlocks.playerSelectionBlocks);
        // Keeps GameSession_End from freeing a block that belongs to the core.
        ownPlayerBlocks = false;
    } else if (PlayerSelectionBlocks == nullptr) {
        void* blocks = nullptr;
        uint32_t result = ArenaHooks.Alloc(sizeof(PlayerSelectionBlock) * kPlayerSelectionBlocks, &blocks);
        if (result != 0) {
            *error = result;
            return false;
        }
        PlayerSelectionBlocks = static_cast<PlayerSelectionBlock*>(blocks);
        ownPlayerBlocks = true;
    }
    std::memset(PlayerSelectionBlocks, 0, sizeof(PlayerSelectionBlock) * kPlayerSelectionBlocks);
    return true;
}

void Session_ResetCounters() {
    // A plain assignment, not an OR: a leave or level-ended flag left from the last game would
    // make playFrames quit after its first frame.
    GameFlagWord = kGameFlagNoInput | kGameFlagWaitingAtStart;
    SessionStepCounter = 1;
    HostTickSent = 0;
    FrameTickBudget = 0;
    // The tick number takes two dwords; the low one starts at 1 and the high one is cleared next.
    Tick_Number() = 1;
    (&Tick_Number())[1] = 0;
    if (SessionHooks.NetCommandQueue_ResetInGame != nullptr) SessionHooks.NetCommandQueue_ResetInGame();
}

// Fills the player blocks from the session's player list; false (error 20,
// logged) for a player id outside 0..7.
static bool fillPlayerBlocks(uint32_t* error) {
    // The count is bounded before any record is read: 12 players are cut to 8, and 0 stays 0.
    uint32_t n = NetSessionPlayerCount;
    uint32_t used = n;
    if (n == 0 || n > kPlayerSelectionBlocks) {
        Log_Write("new session: player count %u out of range, bounded to the %d selection blocks", n,
                  static_cast<int>(kPlayerSelectionBlocks));
        used = n > 0 ? kPlayerSelectionBlocks : 0;
    }
    // Entries of absent players point at no old block.
    for (uint32_t p = 0; p < 8; ++p) PlayerSelectionBlockTable[p] = nullptr;
    if (used == 0) {
        // No player record to read: block 0 stays zero but for its speed wish.
        PlayerSelectionBlocks[0].speedWish = 1;
        // Block 0 keeps faction 0 here, which Session_StartNew refuses later on.
        PlayerSelectionBlockTable[LocalPlayerNumber & 7] = &PlayerSelectionBlocks[0];
        return true;
    }
    for (uint32_t i = 0; i < used; ++i) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        // The id is used as an index into the eight-entry block table, so it is checked first.
        if (record.playerId > 7) {
            Log_Write("new session: player %u of the session list has id %u outside 0..7, session refused", i,
                      record.playerId);
            *error = kErrorRejected;
            return false;
        }
        record.timeout = 1024;
        record.reported = 1;
        record.syncArrivals = 0;
        // Blocks follow the order of the list while the table follows player ids: a first entry
        // with id 3 uses block 0 and is found through table entry 3. If two entries had the same
        // id, the later one would take the table slot.
        PlayerSelectionBlock& block = PlayerSelectionBlocks[i];
        PlayerSelectionBlockTable[record.playerId] = &block;
        block.faction = record.faction;
        block.speedWish = 1;
        std::memcpy(block.name, record.name, sizeof(block.name));
    }
    return true;
}

// Needs the world's field grid, so it can run only after the level build. The path grid must exist
// before its regions and rings are marked; its error ends the build early, and otherwise the
// result of the technology levels is returned.
uint32_t World_FinishBuild(WorldContext* world) {
    uint32_t result = PathGrid_Create(Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
    if (result != 0) return result;
    PathGrid_RefreshRegions();
    PathGrid_RemarkAllRings(world);
    return TechTree_ComputeLevels();
}

static bool finishBuild(WorldContext* world, uint32_t* error) {
    uint32_t result = World_FinishBuild(world);
    if (result != 0) {
        *error = result;
        return false;
    }
    return true;
}

// Prepares counters and player blocks, builds the root, shows the loading screen, builds the level
// and waits for the start. On false the error number is set and the parts already taken stay where
// they are; GameSession_Play then calls GameSession_End to release them.
bool Session_StartNew(LevelImage* image, uint32_t imageBytes, const char16_t* path, uint32_t* error) {
    uint32_t mode = SessionHooks.NetModeFlags != nullptr ? SessionHooks.NetModeFlags() : 0;
    bool networked = NetMode_Networked(mode);
    PathingMode_Set(networked);
    Log_Write("session: pathing mode %s (%s)", PathingMode.mode == kPathingImproved ? "improved" : "original",
              networked ? "network" : "local");
    Session_ResetCounters();
    TextureQualityWord = Settings_GetU32(0, kSettingsTextureQuality);
    // LevelWonFlag and LevelEndSelection are handed to the campaign when a level ends, so the last
    // game's outcome must not remain.
    LevelWonFlag = 0;
    LevelWinnerMask = 0;
    EndMoviePath = nullptr;
    LevelEndSelection = -1;
    if (!Session_TakePlayerBlocks(error)) return false;
    if (!fillPlayerBlocks(error)) return false;
    // Started before loading; from here on, a refused start leaves the timer for GameSession_End
    // to stop.
    GameSession_StartTickTimer();

    char16_t* title = nullptr;
    // Level titles are numbered from 0x2230, so level 5 uses text 0x2235.
    if (TextResource_Lookup(0x2230 + image->levelNumber, &title)) {
        char16_t plain[256];
        uint32_t length = 0;
        // Titles are rich texts: take their plain units.
        for (uint32_t i = 0; title[i] != 0 && length < 255; ++i) {
            // Units with the top bit set are formatting, not characters: 0x0041 is kept and 0x8041
            // skipped. The bound of 255 leaves room for the terminator.
            if ((title[i] & 0x8000) == 0) plain[length++] = title[i];
        }
        plain[length] = 0;
        Session_SetTitleFromLevelText(plain);
    } else {
        Session_SetTitleFromLevelText(nullptr);
    }

    PlayerSelectionBlock* local = static_cast<PlayerSelectionBlock*>(PlayerSelectionBlockTable[LocalPlayerNumber & 7]);
    // The local player may be absent from the session's list; block 0 then stands in.
    if (local == nullptr) local = &PlayerSelectionBlocks[0];
    uint8_t* root = nullptr;
    if (!Session_CreateInGameRoot(local, &root, error)) return false;
    if (!Session_OpenLoadingScreen(path, image, imageBytes, root, error)) {
        closeMovie();
        return false;
    }
    WorldContext* world = Session_World();
    uint32_t faction = local->faction;
    // Faction 0 is refused as well: a player must lead one of the factions 1 to 7.
    if (faction < 1 || faction > 7) {
        Log_Write("new session: local faction %u outside 1..7, session refused", faction);
        closeMovie();
        *error = kLevelRejected;
        return false;
    }
    // Written into the image before the build, whose later steps look up the local faction there,
    // such as the one that places the camera.
    LevelImage_LocalFaction(image) = faction;
    world->viewFaction = faction;
    world->localPlayer = LocalPlayerNumber;
    std::memset(SessionLinkTable, 0, sizeof(SessionLinkTable));
    World_SetLinkTable(kSessionLinkSlots, SessionLinkTable, world);

    // Clears every faction record, so it has to run before the build and the carry-over work with
    // them.
    uint32_t result = FactionTable_Reset();
    if (result != 0) {
        *error = result;
        closeMovie();
        return false;
    }
    if (!NewLevel_Build(image, world, error)) {
        closeMovie();
        return false;
    }
    // Needs the field grid that NewLevel_Build has just attached to the world.
    if (uint32_t planes = TerrainEditor_AllocatePlanes(Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid));
        planes != 0) {
        *error = planes;
        closeMovie();
        return false;
    }
    if (!Session_ResetHudAndMinimap(root, error)) {
        closeMovie();
        return false;
    }
    // Released in Session_WaitForStart, not in this function.
    SpinLock_Lock(&TickLock);
    Session_ApplyViewSettings(world);
    if ((Settings_GetU32(0, kSettingsMapMouseOptions) & 4) != 0) Session_HideSidePanel(root);
    // In a campaign the carried values are brought back; in any other game they are cleared, so
    // nothing from an earlier campaign gets in.
    if (RunningCampaignRecord != nullptr) {
        CarryOver_Restore();
        CampaignProgress_LevelStarted(RunningCampaignRecord);
    } else {
        CarryOver_Clear();
    }
    if (!finishBuild(world, error)) {
        closeMovie();
        return false;
    }
    Session_MarkLocalGame(root, networked);
    Session_RefreshPanels(world);
    FieldShading_UpdateDayCycle(LevelLight_Of(LevelRecord), Tick_Number(), world);
    Session_WaitForStart(root);
    setCursor(0);
    if (SessionHooks.InGameMoviePage_Tick != nullptr && TimerHook_Add != nullptr) {
        // Added only once the start wait is over, so the countdown does not run during loading.
        TimerHook_Add(10, SessionHooks.InGameMoviePage_Tick);
    }
    Session_PostLevelStartMessages();
    return true;
}

// The caller owns the returned buffer. The size is tested twice: against the entry's header before
// unpacking, and against what was really read afterwards.
void* SavedEntry_LoadBlock(const char16_t* path, const char* name, uint32_t bytes, uint32_t* error) {
    FileHandle owner = 0;
    const PackageEntryHeader* entry = Package_FindEntry(path, &owner);
    if (entry == nullptr) {
        *error = kErrorFileOpen;
        return nullptr;
    }
    // Checked before anything is unpacked: a wrong size is never allocated.
    if (entry->unpackedSize != bytes) {
        Log_Write("loaded session: %s entry of %u bytes, %u expected, load rejected", name, entry->unpackedSize, bytes);
        *error = kLevelRejected;
        return nullptr;
    }
    uint32_t size = 0;
    uint32_t loadError = 0;
    void* data = Package_LoadEntry(path, &size, &loadError);
    if (data == nullptr || size != bytes) {
        Log_Write("loaded session: %s entry not readable (error 0x%X), load rejected", name, loadError);
        // Also reached with a null pointer, when the read itself failed.
        Package_FreeEntry(data);
        *error = loadError != 0 ? loadError : kLevelRejected;
        return nullptr;
    }
    return data;
}

// The result is inverted: true means failure. The entries are applied one after another, so a
// missing statistics entry is reported when the faction table has already been replaced.
bool Savegame_RestoreGameData(uint32_t* error) {
    void* data = SavedEntry_LoadBlock(u"daten.hex", "daten", sizeof(Factions), error);
    if (data == nullptr) return true;
    std::memcpy(&Factions, data, sizeof(Factions));
    Package_FreeEntry(data);
    void* history = SavedEntry_LoadBlock(u"stat.hex", "stat", kFactionStatisticsBytes, error);
    if (history == nullptr) return true;
    if (FactionStatisticsHistory != nullptr) ArenaHooks.Free(FactionStatisticsHistory);
    // The block is kept, not copied, and is later freed through ArenaHooks.Free, so package
    // entries have to be arena blocks.
    FactionStatisticsHistory = history;
    // The carry-over loader reports success with true, hence the negation.
    return !CarryOver_LoadFromSave(error);
}

// The whole screen opaque black, when the surface can be drawn into now.
static void fillScreenBlack() {
    // A missing lock slot counts as locked. When the lock is refused nothing is drawn, and the
    // surface is not unlocked either.
    if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
    if (Draw2dSlots.FillRect != nullptr) {
        int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
        Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
    }
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

// Removes the very object being visited, so the list walk has to allow for that. The world comes
// from the object; the walk's own argument is unused.
static void releaseObject(void*, WorldObject* object) {
    WorldObject_Remove(Ptr32_ToPointer<WorldContext>(object->world), object);
}

// Takes down whatever a session has, from a start that failed early to a finished game. The main
// blocks are tested before they are freed and set to null afterwards, so a second call finds
// nothing left of them.
void GameSession_End() {
    if (SessionHooks.Recorder_EndSession != nullptr) SessionHooks.Recorder_EndSession();
    // Stopped before any memory goes, so the timer no longer runs while the world is taken apart.
    GameSession_StopTickTimer();
    if (SessionHooks.InGameMoviePage_Tick != nullptr && TimerHook_Remove != nullptr) {
        TimerHook_Remove(SessionHooks.InGameMoviePage_Tick);
    }
    setCursor(6);
    fillScreenBlack();
    if (SessionHooks.Display_Present != nullptr) SessionHooks.Display_Present();
    if (SessionHooks.ShadowTexture_FreeAtlas != nullptr) SessionHooks.ShadowTexture_FreeAtlas();
    if (InGamePageRoot != nullptr) {
        WorldContext* world = Session_World();
        if (SessionHooks.KeyBindingsOverlay_CloseIfOpen != nullptr) SessionHooks.KeyBindingsOverlay_CloseIfOpen();
        if (SessionHooks.InGame_SaveStateToTemplates != nullptr) SessionHooks.InGame_SaveStateToTemplates(InGamePageRoot);
        // The objects are removed while the world, its level and the pool still exist; the pool
        // itself is freed further down.
        if (world->objectPool != 0) WorldObjectList_ForEach(nullptr, releaseObject, world);
        WorldModelList_Detach();
        // The world lies inside the root, so the level is unloaded before the root is freed. For
        // the same reason the page is closed and the overlay detached first.
        Level_Unload(world);
        // Closing a page that is no longer open does nothing.
        if (SessionHooks.UiPage_Close != nullptr) SessionHooks.UiPage_Close(InGamePageRoot);
        if (SessionHooks.ObjectivesOverlay_Detach != nullptr) SessionHooks.ObjectivesOverlay_Detach(InGamePageRoot);
        ArenaHooks.Free(InGamePageRoot);
        InGamePageRoot = nullptr;
    } else {
        // A start that failed before its root still may have loaded level parts.
        Level_Unload(nullptr);
    }
    // Runs while the player blocks still exist; without blocks the count passed is 0.
    TerrainEditor_FreePlanes(PlayerSelectionBlocks, PlayerSelectionBlocks != nullptr ? kPlayerSelectionBlocks : 0);
    if (WorldObjectPoolBlock != nullptr) {
        ArenaHooks.Free(WorldObjectPoolBlock);
        WorldObjectPoolBlock = nullptr;
        WorldObjectPoolBase = nullptr;
        WorldObjectPoolOrigin = nullptr;
    }
    PathGrid_Release();
    closeMovie();
    if (SessionHooks.MinimapImage_Free != nullptr) SessionHooks.MinimapImage_Free();
    if (SessionHooks.DynamicLights_Clear != nullptr) SessionHooks.DynamicLights_Clear();
    if (SessionHooks.SelectionInfoPanel_FreeResources != nullptr) SessionHooks.SelectionInfoPanel_FreeResources();
    SpriteAsset_ClearList();
    Session_ReleaseSavedBuffers();
    if (SessionHooks.UiPointer_FlushCapture != nullptr) SessionHooks.UiPointer_FlushCapture();
    // Does nothing if the start failed before the session took its cursor count.
    lowerCursorGate();
    if (ownPlayerBlocks && PlayerSelectionBlocks != nullptr) {
        ArenaHooks.Free(PlayerSelectionBlocks);
        ownPlayerBlocks = false;
    }
    PlayerSelectionBlocks = nullptr;
    // These entries point into the blocks just given up.
    for (uint32_t p = 0; p < 8; ++p) PlayerSelectionBlockTable[p] = nullptr;
}

// The steps shared by the three ways out, done before any page closes. GameSession_End removes the
// timer and releases the path grid again, so both calls have to bear repeating.
static void leaveCommon() {
    if (SessionHooks.Sound_StopAllVoices != nullptr) SessionHooks.Sound_StopAllVoices();
    if (SessionHooks.InGameMoviePage_Tick != nullptr && TimerHook_Remove != nullptr) {
        TimerHook_Remove(SessionHooks.InGameMoviePage_Tick);
    }
    PathGrid_Release();
}

static void closeToBase() {
    // The tick handler is taken out first, so it is no longer installed while the pages close.
    if (SessionHooks.Ui_SetTickHandler != nullptr) SessionHooks.Ui_SetTickHandler(nullptr, nullptr);
    if (SessionHooks.UiPage_CloseToBase != nullptr) SessionHooks.UiPage_CloseToBase();
}

// While a replay plays, the recorder's checkpoint wins over the flags, the path and the image. The
// hook after the load is called whether or not the load worked.
static bool startOrLoad(LevelImage* image, uint32_t imageBytes, uint32_t flags, const char16_t* path,
                        uint32_t* error) {
    if (SessionHooks.Recorder_IsReplaying != nullptr && SessionHooks.Recorder_IsReplaying()) {
        if (SessionHooks.Recorder_BeforeCheckpointLoad != nullptr) SessionHooks.Recorder_BeforeCheckpointLoad();
        const char16_t* checkpoint =
            SessionHooks.Recorder_GetCheckpointPath != nullptr ? SessionHooks.Recorder_GetCheckpointPath() : u"";
        bool loaded = Session_LoadSaved(checkpoint, error);
        if (SessionHooks.Recorder_AfterCheckpointLoad != nullptr) SessionHooks.Recorder_AfterCheckpointLoad();
        return loaded;
    }
    return (flags & 1) != 0 ? Session_LoadSaved(path, error) : Session_StartNew(image, imageBytes, path, error);
}

// Runs frames until a flag in GameFlagWord or a missing page ends the game. Each exit calls
// GameSession_End itself, so the caller must not tear down again. True means one of the three
// regular ways out.
static bool playFrames(uint32_t* error) {
    for (;;) {
        // Takes two ticks off per frame and stops at 0, because the unsigned value would wrap: 5
        // becomes 3, while 2 and 1 become 0.
        FrameTickBudget = FrameTickBudget > 2 ? FrameTickBudget - 2 : 0;
        if (SessionHooks.UiRedraw_InvalidateAllPages != nullptr) SessionHooks.UiRedraw_InvalidateAllPages();
        if (SessionHooks.UiFrame_Run != nullptr) SessionHooks.UiFrame_Run();
        // Read once per frame, so all three tests see the same state. If several flags are set, a
        // leave request goes before a level end, and that before a plain exit.
        uint32_t flags = GameFlagWord;
        if ((flags & kGameFlagLeaveRequested) != 0) {
            leaveCommon();
            LevelEndSelection = 0;
            // Captured while the session still stands, since GameSession_End follows.
            // CurrentLevelPath is kept on this way out, while the other two empty it.
            CarryOver_Capture();
            closeToBase();
            GameSession_End();
            return true;
        }
        if ((flags & kGameFlagLevelEnded) != 0) {
            leaveCommon();
            // Network messages keep flowing while the end movie plays. A local
            // game steps no more: its step counter belongs to the recorded
            // state, and nothing is left to pace.
            const bool networked = SessionHooks.NetModeFlags != nullptr && NetMode_Networked(SessionHooks.NetModeFlags());
            if (SessionHooks.Ui_SetTickHandler != nullptr) {
                if (networked && SessionHooks.GameSession_NetworkTick != nullptr) {
                    SessionHooks.Ui_SetTickHandler(SessionHooks.GameSession_NetworkTick, &TickLock);
                } else {
                    SessionHooks.Ui_SetTickHandler(nullptr, nullptr);
                }
            }
            if (SessionHooks.EndMoviePage_Open != nullptr) SessionHooks.EndMoviePage_Open();
            CarryOver_Capture();
            // Uses the selection and the won flag as they stand after the end movie page, and
            // before the teardown.
            CampaignProgress_LevelWon(RunningCampaignRecord, LevelEndSelection, LevelWonFlag);
            closeToBase();
            GameSession_End();
            CurrentLevelPath[0] = 0;
            return true;
        }
        if ((flags & kGameFlagLeft) != 0) {
            leaveCommon();
            closeToBase();
            GameSession_End();
            CurrentLevelPath[0] = 0;
            return true;
        }
        // Reached only in frames without an exit flag, so no autosave is attempted once the game
        // is ending.
        Autosave_Tick();
        if (SessionHooks.UiPage_Top != nullptr && SessionHooks.UiPage_Top() == nullptr) {
            GameSession_End();
            *error = kErrorRejected;
            return false;
        }
    }
}

// Runs one whole game. The start, the optional checkpoint round trip and the frame loop each leave
// the session torn down on failure; the recorder and the custom map are released at the end in
// every case.
bool GameSession_Play(LevelImage* image, uint32_t imageBytes, uint32_t flags, const char16_t* path, uint32_t* error) {
    bool savegame = (flags & 1) != 0;
    // A savegame may come without an image, so the level path is read only for a new game.
    if (!savegame && SessionHooks.CustomMap_ActivateForLevel != nullptr) {
        SessionHooks.CustomMap_ActivateForLevel(image->levelPath);
    }
    if (SessionHooks.Recorder_ConfigureSession != nullptr) SessionHooks.Recorder_ConfigureSession(savegame ? 1 : 0);
    bool result = false;
    *error = 0;
    if (!startOrLoad(image, imageBytes, flags, path, error)) {
        GameSession_End();
        // A step that fails without naming an error still gives the caller a number other than 0.
        if (*error == 0) *error = kErrorRejected;
    } else {
        bool ok = true;
        // When recording, the new session is saved, torn down and loaded back from that
        // checkpoint. A replay starts by loading the checkpoint too, so both begin from the same
        // restored state. If the checkpoint cannot be saved, the game goes on in the session
        // already running.
        if (SessionHooks.Recorder_IsRecording != nullptr && SessionHooks.Recorder_IsRecording() &&
            SessionHooks.Recorder_SaveCheckpoint != nullptr && SessionHooks.Recorder_SaveCheckpoint()) {
            leaveCommon();
            closeToBase();
            GameSession_End();
            if (SessionHooks.Recorder_BeforeCheckpointLoad != nullptr) SessionHooks.Recorder_BeforeCheckpointLoad();
            const char16_t* checkpoint =
                SessionHooks.Recorder_GetCheckpointPath != nullptr ? SessionHooks.Recorder_GetCheckpointPath() : u"";
            ok = Session_LoadSaved(checkpoint, error);
            if (SessionHooks.Recorder_AfterCheckpointLoad != nullptr) SessionHooks.Recorder_AfterCheckpointLoad();
            if (!ok) {
                GameSession_End();
                if (*error == 0) *error = kErrorRejected;
            }
        }
        if (ok) {
            // Has to follow the reload, because the teardown in between calls Recorder_EndSession.
            if (SessionHooks.Recorder_StartSession != nullptr) SessionHooks.Recorder_StartSession();
            Autosave_Reset();
            result = playFrames(error);
        }
    }
    if (SessionHooks.Recorder_Reset != nullptr) SessionHooks.Recorder_Reset();
    if (SessionHooks.CustomMap_ReleaseProject != nullptr) SessionHooks.CustomMap_ReleaseProject();
    return result;
}
