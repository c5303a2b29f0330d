// The records the network session shares with the frontend's pages: the
// frontend's lobby and wait words, the held scenario, the scenario lists as
// the command checks read them, and the network game page's state. The
// lobby protocol, the frontend lockstep and the payload transfer read and
// write them; the pages show them. They are defined in the network layer so
// that it needs no page header.
#pragma once

#include <cstdint>

#include "core/service_slots.h"

struct FieldGridHeader;

// --- the frontend's lobby and wait words ---
extern uint32_t LobbyState;
extern uint32_t FrontendStepCount;
extern uint32_t FrontendWaitFlags;

// --- the held scenario ---
extern char16_t FrontendScenarioPath[256];
extern void* FrontendCampaignRecord;
extern uint32_t FrontendCampaignRecordSize;
// The loaded level image (package entry) and its size; null when none.
extern void* FrontendLevelImage;
// The held level's field grid (an arena block), or null: its own field, as
// the level image's word at 176 keeps the offset of the grid's path text.
// FrontendScenario_ReleaseHeldLevel frees both.
extern FieldGridHeader* FrontendFieldGrid;
extern uint32_t FrontendLevelImageSize;
extern char16_t FrontendFieldGridPath[1024];

// --- the scenario lists ---
// The page's lists as the command checks read them (kinds 11 to 13): the
// row array the list shows (null while it has none) and its row count. The
// page updates them whenever it sets a list's rows; the frontend's leaving
// empties them.
struct ScenarioListRows {
    void* rows;
    uint32_t rowCount;
};
extern ScenarioListRows ScenarioLevelList;
extern ScenarioListRows ScenarioCampaignList;
extern ScenarioListRows ScenarioSaveList;

// --- the network game page ---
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
    uint32_t addressValid;        // the typed host address resolved (its caption is drawn red while not)
    uint32_t starting;            // the session start ran
    char16_t lobbyCountText[4];   // the lobby's players (the host lobby shows it)
    char16_t chosenCountText[4];  // the chosen count (the setup page and the host lobby show it)
    uint32_t tickSlider;          // 1..7
    char16_t latencyText[8];      // the host's own row: "0ms"
};
extern NetGamePageState NetGamePage;
