// A headless game: a game directory written by the fixture writers (a level
// with its script and placements, a field, a technology file, army, model and
// shot assets), a session started on it with one local player, stepped with
// scripted inputs at fixed ticks, and ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"

// One scripted input: at `tick` (before the step that makes it), `kind` on `army`.
struct LevelImage;
struct FieldGridHeader;
struct WorldContext;

struct SimInput {
    enum Kind { Damage, Destroy, Speed } kind;
    uint32_t tick;
    uint32_t army;   // army pool slot (Damage, Destroy)
    int32_t value;   // damage amount, or the game speed
};

struct SimCheckpoint {
    uint32_t tick;
    uint64_t stateHash;  // StateHash_ComputeWorld
    uint64_t wideHash;   // pools, factions, cells, level record, generators
    uint64_t armyHash;   // Sim_ArmyPoolHash
    uint64_t pathHash;   // Sim_PathGridHash
};

struct SimResult {
    bool started = false;
    uint32_t error = 0;
    uint32_t startWaitFrames = 0;
    uint32_t liveArmies = 0;
    std::vector<SimCheckpoint> checkpoints;
    uint32_t freeBefore = 0;
    uint32_t freeAfter = 0;
};

struct SimOptions {
    uint32_t seed = 1;
    uint32_t ticks = 2000;
    uint32_t every = 100;
    uint32_t armiesPerFaction = 24;
    std::vector<SimInput> inputs;
    uint32_t paddingBytes = 0;  // allocated (and kept) before the run
    // The level file in the game directory.
    const char16_t* levelPath = u"level\\sim.lev";
    const char16_t* fieldPath = u"level\\sim.fld";
    // The pathing mode the session starts in, through the `pathing` setting
    // (a settings block of the harness's own for the run): original unless
    // a scenario asks for the improved mode.
    bool improvedPathing = false;
    // Factions in play at the start (bit f), and the local player's faction.
    uint32_t playMask = 0b111;
    uint32_t localFaction = 1;
    // Called before each tick's step (after the scripted inputs) and after
    // it, with the harness's tick count.
    std::function<void(uint32_t tick)> beforeTick;
    std::function<void(uint32_t tick)> afterTick;
    // Sets session hooks beyond the harness's own (after them, before the
    // start): what the program wires and a scenario needs. With the in-game
    // page's tick among them, each tick runs the page tick and then the
    // session tick, as the UI frame does.
    std::function<void()> installHooks;
};

// A placement of `design` for `faction` at the lattice point of cell (row, column).
LevelPlacementSpec SimPlacement_AtCell(uint32_t design, uint32_t faction, uint32_t row, uint32_t column,
                                       uint32_t angle = 0);
// A flat field of side x side cells: ground 300 everywhere, no water (-100).
FieldFileSpec SimField_Flat(uint32_t side);

// Writes the game directory under `root` (created); `flat`: ground and water 0.
bool SimDirectory_Write(const std::string& root, uint32_t armiesPerFaction, uint32_t side = 59, bool flat = false);
// Writes a game directory of the harness's paths with the caller's level,
// assets, field and technology file.
bool SimDirectory_WriteCustom(const std::string& root, const LevelFileSpec& level, const LevelAssetSet& assets,
                              const FieldFileSpec& field, const Bytes& technologies);
// The same with the level's files named after `stem` ("level\\<stem>.lev",
// .fld and .tec, "units\\<stem>.sht", .mdl and .arm) and the field file
// written as given.
bool SimDirectory_WriteNamed(const std::string& root, const std::string& stem, const LevelFileSpec& level,
                             const LevelAssetSet& assets, const Bytes& field, const Bytes& technologies);
// Ground-unit assets: designs (and models) 1, 2, 17 and 19 are driving units
// of those runtime classes (movement kind 2 for class 2, else 0), design 50
// a standing object of class 0 (health 100). Units drive at up to 240 a tick.
inline constexpr uint32_t kSimObjectDesign = 50;
LevelAssetSet SimAssets_GroundUnits();
// Writes game files named by their game paths (backslashes) under root.
bool SimDirectory_WriteFiles(const std::string& root, const std::vector<std::pair<std::string, Bytes>>& files);
// The army texture and palette of every colour digit under gfx/ (the pool load needs them).
bool SimDirectory_WriteArmyGraphics(const std::string& root);
// The in-game panel graphics of the three screen sizes under gfx/panel/.
bool SimDirectory_WritePanelGraphics(const std::string& root);
// Replaces the empty "sprites/node.spr" the directory writers leave with a
// box of `half` x `half` x `height` (12 faces of `colour`) whose shadow mesh
// is a soft plate under the box and the box itself. Its id differs from the
// shot sprite's: a sprite file whose id is loaded already is shared, so a
// node file of the same id would draw the shot's.
bool SimDirectory_WriteBoxNodes(const std::string& root, int32_t half, int32_t height, uint32_t colour);
// Fades every seen unit in as a running game's first steps do: the light
// walk of the fade sub-step, until each seen node's tint alpha is 255 (the
// model passes draw and the shadow pass builds only nodes with alpha).
void Sim_FadeInUnits(WorldContext* world);
// One tick of the running session as a UI frame runs it: the in-game page's
// tick, then the session tick with a step due.
void Sim_Step();
// Runs one session in the game directory that DataRoot names; the arena must exist.
SimResult Sim_Run(const SimOptions& options);
// The wider hash of the running session (with the shot and effect pools).
// `withUiGenerator`: the primary generator's state is folded in too; the
// user interface draws from it, so network games (which keep the
// simulation on the secondary one) leave it out.
uint64_t Sim_WideHash(bool withUiGenerator = true);
// The live shot and effect slots (definitions as ids, links as pool
// offsets, a crater owner as its shot id and material; draw states left out).
uint64_t Sim_ShotEffectPoolHash();
// The live armies of the pool (links as pool offsets) with their runtimes'
// health and state words.
uint64_t Sim_ArmyPoolHash();
// The eight selection blocks (links as pool offsets, designs as ids, edit
// planes by their values).
uint64_t Sim_SelectionBlocksHash();
// Every word and cost of the path grid (0 without one).
uint64_t Sim_PathGridHash();
// Sends the in-game command queue as packets carry it: every queued record,
// in order, leaves the queue through a packet's bytes and goes to `take`.
struct CommandRecord;
void Sim_SendInGameQueue(const std::function<void(const CommandRecord&)>& take);
// Installs the hooks and step parts a headless session uses.
void Sim_InstallHooks();

// Starts the level a benchmark wrote into the current game folder
// ("level\\sim.lev" on "level\\sim.fld") with the harness's hooks, the
// secondary generator seeded with 7, one local player of faction 1 and
// factions 0 to 2 in play. Both entries are handed back even when the start
// fails (null when they did not load): the caller ends the session and frees
// them.
// `improvedPathing` and `playMask` (factions in play, bit f) as in SimOptions.
bool Sim_StartBenchLevel(LevelImage** image, FieldGridHeader** grid, bool improvedPathing = false,
                         uint32_t playMask = 0b111);
// The `pathing` setting a session starts with: takes a settings block of
// defaults when there is none (false then, and nothing to end) and sets the
// setting; Sim_EndPathingSetting frees the block it took.
bool Sim_BeginPathingSetting(bool improved);
void Sim_EndPathingSetting(bool took);
