// Stand-ins of the UI toolkit: action handler pages are kept, the key-binding
// language goes to the text resources, the start loads the window-class text
// page, the rest does nothing yet. The node tree, pages, widgets, fonts and key bindings come
// with the UI toolkit.
#include "ui/standins.h"

#include "core/errors.h"
#include "data/text_resource.h"

static const uint32_t* actionPages[256];

void KeyBindings_RegisterCommandTables() {}
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool english) { TextResource_SetKeyBindingEnglish(english); }
void KeyBindingsPanel_RefreshIfAttached() {}
// Of the UI's start, only the window-class texts (page 1) are loaded so far;
// a failure is fatal.
void Ui_Init() {
    uintptr_t result = 0;
    if (!TextPage_Load(1, u"texte\\winclass.str", &result) && ErrorHook_Fatal != nullptr) ErrorHook_Fatal(result, 1);
}
void Ui_Shutdown() {}

void UiAction_InstallHandlerPage(uint32_t page, const uint32_t* handlers) {
    if (page < 256) actionPages[page] = handlers;
}

const uint32_t* UiAction_InstalledPage(uint32_t page) { return page < 256 ? actionPages[page] : nullptr; }

void UiPointer_FlushCapture() {}
void UiNode_Invalidate(void*) {}
