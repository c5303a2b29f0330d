// Linked into a copy of the program for the network game's end-to-end test:
// one peer of a three-peer game over real UDP, each peer a program of its
// own started with the command-line keys (the host with HOST and its three
// keys, the clients with CLIENT="). The script (tests/frontend/e2e/
// script_support.h) plays one role, named by QORVANE_NET_ROLE:
//
//   host     waits for both clients in its lobby, chats, starts; on the
//            scenario selection it double-clicks the sample level; on the
//            faction setup it ticks its ready box and, once every player is
//            ready, presses Continue; on the briefing it presses its start
//            once the clients reported ready; in the game it waits for the
//            leaving client's "left" line, then kills itself (SIGKILL)
//            once the staying client has seen that line too.
//   client   (the staying client) chats in the lobby, ticks its ready box,
//            presses ready on the briefing; in the game it sees the leaving
//            client's line, then its host falls silent (the lost host's
//            line must show whole: readLostHostLine) and it goes on alone
//            for QORVANE_NET_ALONE steps, leaves the game and quits.
//   leaver   (the client behind the fault proxy, whose game folder lacks
//            the sample level and its catalog row) as the client, and it
//            receives the level and its grid from the host; after
//            QORVANE_NET_STEPS steps it leaves the game with the leave key
//            and quits from the main menu.
//   refused  (a program that may not bind the session port, started with
//            HOST) sees the error box of error 42 with the socket error and
//            its remedy, closes it, sees the main menu come back and quits.
//   menu     (a program started without a network option) points at the
//            main menu's network block until its tooltip is drawn, clicks
//            it, finds the network page (its title and Leave drawn whole),
//            clicks Host and finds the game setup, whose Create waits for a
//            game's name with a line that says so (typed by keys, the name
//            stops at 19 characters and Create can be used), goes back,
//            clicks Leave and finds the main menu again; twice, then quits.
//
// With QORVANE_NET_ROADS="1" the three play the lobby's roads instead: the
// host (without NAME=, so its row carries the system user's name) waits for
// both clients; the client clicks the chat line and types "hello" with Enter,
// and the host waits for that line without doing anything; then the
// silent member (role "silent") kills itself, the host waits until that
// member has sent nothing for half a second and clicks Start: the member is
// dropped at once, the host and the client each drawing the line that it
// was dropped (once), and the host notes how long after the click (at most a
// second) and when its scenario selection showed (the member is not killed
// but started again: its first program, killed at the host's mark, is
// started again from the same address (QORVANE_NET_AGAIN="1"), joins and
// stays in the lobby for 3 s, then stalls itself with SIGSTOP; the test
// continues it once the host dropped it, and it must land on the session
// list with the lost host's line naming the host, drawn whole). Once the
// client shows the scenario selection too, the client stalls itself
// (SIGSTOP), the host leaves with the leave key (which tells its clients)
// and quits; the client, continued by the test once its host has left
// (playing in German), hears that the host ended the session: it must land
// on the main menu with that line naming the host drawn whole (or, where it
// still shows the scenario selection, its first click on Back must lead
// there), and quits.
//
// With QORVANE_NET_PLAYERS="2" the game is a pair, a host and the staying
// client, that plays the scenario QORVANE_NET_LEVEL names ("levels:<row>",
// the level list's row, or "campaigns:<name>", the campaign's first
// mission; "levels:sample." by default) without chatting: after
// QORVANE_NET_STEPS steps the client marks its end and kills itself, and the
// host kills itself once that mark is there. A level that ends itself before
// (QORVANE_NET_STEPS="0") is played to its end on both peers: each presses
// Continue on its results page and sees the briefing of the level prepared
// again (the client with the level and grid the host sent), the host
// discards it, both come to the main menu, leave the session with the leave
// key (the client first) and quit.
//
// With QORVANE_NET_AFTERGAME="1" three (the leaver reaching the host
// directly, and joining before the client) play a level that ends itself
// (QORVANE_NET_STEPS="0") three times in one session as the pair plays it
// once; on the briefing after the first game the leaver presses its button
// in Back's place, which must say Leave, and reaches the main menu with the
// line of the session it left; the host and the client stay on their
// briefing in the session until the leaver's "left" line shows (once, a
// second later still), play the level twice more with the two of them, and
// then the host discards it: the client reaches the main menu with the line
// that the host ended the session. Before each game every peer reads back
// the base its briefing names and finds it the base its game gives it;
// after each game it reads back the results page's players row (every
// player of the game once, its own name under its own base) and notes it.
// Each of those screens is saved into QORVANE_NET_SHARED, and the hashes of
// game n are keyed n x 100000 + tick.
//
// With QORVANE_NET_LOBBYLEAVE="1" the host starts on its game setup without
// a game's name: Create cannot be used and the line under the form says
// what it needs, drawn whole; it types a name longer than a name holds (the
// field keeps 19 characters, Create can be used, the line goes) and clicks
// Create. The three meet in the lobby, the two clients with an empty name
// and one of blanks: every peer reads the lobby's list, drawn, as h, Player
// 2 and Player 3; the leaver clicks Back, and the host and the client each
// draw the line that Player 3 left, once; on the session list the leaver
// finds the game's row naming it whole, types a name longer than a name
// holds (the field keeps 19 characters), joins again by a click on the
// game's row and on Join, the three read the names again (its own whole),
// and the leaver's second Back gives one more line on each, with its name.
// The client then leaves by the leave key (the host draws its line) and
// every peer quits.
//
// With QORVANE_NET_HOSTBACK="1" the three meet on the faction setup, where
// each types a chat line on its chat line and waits for all three; the
// host presses its Back there and lands on the main menu with its session
// over; each client must land on the main menu too, its session over, no
// chat line shown (neither the line to type in nor a line of the session's
// chat drawn) and the line that the host ended the game drawn whole, the
// message window's only line.
//
// In every game a peer reads back the side panel's row of each other base
// that several players share: it must name each of them, whole (noted once
// a game, with the screen kept).
//
// With QORVANE_NET_HOLDSTART="1" a pair plays as above, but the client
// stops itself (SIGSTOP) as its frontend turns to the game, before it
// reaches the start; the host waits there for it, counting the frames it
// presents meanwhile, and writes the marker "host-waited" after 5 s, on
// which the test lets the client go on (SIGCONT). Every peer notes how long
// it waited at the start, the frames it presented, the longest time between
// two of them and in how many of them the waiting cursor was drawn.
//
// Every peer writes "<tick> <world hash>" to QORVANE_NET_HASHES at each step
// it runs (before the step's world tick, so the line holds the state the
// previous step and the bundle's commands left), and a marker file of its
// own into QORVANE_NET_SHARED at the points the others wait for. The game
// runs its steps as fast as the lockstep lets it: the script empties the
// step's pulse countdown every frame, so a step waits only for the host's
// tick and the frame's step budget (two steps a frame). The lobby's and
// the game's controls are the pages' own where a page has them (the level
// list, the ready box, Continue, the briefing's buttons, the leave key);
// the lobby's chat and the host's start call the senders the lobby's
// widgets call.
#include <SDL3/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/lobby_players.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_tables.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/campaign_tab.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "frontend/results_graph.h"
#include "ingame/hud.h"
#include "ingame/panel_graphics.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/session_lobby.h"
#include "net/transfer_mailbox.h"
#include "platform/input.h"
#include "platform/present.h"
#include "recorder/state_hash.h"
#include "render/model_render.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"
#include "core/service_slots.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

enum Role { kHost, kClient, kLeaver, kRefused, kSilent, kMenu };

enum Step {
    AwaitLobby,
    Chat,
    AwaitScenario,
    AwaitCampaignTab,
    AwaitCampaignMission,
    AwaitFactionSetup,
    AwaitAllReady,
    AwaitBriefing,
    AwaitClientsReady,
    AwaitGame,
    PlaySteps,
    AwaitResultsLeft,
    AwaitBriefingAgain,
    DiscardAgain,
    AwaitLeftLine,
    AwaitOthersSawLeft,
    PairOtherLeft,
    PairHostGone,
    AwaitOwnLine,
    AwaitHostLost,
    GoOnAlone,
    AwaitMenu,
    AwaitSessionLeft,
    AwaitEnd,
    AwaitRefusal,
    AwaitMenuAfterRefusal,
    RoadsLobby,
    RoadsChat,
    RoadsSilence,
    RoadsStarted,
    RoadsLeave,
    RoadsHostLost,
    RoadsBack,
    RoadsResumed,
    WayOutClient,
    WayOutLeft,
    WayOutHost,
    LeaveAfterGame,
    LeftAfterGame,
    AwaitLeaverGone,
    AwaitOneLeftLine,
    ChatOnSetup,
    HostBackOnSetup,
    AwaitHostEnded,
    LobbyLeaveCreate,
    LobbyLeaveNames,
    LobbyLeaveBack,
    LobbyLeaveOnList,
    LobbyLeaveRejoined,
    LobbyLeaveAwaitLine,
    LobbyLeaveAwaitRejoin,
    LobbyLeaveStart,
    LobbyLeaveRaceLine,
    LobbyLeaveAwaitClientOut,
    LobbyLeaveOwnLine,
    MenuReach,
    MenuHover,
    MenuNetworkPage,
    MenuSetup,
    MenuSetupBack,
    MenuBack,
};

Role role = kHost;
const char* roleName = "host";
uint32_t targetSteps = 3000, aloneSteps = 100, players = 3;
// The scenario the host starts: the tab and the row's or campaign's name.
std::string levelTab = "levels", levelName = "sample.";
bool pair() { return players == 2; }
// QORVANE_NET_WAYOUT: "setup" or "briefing", the page a pair's client
// leaves the session from by its Leave button; the host then goes back by
// its own Back.
std::string wayOut;
uint32_t wayOutPage;
bool chatPlaced;
bool roads = false;
// QORVANE_NET_AFTERGAME="1": three play a level that ends itself twice (see
// the top of the file); the games played so far.
bool afterGame = false;
// QORVANE_NET_AGAIN="1": the roads' member started again.
bool again = false;
// QORVANE_NET_HOSTBACK="1": three meet on the faction setup and the host
// goes back by its Back (see the top of the file).
bool hostBack = false;
// QORVANE_NET_LOBBYLEAVE="1": the two clients have names of blanks, and the
// second leaves the lobby by its Back twice (see the top of the file).
bool lobbyLeave = false;
// The lobby leaver's Backs so far; on the others, the leaves seen.
uint32_t lobbyRounds;
// A "left" line counts when its stamp is above this (the lines before the
// round's leave are older).
uint32_t leftStampFloor;
// The role "menu": its rounds from the main menu to the network page and back,
// and how far it is on the game setup.
uint32_t menuRounds, menuStage;
// The games of an after-game session: the base the briefing named and the
// base the game gave, the players the game began with.
uint32_t briefedBase, playedBase, gamePlayers;
uint64_t leftLineSeenAt;
std::u16string hostRow;
uint32_t gamesPlayed;
bool endedNoted;
uint64_t startClickedAt;
bool dropNoted, backClicked, typed, menuNoted, startClicked, dropFloorSet;
// Frames a page has settled (E2eScript_Settled) where `steady` counts something else.
uint32_t settled;
// QORVANE_NET_ENDING: how a pair's game of QORVANE_NET_STEPS steps ends:
// "killed" (both kill themselves), "hostleaves" or "clientleaves" (by the
// leave key, the other reads it), "hostgone" (the host kills itself, the
// client leaves by its leave key a second and a half later).
std::string ending = "killed";
uint64_t leaveKeyAt, hostGoneSeenAt, leftAfterMs;
// The results page's wait: the host saw its line; a client pressed Continue.
bool hostWaitSeen, clientContinued;

// The text runs the last frame drew (taken once a frame).
std::vector<DrawnRun> frameRuns;
uint32_t typedFrame;
std::string shared;
FILE* hashes;
uint32_t steady, lastTick, hostLostTick;
bool spoken, heardHost;

void (*chainedWorldStep)();

// QORVANE_NET_HOLDSTART="1" (a pair): the client stops itself (SIGSTOP) as
// its frontend turns to the game; the host notes the frames it presents
// while it waits at the start, and writes the marker "host-waited" once it
// has waited 5 s; the test then lets the client go on.
bool holdStart = false;
bool heldBack = false;
// The frames this peer presented while it waited at the start: when the
// first and the last came, and the longest time between two (ns).
// The frames whose cursor was drawn with the waiting shape (6) count too:
// each frame's present draws the cursor, and the state it leaves is read at
// the next one.
struct StartWait {
    uint64_t first, last, longestGap;
    uint32_t frames, waitingCursors;
} startWait;

// The hash of the world as the step finds it, one line a step.
void hashThenStep() {
    if (hashes != nullptr) {
        // The games of one session step from 1 each: the game's number
        // (from 1) keys them apart, in hundred thousands.
        const uint32_t key = afterGame ? (gamesPlayed + 1) * 100000 + Tick_Number() : Tick_Number();
        std::fprintf(hashes, "%u %s\n", key, StateHash_FormatHex(StateHash_ComputeWorld()).c_str());
        std::fflush(hashes);
    }
    chainedWorldStep();
}

std::string markerPath(const char* name) { return shared + "/" + name; }
void writeMarker(const char* name) {
    const std::string path = markerPath(name);
    if (FILE* f = std::fopen((path + ".part").c_str(), "w")) {
        std::fclose(f);
        std::rename((path + ".part").c_str(), path.c_str());
    }
}
bool markerThere(const char* name) { return access(markerPath(name).c_str(), F_OK) == 0; }

// At each of the session's own frames: those of its wait at the start (the
// cursor's gate raised, the world built) are counted.
void countStartWaitFrame() {
    if (InGamePageRoot == nullptr || (GameFlagWord & kGameFlagWaitingAtStart) == 0 || CursorAnimationGate < 0) return;
    const uint64_t now = SDL_GetTicksNS();
    if (startWait.frames != 0 && PresentCursorState >= 0 && Cursor_Current() == 6) ++startWait.waitingCursors;
    if (startWait.frames == 0) startWait.first = now;
    if (startWait.frames != 0) startWait.longestGap = std::max(startWait.longestGap, now - startWait.last);
    startWait.last = now;
    ++startWait.frames;
    if (holdStart && role == kHost && now - startWait.first >= 5000000000ull && !markerThere("host-waited")) {
        writeMarker("host-waited");
    }
}

uint32_t currentView() { return E2eScript_CurrentView(); }
uint32_t currentPage() { return E2eScript_CurrentPage(); }
UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
bool usable(UiNode* n) { return (n->state & kUiDisabled) == 0; }
// A check box takes a press on its box image's opaque pixels only (window
// image 64, drawn at its top left): the click goes to the first of them.
void E2eScript_ClickBox(UiNode* n) {
    for (int32_t dy = 0; dy < n->bottom - n->top; ++dy) {
        for (int32_t dx = 0; dx < n->right - n->left; ++dx) {
            if (GraphicsAssetSlots.HitTestPixel(n->top + dy, n->left + dx, n->top, n->left, 64, UiWindowGraphics)) {
                E2eScript_Click(n->top + dy + 1, n->left + dx + 1);
                return;
            }
        }
    }
    E2eScript_Fail("the check box has no opaque pixel");
}
void parkPointer() { E2eScript_MovePointer(4, 4); }

// The results page of the game that ended shows (Continue usable or not),
// and whether its Continue takes a press.
bool resultsPageShown() {
    return InGamePageRoot != nullptr &&
           UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(InGamePageRoot + kEndResultsStack)) == 1;
}
bool continueUsable() {
    return InGamePageRoot != nullptr && usable(reinterpret_cast<UiNode*>(InGamePageRoot + kEndContinueButton));
}
// A run of the last frame says that this peer waits (either language).
bool waitDrawn() {
    for (const DrawnRun& run : frameRuns) {
        if (run.text.find("Waiting for") != std::string::npos || run.text.find("Warten, bis") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The players of the lobby or session as this peer lists them.
uint32_t listedPlayers() { return LobbyState == 3 ? NetLobby.lobbyCount : LobbyPlayers_Used(); }

// The local player's record in the session, or null.
const LobbyPlayerRecord* ownRecord() {
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
        if (LobbyPlayers[i].playerId == NetLocalPlayerId) return &LobbyPlayers[i];
    }
    return nullptr;
}

// The chat line of the player named `name`, as this peer keeps it.
std::u16string chatOf(const char16_t* name) {
    const uint32_t count = listedPlayers();
    for (uint32_t k = 0; k < count && k < kLobbyPlayerRecords; ++k) {
        if (std::u16string(LobbyPlayers[k].name) != name) continue;
        char16_t text[kLobbyChatLineBytes + 1];
        LobbyChat_RecordText(k, text);
        return text;
    }
    return u"";
}

// True when one of the message lines holds `text`.
bool messageShown(const std::u16string& text) {
    const char16_t* lines = UiMessageLines_Buffer();
    if (lines == nullptr) return false;
    for (uint32_t i = 0; i < 8; ++i) {
        const std::u16string line(lines + 128 * i);
        if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
}

// Text `id` with `name` as its placeholder 0, as a message line reads it.
std::u16string boundLine(TextId id, const char16_t* name) {
    static char16_t bound[20];
    std::u16string(name).copy(bound, 19);
    bound[std::char_traits<char16_t>::length(name) < 19 ? std::char_traits<char16_t>::length(name) : 19] = 0;
    char16_t* text = TextResource_Get(id);
    if (text == nullptr) return u"";
    RichText_BindPlaceholder(0, bound, text);
    char16_t flat[256] = {};
    uint32_t bytes = 0;
    RichText_FlattenToUtf16(sizeof flat - sizeof(char16_t), flat, text, &bytes);
    return flat;
}

// The line a role types on the faction setup before the host's Back, and
// the chat line it shows as.
std::string setupChatOf(const char* role) {
    return std::string(role) == "host" ? "see you" : std::string(role) == "client" ? "bis bald" : "later";
}
std::u16string setupChatLineOf(const char* role) {
    const std::string name = std::string(role) == "host" ? "h" : std::string(role) == "client" ? "c1" : "c2";
    const std::string line = name + ": " + setupChatOf(role);
    return std::u16string(line.begin(), line.end());
}

// The message lines that are a chat line of the player named `name`.
uint32_t chatLinesOf(const std::u16string& name) {
    const char16_t* lines = UiMessageLines_Buffer();
    uint32_t count = 0;
    for (uint32_t i = 0; lines != nullptr && i < 8; ++i) {
        if (std::u16string(lines + 128 * i).rfind(name + u":", 0) == 0) ++count;
    }
    return count;
}

void note(const std::string& text);

// A node's rectangle as text.
std::string rectOf(const UiNode* n) {
    return std::to_string(n->left) + "," + std::to_string(n->top) + ".." + std::to_string(n->right) + "," +
           std::to_string(n->bottom);
}
bool overlaps(const UiNode* a, const UiNode* b) {
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}
std::string screenSize() { return std::to_string(ScreenSurface.width) + "x" + std::to_string(ScreenSurface.height); }

// On its lobby page: the chat line lies inside the lobby's window, on the
// screen, and over none of the window's controls.
void checkChatPlace() {
    if (chatPlaced) return;
    const bool hostLobby = role == kHost && LobbyState == 2 && currentPage() == 3;
    const bool clientLobby = role != kHost && LobbyState == 3 && currentPage() == 4;
    // The page tick places the line: a few frames on the page first.
    static uint32_t lobbyFrames;
    lobbyFrames = hostLobby || clientLobby ? lobbyFrames + 1 : 0;
    if (lobbyFrames < 2) return;
    chatPlaced = true;
    UiNode* line = node(kNetChatLineNode);
    UiNode* window = node(hostLobby ? kNetHostWindow : kNetClientWindow);
    if (!(window->left <= line->left && line->right <= window->right && window->top <= line->top &&
          line->bottom <= window->bottom)) {
        E2eScript_Fail("the chat line %s lies outside the lobby's window %s", rectOf(line).c_str(), rectOf(window).c_str());
    }
    if (line->left < 0 || line->top < 0 || line->right > static_cast<int32_t>(ScreenSurface.width) ||
        line->bottom > static_cast<int32_t>(ScreenSurface.height)) {
        E2eScript_Fail("the chat line %s leaves the screen", rectOf(line).c_str());
    }
    for (uint32_t link = window->firstChild; link != kUiNone;) {
        const UiNode* child = UiNode_At(link);
        if (child != line && overlaps(child, line)) {
            E2eScript_Fail("the chat line %s lies over the control %s", rectOf(line).c_str(), rectOf(child).c_str());
        }
        link = child->nextSibling;
    }
    note("the chat line lies inside the lobby's window at " + screenSize() + ", over none of its controls");
}

// The way out of the page shown: its Back (a client's Leave) shown, usable,
// whole on the screen and under no chat line.
UiNode* wayOutButton(const char* which) {
    UiNode* b = node(wayOutPage == 11 ? uint32_t{kFactionSetupBack} : uint32_t{kBriefingStart});
    const UiNode* line = node(kNetChatLineNode);
    const uint32_t caption = reinterpret_cast<const UiLabel*>(b)->text;
    if (!usable(b) || (b->kindFlags & kUiButtonHideWhenDisabled) != 0) E2eScript_Fail("no usable %s", which);
    if (b->left < 0 || b->top < 0 || b->right > static_cast<int32_t>(ScreenSurface.width) ||
        b->bottom > static_cast<int32_t>(ScreenSurface.height)) {
        E2eScript_Fail("the %s %s leaves the screen", which, rectOf(b).c_str());
    }
    if (overlaps(b, line)) E2eScript_Fail("the chat line lies over the %s", which);
    if (caption != (role == kHost ? kFrontendBackText : kNetPageLeaveText)) {
        E2eScript_Fail("the %s's caption is text %u", which, caption);
    }
    if (UiNode_CallHitTest((b->top + b->bottom) / 2, (b->left + b->right) / 2, FrontendRoot) != b) {
        E2eScript_Fail("a press on the %s's middle reaches another node", which);
    }
    return b;
}

void describe(char* out, size_t size) {
    std::string records;
    for (uint32_t i = 0; i < 3; ++i) {
        char one[160];
        const LobbyPlayerRecord& r = LobbyPlayers[i];
        std::snprintf(one, sizeof one,
                      "%s%u (%c%c) at %#x, time-out %d, data %#x, progress %#x, ready %u, arrivals %u, faction %u",
                      i == 0 ? "" : "; ", r.playerId, r.name[0] != 0 ? static_cast<char>(r.name[0]) : '-',
                      r.name[1] != 0 ? static_cast<char>(r.name[1]) : ' ', r.address.address, r.timeout, r.dataFlags,
                      r.progress, r.ready, r.syncArrivals, r.faction);
        records += one;
    }
    std::snprintf(out, size,
                  "%s: lobby state %u, mode %u, players %u/%u, view %u, page %u, request %u, top page %u, wait %#x, "
                  "game flags %#x, tick %u, host %#x at %#x; records %s",
                  roleName, LobbyState, NetModeFlags, listedPlayers(), NetSessionPlayerCount.load(), currentView(),
                  currentPage(), FrontendRequest, UiTopPage, FrontendWaitFlags, GameFlagWord, Tick_Number(),
                  NetGamePage.hostSessionId, NetGamePage.hostAddress.address, records.c_str());
}

void note(const std::string& text) {
    char at[32];
    std::snprintf(at, sizeof at, " (%.1f s)", static_cast<double>(SDL_GetTicks()) / 1000.0);
    E2eScript_Note((std::string(roleName) + ": " + text + at).c_str());
}

// The line that the host is gone (with the host's name bound) as the
// message lines hold it: in a game that goes on alone the lost host's, text
// 0xFF01; on the session's pages (the lobby's roads), where the host left
// by its leave key, the host's end of the session, text 0xFF0A.
std::u16string lostHostLine() {
    char16_t text[256] = {};
    uint32_t bytes = 0;
    RichText_FlattenToUtf16(sizeof text - sizeof(char16_t), text,
                            TextResource_Get(roads ? kTextHostEndedSession : kTextHostLost), &bytes);
    return text;
}
bool lostHostShown() {
    const std::u16string line = lostHostLine();
    return !line.empty() && messageShown(line);
}

// The lost host's line on the client's screen, read back from the glyphs
// drawn (tests/frontend/e2e/drawn_text.h) on every frame from the host's
// loss on, on whatever page shows it: it must show whole at least once (its
// words in order over one or more drawn lines, none a stand-in or cut by its
// clip, so a word broken at the box's side fails). Without that, the lines
// drawn every two seconds are noted for the diagnostics.
bool hostLost = false, lostLineWhole = false;
uint32_t lostFrames = 0;
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}
// The text runs the last frame drew (taken once a frame): frameRuns, above.

// True when `text` shows whole among the runs the last frame drew (its
// lines into `lines`).
bool drawnWhole(const std::u16string& text, std::string* lines) {
    // Narrowed as the runs read: letters above 0x7F as '?'.
    std::string line;
    for (char16_t c : text) line.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    const std::vector<std::string> want = wordsOf(line);
    std::vector<std::string> drawn;
    std::vector<const DrawnRun*> owners;
    for (const DrawnRun& run : frameRuns) {
        for (const std::string& word : wordsOf(run.text)) {
            drawn.push_back(word);
            owners.push_back(&run);
        }
    }
    for (size_t start = 0; !want.empty() && start + want.size() <= drawn.size(); ++start) {
        if (!std::equal(want.begin(), want.end(), drawn.begin() + static_cast<std::ptrdiff_t>(start))) continue;
        lines->clear();
        bool whole = true;
        const DrawnRun* previous = nullptr;
        for (size_t i = start; i < start + want.size(); ++i) {
            if (owners[i] == previous) continue;
            previous = owners[i];
            whole = whole && !previous->cut && !DrawnText_IsPlaceholder(previous->text);
            *lines += (lines->empty() ? "\"" : " | \"") + previous->text + "\"";
        }
        if (whole) return true;
    }
    return false;
}

// A run of the last frame that holds a chat line of the session (its
// sender's name and colon), or "" when none does.
std::string sessionChatDrawn() {
    for (const DrawnRun& run : frameRuns) {
        for (const char* name : {"h:", "c1:", "c2:"}) {
            if (run.text.find(name) != std::string::npos) return run.text;
        }
    }
    return "";
}

void readLostHostLine() {
    const std::vector<DrawnRun>& runs = frameRuns;
    if (role != kClient || !hostLost || lostLineWhole) return;
    std::string line;
    for (char16_t c : lostHostLine()) line.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::string whole;
    if (drawnWhole(lostHostLine(), &whole)) {
        lostLineWhole = true;
        note(std::string(roads ? "the host's line" : "the lost host's line") + " drawn whole: " + whole);
        return;
    }
    if (++lostFrames % 120 != 0) return;
    std::string lines;
    for (const DrawnRun& run : runs) lines += std::string(run.cut ? " cut" : "") + " \"" + run.text + "\"";
    note("the lost host's line \"" + line + "\" not drawn whole; drawn:" + lines);
}

// On the briefing: a client presses its ready button, the host awaits the
// clients' reports.
void goOnFromBriefing() {
    if (role != kHost) {
        GameRoad_PressReady();
        parkPointer();
        E2eScript_Next(AwaitGame);
        return;
    }
    E2eScript_Next(AwaitClientsReady);
}

// --- the games of one session (QORVANE_NET_AFTERGAME) ---

// The base the briefing's text names ("Orders for base 2", "Befehl an
// Basis 2"), read back from the glyphs drawn; 0 when none is drawn.
uint32_t drawnBriefingBase() {
    for (const DrawnRun& run : frameRuns) {
        for (const std::string word : {"base ", "Basis "}) {
            const size_t at = run.text.find(word);
            if (at == std::string::npos || at + word.size() >= run.text.size()) continue;
            const char digit = run.text[at + word.size()];
            if (digit >= '1' && digit <= '7') return static_cast<uint32_t>(digit - '0');
        }
    }
    return 0;
}

// The faction whose units this peer's game gives it to command.
uint32_t gameBase() {
    const WorldContext* world = Session_World();
    const PlayerSelectionBlock* block = world != nullptr ? SelectionBlock_Of(world->localPlayer) : nullptr;
    return block != nullptr ? block->faction : 0;
}

std::string narrow(const char16_t* text);

// On a briefing of the session's games: the base its text names, kept for
// the game that follows it.
bool readBriefingBase() {
    briefedBase = drawnBriefingBase();
    if (briefedBase == 0) return false;
    note("game " + std::to_string(gamesPlayed + 1) + ": the briefing names base " + std::to_string(briefedBase));
    parkPointer();
    E2eScript_CheckScreenshot("the briefing", (shared + "/" + roleName + "-briefing-" + std::to_string(gamesPlayed + 1) +
                                               ".pcx").c_str());
    return true;
}

// The results page's players row read back from the glyphs drawn: the
// first table's players row (row kind 6) under its names row (kind 2), one
// column per faction in play from the left, each character taken by the
// column it was drawn in (a row's label and its first cell are drawn as one
// line). "f=name,name" per column ("-" for none) and the colour names drawn
// over them; the names under faction `own`. False while the table is not
// drawn.
bool readResults(uint32_t own, std::string* byFaction, std::string* shown, std::vector<std::string>* ownNames,
                 uint32_t* named) {
    auto* graph = ResultsGraph_Of(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameResultsGraphNodes[0]));
    int32_t top = graph->node.top, namesTop = -1, playersTop = -1;
    for (uint32_t r = 0; r < graph->rowCount && r < kResultsGraphRowKinds; ++r) {
        if (graph->rowKinds[r] == 2) namesTop = top;
        if (graph->rowKinds[r] == 6) playersTop = top;
        top += graph->rowKinds[r] == 6 ? kResultsPlayersRowHeight : kResultsRowHeight;
    }
    if (namesTop < 0 || playersTop < 0) return false;
    // The part of `run` drawn between left and right, without its blanks at either end.
    auto within = [](const DrawnRun& run, int32_t left, int32_t right) {
        std::string part;
        for (size_t i = 0; i < run.text.size() && i < run.centres.size(); ++i) {
            if (run.centres[i] >= left && run.centres[i] < right) part.push_back(run.text[i]);
        }
        const size_t first = part.find_first_not_of(' '), last = part.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
    };
    byFaction->clear();
    shown->clear();
    *named = 0;
    int32_t j = 0;
    bool drawn = false;
    for (uint32_t f = 1; f <= 7; ++f) {
        if (Factions.playState[f] == 0) continue;
        const int32_t left = graph->node.left + static_cast<int32_t>(graph->labelWidth) +
                             j++ * static_cast<int32_t>(graph->columnWidth);
        const int32_t right = left + static_cast<int32_t>(graph->columnWidth);
        std::string colour, names;
        for (const DrawnRun& run : frameRuns) {
            const std::string part = within(run, left, right);
            if (part.empty()) continue;
            if (run.top >= namesTop && run.top < namesTop + kResultsRowHeight) colour = part;
            if (run.top < playersTop || run.top >= playersTop + kResultsPlayersRowHeight) continue;
            names += (names.empty() ? "" : ",") + part;
            if (f == own) ownNames->push_back(part);
            ++*named;
        }
        drawn = drawn || !colour.empty();
        *byFaction += (byFaction->empty() ? "" : " ") + std::to_string(f) + "=" + (names.empty() ? "-" : names);
        *shown += (shown->empty() ? "" : " | ") + colour + ": " + names;
    }
    return drawn;
}

// The players row of the results page on this peer: every player of the
// game named once, this peer's name under the base it played. Noted with
// the game's number for the test to compare across the peers.
bool checkResults() {
    std::string byFaction, shown;
    std::vector<std::string> own;
    uint32_t named = 0;
    if (!readResults(playedBase, &byFaction, &shown, &own, &named)) return false;
    const std::string game = "game " + std::to_string(gamesPlayed);
    if (named != gamePlayers) {
        E2eScript_Fail("%s: the results page names %u players of %u: %s", game.c_str(), named, gamePlayers, shown.c_str());
    }
    const std::string me = narrow(NetGamePage.localName);
    if (std::count(own.begin(), own.end(), me) != 1) {
        E2eScript_Fail("%s: the results page does not name %s once under base %u: %s", game.c_str(), me.c_str(),
                       playedBase, shown.c_str());
    }
    note(game + " results: " + byFaction + " (" + shown + ")");
    E2eScript_CheckScreenshot("the results", (shared + "/" + roleName + "-results-" + std::to_string(gamesPlayed) +
                                              ".pcx").c_str());
    return true;
}

// The lines that say the leaving client went, on this peer's screen: that
// it left, or (by a second road, which must not be) that it was dropped.
uint32_t leftLinesOf(const char16_t* name) {
    const std::u16string lines[2] = {boundLine(kTextPlayerLeft, name), boundLine(kTextPlayerDropped, name)};
    const char16_t* buffer = UiMessageLines_Buffer();
    uint32_t count = 0;
    for (uint32_t i = 0; buffer != nullptr && i < 8; ++i) {
        if (UiMessageLineStamps[i] == 0) continue;
        const std::u16string line(buffer + 128 * i);
        bool says = false;
        for (const std::u16string& text : lines) says = says || (!text.empty() && line.find(text) != std::u16string::npos);
        count += says ? 1 : 0;
    }
    return count;
}

// The lines that say `name` went, posted after leftStampFloor: its text `id` (that it
// left, or that it was dropped).
uint32_t newGoneLines(const char16_t* name, TextId id) {
    const std::u16string line = boundLine(id, name);
    const char16_t* lines = UiMessageLines_Buffer();
    uint32_t count = 0;
    for (uint32_t i = 0; lines != nullptr && !line.empty() && i < 8; ++i) {
        if (UiMessageLineStamps[i] > leftStampFloor && std::u16string(lines + 128 * i).find(line) != std::u16string::npos) {
            ++count;
        }
    }
    return count;
}

// Keeps progress in a long wait from counting as a stalled step.
void progressed() { GameRoad_StepsAreProgress(&lastTick); }

// A wait measured in time, not frames: frames come fast while the game
// stands still, the time-outs count time. The step fails after `seconds`.
uint64_t waitStart;
void waitUpTo(uint64_t seconds) {
    if (waitStart == 0) waitStart = SDL_GetTicks();
    if (SDL_GetTicks() - waitStart < seconds * 1000) E2eScript_Next(E2eScript_Step());
}

// A line at every change of the lobby state, the request, the page and the
// network mode: the road each peer took, for the diagnostics.
void traceChanges() {
    static uint32_t last[4] = {~0u, ~0u, ~0u, ~0u};
    const uint32_t now[4] = {LobbyState, FrontendRequest, currentPage(), NetModeFlags};
    if (std::memcmp(now, last, sizeof now) == 0) return;
    std::memcpy(last, now, sizeof now);
    char line[96];
    std::snprintf(line, sizeof line, "lobby state %u, request %u, page %u, mode %u", now[0], now[1], now[2], now[3]);
    note(line);
}

std::string narrow(const char16_t* text) {
    std::string out;
    for (uint32_t i = 0; i < 20 && text[i] != 0; ++i) out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return out;
}

// In a game: the side panel's diplomacy row of another base that several
// players share names each of them, read back from the glyphs drawn inside
// the row (on one line or several, none cut); noted once a game. Where such
// a row does not yet, what it draws is noted every two seconds.
bool sharedBaseNoted;
uint32_t sharedBaseFrames;
void checkSharedBaseRows() {
    if (sharedBaseNoted || InGamePageRoot == nullptr || !NetMode_Networked()) return;
    std::string drawnRows;
    for (uint32_t k = 0; k < 7; ++k) {
        auto* stack = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        if (UiPageStack_CurrentPage(stack) != 0) continue;
        const auto* row =
            reinterpret_cast<const DiplomacyRow*>(InGamePageRoot + kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
            if (LobbyPlayers[i].faction == row->faction) names.push_back(narrow(LobbyPlayers[i].name));
        }
        const UiNode* n = &row->button.sprite.node;
        std::vector<std::string> words;
        std::string drawn;
        bool cut = false;
        for (const DrawnRun& run : frameRuns) {
            if (run.top < n->top || run.top >= n->bottom || run.left < n->left || run.left >= n->right) continue;
            drawn += std::string(run.cut ? " cut" : "") + " \"" + run.text + "\"";
            cut = cut || run.cut || run.ellipsis;
            for (std::string word : wordsOf(run.text)) {
                if (!word.empty() && word.back() == ',') word.pop_back();
                words.push_back(word);
            }
        }
        if (names.size() < 2) continue;
        drawnRows += " | base " + std::to_string(row->faction) + ":" + drawn;
        bool all = !cut;
        for (const std::string& name : names) {
            const std::vector<std::string> want = wordsOf(name);
            all = all && std::search(words.begin(), words.end(), want.begin(), want.end()) != words.end();
        }
        if (!all) continue;
        std::string named;
        for (const std::string& name : names) named += (named.empty() ? "" : ", ") + name;
        sharedBaseNoted = true;
        note("game " + std::to_string(gamesPlayed + 1) + ": the side panel's row of base " +
             std::to_string(row->faction) + " names " + named + " at " + screenSize() + ":" + drawn);
        E2eScript_CheckScreenshot("the shared base", (shared + "/" + roleName + "-shared-base-" +
                                                      std::to_string(gamesPlayed + 1) + ".pcx").c_str());
        return;
    }
    if (!drawnRows.empty() && ++sharedBaseFrames % 120 == 0) note("the side panel's shared bases draw" + drawnRows);
}

// The lobby's roads (QORVANE_NET_ROADS): see the top of the file.
void runRoadsStep() {
    switch (E2eScript_Step()) {
    case RoadsLobby: {
        waitUpTo(60);
        if (role == kClient && LobbyState == 3 && !markerThere("client-lobby")) writeMarker("client-lobby");
        if (role == kHost && LobbyState == 2 && E2eScript_Frame() >= 30 && !markerThere("host-lobby")) writeMarker("host-lobby");
        if (role == kHost ? LobbyState != 2 || LobbyPlayers_Used() != 3 : LobbyState != 3 || NetLobby.lobbyCount != 3) {
            steady = 0;
            return;
        }
        if (++steady < 10) return;
        waitStart = 0;
        uint32_t count = 0;
        const NetPagePlayerRow* rows = NetGamePage_PlayerRows(&count);
        if (count != 3) E2eScript_Fail("the lobby lists %u rows", count);
        note("three players in the lobby; the host's row reads \"" + narrow(rows[0].name) + "\"");
        if (role == kHost) {
            parkPointer();
            E2eScript_CheckScreenshot("host lobby", (shared + "/host-lobby.pcx").c_str());
            writeMarker("lobby-full");
        }
        steady = 0;
        E2eScript_Next(RoadsChat);
        return;
    }
    case RoadsChat:
        waitUpTo(30);
        // The client clicks its chat line, then types a letter a frame and Enter.
        if (role == kClient && !typed) {
            typed = true;
            E2eScript_ClickCentre(node(kNetChatLineNode));
            typedFrame = E2eScript_Frame();
        }
        if (role == kClient && typed) {
            // Enter on the empty line, three blanks and Enter, then the line:
            // only the line may reach the host.
            static const char kLine[] = "\n   \nhello\n";
            const uint32_t k = E2eScript_Frame() - typedFrame;
            if (k >= 2 && k < 2 + sizeof kLine - 1) {
                const char c = kLine[k - 2];
                if (c != '\n') {
                    E2eScript_TypeCharacter(c);
                } else {
                    if (k == 2 + sizeof kLine - 2) {
                        E2eScript_CheckScreenshot("typed", (shared + "/client-typed.pcx").c_str());
                    }
                    E2eScript_PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, true);
                    E2eScript_PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, false);
                }
            }
            if (k == 2 + sizeof kLine - 2) {
                parkPointer();
                note("typed Enter, three blanks and Enter, then hello and Enter on the chat line");
            }
        }
        if (role == kSilent && !again) {
            // Killed here, and started again by the test.
            if (!markerThere("host-heard")) return;
            note("killed, to be started again from the same address");
            kill(getpid(), SIGKILL);
            return;
        }
        if (role == kSilent) {
            // Started again: the host keeps this program in the lobby (its
            // record, taken over or new), then it stalls: no status, no
            // answer to the start, until the test lets it go on.
            if (LobbyState != 3 || NetLobby.lobbyCount != 3) E2eScript_Fail("left the lobby after joining again");
            if (SDL_GetTicks() - waitStart < 3000) return;
            waitStart = 0;
            hostRow = reinterpret_cast<const char16_t*>(NetLobby.rows[0] + 56);
            note("joined again from the same address and stayed in the lobby for 3 s");
            note("falls silent");
            writeMarker("silent");
            raise(SIGSTOP);
            note("goes on");
            E2eScript_Next(RoadsResumed);
            return;
        }
        if (chatOf(u"c1") != u"hello" || !messageShown(u"c1: hello")) return;
        waitStart = 0;
        note("the client's chat line shows");
        // The empty and the blank line sent nothing: the client's one line
        // is its only message.
        if (chatLinesOf(u"c1") != 1) E2eScript_Fail("%u chat lines of c1 show", chatLinesOf(u"c1"));
        note("no empty chat line shows");
        parkPointer();
        E2eScript_CheckScreenshot("chat", (shared + "/" + roleName + "-chat.pcx").c_str());
        if (role == kHost) writeMarker("host-heard");
        E2eScript_Next(role == kHost ? RoadsSilence : RoadsStarted);
        return;
    case RoadsSilence: {
        waitUpTo(30);
        // The member has sent nothing for some half a second (its time-out
        // counted down from a full one): Start.
        if (!markerThere("silent") || LobbyPlayers_Used() != 3) return;
        if (LobbyPlayers[2].timeout > kLobbyTimeout - kStartSilenceFrames - 2) return;
        waitStart = 0;
        // The member's drop counts from the click: the host may post its
        // line in the very frame that takes the click, before this script's
        // next step (a line is stamped with the clock it was posted at, and
        // every later line with a later one).
        leftStampFloor = UiMessageClock - 1;
        dropFloorSet = true;
        E2eScript_ClickCentre(node(kNetHostStartNode));
        parkPointer();
        startClickedAt = SDL_GetTicks();
        note("Start clicked");
        E2eScript_Next(RoadsStarted);
        return;
    }
    case RoadsStarted: {
        waitUpTo(30);
        // The stalled member's drop reads as a drop, on the host and on the
        // client (its line the session's: it stays as the start moves the
        // pages on), drawn whole and once. Its first program, killed, may
        // have been dropped before it joined again (a restart slower than
        // the lobby's time-out on a busy machine): that drop's line is an
        // earlier one, before the member fell silent.
        if (!dropFloorSet) {
            if (!markerThere("silent")) return;
            dropFloorSet = true;
            leftStampFloor = UiMessageClock;
        }
        const std::u16string dropped = boundLine(kTextPlayerDropped, u"c2");
        std::string whole;
        if (!dropNoted && listedPlayers() == 2 && newGoneLines(u"c2", kTextPlayerDropped) != 0 &&
            drawnWhole(dropped, &whole)) {
            if (role == kHost) {
                note("the silent member was dropped " + std::to_string(SDL_GetTicks() - startClickedAt) +
                     " ms after Start, its line shows");
                writeMarker("member-dropped");
            }
            note("the silent member's drop reads " + whole);
            dropNoted = true;
            leftLineSeenAt = SDL_GetTicks();
        }
        if (currentPage() != 10 || !E2eScript_Settled(currentView(), 10, &steady)) return;
        if (!dropNoted || SDL_GetTicks() - leftLineSeenAt < 1000) return;
        const uint32_t drops = newGoneLines(u"c2", kTextPlayerDropped);
        if (drops != 1) E2eScript_Fail("%u lines say that c2 was dropped", drops);
        waitStart = 0;
        if (role == kHost) {
            note("the scenario selection shows " + std::to_string(SDL_GetTicks() - startClickedAt) + " ms after Start");
        } else {
            note("the scenario selection shows");
            writeMarker("client-scenario");
            // Past the start, the client stalls (SIGSTOP) until its host has
            // left (the test continues it): it must then lose its host.
            note("stalls");
            writeMarker("client-stalled");
            raise(SIGSTOP);
            note("goes on");
        }
        E2eScript_Next(role == kHost ? RoadsLeave : RoadsHostLost);
        return;
    }
    case RoadsLeave:
        waitUpTo(30);
        if (!markerThere("client-scenario")) return;
        waitStart = 0;
        note("the leave key pressed");
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitSessionLeft);
        return;
    case RoadsHostLost:
        waitUpTo(30);
        if (NetMode_Networked()) return;
        waitStart = 0;
        hostLost = true;
        note(std::string("the host ended the session") + (lostHostShown() ? "; its line shows" : "; no line"));
        E2eScript_CheckScreenshot("the host gone", (shared + "/client-host-gone.pcx").c_str());
        steady = 0;
        E2eScript_Next(RoadsBack);
        return;
    case RoadsBack:
        // One click on Back leads on: its page changes within two seconds.
        if (!backClicked) {
            if (E2eScript_MainMenuShown()) {
                note("the main menu shows");
                E2eScript_Next(AwaitMenu);
                return;
            }
            if (currentPage() != 10 || !E2eScript_Settled(currentView(), 10, &steady) || !usable(node(kScenarioBack))) return;
            backClicked = true;
            E2eScript_ClickCentre(node(kScenarioBack));
            parkPointer();
            waitStart = 0;
            note("Back clicked once");
            return;
        }
        waitUpTo(2);
        if (currentPage() == 10) return;
        note("the first click on Back led on");
        steady = 0;
        waitStart = 0;
        E2eScript_Next(AwaitMenu);
        return;
    case RoadsResumed: {
        // The host dropped this member while it stood still: it loses its
        // host in the lobby and lands on the session list, whose line names
        // the host (text 0xFF09).
        waitUpTo(30);
        if (LobbyState != 1 || currentPage() != 1 || NetModeFlags != 0) return;
        const std::u16string line = boundLine(kTextHostConnectionLost, hostRow.c_str());
        std::string whole;
        if (!messageShown(line) || !drawnWhole(line, &whole)) return;
        if (steady++ < 10) return;
        waitStart = 0;
        note("resumed: back on the session list, the lost host's line names \"" + narrow(hostRow.c_str()) + "\"");
        parkPointer();
        E2eScript_CheckScreenshot("resumed", (shared + "/member-resumed.pcx").c_str());
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    default:
        return;
    }
}

// --- the lobby's leave (QORVANE_NET_LOBBYLEAVE) ---

// The names the lobby's player list draws (its first column), read back from
// the glyphs of the last frame.
std::vector<std::string> drawnListNames() {
    const bool hostList = LobbyState == 2;
    const UiNode* list = node(hostList ? kNetHostPlayerList : kNetClientPlayerList);
    const UiNode* latency = node(hostList ? kNetHostLatencyHeader : kNetClientLatencyHeader);
    std::vector<std::string> names;
    for (const DrawnRun& run : frameRuns) {
        if (run.top < list->top || run.top >= list->bottom || run.left < list->left || run.left >= latency->left) continue;
        std::string name;
        for (size_t i = 0; i < run.text.size() && i < run.centres.size(); ++i) {
            if (run.centres[i] < latency->left) name.push_back(run.text[i]);
        }
        const size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
        if (first != std::string::npos) names.push_back(name.substr(first, last - first + 1));
    }
    return names;
}

// The message lines that say `name` left, posted after leftStampFloor.
uint32_t newLeftLines(const char16_t* name) { return newGoneLines(name, kTextPlayerLeft); }

// The game's name the host types on its setup page, and the name the
// leaver types on the session list before it joins again: each longer than
// a name holds, so the fields keep their first 19 characters.
constexpr const char* kTypedGameName = "nineteen characters and more";
constexpr const char* kTypedLeaverName = "bartholomew brownsmith";
std::string held(const char* typed) { return std::string(typed).substr(0, kNetNameCharacters); }
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The leaver's name in round `round` of the lobby (from 0): blank (numbered
// Player 3) in the first, the name it typed in the second; in the round
// under way by default.
std::u16string leaverName(uint32_t round) { return round == 0 ? u"Player 3" : wide(held(kTypedLeaverName)); }
std::u16string leaverName() { return leaverName(lobbyRounds); }

// The lobby lists h and the two clients, each once, as drawn (the blank
// names numbered): true once it does.
bool lobbyNamesDrawn() {
    std::vector<std::string> names = drawnListNames();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"Player 2", narrow(leaverName().c_str()), "h"};
    std::sort(expected.begin(), expected.end());
    return names == expected;
}

// The line this player's own leave shows where it lands, drawn whole: a
// client's that it left the host's game (the host is h), the host's that
// its game is closed (its own name).
std::u16string ownLeaveLine() {
    return role == kHost ? boundLine(kTextSessionClosed, NetGamePage.localName) : boundLine(kTextLeftSession, u"h");
}
bool ownLeaveLineDrawn(std::string* whole) { return messageShown(ownLeaveLine()) && drawnWhole(ownLeaveLine(), whole); }

// An edit field's text.
std::u16string fieldText(uint32_t offset) { return UiEditField_Text(reinterpret_cast<UiEditField*>(node(offset))); }

// Types `text` on the focused field by keys, one character a frame from the
// frame after `typedFrame` (End, and Backspace to empty it, first): true on
// the frame after its last character.
bool typeByKeys(const char* text) {
    const uint32_t k = E2eScript_Frame() - typedFrame;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (k == 1) {
        E2eScript_TapKey(SDL_SCANCODE_END, SDLK_END);
        for (uint32_t i = 0; i < kNetNameUnits; ++i) E2eScript_TapKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    }
    if (k >= 2 && k < 2 + length) E2eScript_TypeCharacter(text[k - 2]);
    return k >= 3 + length;
}

void runLobbyLeaveStep() {
    switch (E2eScript_Step()) {
    case LobbyLeaveCreate: {
        // The host started without a game's name: on the game setup its
        // Create cannot be used, and the line under the form says what it
        // needs. The name typed by keys stops at 19 characters, Create can
        // be used and the line is gone; Create hosts.
        waitUpTo(60);
        if (LobbyState != 0 || currentPage() != 2 || !E2eScript_Settled(currentView(), 2, &steady)) return;
        UiNode* create = node(kNetCreateNode);
        const std::u16string hint = TextResource_Get(kCaptionCreateNeedsName);
        std::string whole;
        if (!typed) {
            if (usable(create)) E2eScript_Fail("Create can be used on the game setup without a game's name");
            if (!drawnWhole(hint, &whole)) return;
            note("the game setup without a game's name: Create waits, its line reads " + whole + " at " + screenSize());
            parkPointer();
            E2eScript_CheckScreenshot("the setup unnamed", (shared + "/host-setup-unnamed.pcx").c_str());
            E2eScript_ClickCentre(node(kNetSessionNameNode));
            typed = true;
            typedFrame = E2eScript_Frame();
            return;
        }
        if (!typeByKeys(kTypedGameName)) return;
        if (fieldText(kNetSessionNameNode) != wide(held(kTypedGameName))) {
            E2eScript_Fail("the game's name field holds \"%s\"", narrow(fieldText(kNetSessionNameNode).c_str()).c_str());
        }
        if (!usable(create) || drawnWhole(hint, &whole)) return;
        waitStart = 0;
        typed = false;
        steady = 0;
        note("typed \"" + std::string(kTypedGameName) + "\": the field holds \"" + held(kTypedGameName) +
             "\", Create can be used and its line is gone; Create clicked");
        parkPointer();
        E2eScript_CheckScreenshot("the setup named", (shared + "/host-setup-named.pcx").c_str());
        E2eScript_ClickCentre(create);
        E2eScript_Next(LobbyLeaveNames);
        return;
    }
    case LobbyLeaveNames: {
        waitUpTo(60);
        if (role == kHost && LobbyState == 2 && E2eScript_Frame() >= 30 && !markerThere("host-lobby")) writeMarker("host-lobby");
        if (role == kClient && LobbyState == 3 && !markerThere("client-lobby")) writeMarker("client-lobby");
        if (role != kHost && LobbyState == 1 && E2eScript_StepFrames() % 30 == 29) NetSession_SendJoinRequest();
        if (listedPlayers() != 3 || (role == kHost ? LobbyState != 2 : LobbyState != 3) || !lobbyNamesDrawn()) {
            steady = 0;
            return;
        }
        if (++steady < 5) return;
        waitStart = 0;
        steady = 0;
        note("the lobby's list draws h, Player 2 and " + narrow(leaverName().c_str()) + " at " + screenSize());
        parkPointer();
        const std::string round = std::to_string(lobbyRounds + 1);
        E2eScript_CheckScreenshot("the lobby's names", (shared + "/" + roleName + "-names-" + round + ".pcx").c_str());
        writeMarker((std::string(roleName) + "-names-" + round).c_str());
        E2eScript_Next(role == kLeaver ? LobbyLeaveBack : lobbyRounds == 0 ? LobbyLeaveAwaitLine
                                                        : role == kHost    ? LobbyLeaveStart
                                                                           : LobbyLeaveRaceLine);
        return;
    }
    case LobbyLeaveBack: {
        // The others read the names too; then Back on the client lobby: in
        // the second round in the same instant as the host's Start (the
        // host's start is held on its way here, as it would be on the
        // network when both press at once).
        waitUpTo(30);
        const std::string round = std::to_string(lobbyRounds + 1);
        if (!markerThere(("host-names-" + round).c_str()) || !markerThere(("client-names-" + round).c_str())) return;
        if (lobbyRounds == 1 && !markerThere("host-started")) return;
        waitStart = 0;
        UiNode* back = node(kNetClientBackNode);
        if (!usable(back) || currentPage() != 4 || LobbyState != 3) E2eScript_Fail("no usable Back on the client lobby");
        ++lobbyRounds;
        note("Back clicked in the lobby (" + std::to_string(lobbyRounds) + ")" +
             (lobbyRounds == 2 ? " as the host's Start went out" : ""));
        E2eScript_ClickCentre(back);
        parkPointer();
        backClicked = false;
        steady = 0;
        E2eScript_Next(LobbyLeaveOnList);
        return;
    }
    case LobbyLeaveOnList: {
        // Back on the session list, its own line there (that it left h's
        // game): the first time this player joins again by a click on the
        // game's row and Join, the second time it quits.
        waitUpTo(30);
        if (LobbyState != 1 || currentPage() != 1 || NetModeFlags != 0) return;
        const std::string round = std::to_string(lobbyRounds);
        if (steady == 0) {
            std::string whole;
            if (!ownLeaveLineDrawn(&whole)) return;
            steady = 1;
            note("Back (" + round + ") led to the session list; its own line reads " + whole + " at " + screenSize());
            parkPointer();
            E2eScript_CheckScreenshot("the leaver's own line", (shared + "/leaver-own-" + round + ".pcx").c_str());
            // What the host tells this player may go on: it left.
            if (lobbyRounds == 2) std::remove((shared + "/hold").c_str());
        }
        if (lobbyRounds == 2) {
            if (!markerThere("host-saw-race") || !markerThere("client-saw-race")) return;
            waitStart = 0;
            note("Back led to the session list twice; each Back read once on the others' screens");
            E2eScript_PushQuit();
            E2eScript_Next(AwaitEnd);
            return;
        }
        if (!markerThere(("host-saw-" + round).c_str()) || !markerThere(("client-saw-" + round).c_str())) return;
        UiListBox* list = UiListBox_Of(node(kNetSessionList));
        if (NetSessionAdvertCount == 0 || list->rowCount == 0) return;
        if (!typed && !backClicked) {
            // The game's row names it whole, all 19 characters its host
            // typed, beside the host's name. Then this player types a name
            // longer than a name holds.
            std::string whole;
            if (!drawnWhole(wide(held(kTypedGameName) + " (h)"), &whole)) return;
            note("on the session list the game's row reads " + whole);
            E2eScript_ClickCentre(node(kNetPlayerNameNode));
            typed = true;
            typedFrame = E2eScript_Frame();
            return;
        }
        if (typed) {
            if (!typeByKeys(kTypedLeaverName)) return;
            if (fieldText(kNetPlayerNameNode) != wide(held(kTypedLeaverName))) {
                E2eScript_Fail("the name field holds \"%s\"", narrow(fieldText(kNetPlayerNameNode).c_str()).c_str());
            }
            typed = false;
            note("typed \"" + std::string(kTypedLeaverName) + "\" as its name: the field holds \"" +
                 held(kTypedLeaverName) + "\"");
            parkPointer();
            E2eScript_CheckScreenshot("the name typed", (shared + "/leaver-name-typed.pcx").c_str());
        }
        if (!backClicked) {
            const UiNode* n = &list->node;
            E2eScript_Click(n->top + list->rowHeight / 2, (n->left + n->right) / 2);
            parkPointer();
            backClicked = true;
            return;
        }
        if (!usable(node(kNetJoinNode))) return;
        waitStart = 0;
        note("on the session list; the game's row and Join clicked");
        E2eScript_ClickCentre(node(kNetJoinNode));
        parkPointer();
        steady = 0;
        E2eScript_Next(LobbyLeaveNames);
        return;
    }
    case LobbyLeaveAwaitLine: {
        // The leaver's Back: its row goes and one line says it left, drawn
        // whole; a second later still one line.
        waitUpTo(30);
        // The round under way is counted once its line shows.
        const std::u16string leaver = leaverName(steady == 0 ? lobbyRounds : lobbyRounds - 1);
        if (steady == 0 && (listedPlayers() != 2 || newLeftLines(leaver.c_str()) == 0)) return;
        std::string whole;
        if (steady == 0) {
            if (!drawnWhole(boundLine(kTextPlayerLeft, leaver.c_str()), &whole)) return;
            ++lobbyRounds;
            note("the leaver's Back (" + std::to_string(lobbyRounds) + ") shows its line: " + whole);
            parkPointer();
            E2eScript_CheckScreenshot("the leaver's line", (shared + "/" + roleName + "-left-" + std::to_string(lobbyRounds) +
                                                           ".pcx").c_str());
            leftLineSeenAt = SDL_GetTicks();
            steady = 1;
            return;
        }
        if (SDL_GetTicks() - leftLineSeenAt < 1000) return;
        if (newLeftLines(leaver.c_str()) != 1) {
            E2eScript_Fail("%u lines say that %s left", newLeftLines(leaver.c_str()), narrow(leaver.c_str()).c_str());
        }
        waitStart = 0;
        steady = 0;
        note("the leaver's line (" + std::to_string(lobbyRounds) + ") shows once");
        writeMarker((std::string(roleName) + "-saw-" + std::to_string(lobbyRounds)).c_str());
        leftStampFloor = UiMessageClock;
        E2eScript_Next(LobbyLeaveNames);
        return;
    }
    case LobbyLeaveStart: {
        // The host holds what it tells the leaver (the proxy keeps it while
        // the file "hold" is there), presses Start, and once the start went
        // out lets the leaver press Back.
        waitUpTo(30);
        if (!markerThere("leaver-names-2") || !markerThere("client-names-2")) return;
        if (!startClicked) {
            startClicked = true;
            writeMarker("hold");
            E2eScript_ClickCentre(node(kNetHostStartNode));
            parkPointer();
            note("Start clicked");
            return;
        }
        if (LobbyState != 4) return;
        waitStart = 0;
        writeMarker("host-started");
        note("the start went out; the leaver presses Back now");
        steady = 0;
        E2eScript_Next(LobbyLeaveRaceLine);
        return;
    }
    case LobbyLeaveRaceLine: {
        // The leaver's Back crossed the start: on the scenario selection the
        // session started with, it reads that the leaver (by the name it
        // typed) left, not that it was dropped, drawn whole, and a second
        // later still, once.
        waitUpTo(30);
        if (currentPage() != 10 || !NetMode_Networked()) {
            steady = 0;
            return;
        }
        const std::u16string leaver = leaverName();
        const std::u16string left = boundLine(kTextPlayerLeft, leaver.c_str());
        std::string whole;
        if (newGoneLines(leaver.c_str(), kTextPlayerDropped) != 0) {
            E2eScript_Fail("a line says that %s was dropped", narrow(leaver.c_str()).c_str());
        }
        if (steady == 0) {
            if (!E2eScript_Settled(currentView(), 10, &settled) || !messageShown(left) || !drawnWhole(left, &whole)) return;
            note("the leaver's Back at the start shows its line on the scenario selection: " + whole + " at " + screenSize());
            parkPointer();
            E2eScript_CheckScreenshot("the leaver's line at the start", (shared + "/" + roleName + "-race.pcx").c_str());
            leftLineSeenAt = SDL_GetTicks();
            steady = 1;
            return;
        }
        if (SDL_GetTicks() - leftLineSeenAt < 1000) return;
        if (newGoneLines(leaver.c_str(), kTextPlayerLeft) != 1 || !drawnWhole(left, &whole)) {
            E2eScript_Fail("%u lines say that %s left a second later", newGoneLines(leaver.c_str(), kTextPlayerLeft),
                           narrow(leaver.c_str()).c_str());
        }
        waitStart = 0;
        steady = 0;
        note("the leaver's line at the start shows once, a second later still drawn");
        writeMarker((std::string(roleName) + "-saw-race").c_str());
        leftStampFloor = UiMessageClock;
        if (role == kClient) {
            // The client goes by the leave key: its line on the host, its own here.
            note("the leave key pressed on the scenario selection");
            E2eScript_PushAltQ();
            E2eScript_Next(LobbyLeaveOwnLine);
            return;
        }
        E2eScript_Next(LobbyLeaveAwaitClientOut);
        return;
    }
    case LobbyLeaveAwaitClientOut: {
        waitUpTo(30);
        std::string whole;
        if (listedPlayers() != 1 || !drawnWhole(boundLine(kTextPlayerLeft, u"Player 2"), &whole)) return;
        waitStart = 0;
        note("the client's leave key shows its line: " + whole);
        note("the leave key pressed on the scenario selection");
        E2eScript_PushAltQ();
        E2eScript_Next(LobbyLeaveOwnLine);
        return;
    }
    case LobbyLeaveOwnLine: {
        // The leave key's own line on the main menu: the client left h's
        // game, the host's game is closed.
        waitUpTo(30);
        std::string whole;
        if (!E2eScript_MainMenuShown() || NetMode_Networked() || LobbyState != 0 || !ownLeaveLineDrawn(&whole)) {
            steady = 0;
            return;
        }
        if (++steady < 5) return;
        waitStart = 0;
        note("the leave key led to the main menu; its own line reads " + whole + " at " + screenSize());
        parkPointer();
        E2eScript_CheckScreenshot("the own line", (shared + "/" + roleName + "-own-leave-key.pcx").c_str());
        if (role == kClient) writeMarker("client-left");
        note("back at the main menu");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    default:
        return;
    }
}

// --- the main menu's way into network play (role "menu") ---

constexpr uint32_t kNetworkRecord = 13;
constexpr uint32_t kNetworkTooltip = 8198;

// The screen rectangle the model of a ROM record was drawn in: top, left,
// bottom, right; empty when it was not drawn.
std::array<int32_t, 4> drawnBoundsOf(uint32_t record) {
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};  // min x, min y, max x, max y
    ModelRender_ScreenBounds(b, E2eScript_InstanceOf(record));
    return {b[1], b[0], b[3], b[2]};
}

void runMenuStep() {
    switch (E2eScript_Step()) {
    case MenuReach: {
        waitUpTo(60);
        if (!E2eScript_MainMenuShown() || LobbyState != 0 || NetModeFlags != 0) {
            steady = 0;
            return;
        }
        if (++steady < 3) return;
        const std::array<int32_t, 4> b = drawnBoundsOf(kNetworkRecord);
        if (b[0] >= b[2] || b[1] >= b[3]) return;
        waitStart = 0;
        if (menuRounds == 0) {
            parkPointer();
            E2eScript_CheckScreenshot("the main menu", (shared + "/menu-main-" + screenSize() + ".pcx").c_str());
        }
        E2eScript_MovePointer((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
        steady = 0;
        E2eScript_Next(MenuHover);
        return;
    }
    case MenuHover: {
        // The block's tooltip names network play; once the hover's flight
        // has landed, a click where the block now is.
        waitUpTo(20);
        if (E2eScript_StepFrames() % 120 == 119) {
            std::string drawn;
            for (const DrawnRun& run : frameRuns) drawn += " \"" + run.text + "\"";
            note("hovering: tooltip " + std::to_string(FrontendScene_TooltipText()) + ", flight " +
                 std::to_string(FrontendAnimationRecord.load()) + ", pointer " + std::to_string(MouseState.x) + "," +
                 std::to_string(MouseState.y) + ", drawn" + drawn);
        }
        if (FrontendScene_TooltipText() != kNetworkTooltip || FrontendAnimationRecord.load() != 0) return;
        std::string whole;
        const char16_t* tip = TextResource_Get(kNetworkTooltip);
        if (tip == nullptr || !drawnWhole(tip, &whole)) return;
        if (++steady < 3) return;
        const std::array<int32_t, 4> b = drawnBoundsOf(kNetworkRecord);
        if (b[0] >= b[2] || b[1] >= b[3]) E2eScript_Fail("the network block is not drawn under the pointer");
        waitStart = 0;
        steady = 0;
        note("the network block's tooltip reads " + whole);
        if (menuRounds == 0) {
            E2eScript_CheckScreenshot("the network tooltip", (shared + "/menu-tooltip-" + screenSize() + ".pcx").c_str());
        }
        E2eScript_Click((b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
        E2eScript_Next(MenuNetworkPage);
        return;
    }
    case MenuNetworkPage: {
        // The network page: its session list, its title and its Leave.
        waitUpTo(20);
        if (LobbyState != 1 || !E2eScript_Settled(kNetworkRecord, 1, &steady)) return;
        std::string title, leave;
        if (!drawnWhole(TextResource_Get(0x214C), &title) || !drawnWhole(TextResource_Get(kNetPageLeaveText), &leave)) {
            return;
        }
        waitStart = 0;
        steady = 0;
        ++menuRounds;
        note("the network page shows (" + std::to_string(menuRounds) + "): " + title + " with " + leave + " at " +
             screenSize());
        parkPointer();
        if (menuRounds == 1) {
            E2eScript_CheckScreenshot("the network page", (shared + "/menu-network-" + screenSize() + ".pcx").c_str());
        }
        // To the game setup, whose Create waits for a game's name.
        if (!usable(node(kNetHostButtonNode))) E2eScript_Fail("the player's name cannot host");
        E2eScript_ClickCentre(node(kNetHostButtonNode));
        parkPointer();
        menuStage = 0;
        E2eScript_Next(MenuSetup);
        return;
    }
    case MenuSetup: {
        // The first visit finds no game's name: Create cannot be used and
        // the line under the form says what it needs; the name typed by
        // keys stops at 19 characters, Create can be used and the line is
        // gone. The second visit finds the name kept and Create usable;
        // emptied by keys, the line is back, and the name is typed again.
        waitUpTo(20);
        if (LobbyState != 0 || currentPage() != 2 || !E2eScript_Settled(currentView(), 2, &steady)) return;
        const bool usableCreate = usable(node(kNetCreateNode));
        const std::u16string hint = TextResource_Get(kCaptionCreateNeedsName);
        const std::string visit = " (" + std::to_string(menuRounds) + ")";
        std::string whole;
        const bool hintDrawn = drawnWhole(hint, &whole);
        switch (menuStage) {
        case 0:
            if (menuRounds == 1) {
                if (usableCreate) E2eScript_Fail("Create can be used without a game's name");
                if (!hintDrawn) return;
                note("the game setup" + visit + ": Create waits for a game's name, its line reads " + whole + " at " +
                     screenSize());
                parkPointer();
                E2eScript_CheckScreenshot("the setup", (shared + "/menu-setup-unnamed-" + screenSize() + ".pcx").c_str());
                menuStage = 2;
            } else {
                if (fieldText(kNetSessionNameNode) != wide(held(kTypedGameName)) || !usableCreate) {
                    E2eScript_Fail("the game's name was not kept: \"%s\"",
                                   narrow(fieldText(kNetSessionNameNode).c_str()).c_str());
                }
                if (hintDrawn) E2eScript_Fail("the line of what Create needs shows beside a usable Create");
                note("the game setup" + visit + ": the game's name kept, Create can be used, no line");
                menuStage = 1;
            }
            E2eScript_ClickCentre(node(kNetSessionNameNode));
            typedFrame = E2eScript_Frame();
            return;
        case 1:
            // Emptied by keys: Create waits again, with its line.
            if (E2eScript_Frame() - typedFrame == 1) {
                E2eScript_TapKey(SDL_SCANCODE_END, SDLK_END);
                for (uint32_t i = 0; i < kNetNameUnits; ++i) E2eScript_TapKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
                return;
            }
            if (!fieldText(kNetSessionNameNode).empty() || usableCreate || !hintDrawn) return;
            note("the game's name emptied" + visit + ": Create waits again, its line reads " + whole);
            typedFrame = E2eScript_Frame();
            menuStage = 2;
            return;
        default:
            if (!typeByKeys(kTypedGameName)) return;
            if (fieldText(kNetSessionNameNode) != wide(held(kTypedGameName))) {
                E2eScript_Fail("the game's name field holds \"%s\"", narrow(fieldText(kNetSessionNameNode).c_str()).c_str());
            }
            if (!usableCreate || hintDrawn) return;
            waitStart = 0;
            note("typed \"" + std::string(kTypedGameName) + "\"" + visit + ": the field holds \"" + held(kTypedGameName) +
                 "\", Create can be used and its line is gone");
            parkPointer();
            if (menuRounds == 1) {
                E2eScript_CheckScreenshot("the setup", (shared + "/menu-setup-named-" + screenSize() + ".pcx").c_str());
            }
            E2eScript_ClickCentre(node(kNetSetupBackNode));
            parkPointer();
            E2eScript_Next(MenuSetupBack);
            return;
        }
        return;
    }
    case MenuSetupBack:
        // Back on the session list; Leave to the main menu.
        waitUpTo(20);
        if (LobbyState != 1 || currentPage() != 1 || !E2eScript_Settled(currentView(), 1, &steady)) return;
        waitStart = 0;
        E2eScript_ClickCentre(node(kNetLeaveNode));
        parkPointer();
        E2eScript_Next(MenuBack);
        return;
    case MenuBack: {
        waitUpTo(20);
        if (!E2eScript_MainMenuShown() || LobbyState != 0 || NetModeFlags != 0) {
            steady = 0;
            return;
        }
        if (++steady < 3) return;
        waitStart = 0;
        steady = 0;
        note("Leave led back to the main menu (" + std::to_string(menuRounds) + ")");
        if (menuRounds < 2) {
            E2eScript_Next(MenuReach);
            return;
        }
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    default:
        return;
    }
}

void runStep() {
    traceChanges();
    DrawnText_Chain();
    frameRuns = DrawnText_Take();
    readLostHostLine();
    if (E2eScript_Frame() == 1) {
        chainedWorldStep = TickSteps.WorldObjectsTick;
        TickSteps.WorldObjectsTick = hashThenStep;
    }
    // Steps as fast as the lockstep lets them.
    if (Session_World() != nullptr) TickPulseCountdown.store(0);
    if (roads && E2eScript_Step() >= RoadsLobby) {
        runRoadsStep();
        return;
    }
    if (E2eScript_Step() >= LobbyLeaveCreate && E2eScript_Step() <= LobbyLeaveOwnLine) {
        runLobbyLeaveStep();
        return;
    }
    if (role == kMenu) {
        runMenuStep();
        return;
    }
    if (E2eScript_Step() == AwaitLobby || E2eScript_Step() == Chat) checkChatPlace();
    switch (E2eScript_Step()) {
    case AwaitLobby:
        // The host may bind its port after a client's first request, and
        // the proxy loses datagrams: the player asks again while no answer
        // came, as a player would press join again.
        if (role != kHost && LobbyState == 1 && E2eScript_StepFrames() % 30 == 29) NetSession_SendJoinRequest();
        // The clients start once the host's lobby runs its frames: a host
        // still starting up answers no lobby status, and a joined client
        // would give up on it.
        if (role == kHost && LobbyState == 2 && E2eScript_Frame() == 30) writeMarker("host-lobby");
        // The leaver joins after the client (before it in the session of
        // three games), so that every list shows the players in one order.
        if (role == kClient && LobbyState == 3 && !markerThere("client-lobby")) writeMarker("client-lobby");
        if (role == kLeaver && LobbyState == 3 && !markerThere("leaver-lobby")) writeMarker("leaver-lobby");
        if (pair() && role != kHost && LobbyState == 5) {
            note("the host started the session");
            E2eScript_Next(AwaitScenario);
            return;
        }
        if (role == kHost ? LobbyState != 2 || LobbyPlayers_Used() != players
                          : LobbyState != 3 || NetLobby.lobbyCount != players) {
            steady = 0;
            return;
        }
        if (role == kClient && (getenv("QORVANE_NET_LOBBY_EXPECTED") != nullptr || getenv("QORVANE_NET_LOBBY_WRITE") != nullptr)) {
            // The client in the X window: its lobby page with the three
            // names, a few frames after the list filled, the pointer out of
            // the way. The latency column (from x 470) and the lines above
            // and below the window change from run to run and are left out.
            if (steady++ == 0) parkPointer();
            if (steady < 12) return;
            E2eScript_CheckScreenshot("client lobby", "");
            E2eScript_CheckFrameArea("client lobby", "QORVANE_NET_LOBBY_EXPECTED", "QORVANE_NET_LOBBY_WRITE", 108, 20,
                                     320, 450);
            steady = 0;
        }
        note(pair() ? "two players in the lobby" : "three players in the lobby");
        E2eScript_Next(Chat);
        return;
    case Chat:
        // A client's lobby commands leave only in answer to a tick of the
        // host, which it sends for commands of its own or of the clients
        // whose answers came in: the clients queue their lines first, then
        // the host speaks. A line behind the lossy proxy may be lost (the
        // lobby's ticks are not sent again): the host waits for the
        // staying client's line only.
        if (role != kHost) {
            if (LobbyState == 1) E2eScript_Fail("the client lobby timed out: back on the browser");
            // A pair's client stays on its lobby page for a while before its
            // host starts: a start that finds a client's frontend still on
            // its way to the lobby leads that client to another page.
            if (pair() && LobbyState == 3 && E2eScript_StepFrames() == 20) writeMarker("client-settled");
            if (E2eScript_StepFrames() == 10 && !pair()) {
                LobbyChat_SendLine(role == kClient ? u"hello" : u"hey");
                writeMarker((std::string(roleName) + "-chat").c_str());
            }
            // The lobby's list is read while it lasts: the start empties it.
            if (LobbyState == 3 && !heardHost && chatOf(u"h") == u"hi") {
                heardHost = true;
                note("the host's chat line arrived");
            }
            if (LobbyState != 3) E2eScript_Next(AwaitScenario);
            return;
        }
        if (pair()) {
            if (!markerThere("client-settled")) return;
            note("the host starts");
            Lobby_HostStartGame(nullptr);
            E2eScript_Next(AwaitScenario);
            return;
        }
        if (!spoken) {
            if (!markerThere("client-chat") || !markerThere("leaver-chat")) return;
            LobbyChat_SendLine(u"hi");
            spoken = true;
        }
        if (chatOf(u"h") != u"hi" || chatOf(u"c1") != u"hello") return;
        note("the chat lines of the host and the staying client arrived");
        Lobby_HostStartGame(nullptr);
        E2eScript_Next(AwaitScenario);
        return;
    case AwaitScenario: {
        // A client may see the page for a frame only: the host chooses at once.
        if (role != kHost) {
            if (currentPage() != 10 && currentPage() != 11 && currentPage() != 12) return;
            steady = 0;
            E2eScript_Next(levelTab == "campaigns" ? AwaitBriefing : AwaitFactionSetup);
            return;
        }
        if (!E2eScript_Settled(currentView(), 10, &steady) || FrontendAnimationRecord.load() != 0) return;
        if (levelTab == "campaigns") {
            // An option button takes presses on its box image (window image 70).
            UiNode* tab = node(kScenarioCampaignsTab);
            E2eScript_Click(tab->top + UiWindowImage_Height(70) / 2, tab->left + UiWindowImage_Width(70) / 2);
            parkPointer();
            E2eScript_Next(AwaitCampaignTab);
            return;
        }
        const int32_t row = E2eScript_LevelRow(levelName.c_str());
        if (row < 0) return;
        UiListBox* levels = UiListBox_Of(node(kScenarioLevelList));
        const int32_t y = levels->node.top + levels->rowHeight * row + levels->rowHeight / 2,
                      x = levels->node.left + 12;
        E2eScript_MovePointer(y, x);
        for (int i = 0; i < 2; ++i) {
            E2eScript_PressButton(y, x, true, static_cast<uint8_t>(i + 1));
            E2eScript_PressButton(y, x, false, static_cast<uint8_t>(i + 1));
        }
        note("the scenario selection opened; the " + (levelName == "sample." ? std::string("sample") : "\"" + levelName + "\"") +
             " level double-clicked");
        steady = 0;
        E2eScript_Next(AwaitFactionSetup);
        return;
    }
    case AwaitCampaignTab: {
        // The campaign's button on the tab form, then its first mission.
        if (!CampaignTab_IsTabForm() || CampaignTab_Entries().empty()) return;
        const std::vector<CampaignTabEntry>& entries = CampaignTab_Entries();
        int32_t at = -1;
        for (size_t i = 0; i < entries.size() && i < kCampaignTabButtonCount; ++i) {
            if (entries[i].progressKey == levelName) at = static_cast<int32_t>(i);
        }
        if (at < 0) E2eScript_Fail("no campaign \"%s\" on the tab form", levelName.c_str());
        E2eScript_ClickCentre(node(kCampaignTabButtons + kCampaignTabButtonStride * static_cast<uint32_t>(at)));
        parkPointer();
        steady = static_cast<uint32_t>(at);
        E2eScript_Next(AwaitCampaignMission);
        return;
    }
    case AwaitCampaignMission: {
        if (CampaignTab_SelectedCampaign() != static_cast<int32_t>(steady) || E2eScript_StepFrames() < 3) return;
        UiNode* map = node(kCampaignTabMap);
        const CampaignMissionPosition& p = CampaignTab_Entries()[steady].layout.positions[0];
        const int32_t y = map->top + p.y, x = map->left + p.x;
        E2eScript_MovePointer(y, x);
        for (uint8_t i = 1; i <= 2; ++i) {
            E2eScript_PressButton(y, x, true, i);
            E2eScript_PressButton(y, x, false, i);
        }
        note("the campaign \"" + levelName + "\"'s first mission double-clicked");
        steady = 0;
        // A campaign's mission has no faction setup: its briefing follows.
        E2eScript_Next(AwaitBriefing);
        return;
    }
    case AwaitFactionSetup: {
        if (!E2eScript_Settled(currentView(), 11, &steady)) return;
        std::string factions;
        for (uint32_t i = 0; i < NetSessionPlayerCount.load(); ++i) {
            factions += " " + std::to_string(LobbyPlayers[i].playerId) + ":" + std::to_string(LobbyPlayers[i].faction);
        }
        note("the faction setup opened; factions by player" + factions);
        if (const LobbyPlayerRecord* own = ownRecord(); own != nullptr && role != kHost) {
            const bool received = (own->progress & 0x12) == 0x2;
            note(FrontendLevelImage == nullptr ? "holds no level"
                 : received                    ? "holds the level the host sent"
                                               : "holds the level of its own folder");
        }
        if (wayOut == "setup") {
            wayOutPage = 11;
            E2eScript_Next(role == kHost ? WayOutHost : WayOutClient);
            return;
        }
        if (hostBack) {
            steady = 0;
            E2eScript_Next(ChatOnSetup);
            return;
        }
        E2eScript_ClickBox(node(kFactionSetupReady));
        parkPointer();
        E2eScript_Next(AwaitAllReady);
        return;
    }
    case AwaitAllReady: {
        bool all = true;
        for (uint32_t i = 0; i < NetSessionPlayerCount.load(); ++i) all = all && LobbyPlayers[i].ready != 0;
        if (!all) return;
        if (role == kHost) {
            if (!usable(node(kFactionSetupContinue))) return;
            note("every player is ready; Continue pressed");
            GameRoad_PressContinue();
            parkPointer();
        } else {
            note("every player is ready");
        }
        steady = 0;
        E2eScript_Next(AwaitBriefing);
        return;
    }
    case AwaitBriefing:
        if (!E2eScript_Settled(currentView(), 12, &steady)) return;
        if (afterGame && !readBriefingBase()) return;
        note("the briefing opened");
        if (const LobbyPlayerRecord* own = ownRecord(); own != nullptr && role != kHost && FrontendLevelImage != nullptr) {
            const bool attached = FrontendFieldGrid != nullptr;
            note(!attached ? "holds no field grid"
                 : (own->progress & 0x10) == 0 ? "holds the field grid the host sent"
                                               : "holds the field grid of its own folder");
        }
        if (wayOut == "briefing") {
            wayOutPage = 12;
            E2eScript_Next(role == kHost ? WayOutHost : WayOutClient);
            return;
        }
        goOnFromBriefing();
        return;
    case AwaitClientsReady:
        if (!usable(node(kBriefingReady))) return;
        note("the clients reported ready; start pressed");
        GameRoad_PressReady();
        parkPointer();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (holdStart && role != kHost && !heldBack && (FrontendRequest == 1 || FrontendRequest == 6)) {
            // The frontend is about to start the game: this client stops
            // here, before its game is built and before it reaches the start,
            // until the test goes on with it.
            heldBack = true;
            note("held back at the start (stopped)");
            writeMarker("client-held");
            raise(SIGSTOP);
            note("goes on to the start");
            return;
        }
        if (!E2eScript_InGamePageOnTop()) return;
        if (startWait.frames != 0) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "waited %.1f s at the start, %u frames presented, the longest gap %.2f s, the waiting cursor "
                          "drawn in %u of the %u after the first",
                          static_cast<double>(startWait.last - startWait.first) / 1e9, startWait.frames,
                          static_cast<double>(startWait.longestGap) / 1e9, startWait.waitingCursors,
                          startWait.frames - 1);
            note(line);
            startWait = {};
        }
        if (holdStart && role == kHost && !markerThere("host-waited")) {
            E2eScript_Fail("the game started before the held client's start (no frames counted in the wait)");
        }
        note("the game started");
        sharedBaseNoted = false;
        sharedBaseFrames = 0;
        if (afterGame) {
            playedBase = gameBase();
            gamePlayers = LobbyPlayers_Used();
            if (playedBase != briefedBase) {
                E2eScript_Fail("game %u: the briefing named base %u, the game gives base %u", gamesPlayed + 1,
                               briefedBase, playedBase);
            }
            note("game " + std::to_string(gamesPlayed + 1) + ": the game gives it base " + std::to_string(playedBase) +
                 ", the one its briefing named; " + std::to_string(gamePlayers) + " players");
        }
        E2eScript_MovePointer(60, 240);
        E2eScript_Next(PlaySteps);
        return;
    case PlaySteps:
        progressed();
        checkSharedBaseRows();
        if (targetSteps == 0) {
            // The level ends itself: its end movie plays, then its results
            // page shows.
            if ((GameFlagWord & kGameFlagLevelEnded) == 0) return;
            ++gamesPlayed;
            note("the level ended at step " + std::to_string(Tick_Number()));
            E2eScript_Next(AwaitResultsLeft);
            return;
        }
        if (Tick_Number() < targetSteps) return;
        if (pair()) {
            // A few steps past the target, so that every compared step is
            // hashed on both (the first hashed step is not step 1).
            if (Tick_Number() < targetSteps + 20) return;
            if (ending == "hostleaves" || ending == "clientleaves") {
                // One of the two leaves by its leave key; the other reads it
                // in its game.
                if ((ending == "hostleaves") == (role == kHost)) {
                    note("the leave key pressed in the game at step " + std::to_string(Tick_Number()));
                    leaveKeyAt = SDL_GetTicks();
                    E2eScript_PushAltQ();
                    E2eScript_Next(AwaitOwnLine);
                } else {
                    E2eScript_Next(PairOtherLeft);
                }
                return;
            }
            if (ending == "hostgone") {
                // The host is gone (killed); the client leaves by its leave key.
                if (role == kClient) {
                    E2eScript_Next(PairHostGone);
                    return;
                }
                note("killed at step " + std::to_string(Tick_Number()));
                writeMarker("host-gone");
                kill(getpid(), SIGKILL);
                return;
            }
            // A pair's run ends here on both peers: the client marks its
            // end and goes, the host goes once the client's mark is there
            // (leaving a game and its way back are the three programs' test).
            if (role == kClient) writeMarker("client-done");
            if (role == kHost && !markerThere("client-done")) return;
            note("killed at step " + std::to_string(Tick_Number()));
            kill(getpid(), SIGKILL);
            return;
        }
        if (role == kLeaver) {
            note("reached the last step; leaving the game");
            E2eScript_PushAltQ();
            E2eScript_Next(AwaitMenu);
            return;
        }
        E2eScript_Next(AwaitLeftLine);
        return;
    case AwaitResultsLeft: {
        // The results page is left for everybody by the host's Continue,
        // which waits for every client's: the host's line beside Continue
        // says it waits for the others until each continued, and each
        // client's, once it continued, that it waits for the host.
        waitUpTo(60);
        if (!resultsPageShown()) {
            settled = 0;
            return;
        }
        if (++settled < 3) return;
        const std::string game = std::to_string(gamesPlayed);
        std::string whole;
        if (role == kHost) {
            if (!hostWaitSeen) {
                if (continueUsable() || !drawnWhole(boundLine(kCaptionResultsWaitPlayers, u""), &whole)) return;
                hostWaitSeen = true;
                note("results " + game + ": the host's wait reads " + whole + " at " + screenSize());
                parkPointer();
                E2eScript_CheckScreenshot("the host's wait", (shared + "/host-wait-" + game + ".pcx").c_str());
                writeMarker(("host-waits-" + game).c_str());
                return;
            }
            // Every client continued and read its own wait: the host's is
            // over, and its line says so no more.
            for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
                if (!markerThere(("waits-" + narrow(LobbyPlayers[i].name) + "-" + game).c_str())) return;
            }
            if (!continueUsable() || waitDrawn()) return;
            hostWaitSeen = false;
            note("results " + game + ": every client continued; the host's wait no longer shows");
        } else {
            if (!clientContinued) {
                if (!continueUsable() || !markerThere(("host-waits-" + game).c_str())) return;
                if (afterGame && !checkResults()) return;
                clientContinued = true;
                note("the results page shows at step " + std::to_string(Tick_Number()) + "; Continue pressed");
                GameRoad_PressResultsContinue();
                parkPointer();
                return;
            }
            if (continueUsable() || !drawnWhole(boundLine(kCaptionResultsWaitHost, u"h"), &whole)) return;
            clientContinued = false;
            waitStart = 0;
            note("results " + game + ": its wait for the host reads " + whole + " at " + screenSize());
            parkPointer();
            E2eScript_CheckScreenshot("the client's wait", (shared + "/" + roleName + "-wait-" + game + ".pcx").c_str());
            writeMarker(("waits-" + narrow(NetGamePage.localName) + "-" + game).c_str());
            steady = 0;
            E2eScript_Next(AwaitBriefingAgain);
            return;
        }
        if (afterGame && !checkResults()) return;
        waitStart = 0;
        note("the results page shows at step " + std::to_string(Tick_Number()) + "; Continue pressed");
        GameRoad_PressResultsContinue();
        parkPointer();
        steady = 0;
        E2eScript_Next(AwaitBriefingAgain);
        return;
    }
    case AwaitBriefingAgain:
        // The level just played is prepared again on every peer (the host
        // offers it, a client takes it), and its briefing follows.
        waitUpTo(60);
        if (InGamePageRoot != nullptr || !E2eScript_Settled(currentView(), 12, &steady)) return;
        if (afterGame && gamesPlayed < 3 && !readBriefingBase()) return;
        waitStart = 0;
        if (const LobbyPlayerRecord* own = ownRecord(); own != nullptr && role != kHost) {
            note(FrontendLevelImage == nullptr || FrontendFieldGrid == nullptr ? "holds no level again"
                 : (own->progress & 0x4) != 0 ? "holds the level and its grid the host sent again"
                                              : "holds a level the host did not send");
        }
        note("the briefing of the level played opened again");
        // The host discards it once every client shows it too (the discard
        // would otherwise take a client to the menu before its briefing).
        if (role != kHost) {
            writeMarker(("briefing-again-" + narrow(NetGamePage.localName) + "-" + std::to_string(gamesPlayed)).c_str());
        }
        if (afterGame && gamesPlayed == 1) {
            steady = 0;
            E2eScript_Next(role == kLeaver ? LeaveAfterGame : AwaitLeaverGone);
            return;
        }
        if (afterGame && gamesPlayed == 2) {
            // The two play the level a third time.
            steady = 0;
            goOnFromBriefing();
            return;
        }
        E2eScript_Next(role == kHost ? DiscardAgain : AwaitMenu);
        return;
    case DiscardAgain:
        waitUpTo(30);
        for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
            const std::string name = narrow(LobbyPlayers[i].name);
            if (!markerThere(("briefing-again-" + name + "-" + std::to_string(gamesPlayed)).c_str())) return;
        }
        if (!usable(node(kBriefingDiscard))) return;
        waitStart = 0;
        note("discard pressed");
        GameRoad_PressDiscard();
        parkPointer();
        steady = 0;
        E2eScript_Next(AwaitMenu);
        return;
    case LeaveAfterGame: {
        // After the game the leaving client's button in Back's place says
        // Leave, and leaves for this client alone.
        UiNode* leave = node(kBriefingDiscard);
        const uint32_t caption = reinterpret_cast<const UiLabel*>(leave)->text;
        if (!usable(leave) || (leave->kindFlags & kUiButtonHideWhenDisabled) != 0) return;
        if (caption != kNetPageLeaveText) {
            E2eScript_Fail("the briefing's button after the game is captioned %u, not Leave", caption);
        }
        note("Leave shows on the briefing after the game; clicked");
        E2eScript_ClickCentre(leave);
        parkPointer();
        steady = 0;
        E2eScript_Next(LeftAfterGame);
        return;
    }
    case LeftAfterGame: {
        waitUpTo(20);
        if (!E2eScript_MainMenuShown() || NetModeFlags != 0 || LobbyState != 0) return;
        std::string whole;
        if (!ownLeaveLineDrawn(&whole)) return;
        waitStart = 0;
        if (steady++ < 10) return;
        note("Leave led to the main menu, the session left; its line shows: " + whole + " at " + screenSize());
        parkPointer();
        E2eScript_CheckScreenshot("left after the game", (shared + "/leaver-left.pcx").c_str());
        writeMarker("leaver-left");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case AwaitLeaverGone: {
        // The host and the staying client stay on their briefing in the
        // session, see the leaver's line, and go on with the two of them.
        waitUpTo(30);
        if (currentPage() != 12 || !NetMode_Networked()) E2eScript_Fail("left the briefing or the session");
        if (LobbyPlayers_Used() != 2 || !messageShown(boundLine(kTextPlayerLeft, u"c2"))) return;
        waitStart = 0;
        if (steady++ < 10) return;
        note("the leaving client's line shows on the briefing; two players stay");
        parkPointer();
        E2eScript_CheckScreenshot("the leaver gone", (shared + "/" + roleName + "-leaver-gone.pcx").c_str());
        steady = 0;
        leftLineSeenAt = SDL_GetTicks();
        E2eScript_Next(AwaitOneLeftLine);
        return;
    }
    case AwaitOneLeftLine:
        // One event, one line: a second route that announces the same leave
        // has had a second to show its line.
        if (SDL_GetTicks() - leftLineSeenAt < 1000) return;
        if (leftLinesOf(u"c2") != 1) E2eScript_Fail("%u lines say that c2 left", leftLinesOf(u"c2"));
        note("the leaving client's line shows once");
        if (afterGame) {
            goOnFromBriefing();
            return;
        }
        writeMarker(roleName);
        E2eScript_Next(role == kHost ? AwaitOthersSawLeft : AwaitHostLost);
        return;
    case ChatOnSetup: {
        // Every player types a line on its chat line below the faction
        // setup and sends it with Enter; once each peer holds all three,
        // it is ready for the host's Back, which must take them from every
        // screen.
        waitUpTo(30);
        const std::string own = setupChatOf(roleName);
        if (!typed) {
            typed = true;
            E2eScript_ClickCentre(node(kNetChatLineNode));
            typedFrame = E2eScript_Frame();
            return;
        }
        const uint32_t k = E2eScript_Frame() - typedFrame;
        if (k >= 2 && k < 2 + own.size()) E2eScript_TypeCharacter(own[k - 2]);
        if (k == 2 + own.size()) {
            E2eScript_PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, true);
            E2eScript_PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE, false);
            parkPointer();
        }
        if (k <= 2 + own.size()) return;
        for (const char* peer : {"host", "client", "leaver"}) {
            if (!messageShown(setupChatLineOf(peer))) return;
        }
        waitStart = 0;
        note("the three players' chat lines typed on the faction setup arrived");
        writeMarker((std::string(roleName) + "-setup").c_str());
        E2eScript_Next(role == kHost ? HostBackOnSetup : AwaitHostEnded);
        return;
    }
    case HostBackOnSetup: {
        // Every player is on the faction setup: the host goes back.
        waitUpTo(30);
        if (!markerThere("client-setup") || !markerThere("leaver-setup") || LobbyPlayers_Used() != 3) return;
        waitStart = 0;
        UiNode* back = node(kFactionSetupBack);
        if (!usable(back) || reinterpret_cast<const UiLabel*>(back)->text != kFrontendBackText) {
            E2eScript_Fail("the host's faction setup shows no usable Back");
        }
        note("every player is on the faction setup; Back pressed");
        E2eScript_ClickCentre(back);
        parkPointer();
        steady = 0;
        E2eScript_Next(AwaitMenu);
        return;
    }
    case AwaitHostEnded: {
        // The host's Back ended the session here too: the main menu, the
        // line that names the host drawn whole and the only line of the
        // message window; no chat line, neither the line to type in nor a
        // line of the session's chat (the lobby's or the faction setup's).
        waitUpTo(20);
        const UiNode* chat = node(kFrontendChatStack);
        std::string whole;
        if (!E2eScript_MainMenuShown() || NetModeFlags != 0 || LobbyState != 0 ||
            UiPageStack_CurrentPage(const_cast<UiNode*>(chat)) != 0 ||
            !drawnWhole(boundLine(kTextHostEndedSession, u"h"), &whole)) {
            steady = 0;
            return;
        }
        if (steady++ < 10) return;
        waitStart = 0;
        if (const std::string chat = sessionChatDrawn(); !chat.empty()) {
            E2eScript_Fail("a chat line of the ended session is drawn on the main menu: \"%s\"", chat.c_str());
        }
        const uint32_t shownLines = reinterpret_cast<const UiMessageLinesPanel*>(node(kFrontendMessageWindow))->lineCount;
        if (shownLines != 1) E2eScript_Fail("the main menu's message window shows %u lines", shownLines);
        note("the host's Back ended the session: the main menu shows " + whole + " and no chat line");
        parkPointer();
        E2eScript_CheckScreenshot("the host went back", (shared + "/" + roleName + "-host-back.pcx").c_str());
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case AwaitLeftLine:
        waitUpTo(40);
        if (!messageShown(pair() ? u"c1 left the game." : u"c2 left the game.")) return;
        note("the leaving client's line shows");
        waitStart = 0;
        leftLineSeenAt = SDL_GetTicks();
        E2eScript_Next(AwaitOneLeftLine);
        return;
    case PairOtherLeft: {
        // The other's leave in this game, drawn whole: the host reads that
        // the client left, the client that the host left and that the game
        // goes on without the network.
        waitUpTo(30);
        progressed();
        const std::u16string line = role == kHost ? boundLine(kTextPlayerLeft, u"c1") : boundLine(kTextHostLeft, u"h");
        std::string whole;
        if (!messageShown(line) || !drawnWhole(line, &whole)) return;
        if (role == kHost ? LobbyPlayers_Used() != 1 : NetMode_Networked()) return;
        waitStart = 0;
        note(std::string(role == kHost ? "the client's leave" : "the host's leave") + " reads " + whole +
             " in the game at " + screenSize());
        parkPointer();
        E2eScript_CheckScreenshot("the other's leave", (shared + "/" + roleName + "-other-left.pcx").c_str());
        if (role == kHost) {
            note("the leave key pressed in the game, alone");
            leaveKeyAt = SDL_GetTicks();
            E2eScript_PushAltQ();
            E2eScript_Next(AwaitOwnLine);
            return;
        }
        hostLostTick = Tick_Number();
        E2eScript_Next(GoOnAlone);
        return;
    }
    case PairHostGone:
        // The host is gone: a second and a half later (its time-out has
        // more than eleven to go) the leave key.
        waitUpTo(30);
        if (!markerThere("host-gone")) return;
        if (hostGoneSeenAt == 0) hostGoneSeenAt = SDL_GetTicks();
        if (SDL_GetTicks() - hostGoneSeenAt < 1500) return;
        waitStart = 0;
        if (!NetMode_Networked()) E2eScript_Fail("the host was given up before the leave key");
        note("the host is gone; the leave key pressed in the game 1.5 s later, at step " + std::to_string(Tick_Number()));
        leaveKeyAt = SDL_GetTicks();
        E2eScript_PushAltQ();
        steady = 0;
        E2eScript_Next(AwaitOwnLine);
        return;
    case AwaitOwnLine: {
        // The leave key's way out of a game: the main menu with its own line
        // (a client's that it left h's game, the host's that its game is
        // closed), drawn whole.
        waitUpTo(20);
        std::string whole;
        if (!E2eScript_MainMenuShown() || NetMode_Networked() || LobbyState != 0 || !ownLeaveLineDrawn(&whole)) {
            steady = 0;
            return;
        }
        if (steady == 0) leftAfterMs = SDL_GetTicks() - leaveKeyAt;
        if (++steady < 5) return;
        waitStart = 0;
        note("the leave key led to the main menu in " + std::to_string(leftAfterMs) + " ms; its own line reads " + whole +
             " at " + screenSize());
        parkPointer();
        E2eScript_CheckScreenshot("the own line", (shared + "/" + roleName + "-own-" + ending + ".pcx").c_str());
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case AwaitOthersSawLeft:
        waitUpTo(40);
        if (!markerThere("client")) return;
        note("killed at step " + std::to_string(Tick_Number()));
        kill(getpid(), SIGKILL);
        return;
    case AwaitHostLost:
        waitUpTo(40);
        if (NetMode_Networked()) return;
        hostLostTick = Tick_Number();
        waitStart = 0;
        hostLost = true;
        note("the host fell silent at step " + std::to_string(hostLostTick) + (lostHostShown() ? "; its line shows" : "; no line"));
        E2eScript_Next(GoOnAlone);
        return;
    case GoOnAlone:
        progressed();
        if (Tick_Number() < hostLostTick + aloneSteps) return;
        note("went on alone to step " + std::to_string(Tick_Number()));
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        // A network game left (or played on alone after its host fell
        // silent) ends its session: it comes back to the main menu, never to
        // its briefing or the scenario selection as a local game. (A pair's
        // host discarded its briefing already; its client follows the host.)
        if (!pair() && !afterGame && FrontendRoot != nullptr && (currentPage() == 10 || currentPage() == 12)) {
            E2eScript_Fail("the network game left led to page %u", currentPage());
        }
        if (!E2eScript_MainMenuShown()) return;
        if (afterGame && role == kClient && !endedNoted) {
            // The host's discard ended the session: the screen says who.
            waitUpTo(10);
            if (!messageShown(boundLine(kTextHostEndedSession, u"h"))) return;
            if (steady++ < 10) return;
            waitStart = 0;
            endedNoted = true;
            note("the host's discard ended the session; its line shows");
            parkPointer();
            E2eScript_CheckScreenshot("the host ended it", (shared + "/client-host-ended.pcx").c_str());
        }
        if (hostBack && role == kHost && !menuNoted) {
            // The host's own Back ended its session: its main menu shows no
            // line of it either, and no line of its own is added.
            if (NetModeFlags != 0 || LobbyState != 0 || steady++ < 10) return;
            menuNoted = true;
            if (const std::string chat = sessionChatDrawn(); !chat.empty()) {
                E2eScript_Fail("a chat line of the ended session is drawn on the host's main menu: \"%s\"", chat.c_str());
            }
            const uint32_t shownLines = reinterpret_cast<const UiMessageLinesPanel*>(node(kFrontendMessageWindow))->lineCount;
            if (shownLines != 0) E2eScript_Fail("the host's main menu's message window shows %u lines", shownLines);
            note("the host's Back ended its session: its main menu shows no line of it");
            parkPointer();
            E2eScript_CheckScreenshot("the host went back", (shared + "/host-host-back.pcx").c_str());
        }
        if (!pair() && !roads && !afterGame && !hostBack && !menuNoted) {
            // The leaver left by its leave key: its own line says so (the
            // client that went on alone said why in its game).
            std::string whole;
            if (role == kLeaver && !ownLeaveLineDrawn(&whole)) {
                waitUpTo(20);
                return;
            }
            waitStart = 0;
            menuNoted = true;
            if (NetModeFlags != 0 || LobbyState != 0 || FrontendLevelPrepared != 0 || FrontendScenarioPath[0] != 0) {
                E2eScript_Fail("the session or its level outlived the game left");
            }
            note("the network game left led to the main menu, its session over" +
                 (whole.empty() ? std::string() : "; its own line reads " + whole + " at " + screenSize()));
            if (!whole.empty()) {
                parkPointer();
                E2eScript_CheckScreenshot("the own line", (shared + "/leaver-own-game.pcx").c_str());
            }
        }
        if (NetMode_Networked()) {
            // The main menu while the session lasts: the leave key leaves
            // the session, the next one quits. The client leaves first, its
            // host once the client's mark is there.
            if (role == kHost && !markerThere("client-left")) return;
            note("at the main menu of the session; the leave key pressed");
            E2eScript_PushAltQ();
            E2eScript_Next(AwaitSessionLeft);
            return;
        }
        note("back at the main menu");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    case WayOutClient: {
        UiNode* leave = wayOutButton("Leave");
        E2eScript_CheckScreenshot("the way out", (shared + "/client-" + wayOut + ".pcx").c_str());
        note("Leave shows on the " + wayOut + " at " + screenSize() + " " + rectOf(leave) + "; clicked");
        E2eScript_ClickCentre(leave);
        parkPointer();
        E2eScript_Next(WayOutLeft);
        return;
    }
    case WayOutLeft: {
        // The main menu, and the leave's own line: this player left h's game.
        waitUpTo(20);
        std::string whole;
        if (!E2eScript_MainMenuShown() || NetModeFlags != 0 || LobbyState != 0 || !ownLeaveLineDrawn(&whole)) {
            steady = 0;
            return;
        }
        if (++steady < 5) return;
        waitStart = 0;
        note("Leave led to the main menu, the session left; its own line reads " + whole + " at " + screenSize());
        parkPointer();
        E2eScript_CheckScreenshot("the own line", (shared + "/client-own-" + wayOut + ".pcx").c_str());
        writeMarker("client-left");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case WayOutHost: {
        // The client left: the host drops it when it falls silent, then
        // goes back by its own Back.
        waitUpTo(40);
        if (!markerThere("client-left") || LobbyPlayers_Used() != 1) return;
        // A few frames drawn since the drop.
        static uint32_t framesSinceDrop;
        if (framesSinceDrop++ < 3) return;
        waitStart = 0;
        if (wayOutPage == 11) {
            // The faction setup no longer lists the dropped client: no
            // players cell draws its name.
            for (uint32_t r = 0; r < kFactionSetupRowCount; ++r) {
                const UiNode* cell = node(FactionSetupRowNodes[kFactionColumnPlayers][r]);
                for (const DrawnRun& run : frameRuns) {
                    const int32_t x = (run.left + run.right) / 2;
                    if (x < cell->left || x >= cell->right || run.top < cell->top || run.top >= cell->bottom) continue;
                    if (run.text.find("c1") != std::string::npos) {
                        E2eScript_Fail("the faction setup still lists the dropped client: \"%s\"", run.text.c_str());
                    }
                }
            }
            note("the faction setup no longer lists the dropped client");
        }
        UiNode* back = wayOutButton("Back");
        E2eScript_CheckScreenshot("the way back", (shared + "/host-" + wayOut + ".pcx").c_str());
        note("the client was dropped; Back shows on the " + wayOut + " at " + screenSize() + " " + rectOf(back) +
             "; clicked");
        E2eScript_ClickCentre(back);
        parkPointer();
        E2eScript_Next(AwaitMenu);
        return;
    }
    case AwaitSessionLeft: {
        if (NetMode_Networked() || LobbyState != 0 || !E2eScript_MainMenuShown()) return;
        // The leave key's own line (the host's: its game is closed).
        std::string whole;
        if (!ownLeaveLineDrawn(&whole)) {
            waitUpTo(20);
            return;
        }
        waitStart = 0;
        note("left the session; its own line reads " + whole + " at " + screenSize());
        if (role == kClient) writeMarker("client-left");
        if (role == kHost && roads) writeMarker("host-left");
        E2eScript_Next(AwaitMenu);
        return;
    }
    case AwaitRefusal: {
        UiNode* box = static_cast<UiNode*>(MessageBox_Block());
        if (box == nullptr || !UiPage_IsOpen(box)) return;
        const uint32_t shown = *reinterpret_cast<const uint32_t*>(reinterpret_cast<uint8_t*>(box) + 88 + 84);
        if (shown != Ptr32_FromPointer(TextResource_Get(kErrorSocket))) E2eScript_Fail("the box shows no error 42");
        if (std::string(ErrorDetail_Narrow(0)) != "13") E2eScript_Fail("the detail is %s, not 13", ErrorDetail_Narrow(0));
        if (std::string(ErrorDetail_Narrow(1)).find("net.ipv4.ip_unprivileged_port_start") == std::string::npos) {
            E2eScript_Fail("the remedy is missing: %s", ErrorDetail_Narrow(1));
        }
        note(std::string("the error box shows error 42 with the socket error 13 and the remedy \"") +
             ErrorDetail_Narrow(1) + "\"");
        E2eScript_ClickCentre(reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(box) + 180));
        parkPointer();
        E2eScript_Next(AwaitMenuAfterRefusal);
        return;
    }
    case AwaitMenuAfterRefusal:
        if (!E2eScript_MainMenuShown() || LobbyState != 0 || NetModeFlags != 0) return;
        if (steady++ == 0) note("the page was left for the main menu");
        // The program runs on: a few more frames of the menu, then the quit key.
        if (E2eScript_StepFrames() < 30) return;
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

bool install() {
    if (const char* r = std::getenv("QORVANE_NET_ROLE")) {
        roleName = r;
        role = std::strcmp(r, "client") == 0   ? kClient
               : std::strcmp(r, "leaver") == 0  ? kLeaver
               : std::strcmp(r, "refused") == 0 ? kRefused
               : std::strcmp(r, "silent") == 0  ? kSilent
               : std::strcmp(r, "menu") == 0    ? kMenu
                                                : kHost;
        if (role == kRefused) E2eScript_Next(AwaitRefusal);
        if (role == kMenu) E2eScript_Next(MenuReach);
    }
    if (const char* s = std::getenv("QORVANE_NET_STEPS")) targetSteps = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    if (const char* s = std::getenv("QORVANE_NET_ALONE")) aloneSteps = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    if (const char* s = std::getenv("QORVANE_NET_PLAYERS")) players = static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    if (const char* s = std::getenv("QORVANE_NET_LEVEL")) {
        const std::string level = s;
        const size_t colon = level.find(':');
        if (colon != std::string::npos) {
            levelTab = level.substr(0, colon);
            levelName = level.substr(colon + 1);
        }
    }
    if (const char* s = std::getenv("QORVANE_NET_SHARED")) shared = s;
    if (const char* s = std::getenv("QORVANE_NET_WAYOUT")) wayOut = s;
    if (const char* s = std::getenv("QORVANE_NET_ENDING")) ending = s;
    if (const char* s = std::getenv("QORVANE_NET_AFTERGAME"); s != nullptr && s[0] == '1') afterGame = true;
    if (const char* s = std::getenv("QORVANE_NET_AGAIN"); s != nullptr && s[0] == '1') again = true;
    if (const char* s = std::getenv("QORVANE_NET_HOSTBACK"); s != nullptr && s[0] == '1') hostBack = true;
    if (const char* s = std::getenv("QORVANE_NET_HOLDSTART"); s != nullptr && s[0] == '1') holdStart = true;
    if (const char* s = std::getenv("QORVANE_NET_LOBBYLEAVE"); s != nullptr && s[0] == '1') {
        lobbyLeave = true;
        E2eScript_Next(role == kHost ? LobbyLeaveCreate : LobbyLeaveNames);
    }
    if (const char* s = std::getenv("QORVANE_NET_ROADS"); s != nullptr && s[0] == '1') {
        roads = true;
        E2eScript_Next(RoadsLobby);
    }
    if (const char* s = std::getenv("QORVANE_NET_HASHES")) hashes = std::fopen(s, "w");
    E2eScript_OnSessionFrame(countStartWaitFrame);
    return E2eScript_Install("net game script", runStep, describe);
}

const bool installed = install();

}  // namespace
