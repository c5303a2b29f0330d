// The (code, handler) pairs of the frontend command table, in row order (see
// net/commands.h), and the registration of both tables: the frontend's rows
// name the handlers of the layers up to the frontend, the in-game table's
// (ingame/command_rows.h) those up to the in-game interface. The network
// layer copies them into its tables.
#include "frontend/command_rows.h"

#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_selection.h"
#include "frontend/scenario_session.h"
#include "ingame/command_rows.h"
#include "ingame/ingame_commands.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "session/session.h"

// The frontend table's rows (code, handler).
constinit const CommandRowSource FrontendCommandRowSources[kFrontendCommandRows] = {
    {0x0, nullptr},  // NetCommandQueue_PushFrontend, stored by StaticInit
    {0x60, nullptr},  // NetCommandQueue_PopFrontend
    {0xD0, LobbyCommand_ReachSyncPoint},
    {0x1E0, LobbyCommand_ReportReadyToStart},
    {0x2C0, LobbyCommand_StartSession},
    {0x300, LobbyCommand_SetComputerLevel},
    {0x320, LobbyCommand_DiscardBundle},
    {0x360, LobbyCommand_ConfirmFieldGridReceived},
    {0x3B0, LobbyCommand_TogglePlayerFlags},
    {0x410, LobbyCommand_ConfirmBundleReceived},
    {0x460, FrontendScenarioSession_LoadFieldGridOfLevel},
    {0x650, FactionSetup_CycleColour},
    {0x6F0, FactionSetup_ToggleActive},
    {0x750, FactionSetup_ChooseFaction},
    {0x820, LobbyCommand_SetReady},
    {0x8D0, LobbyCommand_ConfirmLevelReceived},
    {0x920, FrontendScenarioSession_LoadOrRequestLevelAsset},
    {0xB70, FrontendScenarioSession_LoadOrRequestCampaignBundle},
    {0xDC0, FrontendCommand_RunRomAction},
    {0xE00, LobbyCommand_ReportPlayerInfo},
    {0xE70, ScenarioSelectionCommand_ShowSaveList},
    {0xF50, ScenarioSelectionCommand_ShowLevelList},
    {0x10D0, ScenarioSelectionCommand_ShowCampaignTab},
    {0x11F0, ScenarioSelectionCommand_SelectSave},
    {0x12A0, ScenarioSelectionCommand_SelectLevel},
    {0x12F0, ScenarioSelectionCommand_SelectCampaign},
    {0x1340, FrontendSceneCommand_SkipAnimation},
    {0x1350, FrontendRomActionTable_ExecuteRecord},
    {0x1540, LobbyChatCommand_BeginMessage},
    {0x15B0, LobbyChatCommand_AppendText},
    {0x1640, LobbyChatCommand_PostMessage},
    {0x16F0, LobbyCommand_AwaitPlayerData},
    {0x1710, LobbyCommand_ConfirmPlayerData},
};

void CommandRows_Register() {
    NetCommandTables_Register({FrontendCommandRowSources, InGameCommandRowSources, NetCommand_IssueLeaveGame});
}
