// The UI toolkit's services the start-up chain needs, and stand-ins of UI
// parts not built yet.
#pragma once
#include <cstdint>

#include "ui/node.h"

void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindings_SetLanguage(bool english);
void KeyBindingsPanel_RefreshIfAttached();
