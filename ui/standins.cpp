// Stand-ins of the UI toolkit: the key-binding language goes to the text
// resources and the other key-binding services do nothing until the key
// bindings exist.
#include "ui/standins.h"

#include "data/text_resource.h"

void KeyBindings_RegisterCommandTables() {}
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool english) { TextResource_SetKeyBindingEnglish(english); }
void KeyBindingsPanel_RefreshIfAttached() {}


KeyBindingRow KeyBindingRows[2];
void KeyBindings_ResetStandIn() {
    KeyBindingRows[0] = {41, 3, 1, 0, 2, {{0x30071, 0x30, 1}, {0x20004, 0x30, 1}}, 2, {{0x30071, 0x30, 1}, {0x20004, 0x30, 1}}};
    KeyBindingRows[1] = {55, 3, 2, 0x1, 1, {{0x20001, 0x0C, 1}}, 1, {{0x20001, 0x0C, 1}}};
}
static const bool keyBindingRowsReady = (KeyBindings_ResetStandIn(), true);

