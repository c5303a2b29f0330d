// The [keys] section of the settings file: one line per changeable action,
// read at every settings load (reset, reads, finish), examined after the
// load so that no key is left that is not allowed or clashes, written in
// full once any binding differs from the defaults, and saved after every
// change made outside a load.
#include "ui/key_bindings_ini.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "ui/key_bindings.h"

namespace {

// Set from the reset callback to the end of the finish callback: the
// changes of a load are not saved back while the file is being read.
bool loading;

// The rows whose invalid value, and whose unbound key, were logged this run:
// the program loads the settings more than once at start-up, and a bad line
// is reported once.
uint64_t invalidLogged, unboundLogged;

bool firstReport(uint64_t* logged, uint8_t row) {
    const uint64_t bit = uint64_t{1} << (row & 63);
    if ((*logged & bit) != 0) return false;
    *logged |= bit;
    return true;
}

void reportUnbound(uint8_t row, uint8_t otherRow, const KeyBindingRow*) {
    if (!firstReport(&unboundLogged, row)) return;
    if (otherRow == kKeyBindingNoRow) {
        Log_Write("keys: [keys] %s: a key that is not allowed, unbound", KeyBindings_RowName(row));
    } else {
        Log_Write("keys: [keys] %s: a key already used by %s, unbound", KeyBindings_RowName(row),
                  KeyBindings_RowName(otherRow));
    }
}

}  // namespace

bool KeyBindings_RegisterIniSection() {
    invalidLogged = unboundLogged = 0;
    Settings_RegisterSection("keys", KeyBindings_ParseIniValue, KeyBindings_WriteIniSection, KeyBindings_BeginLoad,
                             KeyBindings_CheckLoaded);
    return KeyBindings_AddChangeListener(KeyBindings_SaveOnChange);
}

void KeyBindings_BeginLoad() {
    loading = true;
    KeyBindings_ResetAll();
}

void KeyBindings_ParseIniValue(const char* key, const char* value) {
    uint8_t row = 0;
    if (key == nullptr || value == nullptr || !KeyBindings_FindRow(key, &row)) return;
    if ((KeyBindings_Row(row).flags & (kKeyBindingFixed | kKeyBindingHidden)) != 0) return;
    KeyBindingKey keys[kKeyBindingKeys];
    const int32_t n = KeyBindings_ParseKeyList(value, KeyBindings_Row(row).count, keys, kKeyBindingKeys);
    if (n < 0 || !KeyBindings_SetRowKeys(row, keys, static_cast<uint32_t>(n))) {
        if (firstReport(&invalidLogged, row)) {
            Log_Write("keys: [keys] %s = \"%s\" is not valid, default kept", KeyBindings_RowName(row), value);
        }
        KeyBindings_ResetRow(row);
    }
}

void KeyBindings_CheckLoaded() {
    KeyBindings_UnbindInvalid(reportUnbound);
    KeyBindings_NotifyChanged();
    loading = false;
}

uint32_t KeyBindings_WriteIniSection(char* buffer, uint32_t size) {
    if (size == 0 || KeyBindings_AllDefault()) return 0;
    std::string text =
        "; key bindings: action = keys (Ctrl, Alt, Shift + key; several joined with \", \"; none = unbound)\r\n"
        "; written in full once one differs from the defaults; without this section the defaults apply\r\n";
    char value[256];
    for (uint32_t row = 0; row < KeyBindings_RowCount(); ++row) {
        if ((KeyBindings_Row(row).flags & (kKeyBindingFixed | kKeyBindingHidden)) != 0) continue;
        KeyBindings_FormatRowIni(row, value, sizeof value);
        text += KeyBindings_RowName(row);
        text += " = ";
        text += value;
        text += "\r\n";
    }
    if (text.size() + 1 > size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

void KeyBindings_SaveOnChange() {
    if (loading) return;
    Settings_MarkChanged();
    Settings_Save();
}

bool KeyBindings_IsLoading() { return loading; }
