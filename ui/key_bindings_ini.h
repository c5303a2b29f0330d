// The [keys] section of "qorvane.ini": the four callbacks the settings file
// code calls for it, and the change listener that saves the settings after
// every change of a binding made outside a load.
#pragma once

#include <cstdint>

// Registers the section "keys" with the settings and adds the save listener
// to the key bindings; answers whether the listener was added. Called once at
// start-up, before the settings are loaded. A bad value and an unbound key
// are logged once per row from here on, however often the file is loaded.
bool KeyBindings_RegisterIniSection();
// Reset: before the file's sections are read (also without a file); every
// row gets its defaults.
void KeyBindings_BeginLoad();
// Read: one key = value line. Unknown names, fixed and hidden rows are
// ignored; a value that does not parse or is refused is logged and the row
// keeps its defaults.
void KeyBindings_ParseIniValue(const char* key, const char* value);
// Finish: unbinds keys that are not allowed or clash (one line each), then
// notifies the change (the key command tables are refilled).
void KeyBindings_CheckLoaded();
// Write: the section text (two comment lines and every changeable row, lines
// ended by CR LF) with its NUL; its length, or 0 when every row has its
// defaults or the text does not fit `size` bytes.
uint32_t KeyBindings_WriteIniSection(char* buffer, uint32_t size);
// The change listener: marks the settings changed and saves them, except
// during a load.
void KeyBindings_SaveOnChange();
bool KeyBindings_IsLoading();
