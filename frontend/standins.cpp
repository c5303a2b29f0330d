// Stand-in of the frontend: until the menus exist, the main loop shows a
// black screen, pumps events and ends the program when the window is closed
// (or on SIGINT/SIGTERM). The action handler tables are empty.
#include "frontend/standins.h"

#include <SDL3/SDL.h>

#include "core/service_slots.h"

static uint32_t emptyHandlerTable[256];

bool FrontendMainLoop(uint32_t, uint32_t*) {
    for (;;) {
        if (WindowHook_PumpEvents) WindowHook_PumpEvents();
        // No menu reads the input yet: drain it as the UI frame would.
        if (InputHook_FlushKeys) InputHook_FlushKeys();
        if (InputHook_MouseState) InputHook_MouseState();
        if (Draw2dSlots.FillRect != nullptr) {
            int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
            Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
        }
        if (PresentHook) PresentHook(&ScreenSurface);
        SDL_Delay(16);
    }
}

void* FrontendPageRoot() { return nullptr; }
const uint32_t* UiAction_HandlerTable(uint32_t) { return emptyHandlerTable; }

#include "core/standin_calls.h"

ScenarioListRows ScenarioLevelList;
ScenarioListRows ScenarioCampaignList;
ScenarioListRows ScenarioSaveList;
QORVANE_FRONTEND_HANDLERS(QORVANE_COMMAND_STANDIN)

#include "ui/page.h"

void MainMenu_TrackPointer(int32_t, int32_t) {}
uint8_t MainMenu_TitleLinkClick(int32_t, int32_t) { return 0; }
void MainMenu_DrawTitle() {}
uint32_t MessageBoxPressCount;
void MessageBox_ButtonPressed(UiNode* node) {
    UiPage_Close(node);
    ++MessageBoxPressCount;
}
void MessageBox_Install() {}
