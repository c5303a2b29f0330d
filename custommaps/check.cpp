// The custom-map project check and its cache: the file-size limit, the
// reader, the level's header and field-grid path, the field grid's load
// check and the strict checks; and the cache of results per map, kept while
// the project file's identity stays the same.
//
// A project is read with one open (CustomMap_ReadProjectFile), and its cache
// entry keeps the identity of the file actually read, so a file swapped
// between the query and the read is checked again at the next call. A check
// made while the file was still changing (within one time step of the file
// system) is racy: its times might not move at the next change, so it
// serves only the call that made it.
#include "custommaps/check.h"

#include <map>
#include <string_view>

#include "core/files.h"
#include "custommaps/catalog.h"
#include "custommaps/level_check.h"
#include "custommaps/project.h"
#include "terrain/field_grid.h"

int64_t CustomMapCheckTimeStepNs = -1;

namespace {

struct CacheEntry {
    CustomMapCheck check;
    OsFileIdentity identity;
    bool racy = false;
    bool missing = false;
};

std::map<std::string, CacheEntry>& cache() {
    static std::map<std::string, CacheEntry> entries;
    return entries;
}

uint32_t readU32(const ByteVector& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

char16_t folded(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool levelHeaderFails(const ByteVector& level, std::string* error) {
    if (level.size() < 0x800) {
        *error = "level shorter than 0x800 bytes";
    } else if (level.size() > 0x100000) {
        *error = "level larger than 1 MiB";
    } else if (readU32(level, 0) != 0x76656C || readU32(level, 12) != 0x70001) {
        *error = "not a level (magic or converter version)";
    } else if (readU32(level, 4) > level.size()) {
        *error = "level header size larger than the level";
    } else if (const uint32_t at = readU32(level, 176); at > 0xFFFF || at >= level.size() || (at & 1) != 0) {
        *error = "field grid path offset outside the level";
    } else {
        return false;
    }
    return true;
}

// The field-grid path at the level's offset 176 against the field entry:
// equal with A-Z folded, terminated, and with room for the extension.
bool fieldPathFails(const ByteVector& level, const std::string& fieldKey, std::string* error) {
    std::string expected = fieldKey.size() >= 4 ? fieldKey.substr(0, fieldKey.size() - 4) : fieldKey;
    for (char& c : expected) c = c == '/' ? '\\' : c;
    const size_t offset = readU32(level, 176);
    for (size_t i = 0;; ++i) {
        const size_t at = offset + 2 * i;
        const bool room = level.size() - at >= 2;
        const char16_t unit = room ? static_cast<char16_t>(level[at] | level[at + 1] << 8) : 0;
        if (room && unit != 0 &&
            (i >= expected.size() || folded(unit) != folded(static_cast<unsigned char>(expected[i])))) {
            *error = "field grid path is not " + expected;
            return true;
        }
        if (!room || unit == 0) {
            if (room && i == expected.size() && (level.size() - at) / 2 >= 5) return false;
            *error = "field grid path is not " + expected + " (terminated, with room for the extension)";
            return true;
        }
    }
}

std::string keyOf(const std::string& name) { return CustomMap_LowerName(name); }

}  // namespace

uint64_t CustomMap_MaxProjectBytes() { return kMapProjectMaxFileBytes; }

std::filesystem::path CustomMap_ProjectFilePath(const std::string& name) {
    std::string native;
    const std::u16string tail = u"maps\\" + std::u16string(name.begin(), name.end()) + u".qvmap";
    if (!CustomMap_NativePath(CustomMap_DataRootPath(tail.c_str()), &native)) return {};
    return native;
}

bool CustomMap_StatProjectFile(const std::string& name, OsFileIdentity* identity) {
    const std::filesystem::path path = CustomMap_ProjectFilePath(name);
    return !path.empty() && OsFile_Identity(path.c_str(), identity);
}

bool CustomMap_StatProjectFile(const std::string& name, uint64_t* size, uint64_t* writeTime) {
    OsFileIdentity identity;
    if (!CustomMap_StatProjectFile(name, &identity)) return false;
    *size = identity.size;
    *writeTime = static_cast<uint64_t>(identity.modifiedNs);
    return true;
}

bool CustomMap_CheckContent(const CustomMapContent& content, std::string* error) {
    if (levelHeaderFails(content.level, error) || fieldPathFails(content.level, content.fieldKey, error)) return false;
    const ByteVector& field = content.fieldGrid;
    // The load check reads the header's fields once the size allows it; a
    // shorter image is refused on its size alone.
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(field.size(), UINT32_MAX));
    if (!FieldGrid_ValidateLoadedImage(reinterpret_cast<const FieldGridHeader*>(field.data()), length)) {
        *error = "field grid rejected (see the line above)";
        return false;
    }
    char message[256] = {};
    if (!LevelCheck_ValidateFieldGrid(content.level.data(), content.level.size(), field.data(), field.size(), message,
                                      sizeof message)) {
        *error = message[0] != 0 ? message : "rejected by the map check";
        return false;
    }
    return true;
}

void CustomMap_CheckProject(const std::string& name, CustomMapCheck& check, OsFileIdentity& identity,
                            CustomMapContent* content) {
    check.ok = false;
    check.error.clear();
    const uint64_t limit = CustomMap_MaxProjectBytes();
    auto tooLarge = [&](uint64_t size) {
        check.error = "file too large (" + std::to_string(size) + " bytes, at most " + std::to_string(limit) + ")";
    };
    if (check.fileSize > limit) return tooLarge(check.fileSize);
    CustomMapContent read;
    OsFileIdentity opened = identity;
    const bool readOk = CustomMap_ReadProjectFile(CustomMap_ProjectFilePath(name), read, check.error, &opened);
    identity = opened;
    check.fileSize = opened.size;
    check.writeTime = static_cast<uint64_t>(opened.modifiedNs);
    if (!readOk) {
        if (opened.size > limit) tooLarge(opened.size);
        return;
    }
    if (!CustomMap_CheckContent(read, &check.error)) return;
    check.ok = true;
    check.error.clear();
    std::copy(read.level.begin() + 256, read.level.begin() + 512, check.levelRecord);
    CustomMapText_BuildBlock(read, name, check.texts);
    if (content != nullptr) *content = std::move(read);
}

void CustomMap_StoreCheck(const std::string& name, const CustomMapCheck& check, const OsFileIdentity& identity) {
    CacheEntry& entry = cache()[keyOf(name)];
    entry.check = check;
    entry.identity = identity;
    entry.missing = false;
    const std::filesystem::path path = CustomMap_ProjectFilePath(name);
    const int64_t step = CustomMapCheckTimeStepNs >= 0 ? CustomMapCheckTimeStepNs : OsFile_TimeStepNs(path.c_str());
    // The change time is the kernel's own clock at the last change (a write
    // time can be set to anything, and setting it moves the change time).
    entry.racy = OsFile_NowNs() - identity.changedNs < step;
}

void CustomMap_ForgetCheck(const std::string& name) { cache().erase(keyOf(name)); }

void CustomMap_ClearCheckCache() { cache().clear(); }

CustomMapCheck& CustomMap_CheckCached(const std::string& name) {
    OsFileIdentity identity;
    if (!CustomMap_StatProjectFile(name, &identity)) {
        CacheEntry& entry = cache()[keyOf(name)];
        entry = CacheEntry{};
        entry.missing = true;
        entry.check.error = name + ".qvmap missing";
        return entry.check;
    }
    if (auto it = cache().find(keyOf(name));
        it != cache().end() && !it->second.missing && !it->second.racy && it->second.identity == identity) {
        return it->second.check;
    }
    CustomMapCheck check;
    check.fileSize = identity.size;
    check.writeTime = static_cast<uint64_t>(identity.modifiedNs);
    CustomMap_CheckProject(name, check, identity, nullptr);
    CustomMap_StoreCheck(name, check, identity);
    return cache()[keyOf(name)].check;
}

bool CustomMap_CheckResultText(const std::string& name, std::string& text) {
    const CustomMapCheck& check = CustomMap_CheckCached(name);
    text = check.error;
    return check.ok;
}
