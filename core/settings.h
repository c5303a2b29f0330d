// The user's settings: one 256-byte SettingsBlock in the arena (the layout of
// the older binary file "qorvane.dat"), filled at start from "qorvane.ini",
// read everywhere with Settings_GetU32(default, offset), changed by the
// options pages through the setters and written back by Settings_Save when
// something changed. The ini text is driven by a fixed table of 37 keys; keys
// and sections the table does not know survive a load and a save. Other
// subsystems add up to four sections of their own ("[keys]").
//
// Every accessor takes the value (or size, or default) first and the byte
// offset last. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kSettingsBlockBytes = 256;
inline constexpr uint32_t kSettingsWords = 64;
inline constexpr uint32_t kSettingsTextBytes = 40;  // 20 UTF-16 units
inline constexpr uint32_t kSettingsPathUnits = 1024;
inline constexpr uint32_t kSettingsFileLimit = 0x100000;  // a larger file is kept, not read
inline constexpr uint32_t kSettingsTextCapacity = 65536;   // the ini text as written
inline constexpr uint32_t kSettingsKeptBytesLimit = 32768;

// Byte offsets of the block that code outside the settings reads by name.
enum SettingsOffset : uint32_t {
    kSettingsAdapter = 0,
    kSettingsWidth = 4,
    kSettingsHeight = 8,
    kSettingsBitsPerPixel = 12,
    kSettingsShadingGridHalfSize = 16,
    kSettingsShadingTextureSize = 20,
    kSettingsShadingDepth = 24,
    kSettingsShading = 28,
    kSettingsSoundFlags = 32,
    kSettingsEffectsVolume = 36,
    kSettingsMovieVolume = 40,
    kSettingsMusicVolume = 44,
    kSettingsTextureQuality = 48,  // 0 high, 1 medium, 2 low (kTextureQualityRows)
    kSettingsModelDetail = 52,
    kSettingsLanguage = 56,
    kSettingsPlayers = 60,
    kSettingsMapMouseOptions = 64,
    kSettingsSpeedPercent = 68,
    kSettingsScrollStep = 72,
    kSettingsMovieAlternateVolume = 76,
    kSettingsPathing = 80,
    kSettingsObjectiveOverlay = 84,
    kSettingsAutosave = 88,
    kSettingsLinkPanelOptions = 92,
    kSettingsPlayerName = 96,
    kSettingsGameName = 136,
    kSettingsRenderer = 176,
    kSettingsDisplayMode = 180,
    kSettingsGpuRasterization = 184,
    kSettingsUiScale = 188,
    kSettingsVsync = 192,
    kSettingsFrameLimit = 196,
    kSettingsOriginalMode = 200,
    kSettingsRecordGames = 204,
    kSettingsHdFont = 208,
    kSettingsDrawThreads = 212,
};

// The texture quality rows as both options pages show them, low, medium,
// high: the value each stores in kSettingsTextureQuality (0 is the best).
inline constexpr uint32_t kTextureQualityRows[3] = {2, 1, 0};
// The row that shows a stored level; a level past low shows low.
constexpr uint32_t TextureQuality_RowOf(uint32_t level) {
    for (uint32_t row = 0; row < 3; ++row) {
        if (kTextureQualityRows[row] == level) return row;
    }
    return 0;
}

// 64 little-endian 32-bit words; player_name and game_name are 20 UTF-16
// units each at bytes 96 and 136.
struct SettingsBlock {
    uint32_t words[kSettingsWords];
};
static_assert(sizeof(SettingsBlock) == kSettingsBlockBytes);

enum class SettingsValueType : uint8_t {
    Unsigned,  // "%u"
    Signed,    // "%d", a leading minus allowed
    BitSet,    // "0x%X"
    Bool,      // true/yes/on, false/no/off or a number
    BoolBit,   // one bit of a shared word, read as Bool
    Volume,    // 0..32768, or a percentage such as 50.5%
    Enum,      // one of the row's words, or its index
    Text,      // 20 UTF-16 units, UTF-8 in the file, optionally in double quotes
    Language,  // telephone country code: auto, de, en, fr, it, es or a number
};

struct SettingsKeyRow {
    const char* section;
    const char* key;
    uint32_t offset;
    SettingsValueType type;
    bool hasRange;  // a range of the row's own (replaces the type's implicit one)
    int64_t min, max;
    const char* const* words;  // Enum: the words by index
    uint32_t wordCount;
    uint32_t bit;          // BoolBit: the row's bit of the shared word
    uint32_t wordDefault;  // BoolBit: the shared word before the first of its keys is read
    const char* comment;   // written above the key
};
inline constexpr uint32_t kSettingsKeyCount = 38;
extern const SettingsKeyRow SettingsKeyTable[kSettingsKeyCount];

// True when the value is within the row's range; else logs
// "settings: [section] key = value not min..max, default used".
bool SettingsKeyRow_CheckRange(const SettingsKeyRow* row, int64_t value);

// Lines of the ini text that no table row reads, kept to be written back.
struct SettingsKeptSection {
    std::string name;                // case kept
    uint8_t kind;                    // 1 lines below a table section, 0 a whole foreign section
    std::vector<std::string> lines;  // trimmed
};
struct SettingsKeptKeys {
    std::vector<SettingsKeptSection> sections;  // in file order
    uint32_t bytes = 0;                         // each line counts its length + 2
};

// Parses ini text (UTF-8, or UTF-16 with or without a byte-order mark) into
// the block; returns the mask of the words it set. Extension sections get
// their reset callbacks before and their finish callbacks after the parse.
uint64_t Settings_ParseIni(const char* text, uint32_t length, SettingsBlock* block, SettingsKeptKeys* kept);
// Writes the keys whose words are in `mask`, the kept lines and the extension
// sections as ini text into buffer (NUL-terminated, cut to capacity - 1
// bytes); returns its length.
uint32_t Settings_FormatIni(const SettingsBlock* block, uint64_t mask, const SettingsKeptKeys* kept, char* buffer,
                            uint32_t capacity);

// (Re)builds the block from "qorvane.ini" (the current directory, then the
// program's folder), once migrated from "qorvane.dat", or from defaults.
void Settings_Load();
// Writes "qorvane.ini" (atomically) when something changed since the last write.
void Settings_Save();

// The word at `offset`, or `fallback` when there is no block, the offset is
// out of the block or the word was not loaded or set.
uint32_t Settings_GetU32(uint32_t fallback, uint32_t offset);
// The bytes inside the block when every word they touch is present, else
// `fallback` (nothing is copied).
const void* Settings_GetBytes(uint32_t size, const void* fallback, uint32_t offset);
// Stores a word, marks it written and present; counts a change only when the
// value differs. Nothing without a block or with offset + 4 > 256.
void Settings_SetU32(uint32_t value, uint32_t offset);
void Settings_SetU32Present(uint32_t value, uint32_t offset);
// Copies size / 4 whole words, marks them written and present, counts one
// change; nothing when size < 4 or offset + size > 256.
void Settings_SetBytes(uint32_t size, const void* source, uint32_t offset);
// Dedicated setters: each marks its word written and present and counts a
// change only when the value differs.
void Settings_SetLanguage(uint32_t code);     // also the requested language
void Settings_SetImprovedPathing(bool on);    // 0 on, 1 off; also PathingMode
void Settings_SetObjectiveOverlay(bool on);   // 0 on, 1 off
void Settings_SetAutosave(bool on);           // 0 on, 1 off
void Settings_SetOriginalMode(bool on);       // the low byte of the word
void Settings_SetRecordGames(bool on);
void Settings_SetHdFont(bool on);
// Counts a change when a block exists.
void Settings_MarkChanged();
// Forgets the block without saving (the arena is about to go): from then on
// every read gives its default, as before the first load.
void Settings_Release();
// The path "qorvane.ini" was loaded from (and is written to), UTF-16.
const char16_t* Settings_FilePath();

// An extension section of the ini file: read gets each key = value line
// (both NUL-terminated, the value cut at ';' or '#'); write fills a buffer and
// returns the text's length (1..65535 to be written); reset runs before every
// load, finish after it.
using SettingsReadFn = void (*)(const char* key, const char* value);
using SettingsWriteFn = uint32_t (*)(char* buffer, uint32_t capacity);
using SettingsNotifyFn = void (*)();
inline constexpr uint32_t kSettingsMaxSections = 4;
// False when name, read or write is missing or four other sections are
// registered; a name already registered (without regard to case) gets the
// new callbacks.
bool Settings_RegisterSection(const char* name, SettingsReadFn read, SettingsWriteFn write, SettingsNotifyFn reset,
                              SettingsNotifyFn finish);

// The scale of a setting's slider: the frontend's options pages and the
// in-game options window build their sliders from this one table, so that a
// value set on one side reads the same on the other. The ranges are the ini
// keys' ranges: a slider never writes a value the next load would refuse.
struct SettingsSliderScale {
    uint32_t offset;  // the setting's byte offset
    int32_t minimum, maximum, step;
};
inline constexpr uint32_t kSettingsSliderCount = 6;
extern const SettingsSliderScale SettingsSliderScales[kSettingsSliderCount];
// The scale of the slider of the setting at `offset` (scroll step, model
// detail and the four volumes); null for a setting without a slider.
const SettingsSliderScale* Settings_SliderScale(uint32_t offset);
// `value` as the setting's slider shows it: within its scale (the value
// itself for a setting without a slider).
int32_t Settings_SliderValue(uint32_t value, uint32_t offset);

// The camera-link boxes of the options pages (bits 0x1 rotation with zoom
// and 0x2 rotation with tilt of `link_panel_options`) exclude each other:
// the box of `bit` is usable unless the other link is on and its own is
// off. With both on (a hand-edited file) both stay usable, so that either
// can be undone.
bool Settings_LinkBoxEnabled(uint32_t links, uint32_t bit);

// The state behind the block, for the options code, reports and tests.
SettingsBlock* Settings_Block();  // null when there is none
uint64_t Settings_PresentMask();
uint64_t Settings_WrittenMask();
uint32_t Settings_ChangeCount();
uint32_t Settings_LoadedSize();
uint32_t Settings_RequestedLanguage();
// Test support: forgets the extension sections, the original-mode listeners
// and the once-per-process save report.
void Settings_ResetRegistrations();
// Test support: the block's words with their present and written bits and
// the change count, to be put back exactly (a word a test set for the first
// time reads its default again). Restoring needs the block still there.
struct SettingsSnapshot {
    SettingsBlock block;
    uint64_t present, written;
    uint32_t changes;
};
SettingsSnapshot Settings_TakeSnapshot();
void Settings_RestoreSnapshot(const SettingsSnapshot& snapshot);

// The session's pathing mode: byte 0 the mode in force (0 original, 1
// improved), byte 1 the mode agreed for a network game. Set from the settings
// here; the path code reads it.
struct PathingModeState {
    uint8_t mode;
    uint8_t networkMode;
};
inline constexpr uint8_t kPathingOriginal = 0;
inline constexpr uint8_t kPathingImproved = 1;
extern PathingModeState PathingMode;

// Original mode ([game] original_qorvane = on): the program's additions
// behave as in the original game while it is on.
bool OriginalMode_IsOn();   // the setting reads 1
bool OriginalMode_IsOff();  // it does not (so with no block the additions are on)
// Stores the setting, logs the mode in force and tells the listeners when it changed.
void OriginalMode_Apply(bool on);
using OriginalModeListener = void (*)(bool inForce);
inline constexpr uint32_t kOriginalModeMaxListeners = 8;
// Null or already added: nothing; a ninth listener is logged and not added.
void OriginalMode_AddListener(OriginalModeListener listener);
