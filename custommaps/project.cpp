// The custom-map manifest and project readers: the manifest's entries, the
// level's field-grid and ground-texture paths, the replacement files, the
// texts of the STR resource; and the two entry points that turn any
// exception of the format library into an error text.
#include "custommaps/project.h"

#include <exception>

#include "formats/binary_view.h"
#include "formats/str_resource.h"

using qorvane::FormatError;

// Turns a project archive, from disk or from memory, into a CustomMapContent. Both entry points
// run inside readGuarded, which changes a thrown exception into an error text and an empty result.
// The opened archive goes to CustomMap_ReadManifest, which finds the level and field grid by the
// manifest's keys, checks the level's own field path against them, gathers the replacement files
// and last reads the texts and names. The open counter is raised once per file read and not reset
// here.
uint64_t CustomMapProjectOpenCount;

namespace {

constexpr uint32_t kLevelMagic = 0x76656C;  // "lev"
constexpr uint32_t kFieldMagic = 0x646C66;  // "fld"
constexpr uint32_t kGfxMagic = 0x786667;    // "gfx"
constexpr uint32_t kPalMagic = 0x6C6170;    // "pal"
constexpr uint32_t kLinesPerLanguage = 16;

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The size test must come first: with a text shorter than the suffix the subtraction would wrap
// and compare would throw.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool entryOfType(const std::string& key, std::string_view extension) {
    return key.size() > 5 && startsWith(key, "level/") && endsWith(key, extension);
}

// The UTF-16 text at the 32-bit offset stored at `field` of the level, up to
// its 0 unit and within the level.
std::string levelText(const ByteVector& level, uint64_t field, const char* outside) {
    const BinaryView view = BinaryView_Of(level);
    const uint32_t offset = BinaryView_ReadU32(view, field);
    // An offset equal to the size is refused too, so the length passed below is at least one byte
    // and cannot wrap.
    if (offset >= level.size()) throw FormatError(outside);
    return Utf16Field_ToUtf8(view, offset, level.size() - offset);
}

void readTexts(const ByteVector& bytes, CustomMapContent& content) {
    const StrResourceView str = StrResource_Parse(BinaryView_Of(bytes));
    std::vector<uint32_t> codes = StrResource_LocaleCodes(str);
    // Code 0 is the default set, filled below from the English strings.
    codes.push_back(0);
    for (uint32_t code : codes) {
        std::vector<std::u16string>& lines = content.texts[code];
        lines.resize(kLinesPerLanguage);
        const uint32_t asked = code == 0 ? kStrLanguageEnglish : code;
        const uint32_t count = StrResource_StringCount(str, asked);
        for (uint32_t i = 0; i < kLinesPerLanguage && i < count; ++i) lines[i] = StrResource_GetUnits(str, i, asked);
    }
}

// Content is cleared again on failure because the reader fills it piece by piece and may throw
// halfway. On success `error` keeps its old value.
template <typename Read>
bool readGuarded(CustomMapContent& content, std::string& error, Read read) {
    content = CustomMapContent{};
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        content = CustomMapContent{};
        error = e.what();
        return false;
    }
}

}  // namespace

bool CustomMap_IsTerrainReplacementFile(const std::string& key, const ByteVector& bytes) {
    if (key.size() < 10 || !startsWith(key, "gfx/boden/")) return false;
    const bool gfx = endsWith(key, ".gfx");
    if (gfx || endsWith(key, ".pal")) {
        const BinaryView view = BinaryView_Of(bytes);
        // The length test guards the two 32-bit reads; the second must equal the whole file's
        // length, so a cut or padded image fails.
        return bytes.size() >= 8 && BinaryView_ReadU32(view, 0) == (gfx ? kGfxMagic : kPalMagic) &&
               BinaryView_ReadU32(view, 4) == bytes.size();
    }
    return endsWith(key, ".dat");
}

// Expects an empty `content`, since files are added without clearing the map. A throw can leave it
// partly filled, which readGuarded cleans up.
void CustomMap_ReadManifest(const MapProject& project, CustomMapContent& content) {
    const MapProjectManifest manifest = MapProject_ParseManifest(project);
    const std::map<uint32_t, ByteVector> textures = MapProject_ImportTerrainTextures(project, manifest);
    const auto levelValue = manifest.find("level_entry");
    const auto fieldValue = manifest.find("field_entry");
    if (levelValue == manifest.end() || fieldValue == manifest.end()) {
        throw FormatError("manifest lacks level_entry or field_entry");
    }
    content.isZip = project.isZip;
    content.levelKey = MapProject_ValidateAssetPath(levelValue->second);
    content.fieldKey = MapProject_ValidateAssetPath(fieldValue->second);
    const auto stringValue = manifest.find("string_entry");
    std::string stringKey;
    if (stringValue != manifest.end()) stringKey = MapProject_ValidateAssetPath(stringValue->second);
    if (!entryOfType(content.levelKey, ".lev") || !entryOfType(content.fieldKey, ".fld") ||
        (stringValue != manifest.end() && !endsWith(stringKey, ".str"))) {
        throw FormatError("invalid project entry types");
    }
    const ByteVector& level = MapProject_FindEntry(project, content.levelKey);
    const ByteVector& field = MapProject_FindEntry(project, content.fieldKey);
    // The minimum size also keeps the offset fields read at 176 and 180 inside the level.
    if (level.size() < 2048 || BinaryView_ReadU32(BinaryView_Of(level), 0) != kLevelMagic) {
        throw FormatError("invalid project LEV");
    }
    // The level stores this path without its extension: "level/abc" matches the field entry
    // "level/abc.fld".
    const std::string fieldPath = levelText(level, 176, "LEV field grid path outside the level");
    if (fieldPath.empty() || MapProject_ValidateAssetPath(fieldPath + ".fld") != content.fieldKey) {
        throw FormatError("LEV field grid path does not match the project's field entry");
    }
    for (const auto& [key, bytes] : project.entries) {
        // Entries that fail the test are skipped without an error.
        if (CustomMap_IsTerrainReplacementFile(key, bytes)) content.files.emplace(key, bytes);
    }
    if (!textures.empty()) {
        const std::string base =
            MapProject_ValidateAssetPath(levelText(level, 180, "LEV ground texture path outside the level"));
        for (const auto& [slot, bytes] : textures) {
            // The slot number picks the letter: base "gfx/boden/x" and slot 2 give
            // "gfx/boden/xc.gfx".
            const std::string key = base + static_cast<char>('a' + slot) + ".gfx";
            if (!CustomMap_IsTerrainReplacementFile(key, bytes)) {
                throw FormatError("replaced terrain texture outside gfx/boden/");
            }
            // Assignment, unlike the emplace above, lets an imported texture replace an archive
            // file of the same key.
            content.files[key] = bytes;
        }
    }
    content.level = level;
    content.fieldGrid = field;
    // More than 15 bytes are needed to read the version at 12 to 15. The change goes into the copy
    // made above, so the project's own entry stays as it was.
    if (field.size() > 15 && BinaryView_ReadU32(BinaryView_Of(field), 0) == kFieldMagic &&
        BinaryView_ReadU32(BinaryView_Of(field), 12) == 0x70001) {
        BinaryView_WriteU32(BinaryWriteView_Of(content.fieldGrid), 12, 0x60006);
    }
    if (!stringKey.empty()) readTexts(MapProject_FindEntry(project, stringKey), content);
    if (const auto it = manifest.find("display_name"); it != manifest.end()) content.displayName = it->second;
    if (const auto it = manifest.find("author"); it != manifest.end()) content.author = it->second;
}

bool CustomMap_ReadProjectFile(const std::filesystem::path& path, CustomMapContent& content, std::string& error,
                               OsFileIdentity* identity) {
    return readGuarded(content, error, [&] {
        ByteVector bytes;
        OsFileIdentity read;
        std::string refusal;
        // Counted before the read, so failed attempts count too.
        ++CustomMapProjectOpenCount;
        // The extra byte lets an oversized file be told from one of exactly the limit.
        if (!OsFile_ReadIdentified(path.c_str(), kMapProjectMaxFileBytes + 1, &bytes, &read, &refusal)) {
            throw std::runtime_error(refusal);
        }
        // Set before parsing, so the caller has the identity even when the project is then
        // refused.
        if (identity != nullptr) *identity = read;
        CustomMap_ReadManifest(MapProject_ReadArchive(std::move(bytes)), content);
    });
}

bool CustomMap_ReadProjectBytes(ByteVector bytes, CustomMapContent& content, std::string& error) {
    return readGuarded(content, error,
                       [&] { CustomMap_ReadManifest(MapProject_ReadArchive(std::move(bytes)), content); });
}
