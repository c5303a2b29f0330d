// The records the network session shares with the pages (see session_records.h).
#include "net/session_records.h"

// Plain storage for the shared session records; static storage starts them zeroed, so pointers are
// null and lists empty.
uint32_t LobbyState;
uint32_t FrontendStepCount;
uint32_t FrontendWaitFlags;

char16_t FrontendScenarioPath[256];
void* FrontendCampaignRecord;
uint32_t FrontendCampaignRecordSize;
void* FrontendLevelImage;
FieldGridHeader* FrontendFieldGrid;
uint32_t FrontendLevelImageSize;
char16_t FrontendFieldGridPath[1024];

ScenarioListRows ScenarioLevelList;
ScenarioListRows ScenarioCampaignList;
ScenarioListRows ScenarioSaveList;

// Positional, so it must follow the field order: chosenPlayers 4, tickSlider 1.
NetGamePageState NetGamePage = {4, {}, {}, 0, {}, 0, 0, {}, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}, 1, {}};
