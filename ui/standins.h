// The UI toolkit's services the start-up chain needs, and stand-ins of UI
// parts not built yet.
#pragma once
#include <cstdint>

#include "ui/node.h"

void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindingsPanel_RefreshIfAttached();


// The key command tables' fill functions, called in order by every refill
// (the program installs them; an empty slot is skipped). Each answers the
// rows that did not fit; a refill with any logs their sum.
extern uint32_t (*KeyCommandTableFills[3])();
void KeyBindings_RefillCommandTables();

// Stand-in of the key bindings panel: an empty panel node that attaches into
// a host and detaches again; the close callback is kept but nothing calls it.
using KeyBindingsPanelCloseFn = void (*)(uintptr_t argument);
void KeyBindingsPanel_Attach(UiNode* host, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t options,
                             KeyBindingsPanelCloseFn close, uintptr_t argument);
void KeyBindingsPanel_DetachIfAttached();
bool KeyBindingsPanel_IsAttached();
UiNode* KeyBindingsPanel_Node();
