// The UI toolkit's services the start-up chain needs, and stand-ins of UI
// parts not built yet.
#pragma once
#include <cstdint>

#include "ui/node.h"

void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindings_SetLanguage(bool english);
void KeyBindingsPanel_RefreshIfAttached();


// Stand-in of the key bindings table until the key bindings exist: the 56
// rows in table order (index = row number) with their table groups, action
// numbers, flags and default keys, and the keys in effect (the user's keys;
// a code of 0 ends the list). Each key carries the row's code count (8 for
// the control-group rows, whose key "1" stands for 1..8).
struct KeyBindingKey {
    uint32_t code;
    uint32_t modifiers;
    uint32_t count;  // consecutive codes from code
};
struct KeyBindingRow {
    uint32_t number;
    uint32_t group;
    uint32_t action;
    uint32_t flags;  // 0x1 fixed (unbound by the user's keys), 0x2 hidden, 0x4 only with the additions
    uint32_t defaultCount;
    KeyBindingKey defaults[5];
    uint32_t effectiveCount;
    KeyBindingKey effective[8];
};
inline constexpr uint32_t kKeyBindingRowCount = 56;
extern KeyBindingRow KeyBindingRows[kKeyBindingRowCount];
// Sets every row back to its defaults.
void KeyBindings_ResetStandIn();
// The keys in effect for a row: its current keys while the program's
// additions are on, else its defaults (none for an additions-only row).
const KeyBindingKey* KeyBindingRow_EffectiveKeys(const KeyBindingRow& row, uint32_t* count);
// Whether a key in effect for row `row` (0..55) is held now with every
// modifier of its mask; false above 55. With the focus in an edit field,
// characters, letters and digits do not count.
bool KeyBindings_IsActionHeld(uint32_t row);
// The row of an action name ("camera_left", ...), or -1.
int32_t KeyBindings_RowOfName(const char* name);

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
