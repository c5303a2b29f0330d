// The checks a level image passes before it is trusted, the level record
// copy and the technology file.
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/package.h"
#include "session/level_image.h"
#include "session/level_script.h"

// Decides whether the bytes of a level file may be used and sets up part of the state a running
// level needs. Header, paths, placement rows and asset lists are measured against the image size,
// and a failed check returns false. The size checks must come before the arena copy, which relies
// on prefixSize for its length. That copy becomes LevelRecord, which the script evaluation later
// reads and writes. The technology table and the asset list are likewise handed on through the
// globals defined here.
LevelAssetList* LevelAssets = nullptr;
uint32_t LevelAssetCount = 0;
LevelImage* LevelRecord = nullptr;
FieldGridHeader* LevelStartGrid = nullptr;
uint32_t LevelNumber = 0;
uint32_t LevelCampaignWord = 0;
void* TechnologyTable = nullptr;
char16_t LevelRememberedPath[256];
char16_t LevelEndMoviePath[17] = u"flm\\ende0000.flm";
LevelFactionSettingsRow LevelFactionSettings[7];
uint64_t LevelSoundHandles[4];
uint64_t LevelMusicHandles[4];

// Packs the letters with the first in the lowest byte: "flm" (0x66, 0x6C, 0x6D) gives 0x6D6C66.
// The array reference accepts only three letters and their zero, so a longer or shorter literal
// does not compile.
static constexpr uint32_t extensionOf(const char (&text)[4]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16;
}

// Finds the first zero unit from `offset` on and requires `spare` units from there to the end, the
// zero itself included. With size 100 and offset 81, 19 bytes make 9 whole units, so a spare of 6
// needs the zero at unit 3 or earlier. The early return keeps size - offset from wrapping.
bool LevelImage_PathFits(const void* image, uint32_t size, uint32_t offset, uint32_t spare) {
    if (offset >= size) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    uint64_t units = (static_cast<uint64_t>(size) - offset) / 2;
    for (uint64_t i = 0; i < units; ++i) {
        uint16_t unit;
        // Copied bytewise because the offset comes from the file and may be odd.
        std::memcpy(&unit, bytes + offset + 2 * i, 2);
        if (unit == 0) return units - i >= spare;
    }
    return false;
}

// Keeps at most 255 units plus the zero; a null path leaves an empty text.
static void rememberPath(const char16_t* path) {
    uint32_t i = 0;
    if (path != nullptr) {
        for (; i < 255 && path[i] != 0; ++i) LevelRememberedPath[i] = path[i];
    }
    LevelRememberedPath[i] = 0;
}

// The four bytes compared include the literal's zero, so "levx" fails.
static bool magicAndVersion(const LevelImage* image) {
    return std::memcmp(image->magic, "lev", 4) == 0 && image->converterVersion == kLevelConverterVersion;
}

// The order matters for the log: entry n is reported as path n + 1. fieldPath at 176 is not in the
// table; Level_CheckDecodedImage tests that one.
static const uint32_t LevelImage::*const kPathFields[9] = {
    &LevelImage::groundPath,      &LevelImage::visualPath,       &LevelImage::sparePath,
    &LevelImage::armyTexturePath, &LevelImage::shotGraphicsPath, &LevelImage::effectPoolPath,
    &LevelImage::moviePath,       &LevelImage::loopingSoundPath, &LevelImage::techPath,
};

// The nine path checks of the validation (paths 1..9 at 180..212).
static bool pathsFit(const LevelImage* image, uint32_t size, uint32_t* error) {
    for (uint32_t n = 0; n < 9; ++n) {
        uint32_t offset = image->*kPathFields[n];
        if (!LevelImage_PathFits(image, size, offset, 6)) {
            Log_Write("level: path %u at 0x%X not terminated %u units before the image end (0x%X), level rejected",
                      n + 1, offset, 6u, size);
            *error = kLevelRejected;
            return false;
        }
    }
    return true;
}

// Each test makes the reads of the next one valid: loaded size, magic and version, declared size,
// then the paths. The image is altered only after all of them, so a refused image stays unchanged
// and *moviePath is set on success only.
bool Level_CheckHeader(const char16_t* levelPath, LevelImage* image, uint32_t size, char16_t** moviePath,
                       uint32_t* error) {
    if (size < sizeof(LevelImage)) {
        Log_Write("level: image of %u bytes is shorter than a level record, level rejected", size);
        rememberPath(levelPath);
        *error = kLevelRejected;
        return false;
    }
    if (!magicAndVersion(image)) {
        rememberPath(levelPath);
        File_NoteCurrentPath(LevelRememberedPath);
        *error = kLevelRejected;
        return false;
    }
    // Everything after this trusts the size the image declares (the paths
    // here, the tables of the build): it must lie within the bytes loaded.
    if (image->imageSize > size) {
        Log_Write("level: image size 0x%X passes the 0x%X bytes loaded, level rejected", image->imageSize, size);
        rememberPath(levelPath);
        *error = kLevelRejected;
        return false;
    }
    // The movie path is read and rewritten in place: every path is checked
    // first.
    if (image->imageSize < sizeof(LevelImage) || !pathsFit(image, image->imageSize, error)) {
        // Also reached when the declared size is, say, 100: that lies within the bytes loaded but
        // is too short for a record. The paths are measured against the declared size, not the
        // loaded one.
        rememberPath(levelPath);
        *error = kLevelRejected;
        return false;
    }
    char16_t* movie = LevelImage_Path(image, image->moviePath);
    uint32_t number = 0;
    uint32_t length = 0;
    while (movie[length] != 0) ++length;
    // Units 4 and 5 choose the number, so the path must have six units before they are read. The
    // match is case-sensitive, and any other pair keeps 0.
    if (length >= 6) {
        char16_t a = movie[4];
        char16_t b = movie[5];
        if (a == u'w' && b == u'\u00FC') number = 2;
        else if (a == u'e' && b == u'i') number = 3;
        else if (a == u'l' && b == u'a') number = 4;
    }
    // Fills the digits from the right, all four each time, so nothing of an earlier level's number
    // remains: 3 gives "flm\ende0003.flm".
    for (int i = 3; i >= 0; --i) {
        LevelEndMoviePath[8 + i] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    }
    // The check above leaves at least six units from the zero to the end: room
    // for a dot and three letters after the last unit of the name.
    Path_ReplaceExtension(extensionOf("flm"), movie, length + 5);
    *moviePath = movie;
    rememberPath(levelPath);
    return true;
}

// Establishes 2048 <= prefixSize <= imageSize <= size, which the arena copy and the row check
// build on. Faction 0 is refused as the local one; it has no block in factions[].
bool Level_ValidateImage(const LevelImage* image, uint32_t size, int32_t localFaction, uint32_t* error) {
    if (image->prefixSize < kLevelMinimumPrefix || image->imageSize < image->prefixSize || size < image->imageSize ||
        size < kLevelMinimumPrefix) {
        Log_Write("level: runtime prefix size 0x%X invalid (image 0x%X bytes), level rejected", image->prefixSize,
                  image->imageSize);
        *error = kLevelRejected;
        return false;
    }
    if (!pathsFit(image, size, error)) return false;
    if (localFaction < 1 || localFaction > 7) {
        Log_Write("level: local faction %d outside 1..7, level rejected", localFaction);
        *error = kLevelRejected;
        return false;
    }
    return true;
}

bool Level_CheckTables(const LevelImage* image, uint32_t size, uint32_t* error) {
    // Summed in 64 bits: 0x8000000 rows of 32 bytes are 2^32 bytes, which would wrap to 0 in 32
    // bits and seem to fit.
    uint64_t rowsEnd = static_cast<uint64_t>(image->prefixSize) + 32ull * image->placementCount;
    if (rowsEnd > size) {
        Log_Write("level: %u placement rows after the prefix 0x%X pass the image end (0x%X), level rejected",
                  image->placementCount, image->prefixSize, size);
        *error = kLevelRejected;
        return false;
    }
    return Level_CheckAssetLists(image, size, error);
}

bool Level_CheckAssetLists(const LevelImage* image, uint32_t size, uint32_t* error) {
    struct List {
        uint32_t count, offset;
        const char* name;
    };
    const List lists[4] = {{image->armyListCount, image->armyListOffset, "army"},
                           {image->modelListCount, image->modelListOffset, "model"},
                           {image->effectListCount, image->effectListOffset, "effect"},
                           {image->shotListCount, image->shotListOffset, "shot"}};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image);
    for (const List& list : lists) {
        uint64_t end = static_cast<uint64_t>(list.offset) + uint64_t{kLevelAssetSlotBytes} * list.count;
        // When the list passes the image end, this stops the slot loop before its first read. An
        // empty list still fails if its offset alone lies beyond the end.
        bool fits = end <= size;
        for (uint32_t i = 0; fits && i < list.count; ++i) {
            bool terminated = false;
            // The zero must lie within the slot's own 32 units, so a path has at most 31; a zero
            // in the following slot does not count.
            for (uint32_t u = 0; u < kLevelAssetSlotBytes / 2 && !terminated; ++u) {
                uint16_t unit;
                std::memcpy(&unit, bytes + list.offset + uint64_t{kLevelAssetSlotBytes} * i + 2 * u, 2);
                terminated = unit == 0;
            }
            fits = terminated;
        }
        if (!fits) {
            Log_Write("level: %s asset list of %u paths at 0x%X does not fit the image (0x%X bytes), level rejected",
                      list.name, list.count, list.offset, size);
            *error = kLevelRejected;
            return false;
        }
    }
    return true;
}

// Reads raw bytes because 880 of them are enough here, fewer than a full LevelImage. It gives no
// error code, and the log names whichever path was remembered last. Below 880 bytes both words are
// logged as 0.
bool Level_CheckDecodedImage(const void* image, uint32_t size, const char* callerName) {
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    uint32_t headerSize = 0;
    uint32_t fieldOffset = 0;
    if (size >= 880) {
        std::memcpy(&headerSize, bytes + 4, 4);
        std::memcpy(&fieldOffset, bytes + 176, 4);
        if (headerSize <= size && fieldOffset < size && fieldOffset < 0x10000 &&
            LevelImage_PathFits(image, size, fieldOffset, 5)) {
            return true;
        }
    }
    Log_Write("%s: level \"%ls\" rejected, decoded 0x%X bytes, header size 0x%X, its path at 0x%X is not terminated %u "
              "units before the end",
              callerName, LevelRememberedPath, size, headerSize, fieldOffset, 5u);
    return false;
}

// Needs a prefixSize of at least 2048, since the script is read at 896..2047 of the copy.
// Evaluation writes result bits, countdowns and trigger states into this copy, which leaves the
// loaded image as it was.
bool Level_CopyScript(const LevelImage* image, uint32_t* error) {
    void* copy = nullptr;
    uint32_t result = ArenaHooks.Alloc(image->prefixSize, &copy);
    if (result != 0) {
        *error = result;
        return false;
    }
    std::memcpy(copy, image, image->prefixSize & ~3u);
    LevelRecord = Ptr32_ToPointer<LevelImage>(Ptr32_FromPointer(copy));
    if (!LevelScript_Validate(&LevelRecord->script)) {
        *error = kLevelRejected;
        return false;
    }
    return true;
}

// The extension is changed in a local copy because the image is const; a path longer than 255
// units is cut. The table is freed here if refused and otherwise handed to TechnologyTable.
bool Level_LoadTechFile(const LevelImage* image, uint32_t* error) {
    char16_t path[256];
    const char16_t* source = LevelImage_Path(image, image->techPath);
    uint32_t i = 0;
    for (; i < 255 && source[i] != 0; ++i) path[i] = source[i];
    path[i] = 0;
    Path_ReplaceExtension(extensionOf("tec"), path, 256);
    uint32_t size = 0;
    void* table = Package_LoadEntry(path, &size, error);
    if (table == nullptr) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(table);
    uint32_t version = 0;
    // A file under 16 bytes keeps version 0 for the log. The size test stands first in the
    // condition below, so the magic is not compared in a short file; the least size is 512 + 256 *
    // 64 = 16896 bytes.
    if (size >= 16) std::memcpy(&version, bytes + 12, 4);
    if (size < kTechFileMinimumBytes || std::memcmp(bytes, "tec", 4) != 0 || version != kTechFileVersion) {
        Log_Write("level: technology file \"%ls\" of %u bytes rejected (magic, version 0x%X or size)", path, size,
                  version);
        Package_FreeEntry(table);
        *error = kTechFileRejected;
        return false;
    }
    TechnologyTable = table;
    return true;
}

// The block is zeroed and the count reset together, so both describe an empty list. If the arena
// refuses, LevelAssets and the count keep their values.
bool Level_AllocateAssetList(uint32_t* error) {
    void* block = nullptr;
    uint32_t result = ArenaHooks.Alloc(sizeof(LevelAssetList), &block);
    if (result != 0) {
        *error = result;
        return false;
    }
    std::memset(block, 0, sizeof(LevelAssetList));
    LevelAssets = static_cast<LevelAssetList*>(block);
    LevelAssetCount = 0;
    return true;
}
