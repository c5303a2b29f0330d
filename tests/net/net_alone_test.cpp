// The network layer on its own, as its test program links it: nothing above
// it has registered the command tables, the leave sender or the recorder's
// wraps. A leave asked then sends nothing and breaks nothing.
#include <gtest/gtest.h>

#include "net/commands.h"
#include "net/lockstep.h"

TEST(NetLayerAlone, ALeaveBeforeAnyRegistrationQueuesNothing) {
    const uint32_t savedMode = NetModeFlags;
    const bool savedLeave = NetLockstepPeer.leaveAsked;
    NetCommandQueue_ResetInGame();
    NetModeFlags = kNetModeClient;
    NetLockstep_LeaveGame();
    EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    EXPECT_TRUE(NetLockstepPeer.leaveAsked);
    NetModeFlags = savedMode;
    NetLockstepPeer.leaveAsked = savedLeave;
    NetCommandQueue_ResetInGame();
}
