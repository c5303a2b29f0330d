// Stand-in of the settings file: the block holds defaults only (every
// Settings_GetU32 returns its default until a value is set in this run), and
// nothing is read from or written to "qorvane.ini" yet.
#include "core/settings.h"

#include <cstring>

static uint32_t settingsWords[64];
static uint64_t settingsPresent;
static uint32_t settingsLanguage;

uint32_t Settings_GetU32(uint32_t fallback, uint32_t offset) {
    uint32_t word = offset / 4;
    if (word >= 64 || (settingsPresent & (uint64_t{1} << word)) == 0) return fallback;
    return settingsWords[word];
}

void Settings_SetU32(uint32_t offset, uint32_t value) {
    uint32_t word = offset / 4;
    if (word >= 64) return;
    settingsWords[word] = value;
    settingsPresent |= uint64_t{1} << word;
}

void Settings_Load() {}
void Settings_Save() {}
void Settings_SetLanguage(uint32_t code) {
    settingsLanguage = code;
    Settings_SetU32(56, code);
}
void Settings_RegisterSection(const char*, SettingsSectionFn, SettingsSectionFn, SettingsSectionFn,
                              SettingsSectionFn) {}
