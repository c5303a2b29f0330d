// Shared between the settings state (settings.cpp) and the ini reader and
// writer (settings_ini.cpp); no other file includes it.
#pragma once

#include <cstdint>

#include "core/settings.h"

struct SettingsExtensionSection {
    char name[64];
    SettingsReadFn read;
    SettingsWriteFn write;
    SettingsNotifyFn reset;
    SettingsNotifyFn finish;
};
extern SettingsExtensionSection SettingsExtensions[kSettingsMaxSections];
extern uint32_t SettingsExtensionCount;

// Calls every extension section's reset, or finish, callback.
void Settings_ResetExtensions();
void Settings_FinishExtensions();

// Case-insensitive comparison of ASCII names.
bool Settings_SameName(const char* a, const char* b);

// The row with this key at this offset's first word; null when none.
const SettingsKeyRow* Settings_RowAt(uint32_t offset);

// Bits of the words covering bytes [offset, offset + size).
uint64_t Settings_WordBits(uint32_t offset, uint32_t size);
