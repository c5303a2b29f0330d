// Sprite files and the list of them (see sprite_asset.h).
//
// Every offset of a sprite file is checked against the bytes loaded before
// anything is relocated, so a rejected file stays as it was loaded. The
// buffers loaded for records are remembered per owning table: the release
// frees each exactly once, also the buffers of records that were rejected
// half-way (their trees are never walked again).
#include "data/sprite_asset.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "data/asset_common.h"

SpriteAsset* SpriteAssetListHead = nullptr;

static std::vector<void*> ownedFiles[kSpriteOwnerKinds];
// The path each listed file was loaded from, to tell a second file with the
// same id from the same file loaded again.
static std::map<const void*, std::u16string> listedPaths;
static std::set<std::u16string> reportedPaths;
// The files whose shadow mesh was checked and relocated. Word 236 itself
// stays as the file has it: the model hit test reads it as a flag.
static std::unordered_set<const void*> filesWithShadowMesh;

static SpriteAsset* nextOf(const SpriteAsset* file) { return Ptr32_ToPointer<SpriteAsset>(AssetBytes_Get32(file, 180)); }

SpriteAsset* SpriteAsset_Find(uint32_t id) {
    for (SpriteAsset* file = SpriteAssetListHead; file != nullptr; file = nextOf(file)) {
        if (AssetBytes_Get32(file, 184) == id) return file;
    }
    return nullptr;
}

void SpriteAsset_ClearList() {
    SpriteAssetListHead = nullptr;
    filesWithShadowMesh.clear();
    listedPaths.clear();
}

static bool isListed(const SpriteAsset* wanted) {
    for (SpriteAsset* file = SpriteAssetListHead; file != nullptr; file = nextOf(file)) {
        if (file == wanted) return true;
    }
    return false;
}

namespace {
enum class WalkResult { Fits, Outside, Unaligned, ForeignCorner };
}  // namespace

// Walks one group (a display record or the shadow mesh) at `group`, its
// items and addressed entries; with `relocate` the entry offsets become
// addresses. Checking, it stops at the first part outside the file, a group
// or item size that is not a multiple of 4 (the renderer reads the records
// as 32-bit words), or an entry field that does not name one of its own
// item's frames (the renderer writes into the frames an entry names, and
// would overwrite the entries themselves). *end receives the group's end.
static WalkResult walkGroup(uint8_t* file, uint64_t size, uint64_t group, bool relocate, uint64_t* end) {
    if (group + 32 > size) return WalkResult::Outside;
    uint64_t groupEnd = group + AssetBytes_Get32(file, group);
    if (groupEnd < group + 32 || groupEnd > size) return WalkResult::Outside;
    if (groupEnd % 4 != 0) return WalkResult::Unaligned;
    uint32_t items = AssetBytes_Get32(file, group + 4);
    uint64_t item = group + 32;
    for (uint32_t i = 0; i < items; ++i) {
        if (item + 32 > groupEnd) return WalkResult::Outside;
        uint64_t itemEnd = item + AssetBytes_Get32(file, item);
        if (itemEnd < item + 32 || itemEnd > groupEnd) return WalkResult::Outside;
        if (itemEnd % 4 != 0) return WalkResult::Unaligned;
        uint64_t frames = AssetBytes_Get32(file, item + 8), entries = AssetBytes_Get32(file, item + 12);
        const uint64_t firstFrame = item + 32;
        uint64_t entry = firstFrame + frames * kSpriteFrameBytes;
        if (entry + entries * kSpriteEntryBytes > itemEnd) return WalkResult::Outside;
        for (uint64_t e = 0; e < entries; ++e, entry += kSpriteEntryBytes) {
            for (uint64_t field : {uint64_t{0}, uint64_t{12}, uint64_t{24}}) {
                uint64_t offset = AssetBytes_Get32(file, entry + field);
                if (!relocate) {
                    if (offset < kAssetHeaderBytes || offset + kSpriteFrameBytes > size) return WalkResult::Outside;
                    if (offset < firstFrame || (offset - firstFrame) % kSpriteFrameBytes != 0 ||
                        (offset - firstFrame) / kSpriteFrameBytes >= frames) {
                        return WalkResult::ForeignCorner;
                    }
                } else {
                    AssetBytes_Put32(file, entry + field, AssetBytes_Address(file, offset));
                }
            }
        }
        item = itemEnd;
    }
    *end = groupEnd;
    return WalkResult::Fits;
}

// Every display record in turn; *end receives where the last one ends.
static WalkResult walkGroups(uint8_t* file, uint64_t size, bool relocate, uint64_t* end) {
    uint32_t groups = AssetBytes_Get32(file, kAssetRecordCountOffset);
    uint64_t group = kAssetHeaderBytes;
    for (uint32_t g = 0; g < groups; ++g) {
        if (WalkResult result = walkGroup(file, size, group, relocate, &group); result != WalkResult::Fits) return result;
    }
    *end = group;
    return WalkResult::Fits;
}

namespace {
enum class ShadowMesh { None, Shared, Own, Outside };
}  // namespace

// The shadow mesh at the offset in header word 236 (0 none) is checked and
// relocated like a display record. One that is a display record itself is
// shared (relocated once); one that starts outside the file or inside the
// display records counts as none.
static ShadowMesh shadowMeshKind(const uint8_t* file, uint64_t size, uint64_t displayEnd) {
    const uint64_t offset = AssetBytes_Get32(file, 236);
    if (offset == 0) return ShadowMesh::None;
    uint64_t group = kAssetHeaderBytes;
    for (uint32_t g = 0; g < AssetBytes_Get32(file, kAssetRecordCountOffset) && group < displayEnd; ++g) {
        if (group == offset) return ShadowMesh::Shared;
        group += AssetBytes_Get32(file, group);
    }
    if (offset < displayEnd || offset % 4 != 0 || offset + 32 > size) return ShadowMesh::Outside;
    return ShadowMesh::Own;
}

static bool shadowMeshLogged;
void SpriteAsset_ResetMessages() { shadowMeshLogged = false; }

uint8_t* SpriteAsset_ShadowMesh(const void* file) {
    if (file == nullptr || !filesWithShadowMesh.contains(file)) return nullptr;
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(file)) + AssetBytes_Get32(file, 236);
}

uint32_t SpriteAsset_RegisterAndRelocate(SpriteAsset* file, uint32_t size) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(file);
    if (!AssetHeader_Matches(file, size, "spr", kSpriteAssetConverterVersion)) {
        Log_Write("SpriteAsset_RegisterAndRelocate: not a sprite file (%u bytes), rejected", size);
        return kErrorSpriteRejected;
    }
    if (isListed(file)) {
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u is already registered, rejected",
                  AssetBytes_Get32(file, 184));
        return kErrorSpriteRejected;
    }
    // The keyed attachment table (muzzles, emitters, markers) is searched
    // with the offset and count the file gives: it must lie inside the file.
    uint64_t attachments = AssetBytes_Get32(file, 232);
    if (attachments != 0 && AssetBytes_Get32(file, 228) + 16 * attachments > size) {
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u has an attachment table outside its %u bytes, rejected",
                  AssetBytes_Get32(file, 184), size);
        return kErrorSpriteRejected;
    }
    uint64_t displayEnd = kAssetHeaderBytes, shadowEnd = 0;
    WalkResult walked = walkGroups(bytes, size, false, &displayEnd);
    const ShadowMesh shadow = walked == WalkResult::Fits ? shadowMeshKind(bytes, size, displayEnd) : ShadowMesh::None;
    if (shadow == ShadowMesh::Own) walked = walkGroup(bytes, size, AssetBytes_Get32(file, 236), false, &shadowEnd);
    if (shadow == ShadowMesh::Own && walked == WalkResult::Outside) {
        // A mesh reaching past the file is no mesh; the rest of the file stands.
        walked = WalkResult::Fits;
    }
    switch (walked) {
    case WalkResult::Fits:
        break;
    case WalkResult::Outside:
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u has a group, item or entry outside its %u bytes, "
                  "rejected",
                  AssetBytes_Get32(file, 184), size);
        return kErrorSpriteRejected;
    case WalkResult::Unaligned:
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u has a group or item size that is not a multiple of 4, "
                  "rejected",
                  AssetBytes_Get32(file, 184));
        return kErrorSpriteRejected;
    case WalkResult::ForeignCorner:
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u has a face corner that names no vertex of its own "
                  "part, rejected",
                  AssetBytes_Get32(file, 184));
        return kErrorSpriteRejected;
    }
    const bool meshFits = shadow == ShadowMesh::Shared || (shadow == ShadowMesh::Own && shadowEnd != 0);
    if (!meshFits && shadow != ShadowMesh::None && !shadowMeshLogged) {
        shadowMeshLogged = true;
        Log_Write("SpriteAsset_RegisterAndRelocate: sprite %u has a shadow mesh at 0x%X outside its %u bytes, "
                  "taken as none",
                  AssetBytes_Get32(file, 184), AssetBytes_Get32(file, 236), size);
    }
    if (meshFits) filesWithShadowMesh.insert(file);
    else filesWithShadowMesh.erase(file);
    AssetBytes_Put32(file, 180, SpriteAssetListHead == nullptr ? 0 : Ptr32_FromPointer(SpriteAssetListHead));
    SpriteAssetListHead = file;
    walkGroups(bytes, size, true, &displayEnd);
    if (shadow == ShadowMesh::Own && shadowEnd != 0) walkGroup(bytes, size, AssetBytes_Get32(file, 236), true, &shadowEnd);
    return 0;
}

bool SpriteAsset_ForceExtension(void* record, uint64_t offset, uint32_t units) {
    int64_t length = AssetBytes_TextLength(record, offset, units);
    if (length < 0 || units > 256) return false;
    uint8_t* bytes = static_cast<uint8_t*>(record) + offset;
    char16_t path[256];
    memcpy(path, bytes, 2 * static_cast<size_t>(length + 1));
    if (Path_ReplaceExtension('s' | 'p' << 8 | 'r' << 16, path, units) != 0) return false;
    memcpy(bytes, path, 2 * (Text_Length(path) + 1));
    return true;
}

static std::u16string readPath(const void* record, uint64_t offset) {
    std::u16string path;
    const uint8_t* at = static_cast<const uint8_t*>(record) + offset;
    for (uint32_t i = 0; i < 255; ++i) {
        char16_t unit = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
        if (unit == 0) break;
        path.push_back(unit);
    }
    return path;
}

static std::u16string lowered(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c == u'/') c = u'\\';
    }
    return text;
}

uint32_t SpriteAsset_LoadForRecord(uint32_t owner, void* record, uint64_t pathOffset, uint64_t pointerOffset,
                                   uint64_t ownerCountOffset) {
    std::u16string path = readPath(record, pathOffset);
    uint32_t size = 0, error = 0;
    void* file = AssetFile_Load(path.c_str(), &size, &error);
    if (file == nullptr) return error;
    SpriteAsset* shared = size >= kAssetHeaderBytes ? SpriteAsset_Find(AssetBytes_Get32(file, 184)) : nullptr;
    if (shared != nullptr) {
        auto known = listedPaths.find(shared);
        if (known != listedPaths.end() && lowered(known->second) != lowered(path) &&
            reportedPaths.insert(lowered(path)).second) {
            Log_Write("SpriteAsset_LoadForRecord: sprite file \"%ls\" has the id %u of \"%ls\", the first is kept",
                      path.c_str(), AssetBytes_Get32(file, 184), known->second.c_str());
        }
        AssetBytes_Put32(record, pointerOffset, Ptr32_FromPointer(shared));
        AssetFile_Free(file);
        return 0;
    }
    AssetBytes_Put32(record, pointerOffset, Ptr32_FromPointer(file));
    AssetBytes_Put32(record, ownerCountOffset, AssetBytes_Get32(record, ownerCountOffset) + 1);
    ownedFiles[owner].push_back(file);
    uint32_t result = SpriteAsset_RegisterAndRelocate(static_cast<SpriteAsset*>(file), size);
    if (result == 0) listedPaths[file] = path;
    return result;
}

static void unlink(SpriteAsset* file) {
    SpriteAsset* previous = nullptr;
    for (SpriteAsset* at = SpriteAssetListHead; at != nullptr; previous = at, at = nextOf(at)) {
        if (at != file) continue;
        if (previous == nullptr) SpriteAssetListHead = nextOf(at);
        else AssetBytes_Put32(previous, 180, AssetBytes_Get32(at, 180));
        break;
    }
    listedPaths.erase(file);
    filesWithShadowMesh.erase(file);
}

// Only a file loaded for a record is freed, and only once: an owner count
// read from a damaged file cannot free a shared file twice.
void SpriteAsset_Release(SpriteAsset* file) {
    if (file == nullptr) return;
    bool owned = false;
    for (std::vector<void*>& files : ownedFiles) owned |= std::erase(files, static_cast<void*>(file)) != 0;
    if (!owned) return;
    unlink(file);
    AssetFile_Free(file);
}

void SpriteAsset_ReleaseOwned(uint32_t owner) {
    std::vector<void*> files;
    files.swap(ownedFiles[owner]);
    for (void* file : files) {
        unlink(static_cast<SpriteAsset*>(file));
        AssetFile_Free(file);
    }
}

uint32_t SpriteAsset_OwnedCount(uint32_t owner) { return static_cast<uint32_t>(ownedFiles[owner].size()); }
