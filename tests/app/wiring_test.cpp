// The program's wiring read back: the tables through which a lower layer
// reaches the subsystems above it, as App_InstallSubsystems leaves them
// before the program starts (installed once, before the first test, as main
// installs them before WinMain). An empty slot of such a table does nothing
// by design, so a registration left out of the wiring shows nowhere below
// the program itself; here it fails by name.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "net/lockstep.h"
#include "session/session_hooks.h"
#include "terrain/path_world_slots.h"
#include "ui/neighbours.h"
#include "world/army_preview.h"

namespace {

class Wiring : public ::testing::Environment {
public:
    void SetUp() override { App_InstallSubsystems(); }
};
const ::testing::Environment* const wiring = ::testing::AddGlobalTestEnvironment(new Wiring);

// Every slot of the UI core's table of its neighbours is filled: the build
// lists' tooltips, the HUD's refresh, the message box, the menus' links and
// the transfer gauge's sources among them.
TEST(WiringTest, TheUiCoresNeighbourSlotsAreAllFilled) {
    static_assert(sizeof(UiNeighbourSlotTable) % sizeof(void*) == 0, "a table of pointers only");
    constexpr size_t kSlots = sizeof(UiNeighbourSlotTable) / sizeof(void*);
    std::array<void*, kSlots> slots;
    std::memcpy(slots.data(), &UiNeighbourSlots, sizeof UiNeighbourSlots);
    for (size_t i = 0; i < kSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i << " left empty";
    EXPECT_NE(UiNeighbourSlots.BuildLists_Tooltip, nullptr) << "the build lists' entries would show no tooltip";
    // The quit window's Leave leaves as the leave key does: a client then
    // gives a silent host up at once rather than going on alone.
    EXPECT_EQ(UiNeighbourSlots.NetCommand_IssueLeaveGame, &NetLockstep_IssueLeave);
}

// The slots through which the terrain, the world and the session reach the
// layers above them are all filled: the path search's calls into the armies,
// the previews' and scene views' renderer, and the savegame's camera.
TEST(WiringTest, TheLowerLayersSlotsTowardTheHigherOnesAreFilled) {
    static_assert(sizeof(PathWorldSlotTable) % sizeof(void*) == 0, "a table of pointers only");
    constexpr size_t kSlots = sizeof(PathWorldSlotTable) / sizeof(void*);
    std::array<void*, kSlots> slots;
    std::memcpy(slots.data(), &PathWorldSlots, sizeof PathWorldSlots);
    for (size_t i = 0; i < kSlots; ++i) EXPECT_NE(slots[i], nullptr) << "path search slot " << i << " left empty";
    EXPECT_NE(ModelRenderSlots.RenderToImage, nullptr) << "the previews would have no image";
    EXPECT_NE(ModelRenderSlots.SortPackets, nullptr) << "the scene views would draw their packets unsorted";
    EXPECT_NE(SessionHooks.Camera_GetPosition, nullptr) << "a savegame would keep the level's camera";
    EXPECT_NE(SessionHooks.Camera_GetAngles, nullptr) << "a savegame would keep the level's camera";
}

}  // namespace
