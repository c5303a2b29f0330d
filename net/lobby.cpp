// The session players' references to world objects.
#include "net/lobby.h"

#include "world/selection.h"

// Passes a dying runtime on to the selection blocks, and opens the continue widget from ready
// marks kept in syncArrivals, the field NetSyncBarrier_Arrive also counts in.
void Lobby_ClearTargetsOfObject(ModelRuntime* runtime) { SelectionBlocks_ForgetTarget(runtime); }

#include "ingame/ingame_windows.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/session.h"

void SessionCommand_ReportReady(uint32_t player, uint32_t, uint32_t, uint32_t) {
    constexpr uint32_t kContinueWidget = 4123;
    if (NetMode_IsClient()) {
        if (player == (NetLocalPlayerId & 0xFF)) GameViewWidget_SetEnabled(kContinueWidget, false);
        return;
    }
    if (!NetMode_IsHost()) return;
    const uint32_t rows = LobbyPlayers_Used();
    for (uint32_t i = 0; i < rows; ++i) {
        if (LobbyPlayers[i].playerId == player) {
            // Set, not added to: a repeated report stays at 1, the value tested below.
            LobbyPlayers[i].syncArrivals = 1;
            break;
        }
    }
    bool allReady = true;
    // Row 0, the host, is not waited for: marks 0, 1, 1 pass, 0, 1, 0 do not.
    for (uint32_t i = 1; i < rows; ++i) allReady = allReady && LobbyPlayers[i].syncArrivals == 1;
    if (rows == 1 || allReady) GameViewWidget_SetEnabled(kContinueWidget, true);
}
