// One game from its level or savegame to its end: the session start with its
// loading screen and start wait, the frame loop, the three ways out and the
// teardown; the level build and unload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/lobby_players.h"
#include "session/level_image.h"
#include "world/selection.h"

struct WorldContext;
struct FieldGridHeader;

inline constexpr uint32_t kPlayerSelectionBlocks = 8;

// The eight blocks of the running session (one arena allocation); null outside one.
extern PlayerSelectionBlock* PlayerSelectionBlocks;
extern uint32_t LocalPlayerNumber;
// The running campaign's record, or null. A savegame's campaign entry becomes
// the running record of the loaded session.
extern void* RunningCampaignRecord;
// Frees what a loaded session read from its package and kept for its run (the
// campaign entry and the field grid); the session's end calls it.
void Session_ReleaseSavedBuffers();
extern int32_t CursorAnimationGate;
extern void* WorldObjectPoolBlock;
extern void* FactionStatisticsHistory;
inline constexpr uint32_t kFactionStatisticsBytes = 0x38000;
// The loading counters: phase, items loaded, items expected, bar position.
struct LoadingCounters {
    uint32_t phase;
    uint32_t loaded;
    uint32_t expected;
    uint32_t position;
};
extern LoadingCounters LoadingProgress;
// The loading picture (first frame of the loading movie) that the loading
// page draws; null: none.
extern void* LoadingPicture;

// The world's link table (256 eight-byte entries).
inline constexpr uint32_t kSessionLinkSlots = 256;
extern uint32_t SessionLinkTable[2 * kSessionLinkSlots];
// Takes the eight player blocks (the engine's block, or an own one) zeroed.
bool Session_TakePlayerBlocks(uint32_t* error);
// GameFlagWord 0x11, the step counter, the tick number and the in-game queue.
void Session_ResetCounters();

// The running session's world (inside the in-game root); null outside a session.
WorldContext* Session_World();

// A new game takes the level image with the bytes its buffer holds
// (`imageBytes`); a savegame (flags bit 0) needs neither.
bool GameSession_Play(LevelImage* image, uint32_t imageBytes, uint32_t flags, const char16_t* path, uint32_t* error);
bool Session_StartNew(LevelImage* image, uint32_t imageBytes, const char16_t* path, uint32_t* error);
// Test hook: the once-per-run log lines (the loading movie's) may be written again.
void Session_ResetMessages();
bool Session_LoadSaved(const char16_t* path, uint32_t* error);
void GameSession_End();
void LoadingProgress_Step(uint32_t position);
void LoadingProgress_Tick();
void Session_WaitForStart(uint8_t* root);
void Session_PostLevelStartMessages();
uint32_t FactionTable_Reset();
// True when it failed, with the loader's error (or 20) in *error.
bool Savegame_RestoreGameData(uint32_t* error);
// A savegame entry that must hold exactly `bytes` bytes (`name` for the log
// lines): its unpacked bytes, or null with the error: 1 when it is missing,
// 57 (logged) for another size, the read's error (logged) when it cannot be
// read.
void* SavedEntry_LoadBlock(const char16_t* path, const char* name, uint32_t bytes, uint32_t* error);
// PathGrid_Create, the regions, the rings and the technology levels.
uint32_t World_FinishBuild(WorldContext* world);
// Writes the game view's input hooks, its four view words, the tick lock and
// tick, and the local player's block (+128) into the root's view words.
void Session_StoreViewInputHooks(uint8_t* root, PlayerSelectionBlock* block);
// A game started with the side panel hidden: page 1 of the panel stack, page
// 0 of the two stacks beside it, no right margin for the view, layout again.
void Session_HideSidePanel(uint8_t* root);
bool Session_CreateInGameRoot(PlayerSelectionBlock* block, uint8_t** root, uint32_t* error);
// The construction, production, ready-list and diplomacy panels, in that order.
void Session_RefreshPanels(WorldContext* world);
// Clears the root's HUD area and creates the minimap image; false with its error.
bool Session_ResetHudAndMinimap(uint8_t* root, uint32_t* error);
// Root word kInGameLocalGameWord bit 3: set in a local game, clear in a network game.
void Session_MarkLocalGame(uint8_t* root, bool networked);
// Level_CheckHeader on the image's `imageBytes` bytes, then the loading movie.
bool Session_OpenLoadingScreen(const char16_t* path, LevelImage* image, uint32_t imageBytes, uint8_t* root,
                               uint32_t* error);
void Session_ApplyViewSettings(WorldContext* world);
// The session title from a level title text: from its second unit on, at
// most 31 units, without the ten characters a file name may not hold.
void Session_SetTitleFromLevelText(const char16_t* text);

// The level build and teardown.
bool NewLevel_Build(LevelImage* image, WorldContext* world, uint32_t* error);
using LevelAssetPrepareFn = bool (*)(void* buffer, uint32_t size, uint32_t* error);
bool NewLevel_LoadAssetList(const LevelImage* image, uint32_t listOffset, uint32_t count, uint32_t extension,
                            LevelAssetPrepareFn prepare, uint32_t* error);
// The parts a new and a saved level's build share, in build order: the four
// asset lists (phase 0); the terrain's drawing resources (for the level start,
// or for a restored grid when `savedField`), the shot slot check and the
// runtime, army, shot and effect pools (phases 1 to 4); the level light and
// the field grid (phase 5); the camera from the local faction's settings
// block and the light direction; the world's link table zeroed, its looping
// sounds and the level's sounds and music. False with the error number.
bool Level_LoadAssetLists(const LevelImage* image, uint32_t* error);
bool Level_LoadPools(const LevelImage* image, WorldContext* world, FieldGridHeader* grid, bool savedField,
                     uint32_t* error);
void Level_AttachLightAndField(const LevelImage* image, WorldContext* world, FieldGridHeader* grid);
void Level_PlaceCameraAndLight(const LevelImage* image, WorldContext* world);
bool Level_LoadAllSounds(const LevelImage* image, WorldContext* world, uint32_t* error);
bool Level_LoadSample(uint32_t number, const char16_t* pathTemplate, uint64_t* handle);
void Level_LoadSounds();
void Level_Unload(WorldContext* world);
bool Level_SavePlacements(WorldContext* world, uint32_t* error);
uint32_t LevelPackage_MountAndRegisterTexts(const char16_t* path);
