// Key command tables: the two matching rules, the lookup, the filling rule
// that translates a table's default rows through the key bindings (the one
// routine behind the three tables' fills), and the refill that keeps the
// three tables in step with every change of a binding or the original mode.
#include "ui/key_commands.h"

#include "core/log.h"
#include "core/settings.h"
#include "ui/key_bindings.h"

namespace {

bool matches(const KeyCommandRow& row, uint32_t modifiers, uint32_t key, bool shiftTolerant) {
    if (row.key != key) return false;
    const uint32_t m = modifiers & 0x3F;
    const bool shift = (m & 0x3) != 0, ctrl = (m & 0xC) != 0, alt = (m & 0x30) != 0;
    const bool rowShift = (row.modifiers & 0x3) != 0, rowCtrl = (row.modifiers & 0xC) != 0,
               rowAlt = (row.modifiers & 0x30) != 0;
    if (rowShift ? !shift : (shift && !shiftTolerant)) return false;
    if (rowAlt) return alt && ctrl == rowCtrl;
    if (rowCtrl) return ctrl && !alt;
    return !ctrl && !alt;
}

// The number of keys in a list of at most five, up to the first code 0.
uint32_t keysIn(const KeyBindingKey* keys) {
    uint32_t n = 0;
    while (n < kKeyBindingKeys && keys[n].code != 0) ++n;
    return n;
}

const KeyBindingRow* bindingOf(uint32_t group, uint32_t action) {
    for (uint32_t r = 0; r < KeyBindings_RowCount(); ++r) {
        const KeyBindingRow& row = KeyBindings_Row(r);
        if (row.tableGroup == group && row.action == action) return &row;
    }
    return nullptr;
}

// The default row in the keys in effect: the key in effect at the place of
// the first default key (same mask, codes holding the row's key) takes its
// place, offset as the row's key is inside the default's codes; no key in
// effect there unbinds the row. Fixed rows and rows without a matching
// default key stay as they are.
KeyCommandRow translate(uint32_t group, const KeyCommandRow& row) {
    const KeyBindingRow* binding = bindingOf(group, row.action);
    if (binding == nullptr || (binding->flags & kKeyBindingFixed) != 0) return row;
    const uint32_t count = binding->count == 0 ? 1 : binding->count;
    for (uint32_t k = 0; k < keysIn(binding->defaults); ++k) {
        const KeyBindingKey& d = binding->defaults[k];
        if (d.mask != row.modifiers || row.key < d.code || row.key - d.code >= count) continue;
        const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(*binding);
        if (k >= keysIn(keys)) return {kKeyCommandUnbound, row.modifiers, row.action};
        return {keys[k].code + (row.key - d.code), keys[k].mask, row.action};
    }
    return row;
}

}  // namespace

bool KeyCommandRow_Matches(const KeyCommandRow& row, uint32_t modifiers, uint32_t key) {
    return matches(row, modifiers, key, false);
}

bool KeyCommandRow_MatchesShiftTolerant(const KeyCommandRow& row, uint32_t modifiers, uint32_t key) {
    return matches(row, modifiers, key, true);
}

const KeyCommandRow* KeyCommandTable_Find(const KeyCommandRow* table, uint32_t modifiers, uint32_t key,
                                          bool shiftTolerant) {
    for (const KeyCommandRow* row = table; row->key != 0; ++row) {
        if (matches(*row, modifiers, key, shiftTolerant)) return row;
    }
    return nullptr;
}

uint32_t KeyCommandTable_Fill(uint32_t group, const KeyCommandRow* defaults, uint32_t defaultCount,
                              KeyCommandRow* table, uint32_t capacity) {
    uint32_t written = 0, dropped = 0;
    for (uint32_t i = 0; i < defaultCount; ++i) {
        if (written < capacity) {
            table[written++] = translate(group, defaults[i]);
        } else {
            ++dropped;
        }
    }
    for (uint32_t r = 0; r < KeyBindings_RowCount(); ++r) {
        const KeyBindingRow& row = KeyBindings_Row(r);
        if (row.tableGroup != group || (row.flags & kKeyBindingFixed) != 0) continue;
        bool isDefault = false;
        for (uint32_t i = 0; i < defaultCount && !isDefault; ++i) isDefault = defaults[i].action == row.action;
        const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(row);
        const uint32_t count = row.count == 0 ? 1 : row.count;
        for (uint32_t k = isDefault ? keysIn(row.defaults) : 0; k < keysIn(keys); ++k) {
            for (uint32_t i = 0; i < count; ++i) {
                if (written < capacity) {
                    table[written++] = {keys[k].code + i, keys[k].mask, row.action};
                } else {
                    ++dropped;
                }
            }
        }
    }
    while (written < capacity) table[written++] = {kKeyCommandUnbound, 0, 0};
    table[capacity] = {0, 0, 0};
    return dropped;
}

uint32_t (*KeyCommandTableFills[3])();

void KeyBindings_RefillCommandTables() {
    uint32_t dropped = 0;
    for (auto fill : KeyCommandTableFills) dropped += fill != nullptr ? fill() : 0;
    if (dropped != 0) Log_Write("key bindings: %u key command records did not fit into the tables", dropped);
}

void KeyBindings_RegisterCommandTables() {
    KeyBindings_AddChangeListener(KeyBindings_RefillCommandTables);
    OriginalMode_AddListener([](bool) { KeyBindings_RefillCommandTables(); });
    KeyBindings_RefillCommandTables();
}
