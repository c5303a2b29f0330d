// The network layer linked whole (every object of its library) with the
// libraries it links itself and nothing above them: a name of the in-game
// interface, the frontend or the recorder used anywhere under net/ leaves an
// undefined symbol, and this program does not link. Run, it checks what the
// layer does on its own, before any registration: the lockstep's leave sends
// nothing and breaks nothing.
#include <cstdio>

#include "net/commands.h"
#include "net/lockstep.h"

int main() {
    NetModeFlags = kNetModeClient;
    NetLockstep_LeaveGame();
    NetModeFlags = 0;
    const int queued = NetCommandQueue_InGameCount();
    std::printf("the network layer links alone; a leave before any registration queued %d commands\n", queued);
    return queued == 0 ? 0 : 1;
}
