// The level file (".lev"): its layout, the checks made before a level is
// trusted, and the running level record (the arena copy of its runtime
// prefix, which holds the level script).
//
// Every path field is a byte offset from the image start to a UTF-16 path
// with a terminating zero. The runtime prefix (at least 2,048 bytes) is
// followed by the placement rows.
#pragma once

#include <cstddef>
#include <cstdint>

// One condition of the level script (16 bytes).
struct LevelScriptCondition {
    uint32_t word;      // bit 0 the current result, bits 1..7 the kind; kind 26: bytes 1..15 are tokens
    uint32_t operand1;  // usually a faction
    uint32_t operand2;  // an amount, a count, a percentage or a timer
    uint32_t operand3;  // an army asset id
};
static_assert(sizeof(LevelScriptCondition) == 16);

// One end trigger of the level script (8 bytes).
struct LevelEndTrigger {
    uint8_t state;      // 0 unused, 1 armed, 3 fired
    uint8_t outcome;    // for the trigger's faction: 1 won, 0 lost
    uint8_t endsGame;   // 1: the game ends at once
    uint8_t unused1;
    uint8_t faction;    // 0..7
    uint8_t selection;  // successor selection handed to the campaign
    uint8_t condition;  // 0..63
    uint8_t unused2;
};
static_assert(sizeof(LevelEndTrigger) == 8);

inline constexpr uint32_t kLevelScriptConditions = 64;
inline constexpr uint32_t kLevelScriptTriggers = 16;

struct LevelScript {
    LevelScriptCondition conditions[kLevelScriptConditions];
    LevelEndTrigger triggers[kLevelScriptTriggers];
};
static_assert(sizeof(LevelScript) == 1152);

// The faction settings block of faction k = 1..7 (32 bytes).
struct LevelFactionBlock {
    int32_t cameraEye[3];    // dwords 0..2
    uint32_t cameraValue;    // dword 3, handed to Camera_SetAngles
    uint32_t cameraAngles;   // dword 4: two 16-bit angles (high half, low half)
    uint32_t stockA;         // dword 5: faction record +0
    uint32_t stockB;         // dword 6: faction record +16
    uint32_t colourBase;     // dword 7: plus k gives the colour offset (+56)
};
static_assert(sizeof(LevelFactionBlock) == 32);

// The runtime prefix of a level file (the fixed part; the prefix may be longer).
struct LevelImage {
    char magic[4];                   // "lev" and a zero byte
    uint32_t imageSize;              // runtime prefix plus placement rows
    uint32_t formatVersion;
    uint32_t converterVersion;       // 0x70001
    uint8_t header[160];             // the rest of the data-file header's head
    uint32_t fieldPath;              // 176: the field grid's path text (the loaded grid is LevelStartGrid)
    uint32_t groundPath;             // 180: second argument of the terrain visual load
    uint32_t visualPath;             // 184: first argument of the terrain visual load
    uint32_t sparePath;              // 188: checked, not used by the build
    uint32_t armyTexturePath;        // 192: army textures and palettes
    uint32_t shotGraphicsPath;       // 196
    uint32_t effectPoolPath;         // 200
    uint32_t moviePath;              // 204: the loading movie
    uint32_t loopingSoundPath;       // 208: folder and file pattern of the looping sounds
    uint32_t techPath;               // 212: the technology file
    uint32_t placementCount;         // 216
    uint32_t prefixSize;             // 220: 2048 <= prefixSize <= imageSize
    uint32_t armyListCount;          // 224
    uint32_t armyListOffset;         // 228
    uint32_t modelListCount;         // 232
    uint32_t modelListOffset;        // 236
    uint32_t effectListCount;        // 240
    uint32_t effectListOffset;       // 244
    uint32_t shotListCount;          // 248
    uint32_t shotListOffset;         // 252
    char16_t levelPath[56];          // 256: the level's own path
    uint32_t levelNumber;            // 368: title text 0x2230 + number
    uint8_t catalog1[28];
    uint32_t campaignWord;           // 400
    uint8_t catalog2[108];
    LevelFactionBlock factions[7];   // 512: faction k at factions[k - 1]; 732 is faction 7's dword 7
    uint32_t lightDirection2;        // 736: second pair (high half, low half)
    uint32_t lightColour0;           // 740
    uint32_t lightColour1;           // 744
    uint32_t reserved748;
    uint32_t lightDirection1;        // 752: first pair
    uint32_t lightColour2;           // 756
    uint32_t lightColour3;           // 760
    uint32_t reserved764;
    uint32_t lightColour4;           // 768
    uint32_t lightColour5;           // 772
    uint32_t lightColour6;           // 776
    uint32_t lightColour7;           // 780
    uint32_t assignableFactionCount; // 784
    uint32_t activeFactionCount;     // 788: 1..7
    uint32_t diplomacyFlags;         // 792: copied into the faction table trailer
    uint32_t alliancesLevel8;        // 796: one group of faction bits per byte
    uint32_t alliancesLevel4;        // 800
    uint32_t openingMessage;         // 804: first of five message ids (0 = none)
    uint8_t reserved808[40];
    uint32_t music[4];               // 848: music numbers of slots 0..3 (0 = none)
    uint32_t sounds[4];              // 864: level sound numbers of slots 0..3
    uint8_t reserved880[16];
    LevelScript script;              // 896: conditions, then end triggers from 1920
};
static_assert(sizeof(LevelImage) == 2048);
static_assert(offsetof(LevelImage, imageSize) == 4);
static_assert(offsetof(LevelImage, converterVersion) == 12);
static_assert(offsetof(LevelImage, fieldPath) == 176);
static_assert(offsetof(LevelImage, moviePath) == 204);
static_assert(offsetof(LevelImage, techPath) == 212);
static_assert(offsetof(LevelImage, placementCount) == 216);
static_assert(offsetof(LevelImage, prefixSize) == 220);
static_assert(offsetof(LevelImage, armyListCount) == 224);
static_assert(offsetof(LevelImage, shotListOffset) == 252);
static_assert(offsetof(LevelImage, levelPath) == 256);
static_assert(offsetof(LevelImage, levelNumber) == 368);
static_assert(offsetof(LevelImage, campaignWord) == 400);
static_assert(offsetof(LevelImage, factions) == 512);
static_assert(offsetof(LevelImage, lightDirection2) == 736);
static_assert(offsetof(LevelImage, lightDirection1) == 752);
static_assert(offsetof(LevelImage, lightColour4) == 768);
static_assert(offsetof(LevelImage, activeFactionCount) == 788);
static_assert(offsetof(LevelImage, alliancesLevel4) == 800);
static_assert(offsetof(LevelImage, openingMessage) == 804);
static_assert(offsetof(LevelImage, music) == 848);
static_assert(offsetof(LevelImage, sounds) == 864);
static_assert(offsetof(LevelImage, script) == 896);
static_assert(offsetof(LevelImage, script) + offsetof(LevelScript, triggers) == 1920);

inline constexpr uint32_t kLevelLocalFactionOffset = 732;
inline constexpr uint32_t kLevelConverterVersion = 0x70001;
inline constexpr uint32_t kLevelMinimumPrefix = 2048;
inline constexpr uint32_t kLevelRejected = 57;
inline constexpr uint32_t kLevelAssetListFull = 58;
inline constexpr uint32_t kTechFileRejected = 79;

// The local-faction word (offset 732; faction 7's dword 7).
inline uint32_t& LevelImage_LocalFaction(LevelImage* image) { return image->factions[6].colourBase; }

// One placement row (32 bytes) after the runtime prefix.
struct LevelPlacementRow {
    uint32_t armyAssetId;
    uint32_t faction;  // 0..7
    int32_t x;
    int32_t y;
    uint32_t angle;
    uint32_t zeros[3];
};
static_assert(sizeof(LevelPlacementRow) == 32);

// One path slot of an asset list (32 UTF-16 units).
inline constexpr uint32_t kLevelAssetSlotBytes = 64;

// The technology file (".tec"): a data-file header, magic "tec", version
// 0x20000, then 256 rows of 64 bytes.
inline constexpr uint32_t kTechFileVersion = 0x20000;
inline constexpr uint32_t kTechFileMinimumBytes = 512 + 256 * 64;

// Loaded-level state.
inline constexpr uint32_t kLevelAssetListCapacity = 512;
struct LevelAssetList {
    uint32_t buffers[kLevelAssetListCapacity];  // 32-bit addresses of loaded files
};
static_assert(sizeof(LevelAssetList) == 2048);
extern LevelAssetList* LevelAssets;       // null while no level is loaded
extern uint32_t LevelAssetCount;
extern LevelImage* LevelRecord;           // the running level record; null while none
// The field grid a level is built on: set by whoever starts a level (the
// frontend for its held level, the savegame load for the saved grid), which
// keeps and frees it. A level image's word at 176 only ever holds the offset
// of the grid's path text, as in the file.
struct FieldGridHeader;
extern FieldGridHeader* LevelStartGrid;
extern uint32_t LevelNumber;
extern uint32_t LevelCampaignWord;
extern void* TechnologyTable;             // the loaded tec file; null while none
extern char16_t LevelRememberedPath[256];
// The end movie; units 8..11 hold the number chosen by Level_CheckHeader.
extern char16_t LevelEndMoviePath[17];
// The faction settings rows: dwords 0..4 of each block, in reverse order.
struct LevelFactionSettingsRow {
    uint32_t words[5];  // words[4 - d] = dword d
};
static_assert(sizeof(LevelFactionSettingsRow) == 20);
extern LevelFactionSettingsRow LevelFactionSettings[7];
// Sound driver samples of the level's four sound and four music slots.
extern uint64_t LevelSoundHandles[4];
extern uint64_t LevelMusicHandles[4];

// Checks magic and version, that the image's declared size lies within the
// `size` bytes loaded, and the paths; turns the movie path's extension into
// "flm", chooses the end movie number and remembers the level path.
// *moviePath := the loading movie's path inside the image.
bool Level_CheckHeader(const char16_t* levelPath, LevelImage* image, uint32_t size, char16_t** moviePath,
                       uint32_t* error);
// The size and path checks of a level image of `size` bytes and the local faction.
bool Level_ValidateImage(const LevelImage* image, uint32_t size, int32_t localFaction, uint32_t* error);
// The frontend's check of a decoded level image (logged under `callerName`).
bool Level_CheckDecodedImage(const void* image, uint32_t size, const char* callerName);
// The size checks of the placement rows and the four asset lists against the
// image's size (each slot terminated).
bool Level_CheckTables(const LevelImage* image, uint32_t size, uint32_t* error);
// The four asset lists' part of it (a saved level has its prefix only, and no rows).
bool Level_CheckAssetLists(const LevelImage* image, uint32_t size, uint32_t* error);
// Copies the runtime prefix into the arena as the level record and validates its script.
bool Level_CopyScript(const LevelImage* image, uint32_t* error);
// Loads the technology file named at offset 212.
bool Level_LoadTechFile(const LevelImage* image, uint32_t* error);
// Allocates the zeroed 2,048-byte level asset list.
bool Level_AllocateAssetList(uint32_t* error);
// Applies each byte of `word` as one group of allied factions at `level`.
void Level_ApplyAlliances(uint32_t word, uint32_t level);

// The units from `offset` to the image end hold a terminated path with at
// least `spare` units after its zero.
bool LevelImage_PathFits(const void* image, uint32_t size, uint32_t offset, uint32_t spare);
// The path at byte `offset` of the image.
inline char16_t* LevelImage_Path(const void* image, uint32_t offset) {
    return reinterpret_cast<char16_t*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(image)) + offset);
}
