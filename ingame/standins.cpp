// Stand-ins of the in-game interface's command handlers: each records its call.
#include "ingame/standins.h"

#include "core/standin_calls.h"

QORVANE_INGAME_HANDLERS(QORVANE_COMMAND_STANDIN)

uint64_t HoverInfoDefinition;
void Hud_Refresh() {}

uint32_t InGameOptionsPageRefreshCount;
void InGameOptionsPage_Refresh(UiNode*) { ++InGameOptionsPageRefreshCount; }
void AlertList_Insert(uint32_t flag, uint32_t zero, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                      uint32_t priority, uint32_t number) {
    StandInService_Record("AlertList_Insert", {flag, zero, viewWord, angle, y, x, priority, number});
}

static int64_t worldWord(WorldContext* world) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(world)); }
void ReadyListPanel_Refresh(WorldContext* world) { StandInService_Record("ReadyListPanel_Refresh", {worldWord(world)}); }
void DiplomacyPanel_Refresh(WorldContext* world) { StandInService_Record("DiplomacyPanel_Refresh", {worldWord(world)}); }
void ConstructionMenu_Refresh(WorldContext* world) {
    StandInService_Record("ConstructionMenu_Refresh", {worldWord(world)});
}
void ProductionMenu_Refresh(WorldContext* world) { StandInService_Record("ProductionMenu_Refresh", {worldWord(world)}); }
bool InGamePanels_PictureSize(uint32_t, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    return false;
}
