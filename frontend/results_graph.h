// The results graph node kind of the end-of-game results page: how the seven
// playing factions (1 to 7 of the faction table) did over a game.
//
// Graph mode (kind flag bit 0 set) fills the node's rectangle with one
// stacked column per pixel: column i shows statistics sample
// samples x i / width of the 4,096-row history, divided among the factions
// in proportion to their weights, each in the colour its name text begins
// with. Table mode prints rows of per-faction figures under each other, one
// column per faction in the game, packed from the left.
//
// The node's fields follow the common node head at fixed offsets (the
// in-game page template keeps them); the sample function is a 32-bit code
// address stored through Ptr32, 0 for none. Everything runs on the main
// thread during the UI redraw; a draw never writes the statistics block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Row kinds a node's record holds: the record ends after six of them.
inline constexpr uint32_t kResultsGraphRowKinds = 6;

struct ResultsGraphNode {
    UiNode node;              // kind flags bit 0: 1 graph mode, 0 table mode
    uint32_t sampleFunction;  // 80: graph mode: the column drawer of one sample
    uint32_t rowCount;        // 84: table mode: the row kinds in use
    uint32_t word88;          // 88: not used by this kind
    uint32_t labelWidth;      // 92: table mode: width of the label column
    uint32_t columnWidth;     // 96: table mode: width of one faction column
    uint32_t rowKinds[kResultsGraphRowKinds];  // 100: table mode, top to bottom
};
static_assert(sizeof(ResultsGraphNode) == 124);
static_assert(offsetof(ResultsGraphNode, sampleFunction) == 80 && offsetof(ResultsGraphNode, rowCount) == 84);
static_assert(offsetof(ResultsGraphNode, labelWidth) == 92 && offsetof(ResultsGraphNode, columnWidth) == 96);
static_assert(offsetof(ResultsGraphNode, rowKinds) == 100);

inline ResultsGraphNode* ResultsGraph_Of(UiNode* node) { return reinterpret_cast<ResultsGraphNode*>(node); }

inline constexpr uint32_t kResultsGraphModeGraph = 0x1;

// Text ids the kind reads: faction names (plus the faction's colour offset),
// the texts of row kind 7 (plus faction - 1), the first label (kind 3; the
// others follow the table in results_graph.cpp) and the value texts.
inline constexpr uint32_t kResultsFactionNameText = 8563;
inline constexpr uint32_t kResultsFactionText = 8593;
inline constexpr uint32_t kResultsValueTextPercent = 8641;
inline constexpr uint32_t kResultsValueTextCount = 8642;
inline constexpr uint32_t kResultsValueTextAmount = 8643;
inline constexpr uint32_t kResultsValueTextScore = 8644;

// Row heights of table mode: every row kind 26 pixels, the players row 78.
inline constexpr int32_t kResultsRowHeight = 26;
inline constexpr int32_t kResultsPlayersRowHeight = 78;
// Players shown per faction in the players row.
inline constexpr uint32_t kResultsPlayersPerFaction = 3;
// A table with rows of the lost or destroyed counts (kinds 14 to 17) ends,
// half a row below its last row, with a note on what the playing factions
// lost to no enemy (their units and buildings lost less those destroyed by
// another faction) when that is anything, indented from the node's left, a
// line's height apart: a line for each faction that did, naming it; what was
// so lost before the game was loaded; how such losses come about.
inline constexpr int32_t kResultsNoteIndent = 20;
inline constexpr int32_t kResultsNoteLineHeight = 18;

// The class of the kind: FrontendResultsGraph_Draw in the Draw slot, the
// toolkit's defaults in the others; filled before main.
extern UiNodeClass FrontendResultsGraphClass;

// The Draw slot: graph mode or table mode by kind flag bit 0, both under the
// graphics lock (a failed lock draws nothing).
void FrontendResultsGraph_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Sample functions of graph mode: draw the column of statistics sample
// `sample` (below 4,096) at x from top down to bottom, with the weights A + B,
// A or B of each faction; NoSample draws nothing. They use the colours of
// the draw that calls them.
using ResultsGraphSampleFn = void (*)(int32_t bottom, int32_t top, int32_t x, uint32_t sample);
void FrontendResultsGraph_SampleAB(int32_t bottom, int32_t top, int32_t x, uint32_t sample);
void FrontendResultsGraph_SampleA(int32_t bottom, int32_t top, int32_t x, uint32_t sample);
void FrontendResultsGraph_SampleB(int32_t bottom, int32_t top, int32_t x, uint32_t sample);
void FrontendResultsGraph_NoSample(int32_t bottom, int32_t top, int32_t x, uint32_t sample);

// Table row drawers, one per row kind 2 to 17 (index kind - 2): each draws
// its label and its cells with its top at rowTop.
using ResultsGraphRowFn = void (*)(const int32_t clip[4], int32_t rowTop, int32_t left, ResultsGraphNode* node);
extern const ResultsGraphRowFn FrontendResultsGraphRowDrawers[16];
// The label text of a row kind 2..17 (kTextIdNone for other kinds).
uint32_t FrontendResultsGraph_LabelText(uint32_t rowKind);

// The seven faction colours of the current draw (faction k at k - 1): the
// screen pixel value of the colour command that begins the faction's name
// text, through the renderer's three component tables, alpha in the top byte;
// opaque grey where the name lacks the command. Computed at every draw.
extern uint32_t FrontendResultsGraphColours[7];
void FrontendResultsGraph_ComputeColours();

// The shared number buffer: bound to placeholder 0 of a value text before it
// is drawn.
extern char16_t FrontendResultsGraphNumber[32];

// The three results graphs of the in-game page template (one page each of
// the results page's graph stack), and the installer that places the kind's
// class into them with what each shows (the program calls it at start-up,
// before the first game).
inline constexpr uint32_t kInGameResultsGraphNodes[3] = {1032, 1156, 1280};
void FrontendResultsGraph_InstallInTemplate(uint8_t* inGameTemplate);

// Test hook: the once-per-run log lines may be written again.
void FrontendResultsGraph_ResetMessages();
