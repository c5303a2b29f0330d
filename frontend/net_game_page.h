// The network game page: choosing a connection, browsing sessions, joining
// or hosting one (by hand or from the command line) and leaving. Its
// sub-pages are pages of the frontend's main page stack: 1 the session
// browser, 2 the game setup, 3 the host lobby, 4 the client lobby, 5 a
// further setup page; 0 leaves to the main menu.
//
// The page's state (NetGamePage) is a session record the lobby protocol
// shares (net/session_records.h); the widgets it enables and disables are
// found by their action ids in the live frontend root, and the state words
// mirror what they show. The network layer reaches the page through
// NetPageSlots, which NetGamePage_InstallSlots fills.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "net/net_page_slots.h"
#include "net/session_records.h"

struct UiNode;

// Widget ids of the page (UI action ids of page 0x20).
enum NetPageAction : uint32_t {
    kNetPageConnectionList = 0x2000,
    kNetPageHostButton = 0x2001,      // to the game setup; needs a player name
    kNetPageJoinButton = 0x2002,
    kNetPageBrowseButton = 0x2003,
    kNetPageCreateButton = 0x2004,    // hosts; needs a session name
    kNetPageAddressField = 0x2005,
    kNetPageStartControl = 0x2006,
    kNetPagePlayerNameField = 0x2007,
    kNetPageSessionNameField = 0x2008,
    kNetPagePlayerCountSlider = 0x2009,
    kNetPageSessionList = 0x200A,
    kNetPageKickButton = 0x200B,
    kNetPageBackToBrowser = 0x200C,
    kNetPageLeaveButton = 0x200D,
    kNetPageChatLine = 0x200F,
    // The lobby's player list (its selection decides the kick button): an id
    // behind the range the other pages use.
    kNetPagePlayerList = 0x206B,
    kNetPageTickSlider = 0x2032,
    kNetPageBackToSetup = 0x2033,
    kNetPageReadyBox = 0x2047,
};
// Nodes of the four sub-pages in the frontend template (offsets of the root;
// frontend/net_page_template.cpp builds them). The fields whose text the
// frontend keeps across visits lie where the root's layout names their text:
// the address text at 19912, the player name at 20148, the game name at
// 20672 and the player count slider's value at 20800.
enum NetPageNode : uint32_t {
    // 1: the session browser.
    kNetBrowserWindow = 18440,
    kNetBrowserTitle = 18520,
    kNetConnectionLabel = 18612,
    kNetConnectionBox = 18704,
    kNetConnectionList = 18848,      // text list, one row per connection kind
    kNetNameLabel = 18964,
    kNetSessionList = 19056,         // column list: the session line, the player line
    kNetAddressLabel = 19180,
    kNetSessionsLabel = 19272,
    kNetSessionBox = 19364,
    kNetBrowseNode = 19508,
    kNetJoinNode = 19612,
    kNetAddressField = 19804,        // 64 units from 19912
    kNetPlayerNameNode = 20040,      // 20 units from 20148
    // 2: the game setup.
    kNetSetupWindow = 20188,
    kNetSetupTitle = 20268,
    kNetGameNameLabel = 20360,
    kNetPlayersLabel = 20452,
    kNetSessionNameNode = 20564,     // 20 units from 20672
    kNetPlayerCountNode = 20712,     // its value at 20800
    kNetPlayersValue = 20816,        // the chosen count's text
    kNetTickLabel = 20908,
    kNetTickValue = 21000,           // text 0x210D + n
    kNetTickSliderNode = 21092,
    kNetCreateNode = 21196,
    // 3: the host lobby.
    kNetHostWindow = 21380,
    kNetHostTitle = 21460,
    kNetHostNameHeader = 21552,
    kNetHostLatencyHeader = 21644,
    kNetHostPlayerBox = 21736,
    kNetHostPlayerList = 21880,      // column list: name, latency
    kNetHostReadyNode = 22004,
    kNetHostStartNode = 22108,
    // 4: the client lobby.
    kNetClientWindow = 22220,
    kNetClientTitle = 22300,
    kNetClientNameHeader = 22392,
    kNetClientLatencyHeader = 22484,
    kNetClientPlayerBox = 22576,
    kNetClientPlayerList = 22720,    // column list: name, latency
    kNetClientReadyNode = 22844,
    kNetClientBackNode = 22948,
    // The rest, behind the client lobby in room no other page uses.
    kNetHostButtonNode = 23052,
    kNetLeaveNode = 23156,
    kNetSetupBackNode = 23260,
    kNetHostKickNode = 23364,
    kNetHostStrengthLabel = 23468,
    kNetHostStrengthNode = 23560,
    kNetHostLeaveNode = 23664,
    // The host lobby's player count: "Players:", the lobby count, "/", the
    // chosen count.
    kNetHostCountLabel = 23768,
    kNetHostCountValue = 23860,
    kNetHostCountSlash = 23952,
    kNetHostChosenValue = 24044,
    // 2: the game setup's line of what Create needs, drawn while Create
    // cannot be used.
    kNetCreateHint = 24136,
    kNetPageNodesEnd = 24228,
    // The chat input line: page 1 of the root's chat-line stack, 48 units
    // from 372 up to the credits view.
    kNetChatLineNode = 264,
};
inline constexpr uint32_t kNetChatLineUnits = 48;

// One row of the lobby's player lists: the name and the latency text, as
// the list's two columns read them.
struct NetPagePlayerRow {
    char16_t name[20];
    char16_t latency[16];
};
inline constexpr uint32_t kNetPlayerRowLatency = 40;

// The button whose press leaves the page's third button to its own action
// (any other node shows sub-page 5).
inline constexpr uint32_t kNetPageLeaveOrMoreButton = 1704;

// The caption "Leave" of the buttons that leave a network session (the
// page's own, the briefing's and the faction setup's in a client).
inline constexpr uint32_t kNetPageLeaveText = 0x210C;
// Text of the tick interval slider at n (1..7): 0x210D + n.
inline constexpr uint32_t kNetTickTextBase = 0x210D;
// The placeholder host of a direct join (CLIENT="): its session id until the
// host's acknowledgement tells the real one.
inline constexpr uint32_t kDirectJoinSessionId = 0x12340000u;

// The address field's text (the rich-text placeholder 0 of text 0x2104).
char16_t* NetGamePage_Text();

// Shows sub-page `index` of the main page stack (with the small-screen flag
// on a screen at most 640 pixels wide).
void NetGamePage_ShowSubPage(uint32_t index);

// Handlers (frontend root or widget node).
void NetGamePage_Enter(UiNode* root);
void NetGamePage_ReadCommandLineKeys(UiNode* root);
void NetGamePage_ChooseConnection(uint32_t row);
void NetGamePage_ChooseConnectionNode(UiNode* node);
void NetGamePage_StartBrowsing(UiNode* node);
void NetGamePage_TypeHostAddress(UiNode* node);
// The typed text resolved into the query target.
void NetGamePage_SetHostAddress(const char16_t* text);
void NetGamePage_EditPlayerName(UiNode* node);
void NetGamePage_SetPlayerName(const char16_t* name);
void NetGamePage_EditSessionName(UiNode* node);
void NetGamePage_SetSessionName(const char16_t* name);
void NetGamePage_SetPlayerCount(UiNode* node);
void NetGamePage_SetPlayerCountValue(uint32_t count);
void NetGamePage_SetTickInterval(UiNode* node);
void NetGamePage_SetTickIntervalValue(uint32_t n);
// A click in the session list chooses its row (-1 or a row past the list:
// none); Join follows the choice (usable while the session has room and
// the player a name); `doubleClick` joins at once. Joining a session
// without room says so (its line) and sends nothing.
void NetGamePage_SelectSession(UiNode* node);
void NetGamePage_SelectSessionRow(int32_t row, bool doubleClick);
void NetGamePage_JoinSelectedSession(UiNode* node);
// The host of row `row` answered this player's join with no room (its
// advertisements say its lobby is full): the line of a full session.
void NetGamePage_SessionFull(uint32_t row);
// No network game answered at `address`, where the player aimed (CLIENT=, or
// a typed host): the line that says so, naming the address.
void NetGamePage_NoAnswer(const NetPeerAddress* address);
void NetGamePage_StartHosting(UiNode* node);
void NetGamePage_ShowSetupPage(UiNode* node);
void NetGamePage_ReturnToBrowser(UiNode* root);
void NetGamePage_LeaveNetwork(UiNode* node);

// NetLeaveLanding (where a player who leaves lands): net/net_page_slots.h.
// The one way out of a network session, whatever the road (the lobby's
// Leave or Back, the faction setup's and the briefing's Leave, the leave
// key, a lost host, a discarded level, a game that came back local). Every
// road takes every step: the network mode cleared, the transfer half
// received and the frontend commands still queued forgotten, the level on
// offer released, the main random generator back in use, the own record
// and the player count reset (and a client's lobby rows), then the landing
// and, when `textId` is not 0, its line with `name` (20 units at most) on
// the page landed on. Callers log why they leave.
void NetGamePage_LeaveSession(NetLeaveLanding landing, uint32_t textId = 0, const char16_t* name = nullptr);
// A player leaves a session of its own will (`by`, the control, goes to the
// log) for the main menu: a client alone (the others see it leave when its
// time-out runs out), a host with the session, which its clients then lose.
// The line says so with the host's name. Nothing outside a session.
void NetGamePage_LeaveByPlayer(const char* by);
// The host's name as this peer knows it: the host's session record, else on
// a client the host's row of the lobby (a client dropped before the
// records came), else empty; 20 units, terminated.
void NetGamePage_HostName(char16_t* out);
// After the game ended the session itself (the network mode cleared, the
// socket closed: the game was left, or its host fell silent): the rest of
// the leave's steps (`why` to the log); the main loop leads on to the main
// menu. Nothing while the game is still networked.
void NetGamePage_SessionOver(const char* why);
// Forwarding callbacks.
void NetGamePage_DoNothing(UiNode* node);
void NetGamePage_StartSelectedScenario(UiNode* node);
void NetGamePage_FactionSetupBack(UiNode* node);

// The page's list widgets are filled again: the session list with one row
// per advertisement (its session line and player line), the lobby's player
// list with one row per lobby player (name and latency: the host's records,
// or on a client the rows the host's session packets gave). The session
// list's selection stays with the session the list has selected (a press
// whose action has not run yet included), wherever its row now lies, and
// Join follows it; the player list's stays on the row the page has chosen.
void NetGamePage_RefreshSessionList(UiNode* root);
void NetGamePage_RefreshPlayerList(UiNode* root);
// The rows the player list shows (for the lists and their tests).
const NetPagePlayerRow* NetGamePage_PlayerRows(uint32_t* count);
// A click in the lobby's player list: the selection for the kick button.
void NetGamePage_SelectPlayer(UiNode* node);

// Stores the page's and the lobby's handlers into the frontend's handler page.
void NetGamePage_FillActionPage(uint32_t* page);

// Fills the network layer's slots toward the pages (net/net_page_slots.h)
// with this page's, the lobby controls', the message lines' and the scenario
// commands' functions; the program's wiring runs it at start-up.
void NetGamePage_InstallSlots();
