// The HUD's values on a page copy: the alert insertion table, the
// statistics texts and the slow flag (sent through the in-game queue of a
// network game), the roster with its markers, cleaned names and its cut,
// the network player list, the diplomacy rows (enable rule, icons, seven of
// eight factions, the press) and the minimap's press to the camera target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/arena.h"
#include "core/locale.h"
#include "core/ptr32.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "net/commands.h"
#include "net/net.h"
#include "render/camera.h"
#include "render/driver.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/ingame_root.h"
#include "tests/fixtures/log_capture.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

static bool operator==(const CommandRecord& x, const CommandRecord& y) {
    return x.word0 == y.word0 && x.a == y.a && x.b == y.b && x.c == y.c;
}
static std::ostream& operator<<(std::ostream& out, const CommandRecord& r) {
    return out << std::hex << "{0x" << r.word0 << ", a 0x" << r.a << ", b 0x" << r.b << ", c 0x" << r.c << "}"
               << std::dec;
}

namespace {

alignas(8) uint8_t page[kInGameTemplateBytes];

CommandRecord Record(uint32_t code, uint32_t a, uint32_t b, uint32_t c) { return {code << 8, c, b, a}; }
std::vector<CommandRecord> TakeQueue() { return InGameQueue_Take(); }

// A rich text: characters, and {n} an insert of placeholder n.
std::u16string Template(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'{') {
            out += {char16_t(0x8018), 0, 0, char16_t(text[i + 1] - u'0'), 0};
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

class HudTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedRoot_ = InGamePageRoot;
        savedFactions_ = Factions;
        savedPlayers_ = NetSessionPlayerCount;
        std::memcpy(savedLobby_, LobbyPlayers, sizeof savedLobby_);
        savedBlocks_ = PlayerSelectionBlocks;
        std::memcpy(page, InGamePageTemplate(), kInGameTemplateBytes);
        InGamePageRoot = page;
        NetModeFlags = 2;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        Hud_ResetMessages();
        TextResource_ResetForTests();
        std::memset(&Factions, 0, sizeof Factions);
        NetSessionPlayerCount = 0;
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetCommandQueue_ResetInGame();
        HudHook_ScenesDrawn = nullptr;
        InGamePageRoot = savedRoot_;
        Factions = savedFactions_;
        NetSessionPlayerCount = savedPlayers_;
        std::memcpy(LobbyPlayers, savedLobby_, sizeof savedLobby_);
        for (uint32_t p = 0; p < 8; ++p) PlayerSelectionBlockTable[p] = nullptr;
        PlayerSelectionBlocks = savedBlocks_;
        for (void* b : held_) ArenaHooks.Free(b);
        TextResource_ResetForTests();
        GameFlagWord = 0;
    }
    // Registers a text (kept for the test).
    void Text(uint32_t id, const std::u16string& text) {
        texts_.push_back(text + u'\0');
        ASSERT_TRUE(TextResource_Register(id, texts_.back().data()));
    }
    // Session players with their blocks.
    PlayerSelectionBlock* Player(uint32_t id, uint32_t faction, const std::u16string& name) {
        LobbyPlayerRecord& r = LobbyPlayers[NetSessionPlayerCount++];
        r = {};
        r.playerId = id;
        r.faction = faction;
        for (size_t i = 0; i < name.size() && i < 20; ++i) r.name[i] = name[i];
        void* b = nullptr;
        EXPECT_EQ(ArenaHooks.Alloc(sizeof(PlayerSelectionBlock), &b), 0u);
        std::memset(b, 0, sizeof(PlayerSelectionBlock));
        held_.push_back(b);
        auto* block = static_cast<PlayerSelectionBlock*>(b);
        block->speedWish = 1;
        PlayerSelectionBlockTable[id] = block;
        return block;
    }
    WorldContext* View() { return reinterpret_cast<WorldContext*>(page + kInGameGameView); }

    std::deque<std::u16string> texts_;  // registered texts must not move
    std::vector<void*> held_;
    uint8_t* savedRoot_ = nullptr;
    FactionTable savedFactions_{};
    uint32_t savedPlayers_ = 0;
    LobbyPlayerRecord savedLobby_[kLobbyPlayerRecords]{};
    PlayerSelectionBlock* savedBlocks_ = nullptr;
};

// --- alerts ---

TEST_F(HudTest, AlertInsertionKeepsTheFourOfHighestPriority) {
    struct Insert {
        uint32_t priority, number;
        std::vector<uint32_t> after;  // movie numbers of the four slots
    };
    const Insert steps[] = {
        {4, 10, {10, 0, 0, 0}},
        {2, 11, {10, 11, 0, 0}},
        {3, 12, {10, 12, 11, 0}},
        {1, 13, {10, 12, 11, 13}},
        {1, 14, {10, 12, 11, 13}},  // a fifth of the lowest priority: nothing changes
        {0, 15, {10, 12, 11, 13}},
        {9, 16, {16, 10, 12, 11}},  // the highest pushes the last out
        {3, 17, {16, 10, 12, 17}},  // equal priorities keep their order
        {5, 0, {16, 10, 12, 17}},   // number 0 is no alert
    };
    std::memset(page + kInGameAlertList, 0, sizeof(AlertList));
    for (const Insert& s : steps) {
        SCOPED_TRACE(s.number);
        AlertList_Insert(0, 0, 0, 0, 0, 0, s.priority, s.number);
        const AlertList list = AlertList_Snapshot();
        std::vector<uint32_t> movies;
        for (const AlertSlot& slot : list.slots) movies.push_back(slot.movie);
        EXPECT_EQ(movies, s.after);
    }
}

// --- statistics and the slow flag ---

uint32_t scenes = 0;

TEST_F(HudTest, StatisticsRefreshEveryTwentiethTickAndSendTheSlowFlagOnChange) {
    HudHook_ScenesDrawn = [] { return scenes; };
    scenes = 100;
    HudStatistics_Reset();
    const uint32_t setFlags = static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, PlayerCommand_SetFlags));
    struct Second {
        uint32_t frames;
        std::vector<uint32_t> sent;  // the c of each flag command
    };
    const Second seconds[] = {{13, {}}, {12, {2}}, {12, {}}, {0, {}}, {40, {0}}, {13, {}}, {12, {2}}};
    for (const Second& s : seconds) {
        SCOPED_TRACE(s.frames);
        for (uint32_t call = 1; call <= kHudRefreshCalls; ++call) {
            if (call == kHudRefreshCalls) scenes += s.frames;
            HudStatistics_Update(page);
            if (call == kHudRefreshCalls - 1) { EXPECT_TRUE(TakeQueue().empty()) << "nothing before the 20th call"; }
        }
        std::vector<CommandRecord> expected;
        for (uint32_t c : s.sent) expected.push_back(Record(setFlags, 0, 0, c));
        EXPECT_EQ(TakeQueue(), expected);
        const std::string frames = std::to_string(s.frames);
        EXPECT_EQ(std::u16string(InfoLinePlaceholderTexts[0]), std::u16string(frames.begin(), frames.end()));
    }
}

TEST_F(HudTest, StatisticsTexts) {
    const struct {
        HudStatisticsInputs in;
        std::vector<std::u16string> texts;
    } cases[] = {
        {{12, 1000, {1, -2, 300}, {1024, 0x4000, -2048}, {-7, 8}, 123456, 72000 - 1199},
         {u"12", u"83.33", u"0.00", u"0.00", u"1", u"-2", u"300", u"1024", u"16384", u"-2048", u"-7", u"8",
          u"123456", u"1:00"}},
        {{0, 500, {}, {}, {0x7FFFFFFF, 0x7FFFFFFF}, 0, 0},  // no frame: 0.00; no ground: "-"
         {u"0", u"0.00", u"0.00", u"0.00", u"0", u"0", u"0", u"0", u"0", u"0", u"-", u"-", u"0", u"0:00"}},
        {{3, 0xFFFFFFFF, {}, {}, {5, 6}, 0, 72000 * 25 + 1200 * 59},
         {u"3", u"1431655765.00", u"0.00", u"0.00", u"0", u"0", u"0", u"0", u"0", u"0", u"5", u"6", u"0", u"25:59"}},
    };
    auto saved = LocaleHook_FormatHoursMinutes;
    LocaleHook_FormatHoursMinutes = nullptr;
    for (const auto& c : cases) {
        char16_t texts[14][16] = {};
        HudStatistics_Format(c.in, texts);
        std::vector<std::u16string> got;
        for (auto& t : texts) got.emplace_back(t);
        EXPECT_EQ(got, c.texts);
    }
    // The time played is a duration: a 12-hour clock's formatter (a game of
    // 13 hours would read "1:05PM") is not asked.
    LocaleHook_FormatHoursMinutes = [](uint32_t hours, uint32_t minutes, char16_t* out) -> uint32_t {
        const std::u16string clock = std::u16string(1, static_cast<char16_t>(u'0' + hours % 12)) + u":" +
                                     static_cast<char16_t>(u'0' + minutes / 10) +
                                     static_cast<char16_t>(u'0' + minutes % 10) + (hours < 12 ? u"AM" : u"PM");
        std::copy(clock.begin(), clock.end(), out);
        out[clock.size()] = 0;
        return static_cast<uint32_t>(2 * clock.size());
    };
    for (const auto& [ticks, shown] : {std::pair<uint32_t, std::u16string>{1200 * 5, u"0:05"},
                                       {72000 * 13 + 1200 * 5, u"13:05"}}) {
        char16_t texts[14][16] = {};
        HudStatistics_Format({1, 1, {}, {}, {}, 0, ticks}, texts);
        EXPECT_EQ(std::u16string(texts[13]), shown);
    }
    LocaleHook_FormatHoursMinutes = saved;
}

// A time of ticks reads as rounded whole seconds of the game's clock (1,200
// ticks a minute) and its unit, joined by the blank that no line breaks at;
// a time of a tick or two still reads as a second.
TEST(HudSecondsTest, TicksReadAsRoundedSecondsWithTheirUnit) {
    const struct {
        uint32_t ticks;
        std::u16string shown;
    } cases[] = {{0, u"0\x8010s"},  {1, u"1\x8010s"},  {9, u"1\x8010s"},   {10, u"1\x8010s"},
                 {29, u"1\x8010s"}, {30, u"2\x8010s"}, {40, u"2\x8010s"},  {64, u"3\x8010s"},
                 {96, u"5\x8010s"}, {1200, u"60\x8010s"}, {0xFFFFFFFFu, u"214748365\x8010s"}};
    for (const auto& c : cases) {
        char16_t out[24];
        std::fill(std::begin(out), std::end(out), u'#');
        Hud_FormatSeconds(c.ticks, out, sizeof out);
        EXPECT_EQ(std::u16string(out), c.shown) << c.ticks;
    }
}

// --- roster ---

TEST_F(HudTest, RosterNamesCarryTheirMarkersAndAreCleaned) {
    PlayerSelectionBlock* a = Player(0, 2, u"Ann");
    PlayerSelectionBlock* b = Player(1, 2, std::u16string(u"B") + char16_t(0x8018) + u"\1\2\3\4ob");
    Player(2, 3, u"Other");
    PlayerSelectionBlock* d = Player(3, 2, u"Dee");
    a->playerFlags = 1;       // pause wish
    b->speedWish = 3;         // speed wish above 1
    d->playerFlags = 2;       // slow
    char16_t out[176];
    const uint32_t n = HudRoster_Names(2, out, 176);
    const std::u16string expected = std::u16string(u"Ann  P, Bob  x3, Dee  ") + char16_t(0x8004) + char16_t(0x8003) +
                                    u"W" + char16_t(0x8005);
    EXPECT_EQ(std::u16string(out), expected);
    EXPECT_EQ(n, expected.size());
}

TEST_F(HudTest, TheRosterIsCutAtANameBoundaryAndLoggedOnce) {
    for (uint32_t i = 0; i < 8; ++i) Player(i, 4, u"Abcdefghijklmnopqrs" + std::u16string(1, u'0' + i));
    LogCapture log;
    char16_t out[176];
    const uint32_t n = HudRoster_Names(4, out, 160);
    // Entries of 20 units and 22 with the separator: 1 + 6 fit (20 + 6 x 22 = 152 units and the zero).
    EXPECT_EQ(n, 152u);
    EXPECT_EQ(std::u16string(out).substr(130), u", Abcdefghijklmnopqrs6");
    HudRoster_Names(4, out, 160);
    EXPECT_EQ(log.CountStartingWith("hud: roster of faction 4 cut at 152 code units"), 1u);
    // A buffer too small for the first name: nothing.
    EXPECT_EQ(HudRoster_Names(4, out, 10), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST_F(HudTest, RosterLinesPerFactionInTheGame) {
    Text(8658, Template(u"[{0}|{1}|{2}]"));
    Text(8659, Template(u"<{0}>"));
    Text(8660, u"-");
    Text(8563 + 1, u"Red");
    Text(8563 + 2, u"Blue");
    Factions.playState[1] = 1;
    Factions.playState[2] = 2;  // out, still listed
    Factions.playState[3] = 3;  // not listed
    Factions.records[1].colour = 1;
    Factions.records[1].economyScore = 40;
    Factions.records[1].combatScore = 2;
    Factions.records[2].colour = 2;
    Factions.records[3].colour = 1;
    Player(0, 1, u"Ann");
    HudRoster_Refresh();
    EXPECT_EQ(std::u16string(HudRosterText), u"[Red|<Ann>|42][Blue|-|0]");
    NetModeFlags = 0;  // a local game lists no names
    HudRoster_Refresh();
    EXPECT_EQ(std::u16string(HudRosterText), u"[Red|-|42][Blue|-|0]");
}

TEST_F(HudTest, ThePlayerListShowsWhoReachedTheStart) {
    Text(65285, Template(u"waiting for {0}"));
    Text(65286, Template(u"{0} ready"));
    Player(0, 1, u"Host");
    Player(1, 2, std::u16string(u"Cl") + char16_t(0x8019) + u"\1\2\3\4i");
    LobbyPlayers[0].syncArrivals = 1;
    LobbyPlayers[1].syncArrivals = 0;
    HudPlayerList_Refresh(page);
    EXPECT_EQ(std::u16string(HudPlayerListLines[0]), u"Host ready");
    EXPECT_EQ(std::u16string(HudPlayerListLines[1]), u"waiting for Cli");
    const UiTextBlock* label = reinterpret_cast<const UiTextBlock*>(page + 2280);
    EXPECT_EQ(std::u16string(Ptr32_ToPointer<char16_t>(label->text)),
              std::u16string(u"Host ready") + char16_t(0x8012) + u"waiting for Cli");
    LobbyPlayers[0].syncArrivals = LobbyPlayers[1].syncArrivals = 0;
    // A local game has no list.
    NetModeFlags = 0;
    HudPlayerListLines[0][0] = 0;
    HudPlayerList_Refresh(page);
    EXPECT_EQ(HudPlayerListLines[0][0], 0);
}

// --- diplomacy ---

// A diplomacy row's second column starts halfway across the row, or where
// the first column's widest text (or word) needs it (a gap after it), or
// where the second column's needs it (its room to the row's end); the two
// rooms never meet. Only a row narrower than both and the gap leaves the
// first column's one wider than its room.
TEST(DiplomacyColumnsTest, TheSecondColumnMovesOnlyAsFarAsTheWidestWordsNeed) {
    const struct {
        const char* what;
        int32_t left, right;  // the columns' widest words
        DiplomacyColumns columns;
    } cases[] = {
        {"both fit their halves", 40, 48, {82, 60, 76}},
        {"a long first text moves the column right", 80, 48, {102, 80, 56}},
        {"a long second text moves it left", 40, 80, {78, 56, 80}},
        {"too narrow for both: the second keeps its room", 90, 56, {102, 80, 56}},
        {"far too narrow: the first room shrinks to nothing", 140, 90, {68, 46, 90}},
        {"both words wider than the row", 200, 200, {22, 0, 136}},
    };
    constexpr int32_t x0 = 12, middle = 82, end = 158;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DiplomacyColumns columns = DiplomacyRow_Columns(x0, middle, end, c.left, c.right);
        EXPECT_EQ(columns.column, c.columns.column);
        EXPECT_EQ(columns.leftRoom, c.columns.leftRoom);
        EXPECT_EQ(columns.rightRoom, c.columns.rightRoom);
        EXPECT_LE(x0 + columns.leftRoom + kDiplomacyColumnGap, columns.column) << "the rooms stay apart";
        EXPECT_LE(columns.column + columns.rightRoom, end) << "the second room ends inside the row";
    }
}

TEST_F(HudTest, DiplomacyEnableRuleAndIcons) {
    struct Rule {
        uint32_t rule, level;
        bool enabled;
    };
    const Rule rules[] = {
        {0, 8, true},  {0, 4, true},  {1, 0, true},  {1, 4, true},  {1, 8, false}, {1, 11, false},
        {3, 0, true},  {3, 4, false}, {3, 8, false}, {3, 3, true},  {7, 0, false}, {5, 0, true},
        {6, 8, true},  {2, 4, true},
    };
    for (const Rule& r : rules) {
        EXPECT_EQ(DiplomacyPanel_RowEnabled(r.rule, r.level), r.enabled) << r.rule << " " << r.level;
    }
    const uint32_t icons[16] = {169, 169, 169, 169, 170, 170, 170, 169, 171, 171, 171, 0, 0, 0, 0, 0};
    for (uint32_t level = 0; level < 16; ++level) EXPECT_EQ(DiplomacyPanel_Icon(level), icons[level]) << level;
    EXPECT_EQ(DiplomacyPanel_Base(799), 100);
    EXPECT_EQ(DiplomacyPanel_Base(800), 126);
}

DiplomacyRow* Row(uint32_t k) {
    return reinterpret_cast<DiplomacyRow*>(page + kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k);
}
uint32_t ShownPage(uint32_t k) {
    UiNode* stack = reinterpret_cast<UiNode*>(page + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
    return stack->firstChild == UiPageStack_Heads(stack)[0] ? 0 : 1;
}

// A colour command of the text drawing: code 6 and the colour's eight
// digits, blue, green, red and alpha, high digit first.
std::u16string ColourCommand(uint32_t argb) {
    std::u16string text(1, static_cast<char16_t>(0x8006));
    for (int shift : {4, 0, 12, 8, 20, 16, 28, 24}) text.push_back(static_cast<char16_t>(u'0' + ((argb >> shift) & 0xF)));
    return text;
}

// A faction name drawn in a colour too dark for the panel is drawn in a
// lighter tint of that colour (halfway towards white); a light colour, the
// other commands and the words stay as they are; a long name is cut before
// a command that does not fit whole.
TEST(DiplomacyNameTest, DarkNameColoursAreLightenedHalfwayTowardsWhite) {
    const struct {
        std::u16string text, expected;
    } cases[] = {
        {ColourCommand(0xFF9040C0u) + u"Violet", ColourCommand(0xFFC79FDFu) + u"Violet"},
        {ColourCommand(0xFF2848D8u) + u"Blue", ColourCommand(0xFF93A3EBu) + u"Blue"},
        {ColourCommand(0xFF000000u) + u"Black", ColourCommand(0xFF7F7F7Fu) + u"Black"},
        {ColourCommand(0xFF30B030u) + u"Green", ColourCommand(0xFF30B030u) + u"Green"},
        {ColourCommand(0xFFE0C020u) + u"Gelb", ColourCommand(0xFFE0C020u) + u"Gelb"},
        {u"Plain" + std::u16string(1, char16_t(0x8004)) + u"x", u"Plain" + std::u16string(1, char16_t(0x8004)) + u"x"},
        {std::u16string(60, u'a') + ColourCommand(0xFF000000u) + u"b", std::u16string(60, u'a')},
    };
    for (const auto& c : cases) {
        char16_t out[kDiplomacyNameUnits];
        DiplomacyRow_ReadableName(c.text.c_str(), out);
        EXPECT_EQ(std::u16string(out), c.expected) << c.expected.size();
    }
    char16_t out[kDiplomacyNameUnits] = u"x";
    DiplomacyRow_ReadableName(nullptr, out);
    EXPECT_EQ(out[0], 0);
}

// A row's lines: its two pairs, each as many lines as its longer text wraps
// to in its column (a long relation, such as an offer made in German in the
// narrow panel of a small screen, wraps in the first column while the
// player stays in the second); the row is then as high as its lines with
// their margins.
TEST_F(HudTest, ARowWhoseTextsDoNotFitTheirColumnsTakesMoreLines) {
    Bytes font = FontFile_Build(FontGlyphs_Legible(9), true);
    void* savedFont = FontSlot[1];
    const GraphicsAssetSlotTable savedSlots = GraphicsAssetSlots;
    GraphicsAssets_InstallDefaultSlots();
    FontSlot[1] = font.data();
    DiplomacyRow_Make(page, kInGameDiplomacyRowFirst, kInGameDiplomacyStackFirst);
    DiplomacyRow* row = Row(0);
    Text(8563 + 3, u"Green");
    Text(8592 + 2, u"Base 2");
    Text(8611 + 1, u"At war");
    Text(8611 + 2, u"Peace offered");
    Text(8611 + 5, u"Frieden angeboten");
    Text(8602, u"Computer");
    row->nameText = 8563 + 3;
    row->factionText = 8592 + 2;
    row->playerText = 8602;
    const int32_t line = DiplomacyRow_LineHeight();
    // The legible font's letters are 6 pixels: "Frieden angeboten" 102,
    // "Peace offered" 78, "Computer" 48; a row's texts start some 4 pixels
    // in. The second column gives way where that keeps the relation on one
    // line ("Peace offered" at 160); a row too narrow for the words shows
    // each text cut on one line.
    const struct {
        uint32_t relation;
        int32_t width;
        uint32_t lines;
    } cases[] = {{8611 + 1, 160, 2}, {8611 + 2, 160, 2}, {8611 + 5, 400, 2}, {8611 + 5, 160, 3}, {8611 + 2, 60, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.relation) + " in " + std::to_string(c.width));
        row->relationText = c.relation;
        EXPECT_EQ(DiplomacyRow_Lines(row, c.width), c.lines);
        EXPECT_GE(DiplomacyRow_Height(c.lines), static_cast<int32_t>(c.lines) * line + 4);
    }
    FontSlot[1] = savedFont;
    GraphicsAssetSlots = savedSlots;
}

// A base several session players share names them all in its row, in
// record order, in the second column: as many names on a line as fit it,
// each name whole where the row leaves it the room; the row is as high as
// its lines. Read back from the glyphs the row draws (the legible font's
// glyph images are the characters).
TEST_F(HudTest, ASharedBasesRowNamesEveryPlayerOnIt) {
    Bytes font = FontFile_Build(FontGlyphs_Legible(9), true);
    void* savedFont = FontSlot[1];
    const GraphicsAssetSlotTable savedSlots = GraphicsAssetSlots;
    const Draw2dSlotTable savedDraw = Draw2dSlots;
    GraphicsAssets_InstallDefaultSlots();
    FontSlot[1] = font.data();
    DiplomacyRow_Make(page, kInGameDiplomacyRowFirst, kInGameDiplomacyStackFirst);
    UiPageStack_Heads(reinterpret_cast<UiNode*>(page + kInGameDiplomacyStackFirst))[0] = kInGameDiplomacyRowFirst;
    Text(8563 + 3, u"Green");
    Text(8592 + 2, u"Base 2");
    Text(8611 + 0, u"At war");
    Text(8602, u"Computer");
    View()->viewFaction = 1;
    Factions.playState[1] = Factions.playState[2] = 1;
    Factions.records[2].colour = 3;
    Player(0, 1, u"Me");
    Player(1, 2, u"Ann");
    Player(2, 1, u"Zed");
    Player(3, 2, u"Bartholomew Brown");
    Player(4, 2, u"Cy");
    DiplomacyPanel_Refresh(nullptr);
    DiplomacyRow* row = Row(0);
    ASSERT_EQ(row->faction, 2u);
    EXPECT_EQ(std::u16string(row->playerName), u"Ann") << "the record keeps the first";
    // The glyphs drawn, by line: their characters in the order drawn (the
    // shadow pass and the blanks left out).
    static std::vector<std::pair<int32_t, char>> glyphs;
    Draw2dSlots.DrawImageModulated = [](int32_t, int32_t, int32_t, int32_t, int32_t y, int32_t, uint32_t colour,
                                        uint32_t image, void*, RasterSurface*) -> uint8_t {
        if (colour != 0x7F000000u && image != ' ') glyphs.push_back({y, static_cast<char>(image)});
        return 0;
    };
    const int32_t line = DiplomacyRow_LineHeight();
    // The font's cells are 6 pixels wide. The names stand in the second
    // column like any text there, as many on a line as fit, a line ending
    // after a comma; a name wider than the column alone is cut as a word
    // too wide is, and the names after it go on.
    const struct {
        int32_t width;
        std::vector<std::string> lines;  // the glyphs drawn on each line
    } cases[] = {
        {400, {"GreenBase2", "AtwarAnn,BartholomewBrown,Cy"}},
        {200, {"GreenBase2", "AtwarAnn,", "BartholomewBrown,", "Cy"}},
        // The longest name keeps its room; the first column's texts give
        // way (an ellipsis, the font's character 133, for a word too wide).
        {150, {"\x85" "Base2", "AtAnn,", "warBartholomewBrown,", "Cy"}},
        {112, {"\x85" "Base2", "\x85" "Ann,", "Bartholomew\x85", "Cy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        UiNode* node = &row->button.sprite.node;
        const uint32_t lines = DiplomacyRow_Lines(row, c.width);
        node->left = 0, node->right = c.width, node->top = 0;
        node->height = DiplomacyRow_Height(lines);
        node->bottom = node->height;
        node->width = c.width;
        EXPECT_GE(node->height, static_cast<int32_t>(lines) * line + 4);
        glyphs.clear();
        DiplomacyRow_Draw(node->bottom, node->right, node->top, node->left, node);
        std::map<int32_t, std::string> drawn;
        for (const auto& [y, glyph] : glyphs) drawn[y] += glyph;
        std::vector<std::string> drawnLines;
        for (const auto& [y, text] : drawn) drawnLines.push_back(text);
        EXPECT_EQ(drawnLines, c.lines);
        EXPECT_EQ(drawnLines.size(), lines) << "the row counts the lines it draws";
    }
    // A local game names no player: the fixed text.
    NetModeFlags = 0;
    DiplomacyPanel_Refresh(nullptr);
    EXPECT_EQ(row->playerName[0], 0);
    EXPECT_EQ(DiplomacyRow_Lines(row, 400), 2u);
    Draw2dSlots = savedDraw;
    FontSlot[1] = savedFont;
    GraphicsAssetSlots = savedSlots;
}

TEST_F(HudTest, EightFactionsGiveSevenDiplomacyRows) {
    for (uint32_t k = 0; k < 7; ++k) {
        DiplomacyRow_Make(page, kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k,
                          kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        UiNode* stack = reinterpret_cast<UiNode*>(page + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        UiPageStack_Heads(stack)[0] = kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k;
    }
    View()->viewFaction = 1;
    for (uint32_t f = 0; f < 8; ++f) {
        Factions.playState[f] = 1;
        Factions.records[f].colour = f + 2;
    }
    // Faction 1's levels towards the others: 0 hostile .. 10 allied.
    const uint32_t levels[8] = {0, 0, 3, 4, 6, 7, 8, 10};
    for (uint32_t f = 0; f < 8; ++f) Factions.records[1].relations |= levels[f] << (4 * f);
    Factions.levelDiplomacyFlags = 1;  // allied rows are disabled
    Player(0, 1, u"Me");
    Player(1, 5, std::u16string(u"Fi") + char16_t(0x8018) + u"\1\2\3\4ve");
    DiplomacyPanel_Refresh(nullptr);
    const uint32_t order[7] = {0, 2, 3, 4, 5, 6, 7};
    for (uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const uint32_t f = order[k];
        EXPECT_EQ(ShownPage(k), 0u);
        EXPECT_EQ(Row(k)->faction, f);
        EXPECT_EQ(Row(k)->nameText, 8563 + f + 2);
        EXPECT_EQ(Row(k)->factionText, 8592 + f);
        EXPECT_EQ(Row(k)->relationText, 8611 + levels[f]);
        EXPECT_EQ(Row(k)->icon, DiplomacyPanel_Icon(levels[f]));
        EXPECT_EQ((Row(k)->button.sprite.node.kindFlags & kDiplomacyRowOn) != 0, levels[f] >= 8);
        EXPECT_EQ((Row(k)->button.sprite.node.state & kUiDisabled) != 0, levels[f] >= 8);
        EXPECT_EQ(std::u16string(Row(k)->playerName), f == 5 ? u"Five" : u"");
        EXPECT_EQ(Row(k)->playerText, 8602u);
    }
    // Each row holds its two text lines with 2 blank pixels above and below
    // them, and the rows stand on each other without overlapping, so that
    // one row's relation never runs into the next row's faction name.
    // With font 1's lines 15 pixels high (higher than the fixture's row picture).
    Bytes font = FontFile_Build(FontGlyphs_Make(128, 15), true);
    void* savedFont = FontSlot[1];
    const GraphicsAssetSlotTable savedSlots = GraphicsAssetSlots;
    GraphicsAssets_InstallDefaultSlots();
    FontSlot[1] = font.data();
    DiplomacyPanel_Refresh(nullptr);
    const int32_t line = DiplomacyRow_LineHeight();
    FontSlot[1] = savedFont;
    GraphicsAssetSlots = savedSlots;
    ASSERT_EQ(line, 15);
    for (uint32_t k = 0; k < 7; ++k) {
        const UiNode* stack = reinterpret_cast<UiNode*>(page + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        EXPECT_GE(stack->bottomOffset - stack->topOffset, 2 * line + 4) << k;
        if (k + 1 < 7) {
            const UiNode* next =
                reinterpret_cast<UiNode*>(page + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * (k + 1));
            EXPECT_LE(stack->bottomOffset, next->topOffset) << k;
        }
    }
    // Fewer in play: the rest show their empty page; blocked input shows none.
    Factions.playState[6] = Factions.playState[7] = 2;
    DiplomacyPanel_Refresh(nullptr);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(ShownPage(k), k < 5 ? 0u : 1u) << k;
    GameFlagWord = 0x100;
    DiplomacyPanel_Refresh(nullptr);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(ShownPage(k), 1u) << k;
    GameFlagWord = 0;
    // A local faction outside 0..7 leaves eight others: bounded, logged once.
    View()->viewFaction = 9;
    Factions.playState[6] = Factions.playState[7] = 1;
    LogCapture log;
    DiplomacyPanel_Refresh(nullptr);
    DiplomacyPanel_Refresh(nullptr);
    EXPECT_EQ(log.CountStartingWith("diplomacy: activeFactionCount 8 bounded to 7"), 1u);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Row(k)->faction, k);
}

TEST_F(HudTest, ARowsPressSendsTheCommandOfItsState) {
    DiplomacyRow_Make(page, kInGameDiplomacyRowFirst, kInGameDiplomacyStackFirst);
    View()->viewFaction = 2;
    Row(0)->faction = 6;
    const uint32_t advance =
        static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, DiplomacyCommand_AdvanceRelation));
    const uint32_t breaks =
        static_cast<uint32_t>(NetCommandTable_CodeForHandler(kNetInGameTableBase, DiplomacyCommand_BreakRelation));
    UiNode* node = &Row(0)->button.sprite.node;
    DiplomacyPanel_Press(node);
    node->kindFlags |= kDiplomacyRowOn;
    DiplomacyPanel_Press(node);
    for (uint32_t blocked : {0x1u, 0x100u}) {
        GameFlagWord = blocked;
        DiplomacyPanel_Press(node);
    }
    GameFlagWord = 0;
    EXPECT_EQ(TakeQueue(), (std::vector<CommandRecord>{Record(advance, 0, 6, 2), Record(breaks, 0, 6, 2)}));
}

// --- minimap press ---

TEST_F(HudTest, TheMinimapPressMovesTheCameraToThePoint) {
    const struct {
        int32_t column, row;  // 20.12
    } cases[] = {{0, 0}, {10 << 12, 4 << 12}, {(3 << 12) + 0x800, 7 << 12}, {-8 << 12, -8 << 12}};
    UiNode* view = reinterpret_cast<UiNode*>(page + kInGameGameView);
    CameraRecord* camera = Camera_Of(view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        camera->targetX = 1000;
        camera->targetY = -500;
        camera->eyeX = 1000 + 77;
        camera->eyeY = -500 - 3000;
        camera->flags |= 0x800;
        UiMapView* map = reinterpret_cast<UiMapView*>(page + kInGameMinimap);
        map->pressX = c.column;
        map->pressY = c.row;
        Minimap_Press(&map->node);
        const int32_t x = static_cast<int32_t>(((int64_t{c.row} + 2 * int64_t{c.column}) * 2305) >> 13);
        const int32_t y = static_cast<int32_t>((int64_t{c.row} * -1999) >> 12);
        EXPECT_EQ(map->mapX, c.column);
        EXPECT_EQ(map->mapY, c.row);
        EXPECT_EQ(camera->targetX, x);
        EXPECT_EQ(camera->targetY, y);
        EXPECT_EQ(camera->eyeX, x + 77);
        EXPECT_EQ(camera->eyeY, y - 3000);
        EXPECT_EQ(camera->flags & 0x800, 0u) << "the camera is invalidated";
    }
    int32_t x = 0, y = 0;
    InGamePage_CellToWorld(-8 << 12, -8 << 12, &x, &y);
    EXPECT_EQ(x, -27660);
    EXPECT_EQ(y, 15992);
}

}  // namespace
