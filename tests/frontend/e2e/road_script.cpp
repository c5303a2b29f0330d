// Linked into a copy of the program for the whole local road's end-to-end
// test: a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory with the timed level
// "outpost." (tests/fixtures/catalog_files.h), whose script ends it won with
// end selection 1 after two seconds. The program is started with
// -KARTE=outpost, and the road is run twice.
//
// The first round starts at the scenario selection that the option opens,
// which starts the level itself on its first visit. The second starts at the
// main menu: a click on the play model opens the scenario selection (request
// 5), whose levels list the outpost third (a frame compared), and a double
// click on its row starts it. From there both rounds run alike: request 7
// opens the faction setup (a frame); Continue sends the field-grid command,
// and request 8 opens the briefing with the outpost's briefing text, its
// looping movie and start in place of discard (a frame, taken at the movie's
// second picture); in the first round clicks over every part of it but its
// buttons (the movie picture, the title, the text, the empty areas) leave
// it open; its ready button starts the game
// (request 1) on the in-game page; in the first round the game is held at
// step 31 and the frame drawn then is compared (below). The level's script
// ends the game won with end selection 1; the end movie plays full screen (a frame
// at its third picture, the movie's picture on the screen), then the results
// page shows the factions' statistics with continue enabled and names
// faction 1 the winner (a frame); Alt+Q continues, and the
// frontend comes back as after every game without a campaign: the level is
// prepared again and its briefing shows discard in place of start (a
// frame). Discard leads to the main menu (its frame equals the main-menu
// test's image). The requests the main loop handled ran 5, 7, 8, 1, 8 in
// each round, and the arena's free size at the main menu after the second
// round is where the first left it (within 64 bytes: see AwaitMenuAgain).
// Alt+Q ends the program with 0.
//
// The in-game frame: how many steps the game has run by a frame depends on
// the machine's load, and the view changes with every step (the units'
// sight first reveals the ground at step 7, and the seen ground fades in
// over the steps after it). So the script holds the game after step 31, when
// the seen ground is almost fully lit (a wrapped world step sets the frame's
// step budget above the limit, so no further step runs), and compares the
// frame presented two frames later, the view drawn with the world of that
// step; then the budget is set back and the game runs on.
//
// Each compared frame of the scenario selection, the faction setup and the
// game is also drawn again as the GPU renderer batches it
// (E2eScript_CheckGpuBatches), in at most kGpuBatchesMost batches and
// kGpuQuadsMost quads.
//
// The models have no drawn faces yet: the script's hit test places the play
// model on a square of the screen (E2eScript_HitPlayModel).
//
// Environment (set by the test):
//   QORVANE_ROAD_EXPECTED_<frame>  the expected image of each frame checked: MENU, SCENARIO, FACTION,
//                                  BRIEFING, GAME, MOVIE, RESULTS and AGAIN (the briefing after the game)
//   QORVANE_ROAD_WRITE_<frame>     write that frame there instead (in the first round it is seen in)
//   QORVANE_ROAD_WRITE_AGAIN_<frame>  write a later round's frame there instead of comparing it
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/movie_slots.h"
#include "frontend/scenario_selection.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "render/movie_player.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kOutpostLevelNumber = 3;
// The scenario selection, the faction setup and the in-game frame, as the GPU
// renderer takes them, each fit into a few dozen 2D batches of at most a
// thousand quads (the pages' tiled backgrounds are some 20,000 tiles).
constexpr uint32_t kGpuBatchesMost = 40;
constexpr uint32_t kGpuQuadsMost = 1000;

enum Step {
    KarteAwaitStart,
    AwaitScenario,
    CheckScenario,
    AwaitFactionSetup,
    CheckFactionSetup,
    AwaitBriefing,
    CheckBriefing,
    AwaitBriefingClicked,
    AwaitGame,
    CheckGame,
    AwaitLevelEnd,
    AwaitMovie,
    AwaitResults,
    CheckResults,
    AwaitBriefingAgain,
    CheckBriefingAgain,
    AwaitMenuAgain,
    AwaitEnd,
};

uint32_t arenaFreeAfterFirstRound, gameTick;
constexpr int64_t kArenaSlack = 64;
int round = 1;
// The requests the main loop handled, each once while it stays posted.
std::vector<uint32_t> requests;
void (*chainedFrameWait)();

// The first round's game is held after step kHeldStep (game_view_support.h)
// while its frame is compared.
constexpr uint32_t kHeldStep = 31;

// The briefing's looping movie shows the picture its page tick reached, and
// the ticks follow the clock: the briefing frames are compared while the
// movie shows its second picture (the page's start decodes the first, each
// tick the next, a rewind starts again).
FrontendMovieSlotTable movieSlots;
uint32_t moviePictures;
bool openMovie(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error) {
    moviePictures = 0;
    return movieSlots.Open(flags, path, info, error);
}
bool nextMoviePicture(void** frame, uint32_t* code) {
    const bool decoded = movieSlots.NextFrame(frame, code);
    if (decoded) ++moviePictures;
    return decoded;
}
void rewindMovie() {
    moviePictures = 0;
    movieSlots.Rewind();
}
bool briefingMovieAtSecondPicture() { return moviePictures == 2; }

uint32_t currentView() { return E2eScript_CurrentView(); }
uint32_t currentPage() { return E2eScript_CurrentPage(); }
UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiListBox* list(uint32_t offset) { return UiListBox_Of(node(offset)); }
bool shown(UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint8_t* inGame(uint32_t offset) { return InGamePageRoot + offset; }

std::string requestList() {
    std::string out;
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    for (uint32_t r : requests) out += (out.empty() ? "" : ",") + std::to_string(r);
#pragma GCC diagnostic pop
    return out;
}

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "pointer %d,%d, view %u, page %u, flight %d, top page %u, request %u, requests %s, game flags %#x, step %u",
                  MouseState.x, MouseState.y, currentView(), currentPage(), FrontendAnimationRecord.load(), UiTopPage,
                  FrontendRequest, requestList().c_str(), GameFlagWord, Factions.tickNumber);
}

// After the frame the main loop reads the request it handles next.
void noteRequest() {
    if (chainedFrameWait != nullptr) chainedFrameWait();
    if (FrontendRequest != 0 && (requests.empty() || requests.back() != FrontendRequest)) {
        requests.push_back(FrontendRequest);
    }
}

// The frontend's page `page` on view `view`, still for three frames (the
// flight to the view ended).
// Away from every control, so that no hover changes the frame.
void parkPointer() { E2eScript_MovePointer(4, 4); }
void settleThen(int next) {
    parkPointer();
    E2eScript_Next(next);
}
// Two frames after settleThen, compares the frame with the expected image
// of `frame` (or writes it); false before.
// Compares the frame with the expected image of `frame`; in the first
// round a frame is seen in it may be written there instead, in a later one
// it is compared with what was written.
std::vector<std::string> written;
void checkFrameNow(const char* what, const char* frame) {
    const std::string expected = std::string("QORVANE_ROAD_EXPECTED_") + frame;
    std::string write = std::string("QORVANE_ROAD_WRITE_") + frame;
    bool seen = false;
    for (const std::string& name : written) seen = seen || name == frame;
    if (seen) write = std::string("QORVANE_ROAD_WRITE_AGAIN_") + frame;
    written.push_back(frame);
    const std::string line = std::string(what) + (round == 1 ? "" : " again");
    E2eScript_CheckFrame(line.c_str(), expected.c_str(), write.c_str());
}
bool frameChecked(const char* what, const char* frame) {
    if (E2eScript_StepFrames() < 2) return false;
    checkFrameNow(what, frame);
    return true;
}

bool inGamePageOnTop() { return E2eScript_InGamePageOnTop(); }

// Clicks over every part of the briefing but its buttons and the computer
// slider: the movie picture (its centre and corners), the title, the text,
// the computer label and the empty areas of the window.
void clickOverBriefing() {
    const UiNode* window = node(kBriefingPage);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (uint32_t part : {kBriefingMoviePicture, kBriefingTitle, kBriefingTextBlock, kBriefingComputerLabel}) {
        const UiNode* n = node(part);
        points.push_back({(n->top + n->bottom) / 2, (n->left + n->right) / 2});
        points.push_back({n->top + 2, n->left + 2});
        points.push_back({n->bottom - 3, n->right - 3});
    }
    for (int32_t y = window->top + 4; y < window->bottom; y += 40) {
        for (int32_t x = window->left + 4; x < window->right; x += 60) points.push_back({y, x});
    }
    for (const auto& [y, x] : points) {
        bool onControl = false;
        for (uint32_t control : {kBriefingStart, kBriefingDiscard, kBriefingThird, kBriefingReady, kBriefingComputerSlider}) {
            const UiNode* n = node(control);
            onControl = onControl || (y >= n->top - 2 && y < n->bottom + 2 && x >= n->left - 2 && x < n->right + 2);
        }
        if (!onControl) E2eScript_Click(y, x);
    }
    parkPointer();
}

// The screen shows the movie's picture stretched over it: its centre pixel
// is the picture's centre (within the stretch's rounding).
bool screenShowsMovie(const MovieRecord* movie) {
    const auto* picture = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(movie) + 544);
    const uint32_t w = static_cast<uint32_t>(movie->image.frameWidth), h = static_cast<uint32_t>(movie->image.frameHeight);
    const uint32_t source = picture[(h / 2) * w + w / 2];
    const uint32_t shown = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels)[(ScreenSurface.height / 2) * ScreenSurface.width +
                                                                           ScreenSurface.width / 2];
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>(source >> shift & 0xFF) - static_cast<int>(shown >> shift & 0xFF)) > 24) return false;
    }
    return true;
}

void runStep() {
    ModelHitTestHook = E2eScript_HitPlayModel;
    if (E2eScript_Frame() == 1) {
        chainedFrameWait = FrontendHook_FrameWait;
        FrontendHook_FrameWait = noteRequest;
        movieSlots = FrontendMovieSlots;
        FrontendMovieSlots.Open = openMovie;
        FrontendMovieSlots.NextFrame = nextMoviePicture;
        FrontendMovieSlots.Rewind = rewindMovie;
        GameViewHold_Install();
        GameViewHold_After(kHeldStep);
    }
    switch (E2eScript_Step()) {
    case AwaitScenario: {
        // The page tick colours the titles of the levels every player has.
        if (currentPage() != 10 || FrontendAnimationRecord.load() != 0 ||
            TextResource_Get(kLevelTitleTextBase + kOutpostLevelNumber)[0] != 0x8000) {
            return;
        }
        if (E2eScript_LevelRow("outpost.") != 2) {
            E2eScript_Fail("the outpost is row %d of the levels, not the third", E2eScript_LevelRow("outpost."));
        }
        E2eScript_Note("the play model opened the scenario selection with the outpost third");
        settleThen(CheckScenario);
        return;
    }
    case CheckScenario: {
        if (!frameChecked("scenario selection", "SCENARIO")) return;
        E2eScript_CheckGpuBatches("the scenario selection", kGpuBatchesMost, kGpuQuadsMost);
        UiListBox* levels = list(kScenarioLevelList);
        const int32_t y = levels->node.top + levels->rowHeight * 2 + levels->rowHeight / 2, x = levels->node.left + 12;
        E2eScript_MovePointer(y, x);
        for (int i = 0; i < 2; ++i) {
            E2eScript_PressButton(y, x, true, static_cast<uint8_t>(i + 1));
            E2eScript_PressButton(y, x, false, static_cast<uint8_t>(i + 1));
        }
        E2eScript_Next(AwaitFactionSetup);
        return;
    }
    case KarteAwaitStart:
        if (FrontendLevelImage == nullptr) return;
        if (CommandLineHook_FindOption(7, "KARTE=\"") != nullptr) E2eScript_Fail("the option was not consumed");
        if (requestList() != "5") E2eScript_Fail("the requests before the level started: %s", requestList().c_str());
        E2eScript_Note("KARTE=outpost started the level on the scenario selection's first visit (request 5)");
        E2eScript_Next(AwaitFactionSetup);
        return;
    case AwaitFactionSetup:
        if (!GameRoad_FactionSetupSettled()) return;
        if (std::u16string(FrontendScenarioPath) != u"level\\outpost.lev") E2eScript_Fail("the level path");
        E2eScript_Note(round == 1 ? "request 7 opened the faction setup of level\\outpost.lev"
                                  : "request 7 opened the faction setup again");
        settleThen(CheckFactionSetup);
        return;
    case CheckFactionSetup:
        if (!frameChecked("faction setup", "FACTION")) return;
        E2eScript_CheckGpuBatches("the faction setup", kGpuBatchesMost, kGpuQuadsMost);
        GameRoad_PressContinue();
        E2eScript_Next(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (!GameRoad_BriefingSettled()) return;
        if (reinterpret_cast<UiTextBlock*>(node(kBriefingTextBlock))->text !=
            kBriefingTextBase + 16 * kOutpostLevelNumber + 1) {
            E2eScript_Fail("the briefing text is not the outpost's for faction 1");
        }
        if (shown(node(kBriefingStart)) == false || shown(node(kBriefingDiscard))) {
            E2eScript_Fail("a fresh level's briefing shows start, not discard");
        }
        E2eScript_Note("request 8 opened the outpost's briefing");
        settleThen(CheckBriefing);
        return;
    case CheckBriefing:
        if (!briefingMovieAtSecondPicture() || !frameChecked("briefing", "BRIEFING")) return;
        if (round == 1) {
            clickOverBriefing();
            E2eScript_Next(AwaitBriefingClicked);
            return;
        }
        GameRoad_PressReady();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitBriefingClicked:
        // The clicks are taken in the next frame; two more show the page.
        if (E2eScript_StepFrames() < 3) return;
        if (!E2eScript_OnFrontendPage(10, 12) || UiTopPage != UiNode_Link(FrontendRoot)) {
            E2eScript_Fail("the clicks over the briefing left it");
        }
        E2eScript_Note("clicks over the briefing's picture, texts and empty areas left it open");
        GameRoad_PressReady();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (!inGamePageOnTop()) return;
        gameTick = Factions.tickNumber;
        E2eScript_Note("the ready button started the game on the in-game page");
        // Over the view, away from its edges (which scroll) and the units.
        E2eScript_MovePointer(60, 240);
        E2eScript_Next(round == 1 ? CheckGame : AwaitLevelEnd);
        return;
    case CheckGame:
        // Two frames after the step that holds the game.
        if (!GameViewHold_Drawn()) return;
        if (GameViewHold_Step() != kHeldStep || Tick_Number() != GameViewHold_Step()) {
            E2eScript_Fail("the game was held at step %u and is at step %u, not at %u", GameViewHold_Step(),
                           Tick_Number(), kHeldStep);
        }
        checkFrameNow("game", "GAME");
        E2eScript_CheckGpuBatches("the game", kGpuBatchesMost, kGpuQuadsMost);
        GameViewHold_Release();
        gameTick = Factions.tickNumber;
        E2eScript_Next(AwaitLevelEnd);
        return;
    case AwaitLevelEnd:
        // Each tick that ran is progress: the step's frame limit counts
        // frames without one.
        GameRoad_StepsAreProgress(&gameTick);
        if (!GameRoad_LevelEnded(1)) return;
        if (LevelEndSelection != 1) E2eScript_Fail("the level ended won with selection %d", LevelEndSelection);
        E2eScript_Note("the level's script ended the game won with end selection 1");
        E2eScript_Next(AwaitMovie);
        return;
    case AwaitMovie: {
        // The third picture of the end movie, full screen.
        const MovieRecord* movie = CurrentMovie.load();
        if ((GameFlagWord & kGameFlagLevelEnded) == 0) E2eScript_Fail("the end movie ended before its third picture");
        if (movie == nullptr || movie->frameIndex != 3) return;
        if (!screenShowsMovie(movie)) E2eScript_Fail("the end movie's picture is not on the screen");
        checkFrameNow("end movie", "MOVIE");
        E2eScript_Next(AwaitResults);
        return;
    }
    case AwaitResults: {
        if (!GameRoad_ResultsShown()) return;
        // The level was won by the local faction: the page names it.
        const std::u16string winners = EndSequence_WinnerLine();
        if (winners.rfind(u"Winner: ", 0) != 0 || winners.find(GameRoad_FactionName(1)) == std::u16string::npos) {
            E2eScript_Fail("the results page does not name faction 1 the winner");
        }
        const auto* label = reinterpret_cast<const UiLabel*>(inGame(kEndWinnerLabel));
        if (Ptr32_ToPointer<const char16_t>(label->text) != EndSequence_WinnerLine() ||
            (label->node.state & kUiDisabled) != 0) {
            E2eScript_Fail("the winners' label does not show the line");
        }
        E2eScript_Note("the end movie played and the results page shows with continue enabled and names the winner");
        settleThen(CheckResults);
        return;
    }
    case CheckResults:
        if (!frameChecked("results", "RESULTS")) return;
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        if (shown(node(kBriefingStart)) || !shown(node(kBriefingDiscard))) {
            E2eScript_Fail("a prepared level's briefing shows discard, not start");
        }
        E2eScript_Note("Alt+Q continued; the level was prepared again and its briefing opened with discard");
        settleThen(CheckBriefingAgain);
        return;
    case CheckBriefingAgain:
        if (!briefingMovieAtSecondPicture() || !frameChecked("briefing after the game", "AGAIN")) return;
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitMenuAgain);
        return;
    case AwaitMenuAgain: {
        if (!GameRoad_MenuSettled()) return;
        E2eScript_CheckFrame(round == 1 ? "main menu" : "main menu again", "QORVANE_ROAD_EXPECTED_MENU",
                             "QORVANE_ROAD_WRITE_MENU");
        if (requestList() != "5,7,8,1,8") E2eScript_Fail("round %d's requests ran %s", round, requestList().c_str());
        const uint32_t free = ArenaHooks.TotalFree();
        if (round == 1) {
            E2eScript_Note("discard led to the main menu; requests 5, 7, 8, 1, 8");
            arenaFreeAfterFirstRound = free;
            requests.clear();
            round = 2;
            E2eScript_ClickPlayModel();
            E2eScript_Next(AwaitScenario);
            return;
        }
        // The sample's "sprites\node.spr" and "sprites\shot.spr" share an id
        // and the first loaded is kept: the menu's sprite blocks may differ by
        // a few header rows from round to round. A block left behind by a
        // round is larger than that.
        const int64_t change = int64_t{free} - int64_t{arenaFreeAfterFirstRound};
        if (change < -kArenaSlack || change > kArenaSlack) {
            E2eScript_Fail("the arena's free size is %u after the second round, %u after the first", free,
                           arenaFreeAfterFirstRound);
        }
        E2eScript_Note("discard led to the main menu again; requests 5, 7, 8, 1, 8; the arena's free size as after "
                       "the first round");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("road script", runStep, describe);

}  // namespace
