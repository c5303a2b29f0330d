// The HUD of the in-game page: resource gauges, the statistics of the info
// line with the frame-rate flag, the roster of the factions, the network
// player list, the diplomacy rows, the minimap's press and the selection
// info pages. Everything here writes into the page's nodes and text buffers
// and sends commands; the nodes' classes draw. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/basic_kinds.h"

struct UiNode;
struct UiNodeClass;
struct WorldContext;

// --- resources ------------------------------------------------------------------

// Copies the local faction's stocks and energy into the three gauges and
// stock A into the first label (values in 1/16 units shifted right by 4).
// Each simulation tick (sub-step 0); nothing without a page.
void HudResources_Update();

// --- statistics, slow flag, roster ------------------------------------------------

// The fourteen texts of the info line (texts 274..279, placeholders 0..13):
// frames, packets per frame, two fields of 0.00, camera position (3), camera
// angles (3), the ground point under the pointer (2, "-" without ground),
// free arena memory, the time played (hours:minutes).
inline constexpr uint32_t kHudStatisticsFields = 14;
inline constexpr uint32_t kHudRefreshCalls = 20;
// A refresh period with at most this many frames counts as slow.
inline constexpr uint32_t kHudSlowFrames = 12;

struct HudStatisticsState {
    uint32_t calls;          // page ticks since the last refresh
    uint32_t scenesAtLast;   // the scene counter at the last refresh
    uint32_t packetsAtLast;  // RasterPacketCount at the last refresh
};
extern HudStatisticsState HudStatistics;
// The counter of drawn game-view scenes (the program sets it; null: none drawn).
extern uint32_t (*HudHook_ScenesDrawn)();
// Every in-game page tick; the work runs every 20th call: statistics texts,
// the slow flag of the local player, the roster.
void HudStatistics_Update(void* root);
void HudStatistics_Reset();
// The statistics texts from their inputs (frames and packets since the last
// refresh); writes the fourteen texts.
struct HudStatisticsInputs {
    uint32_t frames;
    uint32_t packets;
    int32_t position[3];
    int32_t angles[3];
    int32_t ground[2];  // 0x7FFFFFFF: no ground under the pointer
    uint32_t freeBytes;
    uint32_t ticks;
};
void HudStatistics_Format(const HudStatisticsInputs& in, char16_t (*texts)[16]);

// The roster: one line per faction 1..7 in the game (state 1 or 2), text 8658
// flattened with the faction's name, its players (network game) and its
// score, all lines into one buffer.
inline constexpr uint32_t kHudRosterUnits = 176;
inline constexpr uint32_t kHudRosterTextUnits = 1024;
extern char16_t HudRosterText[kHudRosterTextUnits];
void HudRoster_Refresh();
// The player names of faction f with their markers, at most `capacity`
// units with the terminating zero, cut after the last whole name (logged
// once per run); the units used.
uint32_t HudRoster_Names(uint32_t faction, char16_t* out, uint32_t capacity);

// --- network player list -----------------------------------------------------------

inline constexpr uint32_t kHudPlayerListLines = 16;
extern char16_t HudPlayerListLines[kHudPlayerListLines][64];
// One line per session player (text 65286 once the player reached the
// start, else 65285, with its name); shown in the notice box, which grows
// by half a text line per player. Network games only; takes the tick lock.
void HudPlayerList_Refresh(void* root);

// --- diplomacy ----------------------------------------------------------------------

// One diplomacy row: an in-game sprite button (its image the panel's row
// image 4, pressed 5) that shows the other faction's name, its fixed text,
// the relation text, the names of the faction's players (in a network game
// every session player on it; playerName keeps the first, and a row without
// one shows playerText) and the relation icon (window graphics image
// 169..171, 0 none).
struct DiplomacyRow {
    UiInGameButton button;
    uint32_t faction;       // 124
    uint32_t nameText;      // 128
    uint32_t factionText;   // 132
    uint32_t relationText;  // 136
    uint32_t playerText;    // 140: shown when playerName is empty
    uint32_t icon;          // 144
    char16_t playerName[20];  // 148: at most 19 units and the NUL
    uint32_t nextTooltip;     // 188: the tooltip word of the row after this one
};
static_assert(offsetof(DiplomacyRow, faction) == 124 && offsetof(DiplomacyRow, icon) == 144);
static_assert(sizeof(DiplomacyRow) == 192);
// The row button's on state: kind flags 0x0C, set while the local faction
// is allied with the row's faction (relation level bit 3); a press then
// breaks the relation, otherwise it advances it.
inline constexpr uint32_t kDiplomacyRowOn = 0x0C;
inline constexpr uint32_t kDiplomacyAction = 0x1012;
extern UiNodeClass DiplomacyRowClass;
// A diplomacy row's two columns, from x0 (beside the icon) to `end` (2
// pixels inside the row): the faction's name and the relation in the first,
// the faction's fixed text and the players in the second, which starts at
// `column`: at `middle` (halfway across the row), or further right where
// the first column's widest text needs it, or further left where the
// second's does; kDiplomacyColumnGap pixels (more than a word's space) part
// the two. The row places its columns by its widest texts where both then
// fit on one line, else by its widest words (a player's name with its
// comma counts as one word), and each text wraps at words in its column's
// room; where the row is narrower than the two widest words
// and the gap, the second column keeps its word's room and the first
// column's widest word is cut to its room.
struct DiplomacyColumns {
    int32_t column, leftRoom, rightRoom;
};
inline constexpr int32_t kDiplomacyColumnGap = 10;
DiplomacyColumns DiplomacyRow_Columns(int32_t x0, int32_t middle, int32_t end, int32_t leftNeed, int32_t rightNeed);
// The lines of a row `width` pixels wide that shows `row`'s texts: its two
// pairs (name and fixed text, relation and players), each as many lines as
// the longer of its two texts wraps to in its column; the players' names
// break only between two names, as many on a line as fit the column.
uint32_t DiplomacyRow_Lines(const DiplomacyRow* row, int32_t width);
// A row's height for `lines` lines: as high as its picture and at least the
// lines with a margin above and below.
int32_t DiplomacyRow_Height(uint32_t lines);
void DiplomacyRow_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// Writes a fresh row node at `offset` under page stack `stack` (template offsets).
void DiplomacyRow_Make(uint8_t* root, uint32_t offset, uint32_t stack);
// The height of a line of the rows' texts (their font's).
int32_t DiplomacyRow_LineHeight();
// Copies a faction's name (at most kDiplomacyNameUnits - 1 units, commands
// kept whole) into `out`, each colour command whose colour is too dark to
// read on the panel (luminance below 110 of 255) lightened halfway towards
// white, so that the name keeps its faction's hue and stays readable.
inline constexpr uint32_t kDiplomacyNameUnits = 64;
void DiplomacyRow_ReadableName(const char16_t* text, char16_t* out);
// The block's base above the panel's bottom: 100 below a screen height of 800, else 126.
int32_t DiplomacyPanel_Base(int32_t screenHeight);
// The icon of a relation level: 169 for 0..3 and 7, 170 for 4..6, 171 for 8..10, 0 from 11.
uint32_t DiplomacyPanel_Icon(uint32_t level);
// Whether the level's rule word leaves a row of this relation level enabled.
bool DiplomacyPanel_RowEnabled(uint32_t rule, uint32_t level);
// Rebuilds the rows of the running page (any world; the page is InGamePageRoot).
void DiplomacyPanel_Refresh(WorldContext* world);
// Action 0x1012: a row's press sends the relation command of its state.
void DiplomacyPanel_Press(UiNode* row);

// --- minimap press ------------------------------------------------------------------

// Action 0x1000: the map point of the last press becomes the minimap's
// centre and the camera's target; the eye moves along.
void Minimap_Press(UiNode* minimap);

// --- selection info -----------------------------------------------------------------

// The selection info page stack: page 3 the design chosen for placement,
// page 1 one own army, page 2 icons of several own armies, else page 0.
void Hud_Refresh();

// A time of `ticks` simulation ticks as whole seconds of the game's clock
// (1,200 ticks a minute; rounded, at least 1 when not 0) with their unit,
// flattened into `out` (`bytes` bytes, NUL-terminated): the figure the
// placement info and the upgrade window show.
void Hud_FormatSeconds(uint32_t ticks, char16_t* out, uint32_t bytes);

// Forgets the once-per-run log lines (tests).
void Hud_ResetMessages();
