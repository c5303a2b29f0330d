// The results graph node kind (see results_graph.h), in the order a draw
// meets it: the faction colours, graph mode and its sample functions, table
// mode and its sixteen row drawers, the class and its place in the in-game
// page template.
//
// Invariants kept here:
// - the sample index stays inside the 4,096-row history: the sample count is
//   capped at the rows the block holds (a game longer than 4,096 x 128 ticks
//   has no further rows) and samples x column / width is taken in 64 bits;
// - a draw never writes the statistics block (game state that savegames and
//   the state hash read): the weights of a sample without weight are made up
//   beside it;
// - a name text is read only as far as it goes: a colour command cut short
//   gives grey instead of units read past the text's end; player names, which
//   come from peers, are cleaned before they are drawn;
// - table mode reads no row kind beyond the node's record.
#include "frontend/results_graph.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "session/session.h"
#include "ui/kind_support.h"
#include "ui/richtext_layout.h"
#include "world/faction.h"

uint32_t FrontendResultsGraphColours[7];
char16_t FrontendResultsGraphNumber[32];

namespace {

bool noWeightLogged = false;
bool greyNameLogged = false;

// Opaque grey for a name text without its colour command.
constexpr uint32_t kGreyArgb = 0xFF808080u;
// Columns up to this height keep their products H x C within 64 bits (C, a
// sum of seven weights of at most 2^33, stays below 2^36).
constexpr int64_t kNarrowProductHeight = int64_t{1} << 28;

int32_t toInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

bool factionActive(uint32_t faction) { return Factions.playState[faction] != 0; }

uint32_t statisticsWord(uint32_t faction, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&Factions.records[faction]) + offset, 4);
    return value;
}

// The screen pixel value of a colour: each channel through its component
// table of the renderer's colour conversion (blue, green, red), alpha on top.
// Before the first display mode there are no tables: the ARGB value itself.
uint32_t screenPixel(uint32_t argb) {
    const uint32_t b = argb & 0xFF, g = (argb >> 8) & 0xFF, r = (argb >> 16) & 0xFF, a = argb >> 24;
    if (ColourRamp == nullptr) return argb;
    return ColourRamp[b] + ColourRamp[256 + g] + ColourRamp[512 + r] + (a << 24);
}

// The ARGB colour of the colour command a text begins with: its eight data
// units are hex digits (low four bits each) in the order the text drawing
// reads them, blue, green, red, alpha, high digit first. False when the text
// does not begin with the command or ends (a 0 unit) among its data.
bool leadingColour(const char16_t* text, uint32_t* argb) {
    if (text == nullptr || !RichText_IsCommand(text[0]) || RichText_Code(text[0]) != kRichTextFormat6) return false;
    uint32_t digits[8];
    for (uint32_t i = 0; i < 8; ++i) {
        if (text[1 + i] == 0) return false;
        digits[i] = text[1 + i] & 0xF;
    }
    const uint32_t b = digits[0] << 4 | digits[1], g = digits[2] << 4 | digits[3];
    const uint32_t r = digits[4] << 4 | digits[5], a = digits[6] << 4 | digits[7];
    *argb = a << 24 | r << 16 | g << 8 | b;
    return true;
}

const FactionStatisticsRow* statisticsHistory() {
    return FactionServiceSlots.StatisticsHistory != nullptr ? FactionServiceSlots.StatisticsHistory() : nullptr;
}

// --- graph mode ------------------------------------------------------------------

enum class Weights { A, B, AB };

uint64_t weightOf(const FactionStatisticsRow& row, uint32_t index, Weights kind) {
    const uint64_t a = static_cast<uint32_t>(row.pairs[index][0]), b = static_cast<uint32_t>(row.pairs[index][1]);
    return kind == Weights::A ? a : kind == Weights::B ? b : a + b;
}

// One column: faction k (1..7) gets (H x Ck) / total - (H x Ck-1) / total
// pixels, drawn downward from (x, top) with faction 1 at the top.
void drawSample(Weights kind, int32_t bottom, int32_t top, int32_t x, uint32_t sample) {
    const int64_t height = int64_t{bottom} - top;
    // Nothing for an empty column, nor for one whose runs could not be told
    // to the run drawer (a run is a signed 32-bit length).
    if (height <= 0 || height > INT32_MAX || Draw2dSlots.DrawColumnRuns == nullptr) return;
    const FactionStatisticsRow* history = statisticsHistory();
    if (history == nullptr || sample >= kFactionStatisticsRows) return;
    const FactionStatisticsRow& row = history[sample];
    uint64_t weights[7];
    uint64_t total = 0;
    for (uint32_t k = 0; k < 7; ++k) total += weights[k] = weightOf(row, k, kind);
    if (total == 0) {
        // Every weight is 0: each active faction's value counts 1, so that
        // the factions in the game share the column equally. This is worked
        // out here rather than raised in the block, which is game state.
        for (uint32_t k = 0; k < 7; ++k) total += weights[k] = factionActive(k + 1) ? 1 : 0;
        if (total == 0) {
            if (!noWeightLogged) {
                noWeightLogged = true;
                Log_Write("FrontendResultsGraph: sample without weight and no active faction, column skipped");
            }
            return;
        }
    }
    const uint64_t h = static_cast<uint64_t>(height);
    const bool narrow = height < kNarrowProductHeight;
    int32_t runs[7];
    uint64_t cumulative = 0, previousEnd = 0;
    for (uint32_t k = 0; k < 7; ++k) {
        cumulative += weights[k];
        const uint64_t end = narrow ? h * cumulative / total
                                    : static_cast<uint64_t>(static_cast<unsigned __int128>(h) * cumulative / total);
        runs[k] = static_cast<int32_t>(end - previousEnd);
        previousEnd = end;
    }
    Draw2dSlots.DrawColumnRuns(top, x, 7, runs, FrontendResultsGraphColours, &ScreenSurface);
}

void drawGraph(ResultsGraphNode* graph) {
    FrontendResultsGraph_ComputeColours();
    // Rows are written every 128 ticks while the block has room: a longer
    // game has no more rows than the block holds.
    const uint64_t samples = std::min<uint64_t>(Factions.tickNumber / 128, kFactionStatisticsRows);
    if (!UiKind_LockSurface()) return;
    const UiNode& n = graph->node;
    const int64_t width = int64_t{n.right} - n.left;
    if (graph->sampleFunction != 0) {
        auto sampleFn = reinterpret_cast<ResultsGraphSampleFn>(static_cast<uintptr_t>(graph->sampleFunction));
        for (int64_t i = 0; i < width; ++i) {
            sampleFn(n.bottom, n.top, static_cast<int32_t>(n.left + i), static_cast<uint32_t>(samples * i / width));
        }
    }
    UiKind_UnlockSurface();
}

// --- table mode ------------------------------------------------------------------

// What a row's cells show.
enum class Cell : uint8_t { Name, Value, ValueSum, Players, FactionText };

struct RowSpec {
    uint32_t label;
    Cell cell;
    uint32_t offset;     // Value: the statistics word's byte offset in the faction record
    uint32_t valueText;  // Value, ValueSum: the text placeholder 0 of which shows the number
};

// Row kinds 2 to 17.
constexpr RowSpec kRows[16] = {
    {8626, Cell::Name, 0, 0},
    {8624, Cell::Value, 144, kResultsValueTextScore},
    {8625, Cell::Value, 148, kResultsValueTextScore},
    {8627, Cell::ValueSum, 0, kResultsValueTextScore},
    {8628, Cell::Players, 0, 0},
    {8629, Cell::FactionText, 0, 0},
    {8630, Cell::Value, 152, kResultsValueTextPercent},
    {8631, Cell::Value, 156, kResultsValueTextCount},
    {8632, Cell::Value, 160, kResultsValueTextAmount},
    {8633, Cell::Value, 164, kResultsValueTextAmount},
    {8634, Cell::Value, 168, kResultsValueTextCount},
    {8635, Cell::Value, 172, kResultsValueTextCount},
    {8636, Cell::Value, 176, kResultsValueTextCount},
    {8637, Cell::Value, 180, kResultsValueTextCount},
    {8638, Cell::Value, 184, kResultsValueTextCount},
    {8639, Cell::Value, 188, kResultsValueTextCount},
};

void drawText(const int32_t clip[4], uint32_t flags, const char16_t* text, int32_t top, int64_t x) {
    RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], flags, text, top, toInt32(x));
}

// A number in the shared buffer, shown through placeholder 0 of the value text.
void drawValue(const int32_t clip[4], uint32_t value, uint32_t valueText, int32_t top, int64_t x) {
    TextHook_FormatNumber(kFormatSigned | kFormatTerminate, 0, 10, 1, value, FrontendResultsGraphNumber);
    char16_t* text = TextResource_Get(valueText);
    RichText_BindPlaceholder(0, FrontendResultsGraphNumber, text);
    drawText(clip, kTextFlagCentre, text, top, x);
}

// A player name from the session list, cleaned: the names come from peers.
// Static storage: the drawing may keep the text's address in 32 bits.
char16_t playerName[21];

// The names of up to three session players of the faction, one under
// another, clipped to the faction's column within the row.
void drawPlayers(const int32_t clip[4], uint32_t faction, int64_t columnLeft, int64_t columnWidth, int32_t rowTop,
                 int64_t centre) {
    const int32_t cell[4] = {
        toInt32(std::min<int64_t>(clip[0], int64_t{rowTop} + kResultsPlayersRowHeight)),
        toInt32(std::min<int64_t>(clip[1], columnLeft + columnWidth)),
        std::max(clip[2], rowTop),
        toInt32(std::max<int64_t>(clip[3], columnLeft)),
    };
    if (cell[0] <= cell[2] || cell[1] <= cell[3]) return;
    const uint32_t count = LobbyPlayers_Used();
    uint32_t shown = 0;
    for (uint32_t i = 0; i < count && shown < kResultsPlayersPerFaction; ++i) {
        if (LobbyPlayers[i].faction != faction) continue;
        std::memcpy(playerName, LobbyPlayers[i].name, sizeof LobbyPlayers[i].name);
        playerName[20] = 0;
        RichText_CleanUntrusted(playerName, 21);
        drawText(cell, kTextFlagCentre, playerName, rowTop + 6 + kResultsRowHeight * static_cast<int32_t>(shown),
                 centre);
        ++shown;
    }
}

void drawRow(const RowSpec& spec, const int32_t clip[4], int32_t rowTop, int32_t left, ResultsGraphNode* node) {
    const int64_t labelWidth = node->labelWidth, columnWidth = node->columnWidth;
    const int32_t textTop = toInt32(int64_t{rowTop} + 6);
    drawText(clip, kTextFlagRight, TextResource_Get(spec.label), textTop, left + labelWidth - 4);
    int64_t j = 0;
    for (uint32_t f = 1; f <= 7; ++f) {
        if (!factionActive(f)) continue;
        const int64_t columnLeft = left + labelWidth + j * columnWidth;
        const int64_t centre = columnLeft + columnWidth / 2;
        ++j;
        switch (spec.cell) {
        case Cell::Name:
            drawText(clip, kTextFlagCentre, TextResource_Get(kResultsFactionNameText + Factions.records[f].colour),
                     textTop, centre);
            break;
        case Cell::Value:
            drawValue(clip, statisticsWord(f, spec.offset), spec.valueText, textTop, centre);
            break;
        case Cell::ValueSum:
            drawValue(clip, statisticsWord(f, 144) + statisticsWord(f, 148), spec.valueText, textTop, centre);
            break;
        case Cell::Players:
            drawPlayers(clip, f, columnLeft, columnWidth, rowTop, centre);
            break;
        case Cell::FactionText:
            drawText(clip, kTextFlagCentre, TextResource_Get(kResultsFactionText + (f - 1)), textTop, centre);
            break;
        }
    }
}

template <uint32_t Kind>
void rowDrawer(const int32_t clip[4], int32_t rowTop, int32_t left, ResultsGraphNode* node) {
    drawRow(kRows[Kind - 2], clip, rowTop, left, node);
}

// The note's lines, in static storage: the drawing may keep a text's
// address in 32 bits.
char16_t noteLine[128];

// A caption with the numbers in place of {0} and {1}, into noteLine.
void formatNote(uint32_t caption, uint64_t first, uint64_t second) {
    std::u16string text = TextResource_Get(caption);
    const uint64_t numbers[2] = {first, second};
    for (uint32_t i = 0; i < 2; ++i) {
        const std::string digits = std::to_string(numbers[i]);
        Text_FillIn(&text, i, std::u16string(digits.begin(), digits.end()));
    }
    const size_t units = std::min<size_t>(text.size(), std::size(noteLine) - 1);
    std::copy_n(text.begin(), units, noteLine);
    noteLine[units] = 0;
}

// Under a table of lost or destroyed counts, when the playing factions lost
// anything to no enemy (each kill counts for one other faction; the rest of
// what they lost): one line per faction that did, its name (in its colour)
// and its units and buildings; what was lost so before the game was loaded
// (the counts by faction start with the game or the load); and a line on
// how such losses come about.
void drawLostToNoEnemy(const ResultsGraphNode* graph, const int32_t clip[4], int64_t top) {
    bool countsShown = false;
    for (uint32_t r = 0; r < std::min(graph->rowCount, kResultsGraphRowKinds); ++r) {
        countsShown = countsShown || (graph->rowKinds[r] >= 14 && graph->rowKinds[r] <= 17);
    }
    if (!countsShown) return;
    int64_t units = 0, buildings = 0;
    for (uint32_t f = 0; f < 8; ++f) {
        const FactionRecord& record = Factions.records[f];
        if (f != 0) {
            units += record.unitsLost;
            buildings += record.buildingsLost;
            units -= FactionLostToNoEnemy.units[f];
            buildings -= FactionLostToNoEnemy.buildings[f];
        }
        units -= record.unitsDestroyed;
        buildings -= record.buildingsDestroyed;
    }
    const int64_t left = int64_t{graph->node.left} + kResultsNoteIndent;
    int64_t lineTop = top + 6;
    bool any = false;
    for (uint32_t f = 1; f <= 7; ++f) {
        const uint32_t factionUnits = FactionLostToNoEnemy.units[f], factionBuildings = FactionLostToNoEnemy.buildings[f];
        if (factionUnits == 0 && factionBuildings == 0) continue;
        any = true;
        const char16_t* name = TextResource_Get(kResultsFactionNameText + Factions.records[f].colour);
        drawText(clip, 0, name, toInt32(lineTop), left);
        formatNote(kCaptionResultsLostToNoEnemy, factionUnits, factionBuildings);
        drawText(clip, 0, noteLine, toInt32(lineTop), left + UiKind_Width(RichText_Measure(0, name)));
        lineTop += kResultsNoteLineHeight;
    }
    // What the counts by faction do not hold: the losses before a load.
    units = std::max<int64_t>(units, 0);
    buildings = std::max<int64_t>(buildings, 0);
    if (units != 0 || buildings != 0) {
        any = true;
        formatNote(kCaptionResultsLostBeforeLoad, static_cast<uint64_t>(units), static_cast<uint64_t>(buildings));
        drawText(clip, 0, noteLine, toInt32(lineTop), left);
        lineTop += kResultsNoteLineHeight;
    }
    if (!any) return;
    formatNote(kCaptionResultsLostToNoEnemyWhy, 0, 0);
    drawText(clip, 0, noteLine, toInt32(lineTop), left);
}

void drawTable(ResultsGraphNode* graph, const int32_t clip[4]) {
    if (!UiKind_LockSurface()) return;
    int64_t rowTop = graph->node.top;
    const uint32_t rows = std::min(graph->rowCount, kResultsGraphRowKinds);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t kind = graph->rowKinds[r];
        if (kind < 2 || kind > 17) continue;
        FrontendResultsGraphRowDrawers[kind - 2](clip, toInt32(rowTop), graph->node.left, graph);
        rowTop += kind == 6 ? kResultsPlayersRowHeight : kResultsRowHeight;
    }
    drawLostToNoEnemy(graph, clip, rowTop + kResultsRowHeight / 2);
    UiKind_UnlockSurface();
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = FrontendResultsGraph_Draw;
    return r;
}

}  // namespace

const ResultsGraphRowFn FrontendResultsGraphRowDrawers[16] = {
    rowDrawer<2>,  rowDrawer<3>,  rowDrawer<4>,  rowDrawer<5>,  rowDrawer<6>,  rowDrawer<7>,
    rowDrawer<8>,  rowDrawer<9>,  rowDrawer<10>, rowDrawer<11>, rowDrawer<12>, rowDrawer<13>,
    rowDrawer<14>, rowDrawer<15>, rowDrawer<16>, rowDrawer<17>,
};

UiNodeClass FrontendResultsGraphClass = UiKind_Class(routines());

uint32_t FrontendResultsGraph_LabelText(uint32_t rowKind) {
    return rowKind >= 2 && rowKind <= 17 ? kRows[rowKind - 2].label : kTextIdNone;
}

void FrontendResultsGraph_ComputeColours() {
    for (uint32_t f = 1; f <= 7; ++f) {
        const uint32_t id = kResultsFactionNameText + Factions.records[f].colour;
        uint32_t argb = 0;
        if (!leadingColour(TextResource_Get(id), &argb)) {
            if (!greyNameLogged) {
                greyNameLogged = true;
                Log_Write("FrontendResultsGraph: name text %u of faction %u does not begin with a colour command, "
                          "drawn in grey",
                          id, f);
            }
            argb = kGreyArgb;
        }
        FrontendResultsGraphColours[f - 1] = screenPixel(argb);
    }
}

void FrontendResultsGraph_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    ResultsGraphNode* graph = ResultsGraph_Of(node);
    if ((node->kindFlags & kResultsGraphModeGraph) != 0) {
        drawGraph(graph);
    } else {
        const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
        drawTable(graph, clip);
    }
}

void FrontendResultsGraph_SampleAB(int32_t bottom, int32_t top, int32_t x, uint32_t sample) {
    drawSample(Weights::AB, bottom, top, x, sample);
}
void FrontendResultsGraph_SampleA(int32_t bottom, int32_t top, int32_t x, uint32_t sample) {
    drawSample(Weights::A, bottom, top, x, sample);
}
void FrontendResultsGraph_SampleB(int32_t bottom, int32_t top, int32_t x, uint32_t sample) {
    drawSample(Weights::B, bottom, top, x, sample);
}
void FrontendResultsGraph_NoSample(int32_t, int32_t, int32_t, uint32_t) {}

void FrontendResultsGraph_InstallInTemplate(uint8_t* inGameTemplate) {
    // What each of the three shows: graph mode with the weights A + B, A and
    // B; table mode (the results page starts with it) with its rows, the
    // first one's third row the players (a local game drops it). The tabs
    // are captioned total, economy and military: the first holds the total,
    // the ground explored, the technologies and the ore; the economy tab its
    // score, what was mined and pumped, the units and buildings built; the
    // military tab its score and the units and buildings lost and destroyed.
    struct Choice {
        ResultsGraphSampleFn sample;
        uint32_t rows[kResultsGraphRowKinds];
    };
    static const Choice choices[3] = {{FrontendResultsGraph_SampleAB, {2, 5, 6, 8, 9, 10}},
                                      {FrontendResultsGraph_SampleA, {2, 3, 10, 11, 12, 13}},
                                      {FrontendResultsGraph_SampleB, {2, 4, 14, 15, 16, 17}}};
    for (uint32_t i = 0; i < 3; ++i) {
        ResultsGraphNode* graph = ResultsGraph_Of(reinterpret_cast<UiNode*>(inGameTemplate + kInGameResultsGraphNodes[i]));
        graph->node.classTable = Ptr32_FromPointer(&FrontendResultsGraphClass);
        graph->node.kindFlags &= ~kResultsGraphModeGraph;
        graph->sampleFunction = Ptr32_FromPointer(reinterpret_cast<const void*>(choices[i].sample));
        graph->rowCount = kResultsGraphRowKinds;
        graph->labelWidth = 140;
        graph->columnWidth = 64;
        std::memcpy(graph->rowKinds, choices[i].rows, sizeof choices[i].rows);
    }
}

void FrontendResultsGraph_ResetMessages() { noWeightLogged = greyNameLogged = false; }
