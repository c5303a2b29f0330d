// The mission briefing page on the entered frontend: the start controls by
// campaign, client and prepared level, the ready button of a host with
// others, the computer-level rule, the strength slider, the briefing text id by
// level and faction, and the looping movie through fake movie slots (a
// movie that cannot be opened, one without a first frame, the rewind at its
// end). The page's fields are read at the offsets other code reaches them by.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/service_slots.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/lobby_controls.h"
#include "frontend/movie_slots.h"
#include "frontend/net_game_page.h"
#include "frontend/scene_view.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "render/movie_player.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/movie_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "world/faction.h"

namespace {

// Where other code reads the page: the state and kind flag pairs of start,
// discard, third (action 0x2050) and ready, the computer-level label's
// state, the text block's content size and text id.
constexpr uint32_t kStartState = 1584, kDiscardState = 1680, kThirdState = 1776, kReadyState = 1872;
constexpr uint32_t kComputerLabelState = 2396, kContentSize = 2172, kWrapWidth = 2212, kTextId = 2216;

// A fake movie: `frames` frames, then the end; opening fails when asked.
struct FakeMovie {
    bool opens = true;
    uint32_t frames = 3;
    uint32_t given = 0;
    uint32_t rewinds = 0;
    uint32_t closes = 0;
    std::vector<std::u16string> opened;
    uint8_t asset[64] = {};
};
FakeMovie movie;

FrontendMovieSlotTable fakeSlots() {
    return {[](uint32_t, const char16_t* path, MovieInfo* info, uint32_t* error) {
                movie.opened.emplace_back(path);
                if (!movie.opens) {
                    *error = 2;
                    return false;
                }
                info->frameRate = 10;
                movie.given = 0;
                return true;
            },
            [](void** frame, uint32_t* code) {
                if (movie.given >= movie.frames) {
                    *code = 7;
                    return false;
                }
                ++movie.given;
                *frame = movie.asset;
                return true;
            },
            [] { ++movie.closes; },
            [] {
                ++movie.rewinds;
                movie.given = 0;
            }};
}

class BriefingTest : public ScenarioPageTest {
protected:
    void SetUp() override {
        ScenarioPageTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        // The strength setting a case sets would reach the later tests' pages.
        savedSettings_ = Settings_TakeSnapshot();
        saved_ = FrontendMovieSlots;
        movie = FakeMovie{};
        FrontendMovieSlots = fakeSlots();
        MissionBriefingPage_ResetMessages();
        savedStrength_ = Factions.word3A18;
        savedPercent_ = LobbyComputerPercent;
        NetCommandQueue_ResetFrontend();
        Level(1);
        Players({{0, 1}});
        std::memset(Factions.playState, 0, sizeof Factions.playState);
    }
    void TearDown() override {
        FreeLevel();
        FreeCampaign();
        FrontendLevelPrepared = 0;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        Players({{0, 0}});
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        Frontend_Leave();
        FrontendMovieSlots = saved_;
        Factions.word3A18 = savedStrength_;  // a start hands the computer strength to the game
        LobbyComputerPercent = savedPercent_;
        NetCommandQueue_ResetFrontend();  // a host's opening sends the strength
        Settings_RestoreSnapshot(savedSettings_);
        ScenarioPageTest::TearDown();
    }

    void FreeLevel() {
        if (FrontendLevelImage != nullptr) ArenaHooks.Free(FrontendLevelImage);
        FrontendLevelImage = nullptr;
        FrontendLevelImageSize = 0;
    }
    void FreeCampaign() {
        if (FrontendCampaignRecord != nullptr) ArenaHooks.Free(FrontendCampaignRecord);
        FrontendCampaignRecord = nullptr;
        FrontendCampaignRecordSize = 0;
    }
    void Level(uint32_t number) {
        FreeLevel();
        LevelFileSpec spec;
        spec.levelNumber = number;
        Bytes bytes = LevelFile_Write(spec);
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        std::memcpy(block, bytes.data(), bytes.size());
        FrontendLevelImage = block;
        FrontendLevelImageSize = static_cast<uint32_t>(bytes.size());
    }
    // A held campaign whose current level is or is not its first.
    void Campaign(bool firstLevel) {
        FreeCampaign();
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(512, &block), 0u);
        std::memset(block, 0, 512);
        auto* header = static_cast<CampaignRecordHeader*>(block);
        header->size = 512;
        header->firstLevel = 4;
        header->currentLevel = firstLevel ? 4 : 5;
        FrontendCampaignRecord = block;
        FrontendCampaignRecordSize = 512;
    }
    // Session records: {player id, faction} each.
    void Players(const std::vector<std::pair<uint32_t, uint32_t>>& players) {
        NetSessionPlayerCount = static_cast<uint32_t>(players.size());
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i] = LobbyPlayerRecord{};
        for (size_t i = 0; i < players.size(); ++i) {
            LobbyPlayers[i].playerId = players[i].first;
            LobbyPlayers[i].faction = players[i].second;
            LobbyPlayers[i].syncArrivals = 3;
        }
    }
    void Open() { FrontendMissionBriefingPage_Initialize(FrontendRoot); }
    // A button by the offset of its state and kind flag pair in the root.
    bool Shown(uint32_t stateOffset) {
        const bool disabled = (Word(stateOffset) & kUiDisabled) != 0;
        const bool hidden = (Word(stateOffset + 4) & kUiButtonHideWhenDisabled) != 0;
        EXPECT_EQ(disabled, hidden) << "state and kind flags set or cleared together (" << stateOffset << ")";
        return !disabled && !hidden;
    }
    bool Enabled(uint32_t stateOffset) { return (Word(stateOffset) & kUiDisabled) == 0; }

    FrontendMovieSlotTable saved_{};
    uint32_t savedStrength_ = 0, savedPercent_ = 0;
    SettingsSnapshot savedSettings_{};
};

// The start controls by (campaign, client, prepared level) and the ready
// button by the host's company: Back (on a client Leave, which leaves the
// session) or discard is there on every page.
TEST_F(BriefingTest, StartControlsFollowCampaignClientAndPreparedLevel) {
    struct Case {
        const char* what;
        bool campaign;
        uint32_t mode;
        uint32_t prepared;
        uint32_t players;
        bool start, discard, ready;
    };
    const Case cases[] = {
        {"plain local game", false, 0, 0, 1, true, false, true},
        {"local, level prepared", false, 0, 1, 1, false, true, true},
        {"campaign", true, 0, 0, 1, false, true, true},
        {"campaign, level prepared", true, 0, 1, 1, false, true, true},
        {"client", false, 1, 0, 2, true, false, true},
        {"client, level prepared", false, 1, 1, 2, false, true, true},
        {"host alone", false, 2, 0, 1, true, false, true},
        {"host with a client", false, 2, 0, 2, true, false, false},
        {"host with a client, level prepared", false, 2, 1, 2, false, true, false},
        {"campaign on a client", true, 1, 0, 2, false, true, true},
    };
    // Back (start before a game, discard after it) is drawn in one place.
    std::vector<UiNode*> backs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.campaign) {
            Campaign(true);
        } else {
            FreeCampaign();
        }
        NetModeFlags = c.mode;
        FrontendLevelPrepared = c.prepared;
        std::vector<std::pair<uint32_t, uint32_t>> players = {{0, 1}};
        if (c.players > 1) players.push_back({1, 2});
        Players(players);
        NetLocalPlayerId = c.mode == 1 ? 1 : 0;
        Open();
        EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 12u);
        EXPECT_EQ(Shown(kStartState), c.start);
        EXPECT_EQ(Shown(kDiscardState), c.discard);
        EXPECT_FALSE(Shown(kThirdState));
        EXPECT_EQ(Word(kThirdState + 8), 0x2050u);
        EXPECT_EQ(Enabled(kReadyState), c.ready);
        EXPECT_TRUE(c.start || c.discard) << "a way out";
        // Before a game and after it: a client's button leaves (Leave), the
        // host's and a local player's go back for everybody (Back).
        for (uint32_t button : {uint32_t{kBriefingStart}, uint32_t{kBriefingDiscard}}) {
            EXPECT_EQ(reinterpret_cast<UiLabel*>(Node(button))->text,
                      c.mode == 1 ? kNetPageLeaveText : kFrontendBackText)
                << "a client's Back says Leave (" << button << ")";
        }
        for (uint32_t i = 0; i < c.players; ++i) EXPECT_EQ(LobbyPlayers[i].syncArrivals, 0u) << i;
        if (c.start) backs.push_back(Node(kBriefingStart));
        if (c.discard) backs.push_back(Node(kBriefingDiscard));
    }
    for (UiNode* back : backs) {
        EXPECT_EQ(back->left, backs[0]->left);
        EXPECT_EQ(back->top, backs[0]->top);
        EXPECT_EQ(back->right, backs[0]->right);
        EXPECT_EQ(back->bottom, backs[0]->bottom);
    }
    // At most 640 pixels wide the menu scene is not drawn behind the page.
    EXPECT_NE(View()->kindFlags & kViewNotDrawn, 0u);
}

// The computer-level slider only on a campaign's first level (or outside a
// campaign) while a playable faction has no player; a client never moves it.
TEST_F(BriefingTest, ComputerLevelOnlyWhereAPlayableFactionHasNoPlayer) {
    struct Case {
        const char* what;
        int campaign;  // -1 none, 0 a later level, 1 the first level
        uint32_t mode;
        std::vector<uint8_t> presence;  // factions 1.. with presence byte 1
        bool label, slider;
    };
    const Case cases[] = {
        {"free computer faction", -1, 0, {1, 2}, true, true},
        {"every playable faction has a player", -1, 0, {1}, false, false},
        {"no playable faction", -1, 0, {}, false, false},
        {"campaign's first level", 1, 0, {1, 3}, true, true},
        {"campaign's later level", 0, 0, {1, 3}, false, false},
        {"client", -1, 1, {1, 2}, true, false},
        {"client, nothing free", -1, 1, {1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeCampaign();
        if (c.campaign >= 0) Campaign(c.campaign == 1);
        NetModeFlags = c.mode;
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        for (uint8_t f : c.presence) Factions.playState[f] = 1;
        Factions.playState[5] = 2;  // out of the game: never free
        Players({{0, 1}});
        Open();
        EXPECT_EQ(Enabled(kComputerLabelState), c.label);
        EXPECT_EQ(Enabled(kBriefingComputerSlider + 72), c.slider);
    }
}

// The strength slider starts from the stored percent (inside 80..120), and
// the game takes what it shows: a local game at once, a host through the
// frontend queue (every peer then holds the same percent); a client's slider
// keeps what the host sent and sends nothing.
TEST_F(BriefingTest, StrengthSliderFromTheSettingReachesTheGame) {
    auto* slider = reinterpret_cast<UiSlider*>(Node(kBriefingComputerSlider));
    EXPECT_EQ(slider->minimum, 80);
    EXPECT_EQ(slider->maximum, 120);
    EXPECT_EQ(slider->step, 1);
    const uint32_t code = static_cast<uint32_t>(NetCommand_SenderCode<LobbyCommand_SetComputerLevel, kNetFrontendTableBase>());
    struct Case {
        const char* what;
        uint32_t mode;
        int64_t setting;  // -1: not set
        int32_t value;
        uint32_t percent;  // LobbyComputerPercent afterwards (it was 93)
        bool queued;       // 0x300 with the value in the frontend queue
        bool logged;
    };
    const Case cases[] = {
        {"default", 0, -1, 100, 100, false, false},
        {"setting", 0, 110, 110, 110, false, false},
        {"lowest", 0, 80, 80, 80, false, false},
        {"above the slider", 0, 500, 120, 120, false, true},
        {"below the slider", 0, 3, 80, 80, false, false},  // logged once per run, already above
        {"host sends it", 2, 115, 115, 93, true, false},
        {"client keeps its value", 1, 90, 77, 93, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setting >= 0) Settings_SetU32(static_cast<uint32_t>(c.setting), 68);
        NetModeFlags = c.mode;
        slider->value = 77;
        LobbyComputerPercent = 93;
        LogCapture log;
        Open();
        EXPECT_EQ(Word(2688), static_cast<uint32_t>(c.value));
        EXPECT_EQ(LobbyComputerPercent, c.percent);
        const int queued = NetCommandQueue_FrontendCount();
        EXPECT_EQ(queued, c.queued ? 1 : 0);
        if (queued > 0) {
            uint8_t packet[32] = {};
            NetCommandQueue_PopFrontend(packet);
            uint32_t word = 0, value = 0;
            std::memcpy(&word, packet + 16, 4);
            std::memcpy(&value, packet + 20, 4);
            EXPECT_EQ(word >> 8, code);
            EXPECT_EQ(value, static_cast<uint32_t>(c.value)) << "c is the slider's value";
        }
        NetCommandQueue_ResetFrontend();
        EXPECT_EQ(log.CountStartingWith("FrontendMissionBriefingPage_Initialize: speed_percent"), c.logged ? 1u : 0u);
    }
}

// The text id 0x230017 + 16 x level + the local player's faction, from the
// local player's record; a list without it falls back to record 0 (logged
// once). The level title takes the colour command only over one it has.
TEST_F(BriefingTest, BriefingTextByLevelAndLocalFaction) {
    struct Case {
        const char* what;
        uint32_t level;
        uint32_t mode, local;
        std::vector<std::pair<uint32_t, uint32_t>> players;
        uint32_t text;
        bool logged;
    };
    const Case cases[] = {
        {"local game", 2, 0, 0, {{0, 3}}, 0x230017 + 32 + 3, false},
        {"second record is local", 1, 1, 6, {{0, 1}, {6, 4}}, 0x230017 + 16 + 4, false},
        {"local id missing", 1, 1, 9, {{0, 2}, {6, 4}}, 0x230017 + 16 + 2, true},
        {"again: logged once", 1, 1, 9, {{0, 2}, {6, 4}}, 0x230017 + 16 + 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level(c.level);
        NetModeFlags = c.mode;
        NetLocalPlayerId = c.local;
        Players(c.players);
        LogCapture log;
        Open();
        EXPECT_EQ(Word(kTextId), c.text);
        EXPECT_EQ(log.Has("FrontendMissionBriefingPage_Initialize: no session record of the local player " +
                          std::to_string(c.local) + ", record 0 used"),
                  c.logged);
    }
    // The sample title "\x8001The canyon" (level 2) now starts with command 0.
    EXPECT_EQ(TextResource_Get(kLevelTitleTextBase + 2)[0], 0x8000);
    // The text block got its content size: measured text plus 6 each way.
    EXPECT_GT(static_cast<int32_t>(Word(kContentSize)), 6);
}

// The text wraps at the block's width at every opening: a draw of the block
// in between leaves that width and the content size as they were.
TEST_F(BriefingTest, TheTextWrapsAlikeAtEveryOpening) {
    Level(3);
    Open();
    const uint32_t width = Word(kWrapWidth), size = Word(kContentSize);
    for (int round = 0; round < 3; ++round) {
        UiNode* block = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kBriefingTextBlock);
        UiTextBlock_Draw(480, 640, 0, 0, block);
        Open();
        EXPECT_EQ(Word(kWrapWidth), width) << "round " << round;
        EXPECT_EQ(Word(kContentSize), size) << "round " << round;
    }
}

TEST_F(BriefingTest, MovieLoopsAndAMissingMovieLeavesThePageWorking) {
    // Opened: the first frame is the movie word; the page tick steps it and
    // rewinds it at its end.
    Level(2);
    Open();
    ASSERT_EQ(movie.opened.size(), 1u);
    EXPECT_EQ(movie.opened[0], u"flm\\lev0002.flm");
    EXPECT_EQ(Word(kFrontendMovieWord), Ptr32_FromPointer(movie.asset));
    FrontendWaitFlags = 0;
    for (int i = 0; i < 5; ++i) Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(movie.rewinds, 1u) << "frames 2 and 3, the end, then frames 1 and 2 again";
    EXPECT_EQ(movie.given, 2u);

    // No first frame: logged with its end code; no movie word.
    movie.frames = 0;
    {
        LogCapture log;
        Open();
        EXPECT_TRUE(log.Has("FrontendMissionBriefingPage_Initialize: briefing movie gave no frame (end code 7)"));
    }
    EXPECT_EQ(Word(kFrontendMovieWord), 0u);

    // Cannot be opened: no movie word, the page works and the tick leaves
    // the movie alone.
    movie = FakeMovie{};
    movie.opens = false;
    Level(1234);
    Open();
    EXPECT_EQ(movie.opened.back(), u"flm\\lev1234.flm");
    EXPECT_EQ(Word(kFrontendMovieWord), 0u);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 12u);
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(movie.given, 0u);
    EXPECT_EQ(movie.rewinds, 0u);

    // A level number beyond four digits opens nothing (logged once).
    movie = FakeMovie{};
    Level(10000);
    LogCapture log;
    Open();
    Open();
    EXPECT_TRUE(movie.opened.empty());
    EXPECT_EQ(log.CountStartingWith("FrontendMissionBriefingPage_Initialize: level number 10000"), 1u);
}

}  // namespace

namespace {

// A press anywhere on the page but its four buttons (the movie picture, the
// title, the text, the slider, the empty areas) leaves the page shown and
// open: no part of it queues the UI's close action.
TEST_F(BriefingTest, APressBesideTheButtonsLeavesThePageOpen) {
    Open();
    ASSERT_NE(Word(kFrontendMovieWord), 0u);
    const UiNode* window = Node(kBriefingPage);
    const uint32_t buttons[] = {kBriefingStart, kBriefingDiscard, kBriefingThird, kBriefingReady};
    uint32_t pressed = 0;
    for (int32_t y = window->top + 2; y < window->bottom; y += 16) {
        for (int32_t x = window->left + 2; x < window->right; x += 16) {
            bool onButton = false;
            for (uint32_t b : buttons) {
                const UiNode* n = Node(b);
                onButton = onButton || (x >= n->left && x < n->right && y >= n->top && y < n->bottom);
            }
            UiNode* hit = UiNode_CallHitTest(y, x, FrontendRoot);
            if (onButton || hit == nullptr) continue;
            UiNode_CallPointer(kUiSlotPrimaryPress, 0, y, x, hit);
            UiNode_CallPointer(kUiSlotPrimaryRelease, 0, y, x, hit);
            UiNode_CallPointer(kUiSlotSecondaryPress, 0, y, x, hit);
            UiNode_CallPointer(kUiSlotSecondaryRelease, 0, y, x, hit);
            UiActionQueue_DispatchPending();
            UiPointer_ClearCapture();
            ++pressed;
            ASSERT_TRUE(UiPage_IsOpen(FrontendRoot)) << "a press at " << x << "," << y;
            ASSERT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 12u) << "a press at " << x << "," << y;
        }
    }
    EXPECT_GT(pressed, 500u);
    // The picture itself answers with no action.
    const auto* picture = reinterpret_cast<const UiPicture*>(Node(kBriefingMoviePicture));
    EXPECT_EQ(picture->primaryAction, kUiNone);
    EXPECT_EQ(picture->secondaryAction, kUiNone);
}

// Discard frees the held campaign and the prepared level, closes the movie
// and leaves the page; ready starts at once in a local game (ROM action 1),
// with the movie closed.
TEST_F(BriefingTest, DiscardAndReadyLeaveThePageWithTheMovieClosed) {
    Campaign(true);
    FrontendLevelPrepared = 1;
    Open();
    ASSERT_NE(Word(kFrontendMovieWord), 0u);
    StandInCalls_Take();
    Lobby_SendDiscardBundle(Node(kBriefingDiscard));
    EXPECT_EQ(FrontendCampaignRecord, nullptr);
    EXPECT_EQ(FrontendLevelPrepared, 0u);
    EXPECT_EQ(Word(kFrontendMovieWord), 0u);
    EXPECT_EQ(movie.closes, 1u);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
    // A second discard finds nothing to free.
    Lobby_SendDiscardBundle(Node(kBriefingDiscard));
    EXPECT_EQ(FrontendCampaignRecord, nullptr);

    Open();
    NetGamePage.starting = 0;
    Lobby_PressStart(Node(kBriefingReady));
    EXPECT_EQ(Word(kFrontendMovieWord), 0u);
    EXPECT_EQ(movie.closes, 3u);
    EXPECT_EQ(NetGamePage.starting, 1u) << "a local game starts at once";
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
}

// After a game a client's Leave (the discard button's place) leaves the
// session for that client alone: nothing goes to the peers, the movie is
// closed and the main menu shows. The host's button sends the discard.
TEST_F(BriefingTest, AClientsLeaveAfterAGameSendsNoDiscard) {
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        NetModeFlags = mode;
        NetLocalPlayerId = mode == 1 ? 1 : 0;
        Players({{0, 1}, {1, 2}});
        FrontendLevelPrepared = 1;
        Open();
        FrontendQueue_Take();
        MissionBriefingPage_Discard(Node(kBriefingDiscard));
        const std::vector<CommandRecord> queued = FrontendQueue_Take();
        if (mode == 1) {
            EXPECT_TRUE(queued.empty()) << "no discard for the others";
            EXPECT_EQ(NetModeFlags, 0u) << "the client left";
            EXPECT_EQ(Word(kFrontendMovieWord), 0u);
            EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
        } else {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0].word0 >> 8, 0x320u) << "LobbyCommand_DiscardBundle";
            EXPECT_EQ(NetModeFlags, 2u);
        }
    }
    NetModeFlags = 0;
    NetLocalPlayerId = 0;
    FrontendLevelPrepared = 0;
}

}  // namespace

namespace {

// Back from the briefing, with the real movie player: what the briefing took
// (the movie's record and buffer in the arena, its picture as the movie
// word) is given back, page 0 is shown and ROM action 0 runs (at once in a
// local game, through the frontend queue in a network game); a second
// briefing then opens its movie afresh (no movie left open to replace) and
// is given back alike.
TEST_F(BriefingTest, BackFromTheBriefingGivesBackItsMovieAndASecondOneOpensCleanly) {
    FrontendMovieSlots = saved_;
    WriteFiles({{"flm\\lev0001.flm", FlmWriter_Build(MovieFixture_ShortSpec(0)), "", 1}});
    struct Case {
        const char* what;
        uint32_t mode;
        size_t queued;  // frontend commands left queued (a host's opening sends the strength first)
    };
    const Case cases[] = {{"local game", 0, 0}, {"host", 2, 2}, {"client", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetModeFlags = c.mode;
        NetLocalPlayerId = 0;
        Players({{0, 1}, {1, 2}});
        FrontendQueue_Take();
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            LogCapture log;
            Open();
            ASSERT_NE(Word(kFrontendMovieWord), 0u) << "the briefing shows its movie";
            ASSERT_NE(CurrentMovie.load(), nullptr);
            EXPECT_LT(ArenaHooks.TotalFree(), freeBefore);
            EXPECT_EQ(log.CountStartingWith("Movie_Open:"), 0u) << "no movie was left open";
            Lobby_BackFromBriefing(Node(kBriefingStart));
            EXPECT_EQ(Word(kFrontendMovieWord), 0u);
            EXPECT_EQ(CurrentMovie.load(), nullptr);
            EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore) << "every block the briefing took is back";
            EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
            const std::vector<CommandRecord> queued = FrontendQueue_Take();
            ASSERT_EQ(queued.size(), c.queued);
            if (!queued.empty()) {
                EXPECT_EQ(queued.back().word0 >> 8, 0xDC0u) << "FrontendCommand_RunRomAction";
                EXPECT_EQ(queued.back().c, 0u);
                if (queued.size() > 1) { EXPECT_EQ(queued[0].word0 >> 8, 0x300u) << "LobbyCommand_SetComputerLevel"; }
            }
        }
    }
}

// The ready button: on the host it becomes usable once every client has
// reported (the host's own report is not awaited); a client's own report
// makes its button unusable, another player's does not.
TEST_F(BriefingTest, ReadyReportsOfTheClientsFreeTheHostsStart) {
    Level(1);
    NetModeFlags = 2;
    Players({{0, 1}, {1, 2}, {2, 1}});
    for (uint32_t k = 0; k < 3; ++k) LobbyPlayers[k].syncArrivals = 0;
    Open();
    UiNode_CallById(kUiSlotDisableById, kBriefingActionReady, Node(kBriefingReady));
    LobbyCommand_ReportReadyToStart(1, 0, 0, 0);
    EXPECT_FALSE(Enabled(1872)) << "client 2 has not reported";
    LobbyCommand_ReportReadyToStart(7, 0, 0, 0);
    EXPECT_FALSE(Enabled(1872)) << "no record, no report";
    LobbyCommand_ReportReadyToStart(2, 0, 0, 0);
    EXPECT_TRUE(Enabled(1872));
    EXPECT_EQ(LobbyPlayers[1].syncArrivals + LobbyPlayers[2].syncArrivals, 2u);

    // A client that reported and one that fell silent instead: once the
    // host's lockstep drops the silent one (its time-out ran out), the
    // report of the one who stayed frees the start.
    Open();
    LobbyCommand_ReportReadyToStart(1, 0, 0, 0);
    EXPECT_FALSE(Enabled(1872));
    const NetTransportSlotTable savedTransport = NetTransportSlots;
    NetTransportSlots.Send = [](const NetPeerAddress*, uint32_t, const void*) { return 1u; };
    LobbyPlayers[1].timeout = 64;
    LobbyPlayers[2].timeout = 1;
    NetLockstepPeer = NetLockstepPeerState{};
    Lobby_ScanPlayerTimeouts();
    NetTransportSlots = savedTransport;
    NetLockstepPeer = NetLockstepPeerState{};
    FrontendMessages_Clear();  // the line that the client left
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u) << "the silent client dropped";
    EXPECT_TRUE(Enabled(1872)) << "the client gone has no say";
    Players({{0, 1}, {1, 2}, {2, 1}});

    NetModeFlags = 1;
    NetLocalPlayerId = 1;
    Open();
    UiNode_CallById(kUiSlotEnableById, kBriefingActionReady, Node(kBriefingReady));
    LobbyCommand_ReportReadyToStart(2, 0, 0, 0);
    EXPECT_TRUE(Enabled(1872)) << "another client's report";
    LobbyCommand_ReportReadyToStart(1, 0, 0, 0);
    EXPECT_FALSE(Enabled(1872)) << "its own report";
    NetModeFlags = 0;
    NetLocalPlayerId = 0;
    NetSessionPlayerCount = 1;
}

}  // namespace
