// The UI toolkit's services the start-up chain needs, and stand-ins of UI
// parts not built yet.
#pragma once
#include <cstdint>

#include "ui/node.h"

void KeyBindings_RegisterCommandTables();
void KeyBindings_RegisterIniSection();
void KeyBindings_SetLanguage(bool english);
void KeyBindingsPanel_RefreshIfAttached();


// Stand-in of the key bindings table: the frontend's two rows (41
// `menu_leave`, 55 `faction_setup_ready`, table group 3) with their default
// keys and the keys in effect, until the key bindings exist.
struct KeyBindingKey {
    uint32_t code;
    uint32_t modifiers;
    uint32_t count;  // consecutive codes from code
};
struct KeyBindingRow {
    uint32_t number;
    uint32_t group;
    uint32_t action;
    uint32_t flags;  // 0x1 fixed (unbound by the user's keys)
    uint32_t defaultCount;
    KeyBindingKey defaults[4];
    uint32_t effectiveCount;
    KeyBindingKey effective[8];
};
extern KeyBindingRow KeyBindingRows[2];
inline constexpr uint32_t kKeyBindingRowCount = 2;
// Sets both rows back to their defaults.
void KeyBindings_ResetStandIn();

