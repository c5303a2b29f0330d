// Key command tables: the two matching rules, the lookup, and the filling
// rule that translates a table's default rows through the key bindings.
#include "ui/key_commands.h"

#include "ui/standins.h"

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

// The keys in effect of a row, up to the first code 0.
const KeyBindingKey* keysInEffect(const KeyBindingRow& row, uint32_t* count) {
    const KeyBindingKey* keys = KeyBindingRow_EffectiveKeys(row, count);
    for (uint32_t k = 0; k < *count; ++k) {
        if (keys[k].code == 0) *count = k;
    }
    return keys;
}

const KeyBindingRow* bindingOf(uint32_t group, uint32_t action) {
    for (const KeyBindingRow& row : KeyBindingRows) {
        if (row.group == group && row.action == action) return &row;
    }
    return nullptr;
}

// The default row in the keys in effect: the key in effect at the place of
// the first default key (same mask, range holding the row's key) takes its
// place, offset as the row's key is inside the default's range; no key in
// effect there unbinds the row. Fixed rows and rows without a matching
// default key stay as they are.
KeyCommandRow translate(uint32_t group, const KeyCommandRow& row) {
    const KeyBindingRow* binding = bindingOf(group, row.action);
    if (binding == nullptr || (binding->flags & 0x1) != 0) return row;
    for (uint32_t k = 0; k < binding->defaultCount; ++k) {
        const KeyBindingKey& d = binding->defaults[k];
        if (d.modifiers != row.modifiers || row.key < d.code || row.key - d.code >= d.count) continue;
        uint32_t count = 0;
        const KeyBindingKey* keys = keysInEffect(*binding, &count);
        if (k >= count) return {kKeyCommandUnbound, row.modifiers, row.action};
        return {keys[k].code + (row.key - d.code), keys[k].modifiers, row.action};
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
    for (const KeyBindingRow& row : KeyBindingRows) {
        if (row.group != group || (row.flags & 0x1) != 0) continue;
        bool isDefault = false;
        for (uint32_t i = 0; i < defaultCount && !isDefault; ++i) isDefault = defaults[i].action == row.action;
        uint32_t count = 0;
        const KeyBindingKey* keys = keysInEffect(row, &count);
        for (uint32_t k = isDefault ? row.defaultCount : 0; k < count; ++k) {
            for (uint32_t i = 0; i < keys[k].count; ++i) {
                if (written < capacity) {
                    table[written++] = {keys[k].code + i, keys[k].modifiers, row.action};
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
