// Stand-ins of the UI toolkit: the key-binding language goes to the text
// resources and the other key-binding services do nothing until the key
// bindings exist.
#include "ui/standins.h"

#include "data/text_resource.h"

void KeyBindings_RegisterCommandTables() {}
void KeyBindings_RegisterIniSection() {}
void KeyBindings_SetLanguage(bool english) { TextResource_SetKeyBindingEnglish(english); }
void KeyBindingsPanel_RefreshIfAttached() {}
