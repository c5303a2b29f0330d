// Stand-ins of the in-game interface's command handlers: each records its call.
#include "ingame/standins.h"

#include "core/standin_calls.h"

QORVANE_INGAME_HANDLERS(QORVANE_COMMAND_STANDIN)

uint64_t HoverInfoDefinition;
void Hud_Refresh() {}
void ConstructionMenu_Refresh(WorldContext*) {}
void ProductionMenu_Refresh(WorldContext*) {}
bool InGamePanels_PictureSize(uint32_t, uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    return false;
}
