// The network game page: choosing a connection, browsing sessions, joining
// or hosting one (by hand or from the command line) and leaving. Its
// sub-pages are pages of the frontend's main page stack: 1 the session
// browser, 2 the game setup, 3 the host lobby, 4 the client lobby, 5 a
// further setup page; 0 leaves to the main menu.
//
// The page keeps its state here; the widgets it enables and disables are
// found by their action ids in the live frontend root, and the state words
// below mirror what they show.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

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
    kNetPageTickSlider = 0x2032,
    kNetPageBackToSetup = 0x2033,
    kNetPageReadyBox = 0x2047,
};
// The button whose press leaves the page's third button to its own action
// (any other node shows sub-page 5).
inline constexpr uint32_t kNetPageLeaveOrMoreButton = 1704;

// Text of the tick interval slider at n (1..7): 0x210D + n.
inline constexpr uint32_t kNetTickTextBase = 0x210D;
// The placeholder host of a direct join (CLIENT="): its session id until the
// host's acknowledgement tells the real one.
inline constexpr uint32_t kDirectJoinSessionId = 0x12340000u;

struct NetGamePageState {
    uint32_t chosenPlayers;       // the lobby's capacity (setting players of section network), 2..8
    char16_t sessionName[20];     // the hosted game's name (setting game_name)
    NetPeerAddress queryTarget;   // where queries go: the broadcast address or a typed host
    uint32_t hostSessionId;       // the host peer: the chosen advertisement's session id ...
    NetPeerAddress hostAddress;   // ... and the address it came from
    uint32_t startPending;        // host: the fixed player count the start control set; 0 none
    int32_t selectedRow;          // the player list's selection (0: the host's row)
    char16_t localName[20];       // the local player's name (setting player_name)
    char16_t queryText[64];       // the query target as text (the address field)
    uint32_t connectionRow;       // the chosen connection kind
    uint32_t subPage;             // the sub-page shown (0 none)
    uint32_t listShows;           // 1 the advertisements, 2 the lobby rows
    uint32_t hostUsable, joinUsable, createUsable, kickUsable, startUsable;
    uint32_t addressValid;        // the typed host address resolved
    uint32_t starting;            // the session start ran
    char16_t lobbyCountText[4];
    char16_t chosenCountText[4];
    uint32_t tickSlider;          // 1..7
    char16_t latencyText[8];      // the host's own row: "0ms"
};
extern NetGamePageState NetGamePage;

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
// A click in the session list; `doubleClick` joins at once.
void NetGamePage_SelectSession(UiNode* node);
void NetGamePage_SelectSessionRow(int32_t row, bool doubleClick);
void NetGamePage_JoinSelectedSession(UiNode* node);
void NetGamePage_StartHosting(UiNode* node);
void NetGamePage_ShowSetupPage(UiNode* node);
void NetGamePage_ReturnToBrowser(UiNode* root);
void NetGamePage_LeaveNetwork(UiNode* node);
// Forwarding callbacks.
void NetGamePage_DoNothing(UiNode* node);
void NetGamePage_StartSelectedScenario(UiNode* node);
void NetGamePage_FactionSetupBack(UiNode* node);

// The page's list widgets are filled again.
void NetGamePage_RefreshSessionList(UiNode* root);
void NetGamePage_RefreshPlayerList(UiNode* root);

// Stores the page's and the lobby's handlers into the frontend's handler page.
void NetGamePage_FillActionPage(uint32_t* page);
