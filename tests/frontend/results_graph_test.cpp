// The results graph node kind, drawn in software and compared pixel by pixel.
// Graph mode against images painted from literal runs: games under 128
// ticks, all weights zero, the run split with its rounding and its 64-bit
// products, the four sample kinds, games of 524,288 ticks and twice that on
// a 640-column node, the once-only line of a sample without weight, the
// graphics lock, and the colours from the name texts. Table mode against
// images drawn from the literal texts at the literal places: factions packed
// from the left, the row kinds that take no room, the players row, every
// value row, and a row count past the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/text_resource.h"
#include "frontend/results_graph.h"
#include "ingame/ingame_page.h"
#include "session/session.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/results_texts.h"
#include "tests/ui/text_support.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kFill = 0xFF202020u;
// The factions' colours (ARGB) as their name texts give them; with the
// identity ramp these are also the screen pixels.
constexpr uint32_t kColours[7] = {0xFFE01010u, 0xFF10E010u, 0xFF1010E0u, 0xFFE0E010u,
                                  0xFF10E0E0u, 0xFFE010E0u, 0xFF806040u};
constexpr uint32_t kGrey = 0xFF808080u;

// Colour offsets 0..6 name factions 1..7 in their colours; 10 a name whose
// colour command is cut short, 11 a name without one; 12 has no text; 13 a
// name whose colour is half transparent.
constexpr uint32_t kShortNameOffset = 10, kPlainNameOffset = 11, kMissingNameOffset = 12, kHalfAlphaOffset = 13;

// The texts the kind reads, registered once per process in static storage
// (their addresses fit 32-bit fields).
struct Texts {
    void Add(uint32_t id, const std::u16string& text) {
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(2 * (text.size() + 1)), &block), 0u);
        auto* copy = static_cast<char16_t*>(block);
        std::copy(text.begin(), text.end(), copy);
        copy[text.size()] = 0;
        ASSERT_TRUE(TextResource_Register(id, copy));
    }
};

const char16_t* const kFactionWords[7] = {u"Red", u"Green", u"Blue", u"Gold", u"Teal", u"Pink", u"Olive"};

std::u16string FactionName(uint32_t index) { return WithColour(u"", kColours[index]) + kFactionWords[index]; }
// A value text: a prefix, placeholder 0 (bound to "-" as the page parser
// leaves it) and a suffix.
std::u16string ValueText(const std::u16string& suffix) {
    return WithPointer(u"", 24, PlaceholderDefaultText, 0) + suffix;
}
const char16_t* const kValueSuffixes[4] = {u"%", u"x", u"t", u" pts"};  // texts 8641..8644

void RegisterTexts() {
    Texts t;
    for (uint32_t k = 0; k < 7; ++k) t.Add(kResultsFactionNameText + k, FactionName(k));
    t.Add(kResultsFactionNameText + kShortNameOffset, std::u16string{Cmd(6), u'1', u'2', u'3', u'4'} + u"Cut");
    t.Add(kResultsFactionNameText + kPlainNameOffset, u"Plain");
    t.Add(kResultsFactionNameText + kHalfAlphaOffset, WithColour(u"", 0x80E01010u) + u"Glass");
    for (uint32_t k = 0; k < 7; ++k) t.Add(kResultsFactionText + k, u"Side " + std::u16string(1, u'1' + k));
    for (uint32_t kind = 2; kind <= 17; ++kind) {
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        std::u16string label = u"L" + std::u16string(1, static_cast<char16_t>(u'a' + kind));
#pragma GCC diagnostic pop
        t.Add(FrontendResultsGraph_LabelText(kind), label);
    }
    for (uint32_t k = 0; k < 4; ++k) t.Add(kResultsValueTextPercent + k, ValueText(kValueSuffixes[k]));
}

// The statistics history the slot hands out: 4,096 rows and, behind them,
// 4,096 rows in which faction 7 holds everything, so that a column reading
// past the block shows faction 7's colour.
std::vector<FactionStatisticsRow>* history = nullptr;

// Unlock calls counted and the lock's answer.
int unlockCalls = 0;
uint32_t lockAnswer = 0;

class ResultsGraphTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // The name texts are this test's alone: no page or registration
        // another test left, and none left behind (they live in the arena).
        TextResource_ResetForTests();
        RegisterTexts();
        savedFactions_ = Factions;
        savedSlots_ = FactionServiceSlots;
        savedLock_ = GraphicsAssetSlots.LockSurface;
        savedUnlock_ = GraphicsAssetSlots.UnlockSurface;
        std::memcpy(savedPlayers_, LobbyPlayers, sizeof savedPlayers_);
        savedPlayerCount_ = NetSessionPlayerCount;
        std::memset(&Factions, 0, sizeof Factions);
        for (uint32_t f = 1; f <= 7; ++f) Factions.records[f].colour = f - 1;
        rows_.assign(2 * kFactionStatisticsRows, FactionStatisticsRow{});
        for (uint32_t r = kFactionStatisticsRows; r < rows_.size(); ++r) rows_[r].pairs[6][0] = 1;
        history = &rows_;
        FactionServiceSlots.StatisticsHistory = [] { return history->data(); };
        unlockCalls = 0;
        lockAnswer = 0;
        GraphicsAssetSlots.LockSurface = [] { return lockAnswer; };
        GraphicsAssetSlots.UnlockSurface = [] { ++unlockCalls; };
        NetSessionPlayerCount = 0;
        FrontendResultsGraph_ResetMessages();
    }
    void TearDown() override {
        Factions = savedFactions_;
        FactionServiceSlots = savedSlots_;
        GraphicsAssetSlots.LockSurface = savedLock_;
        GraphicsAssetSlots.UnlockSurface = savedUnlock_;
        std::memcpy(LobbyPlayers, savedPlayers_, sizeof savedPlayers_);
        NetSessionPlayerCount = savedPlayerCount_;
        history = nullptr;
        FrontendResultsGraph_ResetMessages();
        TextResource_ResetForTests();
        TextTest::TearDown();
    }

    // A results graph record in an arena block at a screen rectangle, with
    // `trailing` words after it (a neighbour's words).
    ResultsGraphNode* Node(int32_t left, int32_t top, int32_t right, int32_t bottom, bool graphMode,
                           std::vector<uint32_t> trailing = {}) {
        auto* bytes = static_cast<uint8_t*>(Block(sizeof(ResultsGraphNode) + 4 * trailing.size()));
        std::memset(bytes, 0, sizeof(ResultsGraphNode));
        if (!trailing.empty()) std::memcpy(bytes + sizeof(ResultsGraphNode), trailing.data(), 4 * trailing.size());
        auto* g = reinterpret_cast<ResultsGraphNode*>(bytes);
        g->node = PlacedNodeHead(left, top, right, bottom, graphMode ? kResultsGraphModeGraph : 0);
        g->node.classTable = Ptr32_FromPointer(&FrontendResultsGraphClass);
        return g;
    }
    static UiNode PlacedNodeHead(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t kindFlags) {
        UiNode n{};
        n.nextSibling = n.firstChild = n.parent = kUiNone;
        n.left = left, n.top = top, n.right = right, n.bottom = bottom;
        n.width = right - left, n.height = bottom - top;
        n.kindFlags = kindFlags;
        return n;
    }
    static void SetSampleFunction(ResultsGraphNode* g, ResultsGraphSampleFn fn) {
        g->sampleFunction = fn == nullptr ? 0 : Ptr32_FromPointer(reinterpret_cast<const void*>(fn));
    }
    // A fresh width x height screen and on it a graph-mode node of the sample
    // function at the rectangle (left, top, right, bottom), drawn.
    void DrawGraph(uint32_t width, uint32_t height, std::array<int32_t, 4> rect, ResultsGraphSampleFn fn) {
        Screen(width, height, kFill);
        ResultsGraphNode* g = Node(rect[0], rect[1], rect[2], rect[3], true);
        SetSampleFunction(g, fn);
        Draw(g);
    }
    // Draws through the class's Draw slot with the whole screen as the clip.
    static void Draw(ResultsGraphNode* g) {
        UiNode_CallDraw(static_cast<int32_t>(ScreenSurface.height), static_cast<int32_t>(ScreenSurface.width), 0, 0,
                        &g->node);
    }
    static void SetRow(uint32_t row, std::array<uint32_t, 7> a, std::array<uint32_t, 7> b) {
        for (uint32_t k = 0; k < 7; ++k) {
            (*history)[row].pairs[k][0] = static_cast<int32_t>(a[k]);
            (*history)[row].pairs[k][1] = static_cast<int32_t>(b[k]);
        }
    }
    static void SetStates(std::array<uint8_t, 7> states) {
        for (uint32_t k = 0; k < 7; ++k) Factions.playState[k + 1] = states[k];
    }

    FactionTable savedFactions_{};
    FactionServiceSlotTable savedSlots_{};
    decltype(GraphicsAssetSlots.LockSurface) savedLock_{};
    decltype(GraphicsAssetSlots.UnlockSurface) savedUnlock_{};
    LobbyPlayerRecord savedPlayers_[kLobbyPlayerRecords]{};
    uint32_t savedPlayerCount_ = 0;
    std::vector<FactionStatisticsRow> rows_;
};

// An expected image: the fill, and columns painted from their runs (faction 1
// at the top) in the given pixel colours.
struct ExpectedImage {
    uint32_t w, h;
    std::vector<uint32_t> pixels;
    ExpectedImage(uint32_t width, uint32_t height) : w(width), h(height), pixels(size_t{width} * height, kFill) {}
    void Column(uint32_t x, uint32_t top, std::array<int, 7> runs, const uint32_t* colours = kColours) {
        uint32_t y = top;
        for (uint32_t k = 0; k < 7; ++k) {
            for (int i = 0; i < runs[k]; ++i, ++y) pixels[size_t{y} * w + x] = colours[k];
        }
    }
    void Columns(uint32_t left, uint32_t count, uint32_t top, std::array<int, 7> runs) {
        for (uint32_t x = left; x < left + count; ++x) Column(x, top, runs);
    }
};

// --- graph mode --------------------------------------------------------------------

// An 8 x 40 node at (2, 2) on a 12 x 44 screen. A game under 128 ticks has
// no sample yet: every column shows sample 0 (sample 1 holds other weights).
TEST_F(ResultsGraphTest, GraphKindsDrawSampleZeroBeforeTheFirstSampleTick) {
    struct Case {
        const char* name;
        ResultsGraphSampleFn fn;
        bool drawn;
        std::array<int, 7> runs;
    };
    const Case cases[] = {
        {"A", FrontendResultsGraph_SampleA, true, {10, 0, 30, 0, 0, 0, 0}},
        {"B", FrontendResultsGraph_SampleB, true, {0, 20, 10, 0, 0, 0, 10}},
        {"A + B", FrontendResultsGraph_SampleAB, true, {5, 10, 20, 0, 0, 0, 5}},
        {"none", FrontendResultsGraph_NoSample, false, {}},
        {"no function", nullptr, false, {}},
    };
    SetStates({1, 1, 1, 1, 1, 1, 1});
    SetRow(0, {10, 0, 30, 0, 0, 0, 0}, {0, 20, 10, 0, 0, 0, 10});
    SetRow(1, {0, 0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 0, 5});
    for (uint32_t ticks : {0u, 127u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at tick " + std::to_string(ticks));
            Factions.tickNumber = ticks;
            Screen(12, 44, kFill);
            ResultsGraphNode* g = Node(2, 2, 10, 42, true);
            SetSampleFunction(g, c.fn);
            unlockCalls = 0;
            Draw(g);
            ExpectedImage expected(12, 44);
            if (c.drawn) expected.Columns(2, 8, 2, c.runs);
            ExpectImage(&ScreenSurface, expected.pixels);
            EXPECT_EQ(unlockCalls, 1);
        }
    }
}

// Every weight zero (the start of a game): each faction in the game (any
// non-zero state, also one that is out) counts 1, for all three kinds, and
// the statistics block is not written.
TEST_F(ResultsGraphTest, AllWeightsZeroShareTheColumnAmongTheFactionsInTheGame) {
    SetStates({1, 0, 2, 1, 0, 0, 0});
    Factions.tickNumber = 3 * 128;
    for (ResultsGraphSampleFn fn :
         {FrontendResultsGraph_SampleA, FrontendResultsGraph_SampleB, FrontendResultsGraph_SampleAB}) {
        DrawGraph(12, 44, {2, 2, 10, 42}, fn);
        ExpectedImage expected(12, 44);
        expected.Columns(2, 8, 2, {13, 0, 13, 14, 0, 0, 0});
        ExpectImage(&ScreenSurface, expected.pixels);
    }
    for (uint32_t r = 0; r < kFactionStatisticsRows; ++r) {
        for (uint32_t k = 0; k < 7; ++k) {
            ASSERT_EQ(rows_[r].pairs[k][0], 0) << r;
            ASSERT_EQ(rows_[r].pairs[k][1], 0) << r;
        }
    }
}

// Faction k gets (H x Ck) / total - (H x Ck-1) / total: in a 3-pixel column
// four equal weights give 0, 1, 1 and 1 pixels. Weights of 2^30 and more
// need products and a total beyond 32 bits (a total of exactly 2^32 here).
TEST_F(ResultsGraphTest, RunSplitRoundsDownOnCumulativeWeightsIn64Bits) {
    SetStates({1, 1, 1, 1, 1, 1, 1});
    struct Case {
        const char* name;
        int32_t height;
        ResultsGraphSampleFn fn;
        std::array<uint32_t, 7> a, b;
        std::array<int, 7> runs;
    };
    const Case cases[] = {
        {"3-pixel column", 3, FrontendResultsGraph_SampleA, {1, 1, 1, 0, 0, 0, 1}, {}, {0, 1, 1, 0, 0, 0, 1}},
        {"total 2^32", 40, FrontendResultsGraph_SampleA, {0xC0000000u, 0x40000000u, 0, 0, 0, 0, 0}, {},
         {30, 10, 0, 0, 0, 0, 0}},
        {"A + B past 32 bits", 40, FrontendResultsGraph_SampleAB, {0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0, 0, 0, 0},
         {0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0, 0, 0, 0}, {20, 20, 0, 0, 0, 0, 0}},
        {"seven weights", 40, FrontendResultsGraph_SampleB, {}, {1, 2, 3, 4, 5, 6, 7}, {1, 3, 4, 6, 7, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRow(0, c.a, c.b);
        DrawGraph(4, 44, {1, 2, 3, 2 + c.height}, c.fn);
        ExpectedImage expected(4, 44);
        expected.Columns(1, 2, 2, c.runs);
        ExpectImage(&ScreenSurface, expected.pixels);
    }
}

// A column of height 0 or less draws nothing; a node of width 0 calls nothing.
TEST_F(ResultsGraphTest, EmptyColumnsDrawNothing) {
    SetStates({1, 1, 1, 1, 1, 1, 1});
    SetRow(0, {1, 1, 1, 1, 1, 1, 1}, {});
    for (std::array<int32_t, 4> rect : {std::array<int32_t, 4>{2, 10, 10, 10}, {2, 10, 10, 4}, {5, 2, 5, 30}}) {
        DrawGraph(12, 44, rect, FrontendResultsGraph_SampleA);
        ExpectImage(&ScreenSurface, ExpectedImage(12, 44).pixels);
    }
}

// 640 columns over a game of exactly 4,096 x 128 ticks show samples
// 0, 6, 12, 19, ...; twice as long a game (and the longest) shows the same
// samples, as the block holds no more; half a game 0, 3, 6, 9, 12, 16, ...
// Sample r has pattern r % 3.
TEST_F(ResultsGraphTest, LongGamesKeepTheSampleIndexInsideTheBlock) {
    SetStates({1, 1, 1, 1, 1, 1, 1});
    const std::array<uint32_t, 7> patterns[3] = {{1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0}};
    const std::array<int, 7> runs[3] = {{6, 0, 0, 0, 0, 0, 0}, {0, 6, 0, 0, 0, 0, 0}, {0, 0, 3, 3, 0, 0, 0}};
    for (uint32_t r = 0; r < kFactionStatisticsRows; ++r) SetRow(r, patterns[r % 3], {});
    // Column i shows sample i x per / 5: 6.4 samples a column over the
    // whole block, 3.2 over half a game.
    struct Case {
        uint32_t ticks, per;
    };
    for (Case c : {Case{524288u, 32}, Case{1048576u, 32}, Case{0xFFFFFFFFu, 32}, Case{262144u, 16}}) {
        SCOPED_TRACE(c.ticks);
        Factions.tickNumber = c.ticks;
        DrawGraph(640, 8, {0, 1, 640, 7}, FrontendResultsGraph_SampleA);
        ExpectedImage expected(640, 8);
        for (uint32_t i = 0; i < 640; ++i) expected.Column(i, 1, runs[(i * c.per / 5) % 3]);
        ExpectImage(&ScreenSurface, expected.pixels);
    }
}

// No weight and no faction in the game: nothing is drawn, and the line is
// written once in the program's life for all three kinds together.
TEST_F(ResultsGraphTest, SampleWithoutWeightAndNoFactionIsSkippedWithOneLine) {
    const std::string line = "FrontendResultsGraph: sample without weight and no active faction, column skipped";
    LogCapture log;
    for (ResultsGraphSampleFn fn :
         {FrontendResultsGraph_SampleA, FrontendResultsGraph_SampleB, FrontendResultsGraph_SampleAB}) {
        DrawGraph(12, 44, {2, 2, 10, 42}, fn);
        ExpectImage(&ScreenSurface, ExpectedImage(12, 44).pixels);
    }
    EXPECT_EQ(log.CountStartingWith("FrontendResultsGraph: sample without weight"), 1u);
    EXPECT_TRUE(log.Has(line));
}

// A failed graphics lock draws nothing in either mode (and releases nothing).
TEST_F(ResultsGraphTest, FailedGraphicsLockDrawsNothing) {
    SetStates({1, 1, 1, 1, 1, 1, 1});
    SetRow(0, {1, 1, 1, 1, 1, 1, 1}, {});
    lockAnswer = 1;
    Screen(200, 60, kFill);
    ResultsGraphNode* graph = Node(2, 2, 10, 42, true);
    SetSampleFunction(graph, FrontendResultsGraph_SampleA);
    Draw(graph);
    ResultsGraphNode* table = Node(20, 2, 200, 60, false);
    table->rowCount = 2;
    table->rowKinds[0] = 2;
    table->rowKinds[1] = 3;
    table->labelWidth = 40;
    table->columnWidth = 20;
    Draw(table);
    ExpectImage(&ScreenSurface, ExpectedImage(200, 60).pixels);
    EXPECT_EQ(unlockCalls, 0);
}

// The colours come from the name texts (faction 8563 + colour offset): the
// eight digits of the colour command through the renderer's component
// tables, alpha on top. A name whose command is cut short, one without it
// and a missing one give grey, logged once. Here the tables halve each
// channel.
TEST_F(ResultsGraphTest, ColoursComeFromTheNameTextsThroughTheComponentTables) {
    for (uint32_t v = 0; v < 256; ++v) {
        ramp_[v] = v >> 1;
        ramp_[256 + v] = (v >> 1) << 8;
        ramp_[512 + v] = (v >> 1) << 16;
    }
    SetStates({1, 1, 1, 1, 1, 1, 1});
    char16_t* missing = nullptr;
    ASSERT_FALSE(TextResource_Lookup(kResultsFactionNameText + kMissingNameOffset, &missing));
    Factions.records[1].colour = kHalfAlphaOffset;
    Factions.records[4].colour = kShortNameOffset;
    Factions.records[5].colour = kPlainNameOffset;
    Factions.records[6].colour = kMissingNameOffset;
    SetRow(0, {1, 1, 1, 1, 1, 1, 1}, {});
    LogCapture log;
    // Two draws: the grey name is logged once.
    DrawGraph(4, 9, {1, 1, 3, 8}, FrontendResultsGraph_SampleA);
    DrawGraph(4, 9, {1, 1, 3, 8}, FrontendResultsGraph_SampleA);
    const uint32_t pixels[7] = {0x80700808u, 0xFF087008u, 0xFF080870u, 0xFF404040u,
                                0xFF404040u, 0xFF404040u, 0xFF403020u};
    ExpectedImage expected(4, 9);
    for (uint32_t x = 1; x < 3; ++x) expected.Column(x, 1, {1, 1, 1, 1, 1, 1, 1}, pixels);
    ExpectImage(&ScreenSurface, expected.pixels);
    EXPECT_EQ(log.CountStartingWith("FrontendResultsGraph: name text"), 1u);
    EXPECT_TRUE(log.Has("FrontendResultsGraph: name text 8573 of faction 4 does not begin with a colour command, "
                        "drawn in grey"));
}

// --- table mode --------------------------------------------------------------------

// The table on a 320 x 200 screen: node at (10, 5), labels 80 wide, columns
// 50 wide, factions 2, 3, 5 and 7 in the game.
class ResultsTableTest : public ResultsGraphTest {
protected:
    void SetUp() override {
        ResultsGraphTest::SetUp();
        SetStates({0, 1, 2, 0, 1, 0, 3});
    }
    ResultsGraphNode* Table(std::vector<uint32_t> kinds, uint32_t rowCount, std::vector<uint32_t> trailing = {}) {
        ResultsGraphNode* g = Node(10, 5, 310, 200, false, std::move(trailing));
        g->labelWidth = 80;
        g->columnWidth = 50;
        g->rowCount = rowCount;
        for (size_t i = 0; i < kinds.size() && i < kResultsGraphRowKinds; ++i) g->rowKinds[i] = kinds[i];
        return g;
    }
    // The expected image: literal texts drawn at literal places (clip: the
    // whole screen unless given).
    struct Text {
        uint32_t flags;
        std::u16string text;
        int32_t y, x;
        std::array<int32_t, 4> clip{200, 320, 0, 0};
    };
    std::vector<uint32_t> Expected(const std::vector<Text>& texts) {
        Screen(320, 200, kFill);
        for (const Text& t : texts) {
            char16_t* copy = Low(t.text);
            RichText_DrawClipped(t.clip[0], t.clip[1], t.clip[2], t.clip[3], t.flags, copy, t.y, t.x);
        }
        return Pixels(&ScreenSurface);
    }
    void DrawAndCompare(ResultsGraphNode* g, const std::vector<uint32_t>& expected) {
        ASSERT_NE(std::count(expected.begin(), expected.end(), kFill), static_cast<ptrdiff_t>(expected.size()))
            << "the expected image shows no text";
        Screen(320, 200, kFill);
        Draw(g);
        ExpectImage(&ScreenSurface, expected);
    }
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    static std::u16string Label(uint32_t kind) { return u"L" + std::u16string(1, static_cast<char16_t>(u'a' + kind)); }
#pragma GCC diagnostic pop
    static std::u16string Number(int64_t value, const char16_t* suffix) {
        std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end()) + suffix;
    }
    // Cell centres of the four columns.
    static constexpr int32_t kCentres[4] = {115, 165, 215, 265};
    static constexpr uint32_t kInGame[4] = {2, 3, 5, 7};
};

// Four factions in the game give four columns packed from the left; the
// label sits right-aligned at left + labelWidth - 4 (flags 1), the cells
// centred (flags 2), each row 26 pixels below the last, text 6 below its top.
TEST_F(ResultsTableTest, FactionsArePackedFromTheLeft) {
    for (uint32_t j = 0; j < 4; ++j) Factions.records[kInGame[j]].economyScore = 100 + j;
    std::vector<Text> texts = {{1, Label(2), 11, 86}, {1, Label(3), 37, 86}};
    for (uint32_t j = 0; j < 4; ++j) {
        texts.push_back({2, FactionName(kInGame[j] - 1), 11, kCentres[j]});
        texts.push_back({2, Number(100 + j, u" pts"), 37, kCentres[j]});
    }
    DrawAndCompare(Table({2, 3}, 2), Expected(texts));
}

// Row kinds 0, 1 and 18 (and beyond) take no room; kind 5 sums the words at
// 144 and 148.
TEST_F(ResultsTableTest, RowKindsOutsideTheTableTakeNoRoom) {
    for (uint32_t j = 0; j < 4; ++j) {
        Factions.records[kInGame[j]].economyScore = 10 * j;
        Factions.records[kInGame[j]].combatScore = 7;
    }
    std::vector<Text> texts = {{1, Label(4), 11, 86}, {1, Label(5), 37, 86}};
    for (uint32_t j = 0; j < 4; ++j) {
        texts.push_back({2, Number(7, u" pts"), 11, kCentres[j]});
        texts.push_back({2, Number(10 * j + 7, u" pts"), 37, kCentres[j]});
    }
    DrawAndCompare(Table({0, 4, 1, 18, 5, 0xFFFFFFFFu}, 6), Expected(texts));
}

// The players row: up to three names of the faction's session players, 26
// pixels apart, clipped to the column within its row of 78; the next row
// starts 78 below. Names are cleaned first: an insert in a peer's name is
// dropped, not followed.
TEST_F(ResultsTableTest, PlayersRowListsThreeCleanedNamesPerColumn) {
    static char16_t planted[] = u"BAD";
    auto setPlayer = [](uint32_t i, uint32_t faction, const std::u16string& name) {
        LobbyPlayers[i] = LobbyPlayerRecord{};
        LobbyPlayers[i].faction = faction;
        std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 20), LobbyPlayers[i].name);
    };
    setPlayer(0, 2, u"Ann");
    setPlayer(1, 3, u"Bob");
    setPlayer(2, 2, u"Cy");
    setPlayer(3, 5, WithPointer(u"Zo", 24, planted, 0) + u"e");
    setPlayer(4, 2, u"Dee");
    setPlayer(5, 2, u"Eve");                       // a fourth of faction 2: not shown
    setPlayer(6, 7, std::u16string(20, u'W'));     // wider than its column, no NUL within its 20 units
    setPlayer(7, 4, u"Out");                       // faction 4 is not in the game
    NetSessionPlayerCount = 9;                     // a count past the eight records of the list reads eight
    auto column = [](uint32_t j) { return std::array<int32_t, 4>{83, 140 + 50 * static_cast<int32_t>(j), 5, 90 + 50 * static_cast<int32_t>(j)}; };
    std::vector<Text> texts = {
        {1, Label(6), 11, 86},
        {2, u"Ann", 11, 115, column(0)}, {2, u"Cy", 37, 115, column(0)}, {2, u"Dee", 63, 115, column(0)},
        {2, u"Bob", 11, 165, column(1)},
        {2, u"Zoe", 11, 215, column(2)},
        {2, std::u16string(20, u'W'), 11, 265, column(3)},
        {1, Label(7), 89, 86},
    };
    for (uint32_t j = 0; j < 4; ++j) texts.push_back({2, u"Side " + std::u16string(1, u'0' + kInGame[j]), 89, kCentres[j]});
    DrawAndCompare(Table({6, 7}, 2), Expected(texts));
}

// Every value row: its label, and per faction its statistics word through
// its value text (8641 "%", 8642 "x", 8643 "t", 8644 " pts"), formatted
// signed: a word of 0xFFFFFFFF shows -1.
TEST_F(ResultsTableTest, EveryValueRowShowsItsWordInItsValueText) {
    struct Row {
        uint32_t kind, offset;
        const char16_t* suffix;
    };
    const Row rows[] = {{3, 144, u" pts"}, {4, 148, u" pts"}, {8, 152, u"%"},  {9, 156, u"x"},  {10, 160, u"t"},
                        {11, 164, u"t"},   {12, 168, u"x"},   {13, 172, u"x"}, {14, 176, u"x"}, {15, 180, u"x"},
                        {16, 184, u"x"},   {17, 188, u"x"}};
    for (uint32_t f = 1; f <= 7; ++f) {
        for (uint32_t offset = 144; offset <= 188; offset += 4) {
            uint32_t value = f * 1000 + offset;
            std::memcpy(reinterpret_cast<uint8_t*>(&Factions.records[f]) + offset, &value, 4);
        }
    }
    Factions.records[7].buildingsDestroyed = 0xFFFFFFFFu;
    for (size_t first = 0; first < std::size(rows); first += kResultsGraphRowKinds) {
        std::vector<uint32_t> kinds;
        std::vector<Text> texts;
        for (size_t i = first; i < std::size(rows) && i < first + kResultsGraphRowKinds; ++i) {
            const Row& row = rows[i];
            const int32_t top = 11 + 26 * static_cast<int32_t>(i - first);
            kinds.push_back(row.kind);
            texts.push_back({1, Label(row.kind), top, 86});
            for (uint32_t j = 0; j < 4; ++j) {
                int64_t value = kInGame[j] * 1000 + row.offset;
                if (kInGame[j] == 7 && row.offset == 188) value = -1;
                texts.push_back({2, Number(value, row.suffix), top, kCentres[j]});
            }
        }
        SCOPED_TRACE(first);
        DrawAndCompare(Table(kinds, static_cast<uint32_t>(kinds.size())), Expected(texts));
    }
}

// A row count above the six row kinds the record holds draws those six and
// reads nothing past the record (the words after it look like row kinds).
TEST_F(ResultsTableTest, RowCountPastTheRecordDrawsTheRecordsRowsOnly) {
    for (uint32_t count : {7u, 0xFFFFFFFFu}) {
        std::vector<Text> texts;
        for (int32_t r = 0; r < 6; ++r) {
            texts.push_back({1, Label(7), 11 + 26 * r, 86});
            for (uint32_t j = 0; j < 4; ++j) {
                texts.push_back({2, u"Side " + std::u16string(1, u'0' + kInGame[j]), 11 + 26 * r, kCentres[j]});
            }
        }
        DrawAndCompare(Table({7, 7, 7, 7, 7, 7}, count, {2, 2}), Expected(texts));
    }
}

// A table with rows of the lost or destroyed counts ends, half a row below
// its last row, in a note of what the playing factions lost to no enemy:
// their units and buildings lost less what any faction destroyed (a kill
// counts for another faction only), in the player's language; nothing when
// every loss was an enemy's kill, or under a table without those rows.
// Under the lost and destroyed rows, the note names whose the losses to no
// enemy were: a line for each faction that lost any (its name in its
// colour, then its units and buildings), then what was so lost before the
// game was loaded (the counts by faction start with the load), then a line
// on how such losses come about; nothing without such losses, or in a table
// without those rows.
TEST_F(ResultsTableTest, TheLostCountsEndInANoteThatNamesWhoseTheLossesToNoEnemyWere) {
    struct Losses {
        uint32_t faction, units, buildings;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> kinds;
        uint32_t language;
        std::vector<Losses> lostToNoEnemy;    // by faction, since the start or the load
        std::vector<Losses> lostBeforeLoad;   // more lost to no enemy, before a load
        std::vector<std::pair<uint32_t, std::u16string>> note;  // (faction or 0, text); empty: no note
    };
    const std::u16string why = u"(their own shots or vehicles, deep water, hard landings)";
    const std::u16string warum = u"(eigene Sch\u00fcsse oder Fahrzeuge, tiefes Wasser, harte Landungen)";
    const Case cases[] = {
        {"two factions lost to no enemy", {14, 16}, 44, {{2, 2, 1}, {5, 0, 3}}, {},
         {{2, u" lost to no enemy: units 2, buildings 1"}, {5, u" lost to no enemy: units 0, buildings 3"}, {0, why}}},
        {"in German", {14, 16}, 49, {{2, 2, 1}, {5, 0, 3}}, {},
         {{2, u" ohne Gegner verloren: Einheiten 2, Geb\u00e4ude 1"},
          {5, u" ohne Gegner verloren: Einheiten 0, Geb\u00e4ude 3"},
          {0, warum}}},
        {"a loaded game: what was lost before the load", {15, 17}, 44, {{7, 1, 0}}, {{3, 4, 0}, {7, 0, 2}},
         {{7, u" lost to no enemy: units 1, buildings 0"},
          {0, u"Lost to no enemy before the game was loaded: units 4, buildings 2"},
          {0, why}}},
        {"only before the load, in German", {14, 16}, 49, {}, {{2, 1, 1}},
         {{0, u"Vor dem Laden des Spiels ohne Gegner verloren: Einheiten 1, Geb\u00e4ude 1"}, {0, warum}}},
        {"every loss an enemy's kill", {14, 16}, 44, {}, {}, {}},
        {"a table without the lost and destroyed rows", {9, 12}, 44, {{2, 2, 1}}, {}, {}},
    };
    const uint32_t savedLanguage = TextLanguage_RequestedCode();
    const FactionLossCounts savedCounts = FactionLostToNoEnemy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLanguage_Select(c.language);
        // The enemies' kills: faction 2 lost 22 units, 21 of them to faction
        // 3 and one to faction 0 (not in the table, an enemy all the same);
        // faction 3 lost 12, all to faction 2.
        for (FactionRecord& r : Factions.records) r.unitsLost = r.buildingsLost = r.unitsDestroyed = r.buildingsDestroyed = 0;
        Factions.records[2].unitsLost = 22;
        Factions.records[3].unitsDestroyed = 21;
        Factions.records[0].unitsDestroyed = 1;
        Factions.records[3].unitsLost = 12;
        Factions.records[2].unitsDestroyed = 12;
        FactionLostToNoEnemy = {};
        for (const Losses& l : c.lostToNoEnemy) {
            FactionLostToNoEnemy.units[l.faction] = l.units;
            FactionLostToNoEnemy.buildings[l.faction] = l.buildings;
        }
        for (const std::vector<Losses>* part : {&c.lostToNoEnemy, &c.lostBeforeLoad}) {
            for (const Losses& l : *part) {
                Factions.records[l.faction].unitsLost += l.units;
                Factions.records[l.faction].buildingsLost += l.buildings;
            }
        }
        std::vector<Text> texts;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            const int32_t top = 11 + 26 * static_cast<int32_t>(i);
            texts.push_back({1, Label(c.kinds[i]), top, 86});
            for (uint32_t j = 0; j < 4; ++j) {
                uint32_t value = 0;
                std::memcpy(&value,
                            reinterpret_cast<const uint8_t*>(&Factions.records[kInGame[j]]) + 152 + 4 * (c.kinds[i] - 8),
                            4);
                texts.push_back({2, Number(value, u"x"), top, kCentres[j]});
            }
        }
        // Two rows from the node's top (5), half a row, then 6 to the text;
        // a faction's line is its name, the text right behind it.
        for (size_t i = 0; i < c.note.size(); ++i) {
            const int32_t top = 5 + 52 + 13 + 6 + 18 * static_cast<int32_t>(i);
            int32_t x = 30;
            if (const uint32_t f = c.note[i].first; f != 0) {
                const std::u16string name = FactionName(f - 1);
                texts.push_back({0, name, top, x});
                x += static_cast<int32_t>(RichText_Measure(0, Low(name)) & 0xFFFFFFFFu);
            }
            texts.push_back({0, c.note[i].second, top, x});
        }
        DrawAndCompare(Table(c.kinds, static_cast<uint32_t>(c.kinds.size())), Expected(texts));
    }
    FactionLostToNoEnemy = savedCounts;
    TextLanguage_Select(savedLanguage);
}

// Faction 1 (the local player's) counts toward the note like every other
// playing faction: a unit it lost to no enemy brings the note under the
// table, whatever its words; the same loss as faction 2's kill does not.
TEST_F(ResultsTableTest, FactionOnesLossesToNoEnemyBringTheNote) {
    struct Case {
        const char* what;
        uint32_t destroyedByTwo;
        bool note;
    };
    const Case cases[] = {
        {"faction 1 lost a unit to no enemy", 0, true},
        {"faction 1's loss was faction 2's kill", 1, false},
    };
    const uint32_t savedLanguage = TextLanguage_RequestedCode();
    TextLanguage_Select(44);
    SetStates({1, 1, 0, 0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Factions.records[1].unitsLost = 1;
        Factions.records[2].unitsDestroyed = c.destroyedByTwo;
        Screen(320, 200, kFill);
        Draw(Table({14, 16}, 2));
        // Below the table's two rows (from the node's top at 5, 26 each).
        const std::vector<uint32_t> pixels = Pixels(&ScreenSurface);
        const bool drawn = std::any_of(pixels.begin() + 320 * (5 + 52), pixels.end(), [](uint32_t p) { return p != kFill; });
        EXPECT_EQ(drawn, c.note);
    }
    TextLanguage_Select(savedLanguage);
}

// The in-game page template's three results graphs take the kind's class.
TEST(ResultsGraphTemplateTest, InstallPlacesTheClassIntoTheThreeGraphsOfTheTemplate) {
    alignas(8) static uint8_t copy[kInGameTemplateBytes];
    std::memcpy(copy, InGamePageTemplate(), sizeof copy);
    FrontendResultsGraph_InstallInTemplate(copy);
    for (uint32_t offset : kInGameResultsGraphNodes) {
        const auto* node = reinterpret_cast<const UiNode*>(copy + offset);
        EXPECT_EQ(node->classTable, Ptr32_FromPointer(&FrontendResultsGraphClass)) << offset;
    }
    EXPECT_EQ(InGameTemplate_KindBytes(kInGameKindResultsGraph, 0), sizeof(ResultsGraphNode));
    EXPECT_EQ(UiNode_Slot<void (*)(int32_t, int32_t, int32_t, int32_t, UiNode*)>(
                  reinterpret_cast<const UiNode*>(copy + 1032), kUiSlotDraw),
              &FrontendResultsGraph_Draw);
}

// The results page's three tabs, as the template holds them: each table
// starts with the factions' names and shows the score its tab is captioned
// with, and every count the faction record keeps (ground explored,
// technologies, ore and oil, units and buildings built, lost and destroyed)
// is a row of a tab, so that none is counted without being shown.
TEST(ResultsGraphTemplateTest, EveryCountIsARowOfATabBesideTheTabsScore) {
    alignas(8) static uint8_t copy[kInGameTemplateBytes];
    std::memcpy(copy, InGamePageTemplate(), sizeof copy);
    FrontendResultsGraph_InstallInTemplate(copy);
    constexpr uint32_t kTabs[3] = {1412, 1508, 1604};
    std::vector<uint32_t> tabsOfKind(18, 0);
    for (uint32_t t = 0; t < 3; ++t) {
        const auto* graph = reinterpret_cast<const ResultsGraphNode*>(copy + kInGameResultsGraphNodes[t]);
        uint32_t caption = 0;
        std::memcpy(&caption, copy + kTabs[t] + 84, 4);
        ASSERT_EQ(graph->rowCount, kResultsGraphRowKinds) << t;
        EXPECT_EQ(graph->rowKinds[0], 2u) << "tab " << t << " starts without the factions' names";
        bool captionShown = false;
        for (uint32_t kind : graph->rowKinds) {
            captionShown |= FrontendResultsGraph_LabelText(kind) == caption;
            if (kind < tabsOfKind.size()) ++tabsOfKind[kind];
        }
        EXPECT_TRUE(captionShown) << "tab " << t << " does not show its score (text " << caption << ")";
    }
    for (uint32_t kind = 8; kind <= 17; ++kind) {
        EXPECT_GE(tabsOfKind[kind], 1u) << "row kind " << kind << " (text " << FrontendResultsGraph_LabelText(kind)
                                        << ") is on no tab";
    }
}

// What each tab's table shows, top to bottom, read as the sample labels
// name its rows: the total tab the overall figures and the ore, the economy
// tab its score and what was mined, pumped and built, the military tab its
// score and what was lost and destroyed (a row swapped between or within the
// tabs reads wrong here while every count is still on some tab).
TEST(ResultsGraphTemplateTest, EachTabShowsItsOwnRowsInOrder) {
    alignas(8) static uint8_t copy[kInGameTemplateBytes];
    std::memcpy(copy, InGamePageTemplate(), sizeof copy);
    FrontendResultsGraph_InstallInTemplate(copy);
    const std::vector<ResultsText> texts = ResultsFixture_PageTexts();
    const auto label = [&texts](uint32_t kind) {
        const uint32_t id = FrontendResultsGraph_LabelText(kind);
        for (const ResultsText& t : texts) {
            if (0x2100 + t.string == id) return t.english;
        }
        return std::u16string(u"(no label)");
    };
    const std::vector<std::u16string> expected[3] = {
        {u"Faction", u"Total", u"Players", u"Explored", u"Technologies", u"Ore mined"},
        {u"Faction", u"Economy", u"Ore mined", u"Oil pumped", u"Units built", u"Buildings built"},
        {u"Faction", u"Military", u"Units lost", u"Buildings lost", u"Units destroyed", u"Buildings destroyed"},
    };
    for (uint32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE("tab " + std::to_string(t));
        const auto* graph = reinterpret_cast<const ResultsGraphNode*>(copy + kInGameResultsGraphNodes[t]);
        std::vector<std::u16string> rows;
        for (uint32_t r = 0; r < graph->rowCount && r < kResultsGraphRowKinds; ++r) rows.push_back(label(graph->rowKinds[r]));
        EXPECT_EQ(rows, expected[t]);
    }
}

}  // namespace
