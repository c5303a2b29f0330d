// The level end sequence with fakes: a relocated copy of the in-game page
// template as the running page, a fake movie opener that gives a chosen
// number of frames, a fake UI frame that plays the timer and the player
// (each frame: the script's due frames, keys and flags), the real in-game
// command queue as the recording command sender, and fake timers, clock
// format and screenshot.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/lobby_players.h"
#include "core/locale.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/text_resource.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/movie_slots.h"
#include "frontend/results_graph.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "net/commands.h"
#include "platform/input.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "tests/fixtures/ingame_root.h"
#include "tests/fixtures/log_capture.h"
#include "ui/button.h"
#include "ui/page.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kFlagEndMovie = 0x800, kFlagResultsLeft = 0x1000;

struct Script {
    bool opens = true;
    uint32_t frames = 4;  // the movie's frames
    uint32_t given = 0;
    std::vector<std::u16string> opened;
    uint32_t closes = 0;
    uint32_t uiFrames = 0;
    uint32_t moviePageFrames = 0;  // UI frames while the movie page showed a frame
    std::vector<std::pair<uint32_t, uint32_t>> timers;  // (rate, 1 added / 0 removed)
    uint32_t screenshots = 0;
    std::vector<std::pair<uint32_t, uint32_t>> clock;
    // Runs at every UI frame (after the frame counter moved on).
    std::function<void()> onFrame;
    uint8_t asset[64] = {};
};
Script script;

alignas(8) uint8_t page[kInGameTemplateBytes];

uint32_t* wordAt(uint32_t offset) { return reinterpret_cast<uint32_t*>(page + offset); }
UiNode* nodeAt(uint32_t offset) { return reinterpret_cast<UiNode*>(page + offset); }
template <class Fn>
uint32_t codeOf(Fn fn) {
    return Ptr32_FromPointer(reinterpret_cast<const void*>(fn));
}

class EndSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMovie_ = FrontendMovieSlots;
        savedSlots_ = EndSequenceSlots;
        savedAdd_ = TimerHook_Add;
        savedRemove_ = TimerHook_Remove;
        savedClock_ = LocaleHook_FormatHoursMinutes;
        savedAssets_ = GraphicsAssetSlots;
        savedPresent_ = PresentHook;
        savedCursor_ = CursorHook_SelectShape;
        GraphicsAssetSlots.LockSurface = nullptr;
        GraphicsAssetSlots.UnlockSurface = nullptr;
        PresentHook = nullptr;
        CursorHook_SelectShape = nullptr;
        script = Script{};
        EndSequence_ResetMessages();
        FrontendMovieSlots = {[](uint32_t, const char16_t* path, MovieInfo* info, uint32_t* error) {
                                  script.opened.emplace_back(path);
                                  if (!script.opens) {
                                      *error = 2;
                                      return false;
                                  }
                                  info->frameRate = 12;
                                  return true;
                              },
                              [](void** frame, uint32_t* code) {
                                  if (script.given >= script.frames) {
                                      *code = 0;
                                      return false;
                                  }
                                  ++script.given;
                                  *frame = script.asset;
                                  return true;
                              },
                              [] { ++script.closes; }, [] {}};
        EndSequenceSlots = {[] {
                                ++script.uiFrames;
                                if (*wordAt(556) == Ptr32_FromPointer(script.asset) &&
                                    UiPageStack_CurrentPage(nodeAt(kInGameTopStack)) == 1) {
                                    ++script.moviePageFrames;
                                }
                                if (script.onFrame) script.onFrame();
                                if (script.uiFrames > 1000) {
                                    ADD_FAILURE() << "the sequence does not end";
                                    GameFlagWord = (GameFlagWord & ~kFlagEndMovie) | kFlagResultsLeft;
                                }
                            },
                            [] { ++script.screenshots; }};
        TimerHook_Add = [](uint32_t rate, EngineTimerFn fn) {
            script.timers.push_back({rate, 1});
            EXPECT_NE(fn, nullptr);
        };
        TimerHook_Remove = [](EngineTimerFn) { script.timers.push_back({0, 0}); };
        LocaleHook_FormatHoursMinutes = [](uint32_t hours, uint32_t minutes, char16_t* out) -> uint32_t {
            script.clock.push_back({hours, minutes});
            out[0] = 0;
            return 0;
        };

        // The running page: the template (with the program's choice of what
        // the results graphs show) relocated in place, on top.
        FrontendResultsGraph_InstallInTemplate(InGamePageTemplate());
        InGameRoot_RelocatedCopy(page);
        const uint32_t base = Ptr32_FromPointer(page);
        savedRoot_ = InGamePageRoot;
        InGamePageRoot = page;
        savedTop_ = UiTopPage;
        UiTopPage = base;
        InGamePageHandlers = {};
        InGamePageHandlers.keyFallback = 0x1234;
        InGamePageHandlers.pageTick = 0x5678;
        EndMoviePath = kLostEndMoviePath;
        GameFlagWord = kFlagEndMovie;
        LevelEndSelection = 1;
        LevelWonFlag = 0;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        Factions.playState[1] = Factions.playState[2] = 1;
        Factions.tickNumber = 4801;
        cursor_ = CursorShowCount.load();
    }
    void TearDown() override {
        InGamePageRoot = savedRoot_;
        UiTopPage = savedTop_;
        EndMoviePath = nullptr;
        GameFlagWord = 0;
        NetModeFlags = 0;
        NetCommandQueue_ResetInGame();
        if (FrontendCampaignRecord == campaign_) {
            FrontendCampaignRecord = nullptr;
            FrontendCampaignRecordSize = 0;
        }
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        FrontendMovieSlots = savedMovie_;
        EndSequenceSlots = savedSlots_;
        TimerHook_Add = savedAdd_;
        TimerHook_Remove = savedRemove_;
        LocaleHook_FormatHoursMinutes = savedClock_;
        GraphicsAssetSlots = savedAssets_;
        PresentHook = savedPresent_;
        CursorHook_SelectShape = savedCursor_;
    }

    // The player continues on the first results frame (plain Alt+Q).
    static void ContinueOnResults() {
        script.onFrame = [] {
            if (UiPageStack_CurrentPage(nodeAt(kEndResultsStack)) == 1) EndMovie_Dispatch(0x30, 0x71, nullptr);
        };
    }
    void ExpectHandlersRestored() {
        EXPECT_EQ(InGamePageHandlers.keyFallback, codeOf(InGame_DispatchKey));
        EXPECT_EQ(InGamePageHandlers.pageTick, codeOf(InGamePage_Tick));
        EXPECT_EQ(CursorShowCount.load(), cursor_);
    }
    // A held campaign of one row (level 4) with end movie numbers by
    // selection: won at row offset 32, otherwise at 64.
    void Campaign(std::vector<int32_t> won, std::vector<int32_t> lost) {
        std::memset(campaignBytes_, 0, sizeof campaignBytes_);
        auto* header = reinterpret_cast<CampaignRecordHeader*>(campaignBytes_);
        header->size = sizeof campaignBytes_;
        header->rowCount = 1;
        header->currentLevel = 4;
        auto* row = reinterpret_cast<CampaignLevelRow*>(campaignBytes_ + kCampaignRowsOffset);
        row->levelId = 4;
        std::memcpy(campaignBytes_ + kCampaignRowsOffset + 32, won.data(), 4 * won.size());
        std::memcpy(campaignBytes_ + kCampaignRowsOffset + 64, lost.data(), 4 * lost.size());
        campaign_ = campaignBytes_;
        FrontendCampaignRecord = campaign_;
        FrontendCampaignRecordSize = sizeof campaignBytes_;
    }

    alignas(8) uint8_t campaignBytes_[kCampaignRowsOffset + kCampaignRowBytes] = {};
    void* campaign_ = nullptr;
    int32_t cursor_ = 0;
    uint8_t* savedRoot_ = nullptr;
    uint32_t savedTop_ = 0;
    FrontendMovieSlotTable savedMovie_{};
    EndSequenceSlotTable savedSlots_{};
    void (*savedAdd_)(uint32_t, EngineTimerFn) = nullptr;
    void (*savedRemove_)(EngineTimerFn) = nullptr;
    uint32_t (*savedClock_)(uint32_t, uint32_t, char16_t*) = nullptr;
    GraphicsAssetSlotTable savedAssets_{};
    PresentHookFn savedPresent_ = nullptr;
    bool (*savedCursor_)(uint32_t) = nullptr;
};

TEST_F(EndSequenceTest, WithoutEndMovieOrPageTheHandlersAreRestoredAtOnce) {
    EndMoviePath = nullptr;
    EndMoviePage_Open();
    EXPECT_EQ(script.uiFrames, 0u);
    EXPECT_TRUE(script.opened.empty());
    ExpectHandlersRestored();
    // Without a page nothing is touched, not even the handler record.
    InGamePageRoot = nullptr;
    EndMoviePath = kLostEndMoviePath;
    InGamePageHandlers.keyFallback = 0x1234;
    EndMoviePage_Open();
    EXPECT_EQ(InGamePageHandlers.keyFallback, 0x1234u);
    EXPECT_EQ(CursorShowCount.load(), cursor_);
    EXPECT_EQ(script.uiFrames, 0u);
}

// The movie's due frames taken one by one, each UI frame showing the movie
// page; its end clears 0x800 and the results follow until continue.
TEST_F(EndSequenceTest, DueFramesAreTakenOneByOneUntilTheMovieEnds) {
    script.frames = 4;
    uint32_t dueGiven = 0;
    script.onFrame = [&dueGiven] {
        // Frame 2 and 3 bring one due frame each, frame 5 brings two.
        const uint32_t n = script.uiFrames;
        if (n == 2 || n == 3) ++dueGiven, EndMovieFrameCount.fetch_add(1);
        if (n == 5) dueGiven += 2, EndMovieFrameCount.fetch_add(2);
        if (UiPageStack_CurrentPage(nodeAt(kEndResultsStack)) == 1) EndMovie_Dispatch(0x30, 0x71, nullptr);
    };
    EndMoviePage_Open();
    ASSERT_EQ(script.opened.size(), 1u);
    EXPECT_EQ(script.opened[0], u"flm\\ende0001.flm");
    EXPECT_EQ(script.given, 4u) << "the first frame and one per due frame";
    EXPECT_EQ(script.moviePageFrames, 7u) << "frames 1 to 7: the first frame's to the one after the end";
    EXPECT_EQ(GameFlagWord & kFlagEndMovie, 0u);
    EXPECT_NE(GameFlagWord & kFlagResultsLeft, 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(nodeAt(kEndResultsStack)), 1u);
    EXPECT_EQ(*wordAt(556), 0u) << "no frame of a closed movie stays on the page";
    EXPECT_EQ(script.timers, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 1}, {0, 0}}));
    EXPECT_GE(script.closes, 2u) << "closed before and after";
    EXPECT_TRUE(script.clock.empty()) << "a duration, not a time of day";
    EXPECT_EQ(std::u16string(EndSequence_PlayTime()), u"0:04:01") << "4,801 ticks: 240 seconds and a started one";
    ExpectHandlersRestored();
}

// The results title's play time: hours, minutes and seconds of play, a
// started second counted whole, never a time of day.
TEST(EndSequencePlayTimeTest, HoursMinutesAndSecondsOfPlay) {
    const struct {
        uint32_t ticks;
        const char16_t* text;
    } cases[] = {
        {0, u"0:00:00"},      {1, u"0:00:01"},          {20, u"0:00:01"},
        {21, u"0:00:02"},     {40, u"0:00:02"},         {1200, u"0:01:00"},
        {4801, u"0:04:01"},   {72000, u"1:00:00"},      {936000, u"13:00:00"},
        {936000 + 59 * 1200 + 59 * 20, u"13:59:59"},    {0xFFFFFFFFu, u"59652:19:25"},
    };
    for (const auto& c : cases) {
        char16_t text[24];
        std::fill(std::begin(text), std::end(text), u'#');
        EndSequence_FormatPlayTime(c.ticks, text);
        EXPECT_EQ(std::u16string(text), c.text) << c.ticks << " ticks";
    }
}

TEST_F(EndSequenceTest, AMovieThatCannotBeOpenedOrGivesNoFrameStillShowsTheResults) {
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "no first frame" : "not opened");
        script = Script{};
        script.opens = opens;
        script.frames = 0;
        GameFlagWord = kFlagEndMovie;
        ContinueOnResults();
        LogCapture log;
        EndMoviePage_Open();
        EXPECT_EQ(script.moviePageFrames, 0u);
        EXPECT_EQ(UiPageStack_CurrentPage(nodeAt(kInGameTopStack)), 1u) << "the page the results lie on";
        EXPECT_EQ(UiPageStack_CurrentPage(nodeAt(kEndResultsStack)), 1u);
        EXPECT_EQ(GameFlagWord & (kFlagEndMovie | kFlagResultsLeft), kFlagResultsLeft);
        EXPECT_EQ(log.Has("EndMoviePage_Open: end movie \"flm\\ende0001.flm\" not opened (error 2), the results follow"),
                  !opens);
        EXPECT_EQ(script.timers.size(), opens ? 2u : 0u);
        ExpectHandlersRestored();
    }
}

// Continue: ignored while the movie plays or the button is disabled; a
// client reports ready (0x470), the host sends 0x310 with b = 0x1000, a local
// game sets the flag at once. Ctrl+P saves one screenshot; keys of the
// letter kind match as plain ones; another action logs its line.
TEST_F(EndSequenceTest, KeysContinueAndTakeScreenshots) {
    UiNode* button = nodeAt(kEndContinueButton);
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t flags;
        bool disabled;
        uint32_t key;
        uint32_t resultFlags;
        std::vector<uint32_t> queued;  // command codes
    };
    const Case cases[] = {
        {"movie still plays", 0, kFlagEndMovie, false, 0x71, kFlagEndMovie, {}},
        {"button disabled", 0, 0, true, 0x71, 0, {}},
        {"local game", 0, 0, false, 0x71, kFlagResultsLeft, {}},
        {"letter kind", 0, 0, false, 0x30071, kFlagResultsLeft, {}},
        {"other kind", 0, 0, false, 0x20071, 0, {}},
        {"client", 1, 0, false, 0x71, 0, {0x470}},
        {"host", 2, 0, false, 0x71, 0, {0x310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetModeFlags = c.mode;
        GameFlagWord = c.flags;
        button->state = c.disabled ? kUiDisabled : 0;
        EndMovie_Dispatch(0x30, c.key, nullptr);
        EXPECT_EQ(GameFlagWord, c.resultFlags);
        std::vector<uint32_t> codes;
        for (const CommandRecord& r : InGameQueue_Take()) {
            codes.push_back(r.word0 >> 8);
            if ((r.word0 >> 8) == 0x310) { EXPECT_EQ(r.b, kFlagResultsLeft); }
        }
        EXPECT_EQ(codes, c.queued);
    }
    NetModeFlags = 0;
    EndMovie_Dispatch(0x0C, 0x70, nullptr);
    EXPECT_EQ(script.screenshots, 1u);
    EndMovie_Dispatch(0x0C, 0x30070, nullptr);
    EXPECT_EQ(script.screenshots, 2u);
    EndMovie_Dispatch(0x30, 0x70, nullptr);  // Alt is not Ctrl
    EXPECT_EQ(script.screenshots, 2u);
    const KeyCommandRow saved = EndMovieKeyTable[1];
    EndMovieKeyTable[1].action = 9;
    LogCapture log;
    EndMovie_Dispatch(0x0C, 0x70, nullptr);
    EndMovieKeyTable[1] = saved;
    EXPECT_TRUE(log.Has("EndMovie dispatch: unhandled action 9"));
}

// The host disables continue while others are in the session (until they
// report); every record's arrivals are cleared. A local game drops the
// table's players row.
TEST_F(EndSequenceTest, ResultsPageByKindOfGame) {
    script.frames = 0;
    const uint32_t savedCount = NetSessionPlayerCount;
    NetModeFlags = 2;
    NetSessionPlayerCount = 2;
    LobbyPlayers[0].syncArrivals = LobbyPlayers[1].syncArrivals = 2;
    bool disabledSeen = false;
    script.onFrame = [&disabledSeen] {
        if (UiPageStack_CurrentPage(nodeAt(kEndResultsStack)) != 1) return;
        disabledSeen = (nodeAt(kEndContinueButton)->state & kUiDisabled) != 0;
        GameFlagWord |= kFlagResultsLeft;
    };
    EndMoviePage_Open();
    EXPECT_TRUE(disabledSeen);
    EXPECT_EQ(LobbyPlayers[0].syncArrivals, 0u);
    EXPECT_EQ(LobbyPlayers[1].syncArrivals, 0u);
    EXPECT_EQ(*wordAt(kEndTableRowCount), 6u) << "the network table keeps its players row";
    NetSessionPlayerCount = savedCount;
    NetModeFlags = 0;

    // Local games: the row count and the third row kind.
    struct Case {
        uint32_t count;
        uint32_t kinds[6];
        uint32_t countAfter;
        uint32_t kindsAfter[6];
    };
    const Case cases[] = {
        {6, {2, 5, 6, 8, 9, 10}, 5, {2, 5, 8, 9, 10, 10}},
        {4, {2, 5, 6, 8, 9, 10}, 3, {2, 5, 8, 8, 9, 10}},
        {3, {2, 5, 6, 8, 9, 10}, 2, {2, 5, 6, 8, 9, 10}},
        {0, {2, 5, 6, 8, 9, 10}, 0, {2, 5, 6, 8, 9, 10}},
        {9, {2, 5, 6, 8, 9, 10}, 8, {2, 5, 8, 9, 10, 10}},  // moves stay inside the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        *wordAt(kEndTableRowCount) = c.count;
        std::memcpy(wordAt(1132), c.kinds, sizeof c.kinds);
        const uint32_t nextNode = *wordAt(1156);
        GameFlagWord = kFlagEndMovie;
        ContinueOnResults();
        EndMoviePage_Open();
        EXPECT_EQ(*wordAt(kEndTableRowCount), c.countAfter);
        EXPECT_EQ(std::vector<uint32_t>(wordAt(1132), wordAt(1132) + 6),
                  std::vector<uint32_t>(c.kindsAfter, c.kindsAfter + 6));
        EXPECT_EQ(*wordAt(1156), nextNode);
    }
    // Without a faction in the game there are no results to wait on.
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    GameFlagWord = kFlagEndMovie;
    script.onFrame = nullptr;
    const uint32_t frames = script.uiFrames;
    script.frames = 0;
    EndMoviePage_Open();
    EXPECT_EQ(script.uiFrames, frames);
}

// The results page names the level's winners beside continue: the factions
// of the winner mask that take part, by their names (each followed by the
// plain colour), or that nobody won.
TEST_F(EndSequenceTest, TheResultsNameTheWinners) {
    const uint32_t savedColours[4] = {Factions.records[1].colour, Factions.records[2].colour,
                                      Factions.records[3].colour, Factions.records[5].colour};
    Factions.records[1].colour = 1;
    Factions.records[2].colour = 2;
    Factions.records[5].colour = 4;
    auto name = [](uint32_t faction) {
        return std::u16string(TextResource_Get(kResultsFactionNameText + Factions.records[faction].colour)) +
               char16_t(0x8000);
    };
    struct Case {
        const char* what;
        uint32_t mask;
        std::vector<uint32_t> present;
        std::u16string line;
    };
    const Case cases[] = {
        {"one winner", 0x02, {1, 2}, u"Winner: " + name(1)},
        {"two allied winners", 0x24, {1, 2, 5}, u"Winners: " + name(2) + u", " + name(5)},
        {"nobody won", 0, {1, 2}, u"No winner"},
        {"a winner not in the game is not named", 0x08, {1, 2}, u"No winner"},
        {"faction 0 and bits past 7 name nobody", 0x301, {1, 2}, u"No winner"},
    };
    const uint32_t savedMask = LevelWinnerMask;
    script.frames = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        for (uint32_t f : c.present) Factions.playState[f] = 1;
        LevelWinnerMask = c.mask;
        GameFlagWord = kFlagEndMovie;
        std::u16string shown;
        script.onFrame = [&shown] {
            if (UiPageStack_CurrentPage(nodeAt(kEndResultsStack)) != 1) return;
            const auto* label = reinterpret_cast<const UiLabel*>(nodeAt(kEndWinnerLabel));
            if ((label->node.kindFlags & kUiTextIsStream) != 0) shown = Ptr32_ToPointer<const char16_t>(label->text);
            EndMovie_Dispatch(0x30, 0x71, nullptr);
        };
        EndMoviePage_Open();
        EXPECT_EQ(shown, c.line);
        EXPECT_EQ(std::u16string(EndSequence_WinnerLine()), c.line);
    }
    LevelWinnerMask = savedMask;
    Factions.records[1].colour = savedColours[0];
    Factions.records[2].colour = savedColours[1];
    Factions.records[3].colour = savedColours[2];
    Factions.records[5].colour = savedColours[3];
}

// A campaign's end movie: by the ending from the first table when the level
// was won, else from the second; a selection above 7 or a number beyond four
// digits keeps the level's own movie (each logged once).
TEST_F(EndSequenceTest, CampaignChoosesTheEndMovieByEnding) {
    struct Case {
        const char* what;
        int32_t selection;
        uint32_t won;
        const char16_t* path;
        const char* line;
    };
    const Case cases[] = {
        {"won, selection 1", 1, 1, u"flm\\ende0021.flm", nullptr},
        {"lost, selection 1", 1, 0, u"flm\\ende0031.flm", nullptr},
        {"won, selection 7", 7, 1, u"flm\\ende9999.flm", nullptr},
        {"won, selection 2: number 10,000", 2, 1, u"flm\\ende0001.flm",
         "EndMoviePage_Open: end movie number 10000 out of range, the level's end movie kept"},
        {"lost, selection 2: negative", 2, 0, u"flm\\ende0001.flm", nullptr},
        {"no selection (a game left without an ending)", -1, 1, u"flm\\ende0001.flm", nullptr},
        {"selection 8", 8, 1, u"flm\\ende0001.flm",
         "EndMoviePage_Open: end selection 8 out of range, the level's end movie kept"},
    };
    Campaign({20, 21, 10000, 23, 24, 25, 26, 9999}, {30, 31, -5, 33, 34, 35, 36, 37});
    script.opens = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelEndSelection = c.selection;
        LevelWonFlag = c.won;
        GameFlagWord = kFlagEndMovie;
        ContinueOnResults();
        LogCapture log;
        EndMoviePage_Open();
        ASSERT_FALSE(script.opened.empty());
        EXPECT_EQ(script.opened.back(), c.path);
        if (c.line != nullptr) { EXPECT_TRUE(log.Has(c.line)); }
        if (c.line == nullptr) { EXPECT_EQ(log.CountStartingWith("EndMoviePage_Open: end selection"), 0u); }
    }
    // A current level without a row keeps the level's movie too.
    reinterpret_cast<CampaignRecordHeader*>(campaignBytes_)->currentLevel = 5;
    LevelEndSelection = 1;
    GameFlagWord = kFlagEndMovie;
    EndMoviePage_Open();
    EXPECT_EQ(script.opened.back(), u"flm\\ende0001.flm");
}

}  // namespace
