// Stand-ins of the UI toolkit: action handler pages are kept, the rest does
// nothing yet. The node tree, pages, widgets, fonts and key bindings come
// with the UI toolkit.
#include "ui/standins.h"

static const uint32_t* actionPages[256];

void KeyBindings_RegisterCommandTables() {}
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool) {}
void KeyBindingsPanel_RefreshIfAttached() {}
void Ui_Init() {}
void Ui_Shutdown() {}

void UiAction_InstallHandlerPage(uint32_t page, const uint32_t* handlers) {
    if (page < 256) actionPages[page] = handlers;
}

const uint32_t* UiAction_InstalledPage(uint32_t page) { return page < 256 ? actionPages[page] : nullptr; }

void UiPointer_FlushCapture() {}
void UiNode_Invalidate(void*) {}
