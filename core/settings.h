// The settings block: 256 bytes with a presence bit per 32-bit word, read
// everywhere with Settings_GetU32(default, offset), kept in "qorvane.ini".
#pragma once

#include <cstdint>

// The word at byte `offset` when it was set, else `fallback`.
uint32_t Settings_GetU32(uint32_t fallback, uint32_t offset);
void Settings_SetU32(uint32_t offset, uint32_t value);
// Reads the settings file (defaults when it is missing).
void Settings_Load();
// Writes the settings file when a setting changed.
void Settings_Save();
void Settings_SetLanguage(uint32_t code);

using SettingsSectionFn = void (*)();
// Adds a section with its own read, write, reset and finish callbacks.
void Settings_RegisterSection(const char* name, SettingsSectionFn read, SettingsSectionFn write,
                              SettingsSectionFn reset, SettingsSectionFn finish);
