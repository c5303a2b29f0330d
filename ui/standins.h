// The UI toolkit's services the start-up chain needs.
#pragma once
#include <cstdint>
void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindings_SetLanguage(bool english);
void KeyBindingsPanel_RefreshIfAttached();
void Ui_Init();
void Ui_Shutdown();
void UiAction_InstallHandlerPage(uint32_t page, const uint32_t* handlers);
void UiPointer_FlushCapture();
void UiNode_Invalidate(void* node);
// The installed action handler table of a page (null when none).
const uint32_t* UiAction_InstalledPage(uint32_t page);
