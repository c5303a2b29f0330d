// Package archives: mounting, lookup, loading and decoding of entries, and
// the writer.
//
// Invariants: a slot's count is non-zero only while its directory rows
// describe the file behind its handle; a directory row's position is the file
// offset of that entry's header. Entry paths read from files may lack their
// NUL: every comparison stops at the field's 246 units.
//
// Package_FindEntry answers from PackagePathIndex, which every change of a
// directory here (read, append, unmount) keeps in step; with
// IndexCheckEnabled each lookup also scans the rows and stops the program
// when the two differ.
//
// The writer never changes a package in place: it writes the changed package
// into "<path>.tmp" (header last), flushes it, moves it over the package and
// points the package's handle at the new file. A failure at any step leaves
// the old package whole.
#include "data/package.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/index_check.h"
#include "core/log.h"
#include "core/text.h"
#include "data/package_path_index.h"
#include "data/pckcodec.h"

// A slot is free while its file handle is 0. The slot number is also the search order: when two
// packages hold the same path, the one in the lower slot answers.
PackageMount PackageMountTable[kPackageMountSlots];
// While this is null nothing is served. Once set, Package_LoadEntry and Package_LoadEntryInto ask
// it before the packages, so a served file hides a package entry of the same path.
CustomMapServeFileFn CustomMapHook_ServeFile = nullptr;

namespace {

// Each mount allocates the full directory up front. That is why Package_AppendEntry can add a row
// without moving the others, and why counts are checked against kPackageMaxEntries before rows are
// written.
constexpr uint32_t kDirectoryBytes = kPackageMaxEntries * sizeof(PackageEntryHeader);  // 512 KiB
constexpr uint32_t kLoggedLoadFailures = 8;
constexpr uint32_t kLoggedRefusals = 16;

// What the writer needs beyond the mount table: the path the package was
// opened by and how it was opened.
struct MountOrigin {
    // The spelling that actually opened, either joined with DataRoot or as given. rewritePackage
    // builds the temporary name from it and reopens the package by it.
    std::u16string path;
    // Used again when a rewrite reopens the package, and tested by Package_AppendEntry, which
    // needs the writable or the create flag.
    uint32_t openFlags;
};
// Runs parallel to PackageMountTable: an index names the same package in both, so the two are
// filled and cleared together.
MountOrigin mountOrigins[kPackageMountSlots];

bool wrongMagicLogged = false;
uint32_t loggedLoadFailures = 0;
uint32_t loggedRefusals = 0;

// Returns true exactly when `value` is 0, so callers can store the code and return success or
// failure in one statement. A null `error` only drops the code.
bool setError(uint32_t* error, uint32_t value) {
    if (error != nullptr) *error = value;
    return value == 0;
}

// Handle 0 is turned away first because free slots hold 0; without that test it would match the
// first free slot.
int slotOf(FileHandle package) {
    if (package == 0) return -1;
    for (uint32_t i = 0; i < kPackageMountSlots; ++i) {
        if (PackageMountTable[i].file == package) return static_cast<int>(i);
    }
    return -1;
}

// An entry path with its NUL (the field may lack one).
struct EntryPath {
    char16_t text[kPackageEntryPathUnits + 1];
};
EntryPath entryPathOf(const PackageEntryHeader* entry) {
    EntryPath out{};
    memcpy(out.text, entry->path, sizeof entry->path);
    out.text[kPackageEntryPathUnits] = 0;
    return out;
}

// True when the field holds `path` (which has at most 245 units) and its NUL.
bool entryPathEquals(const char16_t* field, const char16_t* path) {
    for (uint32_t i = 0; i < kPackageEntryPathUnits; ++i) {
        if (field[i] != path[i]) return false;
        if (path[i] == 0) return true;
    }
    // Reached when the field has no NUL within its 246 units; such an entry equals no path that
    // callers may pass.
    return false;
}

// The seek hook takes a signed 32-bit offset. Anything above 0x7FFFFFFF would turn negative in the
// cast, so it is refused here while still held in 64 bits.
uint32_t seekTo(FileHandle file, uint64_t offset) {
    if (offset > 0x7FFFFFFF) return kErrorSeekFailed;
    return FileHook_Seek(0, static_cast<int32_t>(offset), file);
}

// Tries the path under DataRoot first, then as given. When both fail, the error returned is that
// of the second attempt. `openedAs` is set only on success.
uint32_t openPackage(const char16_t* path, uint32_t flags, FileHandle* file, std::u16string* openedAs) {
    char16_t joined[kFilePathUnits];
    Path_Combine(joined, kFilePathUnits, path, DataRoot);
    if (FileHook_Open(flags, joined, file) == 0) {
        *openedAs = joined;
        return 0;
    }
    uint32_t result = FileHook_Open(flags, path, file);
    if (result == 0) *openedAs = path;
    return result;
}

// `handleOrError` carries the package handle on success and the error code on failure, so the
// return value must be looked at first. A failure after the file is open closes it and leaves the
// slot free.
bool mountInto(uint32_t slot, const char16_t* path, uint32_t flags, uint64_t* handleOrError) {
    auto failWith = [&](uint32_t error) {
        if (handleOrError != nullptr) *handleOrError = error;
        return false;
    };
    if (slot >= kPackageMountSlots || PackageMountTable[slot].file != 0) return failWith(kErrorRejected);
    FileHandle file = 0;
    std::u16string openedAs;
    if (uint32_t result = openPackage(path, flags, &file, &openedAs); result != 0) return failWith(result);
    uint32_t magic = 0;
    // A file too short to give four bytes takes the same way out as one with the wrong magic: one
    // log line until the rations are reset, and kErrorFileOpen.
    if (FileHook_Read(4, &magic, file) != 0 || magic != kPackageMagic) {
        if (!wrongMagicLogged) {
            wrongMagicLogged = true;
            Log_Write("Package_Mount: \"%ls\" is no package archive (wrong magic); not mounted", path);
        }
        FileHook_Close(file);
        return failWith(kErrorFileOpen);
    }
    void* directory = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kDirectoryBytes, &directory); result != 0) {
        FileHook_Close(file);
        return failWith(result);
    }
    // The slot is filled before the directory is read because Package_ReadDirectory finds the
    // mount by its handle and writes into its rows. The count of 0 marks the rows as not yet
    // valid.
    PackageMountTable[slot] = {file, static_cast<PackageEntryHeader*>(directory), 0};
    mountOrigins[slot] = {openedAs, flags};
    uint32_t error = 0;
    if (!Package_ReadDirectory(file, &error)) {
        Log_Write("Package_Mount: \"%ls\" has no readable directory (error 0x%08X)", path, error);
        // Package_ReadDirectory has already taken the slot out of the path index and leaves its
        // count at 0 on failure, so freeing the rows and clearing both tables is enough here.
        ArenaHooks.Free(directory);
        PackageMountTable[slot] = {};
        mountOrigins[slot] = {};
        FileHook_Close(file);
        return failWith(error);
    }
    if (handleOrError != nullptr) *handleOrError = file;
    return true;
}

// Takes the lowest free slot. With none free it answers kErrorRejected without opening the file.
bool mountFirstFree(const char16_t* path, uint32_t flags, uint64_t* handleOrError) {
    for (uint32_t slot = 0; slot < kPackageMountSlots; ++slot) {
        if (PackageMountTable[slot].file == 0) return mountInto(slot, path, flags, handleOrError);
    }
    if (handleOrError != nullptr) *handleOrError = kErrorRejected;
    return false;
}

}  // namespace

// The caller picks the slot and with it the search priority; a slot that is out of range or taken
// is rejected, not replaced.
bool Package_Mount(uint32_t slot, const char16_t* path, uint64_t* handleOrError) {
    return mountInto(slot, path, kFileOpenRead, handleOrError);
}

bool Package_MountFirstFree(const char16_t* path, uint64_t* handleOrError) {
    return mountFirstFree(path, kFileOpenRead, handleOrError);
}

// The writable flag is kept in mountOrigins, which is what lets Package_AppendEntry accept this
// package.
bool Package_MountWritableFirstFree(const char16_t* path, uint64_t* handleOrError) {
    return mountFirstFree(path, kFileOpenWritable, handleOrError);
}

bool Package_MountTemporaryFirstFree(const char16_t* path, uint64_t* handleOrError) {
    return mountFirstFree(path, kFileOpenWritable | kFileOpenBuffered, handleOrError);
}

// Fills from the highest slot down, so entries of this package give way to the same path in any
// lower slot.
bool Package_MountLastFree(const char16_t* path, uint64_t* handleOrError) {
    // The test comes before the decrement, so the body sees kPackageMountSlots - 1 down to 0 and
    // the unsigned counter ends the loop without an extra pass.
    for (uint32_t slot = kPackageMountSlots; slot-- > 0;) {
        if (PackageMountTable[slot].file == 0) return mountInto(slot, path, kFileOpenRead, handleOrError);
    }
    if (handleOrError != nullptr) *handleOrError = kErrorRejected;
    return false;
}

// Rebuilds the slot's rows from the file. On failure the package stays mounted but empty, with
// count 0 and no rows in the index. Rows are overwritten in place, so entry pointers obtained
// earlier may then describe other entries.
bool Package_ReadDirectory(FileHandle package, uint32_t* error) {
    int slot = slotOf(package);
    if (slot < 0) return setError(error, kErrorRejected);
    PackageMount& mount = PackageMountTable[slot];
    // The index lets go of the slot before its rows change; otherwise Package_FindEntry could
    // answer with a row that now describes a different entry.
    PackagePathIndex_RemoveSlot(static_cast<uint32_t>(slot));
    mount.count = 0;
    // FileIoBuffer is only scratch space here, but whatever was staged in it is lost.
    // rewritePackage therefore calls this after the new entry has been written out.
    DataFileHeader* header = static_cast<DataFileHeader*>(FileIoBuffer);
    if (uint32_t result = FileHook_Seek(0, 0, package); result != 0) return setError(error, result);
    if (uint32_t result = FileHook_Read(sizeof *header, header, package); result != 0) return setError(error, result);
    uint32_t count = header->recordCount;
    // The count comes from the file and the directory has room for kPackageMaxEntries rows, so
    // this must stand before the loop that fills them.
    if (count > kPackageMaxEntries) {
        Log_Write("Package_ReadDirectory: %u entries, at most %u fit; package rejected", count, kPackageMaxEntries);
        return setError(error, kErrorRejected);
    }
    // Entries lie back to back, so each offset follows from the one before: an entry at offset P
    // with 100 packed bytes puts the next at P + sizeof(PackageEntryHeader) + 100. The sum is kept
    // in 64 bits so that a huge packedSize cannot wrap; seekTo then refuses it.
    uint64_t offset = sizeof(DataFileHeader);
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t result = seekTo(package, offset); result != 0) return setError(error, result);
        if (uint32_t result = FileHook_Read(sizeof(PackageEntryHeader), &mount.directory[i], package); result != 0) {
            Log_Write("Package_ReadDirectory: entry header %u of %u not read (error 0x%08X); package rejected", i,
                      count, result);
            return setError(error, result);
        }
        // Overwrites whatever the file holds in this field. encodeEntry stores 0 there and copied
        // entries keep old values, so only the offset computed here is usable.
        mount.directory[i].position = static_cast<uint32_t>(offset);
        offset += sizeof(PackageEntryHeader) + uint64_t{mount.directory[i].packedSize};
    }
    // Count and index are set only after the last row has been read, so a half-read directory is
    // never searched.
    mount.count = count;
    PackagePathIndex_AddSlot(static_cast<uint32_t>(slot));
    return setError(error, 0);
}

// Lets the wrong-magic line, the load failures and the refusals be logged afresh, each up to its
// limit.
void Packages_ResetLogRations() {
    wrongMagicLogged = false;
    loggedLoadFailures = 0;
    loggedRefusals = 0;
}

// Does nothing for handle 0 or a handle that is not mounted, which Package_CommitTemporary relies
// on. Entry pointers into this package dangle afterwards, since the directory is freed.
void Package_Unmount(FileHandle package) {
    int slot = slotOf(package);
    if (slot < 0) return;
    PackagePathIndex_RemoveSlot(static_cast<uint32_t>(slot));
    ArenaHooks.Free(PackageMountTable[slot].directory);
    FileHook_Close(package);
    PackageMountTable[slot] = {};
    mountOrigins[slot] = {};
}

namespace {

// The scan the path index stands for: every row of every slot, in order.
const PackageEntryHeader* scanForEntry(const char16_t* key, uint32_t units, FileHandle* package) {
    // The path and its NUL, compared as one block (at most 245 units: within the field).
    const size_t keyBytes = (units + 1) * sizeof(char16_t);
    // Lowest slot first, then lowest row: the first match wins, and the path index has to give the
    // same answer for duplicates.
    for (uint32_t slot = 0; slot < kPackageMountSlots; ++slot) {
        const PackageMount& mount = PackageMountTable[slot];
        if (mount.directory == nullptr || mount.count == 0) continue;
        for (uint32_t i = 0; i < mount.count; ++i) {
            const char16_t* field = mount.directory[i].path;
            // Comparing the first unit avoids most memcmp calls. The NUL is part of the block, so
            // a key "ab" compares 6 bytes and does not match a field that holds "abc".
            if (field[0] == key[0] && memcmp(field, key, keyBytes) == 0) {
                *package = mount.file;
                return &mount.directory[i];
            }
        }
    }
    return nullptr;
}

}  // namespace

// Searches the mounted packages and returns a row inside a mount's directory. It belongs to the
// mount and stays valid until that package is unmounted or its directory is read again. `package`
// is written only when an entry is found.
const PackageEntryHeader* Package_FindEntry(const char16_t* path, FileHandle* package) {
    // Lower-cased into a local copy: the caller's text is left alone.
    char16_t key[252];
    uint32_t units = 0;
    for (;; ++units) {
        // A path of exactly kPackageFindPathUnits units still passes, because its NUL sits at that
        // index and breaks the loop before this test can fire.
        if (units == kPackageFindPathUnits + 1) return nullptr;  // the 246th unit: too long
        char16_t c = path[units];
        // Only A to Z are folded ('A', 65, becomes 'a', 97); other letters and both kinds of slash
        // stay as they are. The stored path is not folded, so an entry must be stored in lower
        // case to be found here.
        key[units] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        if (c == 0) break;
    }
    const PackageEntryHeader* entry = nullptr;
    FileHandle file = 0;
    uint32_t slot = 0, row = 0;
    if (PackagePathIndex_Find(key, units, &slot, &row)) {
        entry = &PackageMountTable[slot].directory[row];
        file = PackageMountTable[slot].file;
    }
    // Both the row and the file handle must agree, and both start out null, so a miss on one side
    // and a hit on the other counts as a difference too.
    if (IndexCheckEnabled) {
        FileHandle scannedFile = 0;
        const PackageEntryHeader* scanned = scanForEntry(key, units, &scannedFile);
        if (scanned != entry || scannedFile != file) {
            Log_Write("Package_FindEntry: \"%ls\": the scan gives row 0x%llX, the path index 0x%llX; stopped", key,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(scanned)),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entry)));
            fprintf(stderr, "Package_FindEntry: the scan and the path index differ\n");
            std::abort();
        }
    }
    if (entry != nullptr && package != nullptr) *package = file;
    return entry;
}

// Looks in one package only and compares case as given, unlike Package_FindEntry. The writer uses
// it to find the row to replace or remove, whatever other packages hold.
const PackageEntryHeader* Package_FindEntryIn(const char16_t* path, FileHandle package) {
    // The longest path that fits the field with its NUL has 245 units; entryPathEquals depends on
    // this limit.
    if (Text_Length(path) > kPackageEntryPathUnits - 1) return nullptr;
    int slot = slotOf(package);
    if (slot < 0 || PackageMountTable[slot].count == 0) return nullptr;
    const PackageMount& mount = PackageMountTable[slot];
    for (uint32_t i = 0; i < mount.count; ++i) {
        if (entryPathEquals(mount.directory[i].path, path)) return &mount.directory[i];
    }
    return nullptr;
}

// `destination` needs room for the entry's unpackedSize and must not be FileIoBuffer, where the
// packed bytes are staged. On failure the entry's path is noted, and `destination` may have been
// partly written.
bool Package_DecodeEntryInto(void* destination, const PackageEntryHeader* entry, FileHandle package,
                             uint32_t* length, uint32_t* error) {
    EntryPath path = entryPathOf(entry);
    // Rounds up to a multiple of four: 5 unpacked bytes give 8, so a stored entry of 5 bytes may
    // have a packedSize of 5 to 8. The 64-bit arithmetic keeps sizes near 4 GiB from wrapping to
    // 0.
    uint64_t storedRoom = (uint64_t{entry->unpackedSize} + 3) & ~uint64_t{3};
    // A stored entry holds all of its bytes and at most three of padding.
    if (entry->method > kPckMethodFieldGrid ||
        (entry->method == kPckMethodStored &&
         (entry->packedSize > storedRoom || entry->packedSize < entry->unpackedSize))) {
        Log_Write("Package_DecodeEntryInto: \"%ls\" has method %d, packed %u, unpacked %u; entry rejected", path.text,
                  static_cast<int>(entry->method), entry->packedSize, entry->unpackedSize);
        File_NoteCurrentPath(path.text);
        return setError(error, kErrorRejected);
    }
    // FileIoBuffer holds at most 8 MiB: checked before anything is staged in it.
    if (entry->packedSize > kPackageMaxPackedBytes) {
        File_NoteCurrentPath(path.text);
        return setError(error, kErrorArenaTooSmallForFile);
    }
    // `position` is the offset of the entry's header; the packed bytes follow directly after it.
    uint32_t result = seekTo(package, uint64_t{entry->position} + sizeof(PackageEntryHeader));
    if (result == 0) result = FileHook_Read(entry->packedSize, FileIoBuffer, package);
    uint32_t decoded = 0;
    if (result == 0 && !PckCodecTable.decode[entry->method](entry->unpackedSize, destination, entry->packedSize,
                                                            FileIoBuffer, &decoded, &result)) {
        // A decoder may fail without giving a code. Without this, the failure would be reported as
        // error 0, which setError turns into success.
        if (result == 0) result = kErrorRejected;
    }
    if (result != 0) {
        File_NoteCurrentPath(path.text);
        return setError(error, result);
    }
    if (length != nullptr) *length = entry->unpackedSize;
    return setError(error, 0);
}

namespace {

// True (logged, path noted) when a path from a data file would leave the
// game folder as a loose file: absolute, with a drive letter, or with a ".."
// component.
bool leavesGameFolder(const char16_t* path) {
    const bool refused = Package_PathLeavesGameFolder(path);
    if (refused) {
        File_NoteCurrentPath(path);
        // The path is noted on every refusal, while only the first sixteen are logged until
        // Packages_ResetLogRations is called.
        if (loggedRefusals < kLoggedRefusals) {
            ++loggedRefusals;
            Log_Write("Package_LoadEntry: \"%ls\" leaves the game folder; refused", path);
        }
    }
    return refused;
}

}  // namespace

bool Package_PathLeavesGameFolder(const char16_t* path) {
    // The first unit is tested against 0 before the second is read, so an empty path is not read
    // past its end.
    bool refused = path[0] == u'\\' || path[0] == u'/' || (path[0] != 0 && path[1] == u':');
    for (uint32_t start = 0; !refused;) {
        // Cuts the path at either slash and looks at one component at a time. In "maps\..\x" the
        // first component ends at 4 and the next spans 5 to 7, two units that are both dots, so it
        // is refused. Names such as "a..b" or "..." pass.
        uint32_t end = start;
        while (path[end] != 0 && path[end] != u'\\' && path[end] != u'/') ++end;
        if (end - start == 2 && path[start] == u'.' && path[start + 1] == u'.') refused = true;
        if (path[end] == 0) break;
        start = end + 1;
    }
    return refused;
}

// Asks the custom map hook, then the packages, then the loose files, and stops at the first source
// that has the path: a package entry that fails to decode is an error, not a reason to try the
// loose file. The caller owns the returned buffer and gives it back through Package_FreeEntry.
void* Package_LoadEntry(const char16_t* path, uint32_t* size, uint32_t* error) {
    if (CustomMapHook_ServeFile != nullptr) {
        const void* data = nullptr;
        uint32_t length = 0;
        if (CustomMapHook_ServeFile(path, &data, &length)) {
            void* buffer = nullptr;
            if (uint32_t result = ArenaHooks.Alloc(length, &buffer); result != 0) {
                setError(error, result);
                return nullptr;
            }
            // The served bytes are copied into an arena buffer so that the caller can free the
            // result in the same way as a decoded entry.
            memcpy(buffer, data, length);
            if (size != nullptr) *size = length;
            setError(error, 0);
            return buffer;
        }
    }
    FileHandle package = 0;
    if (const PackageEntryHeader* entry = Package_FindEntry(path, &package); entry != nullptr) {
        // Package_DecodeEntryInto makes the same test; here it comes before the allocation, so no
        // memory is taken for an entry that cannot be read.
        if (entry->packedSize > kPackageMaxPackedBytes) {
            File_NoteCurrentPath(path);
            setError(error, kErrorArenaTooSmallForFile);
            return nullptr;
        }
        void* buffer = nullptr;
        if (uint32_t result = ArenaHooks.Alloc(entry->unpackedSize, &buffer); result != 0) {
            setError(error, result);
            return nullptr;
        }
        uint32_t result = 0;
        if (!Package_DecodeEntryInto(buffer, entry, package, nullptr, &result)) {
            ArenaHooks.Free(buffer);
            setError(error, result);
            return nullptr;
        }
        if (size != nullptr) *size = entry->unpackedSize;
        setError(error, 0);
        return buffer;
    }
    // Only the loose-file route needs this test: a package path is merely compared with stored
    // names, while this one is handed to the file system.
    if (leavesGameFolder(path)) {
        setError(error, kErrorFileOpen);
        return nullptr;
    }
    void* buffer = nullptr;
    uint32_t length = 0, result = 0;
    if (!FileSystem_LoadFile(path, &buffer, &length, &result)) {
        setError(error, result);
        return nullptr;
    }
    if (size != nullptr) *size = length;
    setError(error, 0);
    return buffer;
}

// Package_LoadEntry with a log line and a stack dump for the first eight failures. The size is not
// passed on, so it suits callers that can do without it.
void* Package_LoadEntryChecked(const char16_t* path, uint32_t* error) {
    uint32_t result = 0;
    void* buffer = Package_LoadEntry(path, nullptr, &result);
    if (buffer == nullptr && loggedLoadFailures < kLoggedLoadFailures) {
        ++loggedLoadFailures;
        Log_Write("Package_LoadEntry failed: \"%ls\" (error 0x%08X)", path, result);
        Diagnostics_LogStackDump("  load failure stack", result);
    }
    setError(error, result);
    return buffer;
}

bool Package_TryLoadEntry(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error) {
    *buffer = Package_LoadEntry(path, size, error);
    return *buffer != nullptr;
}

void Package_FreeEntry(void* buffer) {
    if (buffer != nullptr) ArenaHooks.Free(buffer);
}

// Loads into the caller's memory instead of allocating. `lengthOrError` receives the byte count on
// success and the error code on failure.
bool Package_LoadEntryInto(uint32_t capacityWord, void* buffer, const char16_t* path, uint32_t* lengthOrError) {
    // The low 30 bits are the capacity in bytes; the load flags are tested on the whole word.
    const uint32_t capacity = capacityWord & 0x3FFFFFFF;
    auto answer = [&](bool ok, uint32_t value) {
        if (lengthOrError != nullptr) *lengthOrError = value;
        return ok;
    };
    if ((capacityWord & kLoadIntoLooseOnly) == 0) {
        const void* data = nullptr;
        uint32_t length = 0;
        if (CustomMapHook_ServeFile != nullptr && CustomMapHook_ServeFile(path, &data, &length)) {
            if (length > capacity) {
                File_NoteCurrentPath(path);
                return answer(false, kErrorArenaTooSmallForFile);
            }
            memcpy(buffer, data, length);
            return answer(true, length);
        }
        FileHandle package = 0;
        if (const PackageEntryHeader* entry = Package_FindEntry(path, &package); entry != nullptr) {
            // Unpacked data has to fit completely, as entries are not read in part. FileIoBuffer
            // is refused as the target because the packed bytes are staged there and decoding
            // would overwrite its own input.
            if (entry->unpackedSize > capacity || entry->packedSize > kPackageMaxPackedBytes ||
                buffer == FileIoBuffer) {
                File_NoteCurrentPath(path);
                return answer(false, kErrorArenaTooSmallForFile);
            }
            uint32_t decoded = 0, error = 0;
            bool ok = Package_DecodeEntryInto(buffer, entry, package, &decoded, &error);
            return answer(ok, ok ? decoded : error);
        }
    }
    if (leavesGameFolder(path)) return answer(false, kErrorFileOpen);
    FileHandle file = 0;
    // Non-zero stands for "not open yet", so the plain path is tried both when the data root was
    // not asked for and when opening under it failed.
    uint32_t result = 1;
    if ((capacityWord & kLoadIntoDataRootFirst) != 0) {
        char16_t joined[kFilePathUnits];
        Path_Combine(joined, kFilePathUnits, path, DataRoot);
        result = FileHook_Open(kFileOpenRead, joined, &file);
    }
    if (result != 0) result = FileHook_Open(kFileOpenRead, path, &file);
    if (result != 0) return answer(false, result);
    uint32_t size = 0;
    // Here 0 means failure, the reverse of the open, seek and read hooks, where 0 is success.
    if (FileHook_Size(file, &size) == 0) {
        FileHook_Close(file);
        return answer(false, kErrorShortRead);
    }
    if (size > capacity) {
        if ((capacityWord & 0x3F800000) != 0) {  // a capacity of 8 MiB or more: no partial read
            FileHook_Close(file);
            File_NoteCurrentPath(path);
            return answer(false, kErrorArenaTooSmallForFile);
        }
        // Below 8 MiB of capacity, a larger file is cut and still counts as success: with room for
        // 4096 bytes, a file of 5000 yields its first 4096 and the length 4096.
        size = capacity;
    }
    result = FileHook_Read(size, buffer, file);
    FileHook_Close(file);
    return answer(result == 0, result == 0 ? size : result);
}

// `capacity` is in bytes and `rows` is an array of 512-byte rows, each beginning with an entry
// path. Only an unknown package gives false; a package without matches gives true and a count of
// 0.
bool Package_ListEntries(uint32_t capacity, void* rows, const char16_t* pattern, FileHandle package,
                         uint32_t* count) {
    int slot = slotOf(package);
    if (slot < 0) return false;
    const PackageMount& mount = PackageMountTable[slot];
    uint8_t* out = static_cast<uint8_t*>(rows);
    uint32_t n = 0;
    for (uint32_t i = 0; i < mount.count; ++i) {
        if (Package_MatchWildcard(pattern, mount.directory[i].path) != 0) continue;
        // The difference cannot go below 0, because a row is only added after this test has found
        // room for it. With 1024 bytes, two rows fit and a third match ends the listing.
        if (capacity - n * 512 < 512) {
            *count = n;
            return true;
        }
        // Copies the 246 units, 492 bytes, including a possibly missing NUL; the last 20 bytes of
        // the row are left as the caller had them.
        memcpy(out + n * 512, mount.directory[i].path, sizeof mount.directory[i].path);
        ++n;
    }
    // Ascending by path, unit by unit as unsigned 16-bit values.
    auto pathOf = [&](uint32_t row) {
        // The row is copied out first, so the caller's buffer needs no particular alignment for
        // 16-bit reads.
        char16_t text[kPackageEntryPathUnits];
        memcpy(text, out + row * 512, sizeof text);
        return std::u16string(text, kPackageEntryPathUnits);
    };
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            // Whole 512-byte rows are exchanged, so bytes after the path travel with it. Each
            // comparison builds two strings and the work grows with the square of the row count.
            if (pathOf(j) < pathOf(i)) std::swap_ranges(out + i * 512, out + i * 512 + 512, out + j * 512);
        }
    }
    *count = n;
    return true;
}

// Returns 0 for a match and 1 for none. A '*' takes everything up to the next '.' or the end and
// never backs up: "*.txt" matches "a.txt" but not "a.b.txt", and "*" alone does not match "a.txt".
// Case counts.
uint32_t Package_MatchWildcard(const char16_t* pattern, const char16_t* path) {
    uint32_t i = 0;
    for (const char16_t* p = pattern;;) {
        // Keeps the reads within the field when it has no NUL; such a path matches no pattern.
        if (i >= kPackageEntryPathUnits) return 1;
        if (*p == u'*') {
            while (*p == u'*') ++p;
            while (i < kPackageEntryPathUnits && path[i] != 0 && path[i] != u'.') ++i;
            continue;
        }
        if (*p == 0) return path[i] == 0 ? 0 : 1;
        // '?' stands for exactly one unit, a '.' included, but not for the end of the path.
        if (path[i] == 0 || (*p != u'?' && *p != path[i])) return 1;
        ++p;
        ++i;
    }
}

// Fills the whole field, so no old bytes remain behind the NUL. A path of 246 units or more is cut
// and leaves the field without a NUL; checkEntry keeps such paths away from the writer.
void PackageEntryHeader_SetPath(char16_t* field, const char16_t* path) {
    uint32_t n = 0;
    while (n < kPackageEntryPathUnits) {
        field[n] = path[n];
        ++n;
        if (path[n - 1] == 0) break;
    }
    for (; n < kPackageEntryPathUnits; ++n) field[n] = 0;
}

// `destination` must have room for kFilePathUnits units. It is left untouched when the result is
// false.
bool Package_MakeTemporaryPath(char16_t* destination, const char16_t* path) {
    uint32_t length = Text_Length(path);
    // The 5 covers ".tmp" and its NUL, so the longest accepted path has kFilePathUnits - 5 units.
    // The first test keeps the addition from wrapping.
    if (length >= kFilePathUnits || length + 5 > kFilePathUnits) {
        Log_Write("Package_MakeTemporaryPath: path too long for the temporary package");
        return false;
    }
    memcpy(destination, path, length * sizeof(char16_t));
    memcpy(destination + length, u".tmp", 5 * sizeof(char16_t));
    return true;
}

namespace {

// The entry the writer adds: its header and its packed bytes (`size` bytes
// of data, then `padding` zero bytes).
struct NewEntry {
    // Points into FileIoBuffer, so nothing may use that buffer between encodeEntry and the writing
    // of the entry.
    const PackageEntryHeader* header;
    // The caller's own bytes for a stored entry, otherwise the encoded bytes staged in
    // FileIoBuffer.
    const void* data;
    uint32_t size;
    // Between 0 and 3; the header's packedSize is `size` plus this.
    uint32_t padding;
};

// Copies `count` bytes from `from` at `offset` to the end of `to`.
uint32_t copyBytes(FileHandle from, uint64_t offset, uint64_t count, FileHandle to, std::vector<uint8_t>& chunk) {
    // Seeks once, then relies on both files advancing as they are read and written. `to` must
    // already stand at its end, and `chunk` must not be empty or the loop would make no progress.
    if (uint32_t result = seekTo(from, offset); result != 0) return result;
    while (count > 0) {
        // With the writer's chunk of 1 MiB, a count of 2.5 MiB goes over in steps of 1, 1 and 0.5
        // MiB.
        uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count, chunk.size()));
        if (uint32_t result = FileHook_Read(step, chunk.data(), from); result != 0) return result;
        if (uint32_t result = FileHook_Write(step, chunk.data(), to); result != 0) return result;
        count -= step;
    }
    return 0;
}

// Writes the package without entry `skip` (-1: none) and with `added` (null:
// none) into the temporary file, then replaces the package by it.
uint32_t rewritePackage(int slot, int skip, const NewEntry* added) {
    PackageMount& mount = PackageMountTable[slot];
    const MountOrigin origin = mountOrigins[slot];
    char16_t temporary[kFilePathUnits];
    if (!Package_MakeTemporaryPath(temporary, origin.path.c_str())) return kErrorFileOpen;

    // A local header, not FileIoBuffer as in Package_ReadDirectory, because `added` still lies in
    // that buffer. The copy chunk is separate for the same reason.
    DataFileHeader header;
    uint32_t result = FileHook_Seek(0, 0, mount.file);
    if (result == 0) result = FileHook_Read(sizeof header, &header, mount.file);
    if (result != 0) return result;

    FileHandle out = 0;
    if (uint32_t opened = FileHook_Open(kFileOpenCreate | kFileOpenExclusive, temporary, &out); opened != 0) {
        return opened;
    }
    // The header goes last: until then the file's first bytes are zero.
    static const DataFileHeader blank{};
    result = FileHook_Write(sizeof blank, &blank, out);
    // Summed in 64 bits so that the limit test after the loop sees the true total before it is cut
    // to the header's 32-bit field.
    uint64_t size = sizeof header;
    uint32_t count = 0;
    std::vector<uint8_t> chunk(0x100000);
    for (uint32_t i = 0; result == 0 && i < mount.count; ++i) {
        if (static_cast<int>(i) == skip) continue;
        const PackageEntryHeader& entry = mount.directory[i];
        // An entry is copied as one block, header and packed bytes together. Kept entries stay in
        // their order but may move to lower offsets; reading the directory afterwards works out
        // the new positions.
        uint64_t bytes = sizeof entry + uint64_t{entry.packedSize};
        result = copyBytes(mount.file, entry.position, bytes, out, chunk);
        size += bytes;
        ++count;
    }
    if (result == 0 && added != nullptr) {
        result = FileHook_Write(sizeof *added->header, added->header, out);
        if (result == 0 && added->size > 0) result = FileHook_Write(added->size, added->data, out);
        static const uint8_t zeros[4] = {};
        if (result == 0 && added->padding > 0) result = FileHook_Write(added->padding, zeros, out);
        size += sizeof *added->header + uint64_t{added->size} + added->padding;
        ++count;
    }
    if (result == 0 && size > 0xFFFFFFFFu) result = kErrorRejected;
    if (result == 0) {
        // Only size and record count change; the other header fields are carried over from the old
        // package.
        header.size = static_cast<uint32_t>(size);
        header.recordCount = count;
        result = FileHook_Seek(0, 0, out);
        if (result == 0) result = FileHook_Write(sizeof header, &header, out);
    }
    if (result == 0) result = FileSystem_FlushFile(out);
    FileHook_Close(out);
    if (result == 0) result = FileSystem_MoveFile(origin.path.c_str(), temporary);
    // A write failure here is the folder's: the new file is in place, so the
    // handle goes on with it and the failure is reported after.
    const uint32_t moveResult = result;
    if (result != 0 && result != kErrorWriteFailed) {
        FileHook_Delete(1, temporary);
        File_NoteCurrentPath(origin.path.c_str());
        return result;
    }
    if (moveResult != 0) File_NoteCurrentPath(origin.path.c_str());
    // The package's handle goes on with the new file.
    FileHandle reopened = 0;
    result = FileHook_Open(origin.openFlags, origin.path.c_str(), &reopened);
    // The new file is put behind the existing handle value, so callers and the mount table go on
    // using the handle they have.
    if (result == 0) result = FileSystem_ReplaceHandle(mount.file, reopened);
    uint32_t directoryError = 0;
    // Rows and positions have shifted, so directory and path index are rebuilt from the new file.
    // An earlier error from reopening takes precedence over the one found here.
    if (!Package_ReadDirectory(mount.file, &directoryError) && result == 0) result = directoryError;
    return result != 0 ? result : moveResult;
}

}  // namespace

// A path the package does not hold counts as removed: true with error 0, and nothing is written.
// The same goes for a handle that is not mounted.
bool Package_RemoveEntry(const char16_t* path, FileHandle package, uint32_t* error) {
    const PackageEntryHeader* entry = Package_FindEntryIn(path, package);
    if (entry == nullptr) return setError(error, 0);
    int slot = slotOf(package);
    // The entry pointer lies in this slot's directory array, so the difference is its row number,
    // which rewritePackage leaves out.
    int index = static_cast<int>(entry - PackageMountTable[slot].directory);
    return setError(error, rewritePackage(slot, index, nullptr));
}

namespace {

// The writer's refusals (logged): 0 or 20.
uint32_t checkEntry(uint32_t method, uint32_t size, const char16_t* path) {
    // `method` indexes the codec table in encodeEntry and in the reader, so it has to be bounded
    // before either uses it.
    if (method > kPckMethodFieldGrid) {
        Log_Write("Package_UpsertEntry: rejected compression method %d", static_cast<int>(method));
        return kErrorRejected;
    }
    // A stored entry above the readers' limit could never be loaded again.
    if (method == kPckMethodStored && size > kPackageMaxPackedBytes) {
        Log_Write("Package_UpsertEntry: rejected stored entry of %u bytes", size);
        return kErrorRejected;
    }
    uint32_t pathUnits = Text_Length(path);
    if (pathUnits > kPackageFindPathUnits) {
        Log_Write("Package_UpsertEntry: path of %u units is too long to be found again; entry rejected", pathUnits);
        return kErrorRejected;
    }
    return 0;
}

// Encodes a checked entry into FileIoBuffer (its header at +512, packed data
// at +1024 unless stored); 0 or the codec's error. Nothing is written.
uint32_t encodeEntry(uint32_t method, uint32_t size, const void* data, const char16_t* path, NewEntry* added) {
    // `data` must not lie in FileIoBuffer: the header is cleared at +512 and encoded bytes are
    // written from +1024, both before the input is last read.
    uint8_t* staging = static_cast<uint8_t*>(FileIoBuffer);
    PackageEntryHeader* header = reinterpret_cast<PackageEntryHeader*>(staging + 512);
    memset(header, 0, sizeof *header);
    *added = {header, data, size, 0};
    if (method == kPckMethodStored) {
        // Pads to a multiple of four: size 5 gives 8 - 5 = 3, size 8 gives 0. The resulting
        // packedSize of 8 for 5 bytes is within what Package_DecodeEntryInto accepts for a stored
        // entry.
        added->padding = ((size + 3) & ~3u) - size;
        header->packedSize = size + added->padding;
    } else {
        uint32_t packed = 0, result = 0;
        // The output starts 1024 bytes into the buffer, so the encoder gets that much less room.
        // This also keeps the packed size below the limit the loaders enforce.
        if (!PckCodecTable.encode[method](kPackageMaxPackedBytes - 1024, staging + 1024, size, data, &packed,
                                          &result)) {
            return result != 0 ? result : kErrorRejected;
        }
        header->packedSize = packed;
        added->data = staging + 1024;
        added->size = packed;
    }
    header->method = method;
    // The offset is not known yet. Package_ReadDirectory works it out from the file, and
    // Package_AppendEntry sets it in its new row.
    header->position = 0;
    header->unpackedSize = size;
    // Holds the first four bytes of the unpacked data. Shorter data leaves the rest zero from the
    // memset, and with size 0 `data` is not read.
    if (size > 0) memcpy(&header->firstWord, data, std::min<uint32_t>(size, 4));
    PackageEntryHeader_SetPath(header->path, path);
    return 0;
}

}  // namespace

// Adds or replaces an entry by writing the whole package anew. A replaced entry loses its old
// place, since the new one goes behind the kept entries and so becomes the last row.
bool Package_UpsertEntry(uint32_t method, uint32_t size, const void* data, const char16_t* path,
                         FileHandle package, uint32_t* error) {
    if (uint32_t result = checkEntry(method, size, path); result != 0) return setError(error, result);
    int slot = slotOf(package);
    if (slot < 0) return setError(error, kErrorRejected);
    // Encode first: a failure here leaves the package as it was.
    NewEntry added{};
    if (uint32_t result = encodeEntry(method, size, data, path, &added); result != 0) return setError(error, result);
    const PackageEntryHeader* old = Package_FindEntryIn(path, package);
    // The row is looked up after encoding and handed over as a number, with -1 for a new path,
    // because the rewrite refills the directory the pointer refers to.
    int skip = old != nullptr ? static_cast<int>(old - PackageMountTable[slot].directory) : -1;
    return setError(error, rewritePackage(slot, skip, &added));
}

// Writes a new entry directly behind the last one in the open file, which spares copying the
// package. It needs a package opened writable or created; a path already present goes through
// Package_UpsertEntry instead.
bool Package_AppendEntry(uint32_t method, uint32_t size, const void* data, const char16_t* path,
                         FileHandle package, uint32_t* error) {
    int slot = slotOf(package);
    if (slot < 0 || (mountOrigins[slot].openFlags & (kFileOpenWritable | kFileOpenCreate)) == 0) {
        return setError(error, kErrorRejected);
    }
    // A path the package holds already is replaced the whole-file way.
    if (Package_FindEntryIn(path, package) != nullptr) return Package_UpsertEntry(method, size, data, path, package, error);
    PackageMount& mount = PackageMountTable[slot];
    // The new row goes to index `count`, so a full directory has no place for it.
    if (mount.count >= kPackageMaxEntries) return setError(error, kErrorRejected);
    if (uint32_t result = checkEntry(method, size, path); result != 0) return setError(error, result);
    NewEntry added{};
    if (uint32_t result = encodeEntry(method, size, data, path, &added); result != 0) return setError(error, result);
    // The end is taken from the last row, not from the file's length. Bytes left behind by an
    // append that failed before its header was written are therefore overwritten by the next one.
    uint64_t end = sizeof(DataFileHeader);
    if (mount.count > 0) {
        const PackageEntryHeader& last = mount.directory[mount.count - 1];
        end = uint64_t{last.position} + sizeof last + last.packedSize;
    }
    const uint64_t newEnd = end + sizeof(PackageEntryHeader) + added.header->packedSize;
    // Keeps the package within the range seekTo can reach, so a later append can still find its
    // end.
    if (newEnd > 0x7FFFFFFF) return setError(error, kErrorRejected);
    DataFileHeader header;
    uint32_t result = FileHook_Seek(0, 0, package);
    if (result == 0) result = FileHook_Read(sizeof header, &header, package);
    if (result == 0) result = seekTo(package, end);
    if (result == 0) result = FileHook_Write(sizeof *added.header, added.header, package);
    if (result == 0 && added.size > 0) result = FileHook_Write(added.size, added.data, package);
    static const uint8_t zeros[4] = {};
    if (result == 0 && added.padding > 0) result = FileHook_Write(added.padding, zeros, package);
    // The header last: until it counts the entry, readers see the package without it.
    if (result == 0) {
        header.size = static_cast<uint32_t>(newEnd);
        header.recordCount = mount.count + 1;
        result = FileHook_Seek(0, 0, package);
        if (result == 0) result = FileHook_Write(sizeof header, &header, package);
    }
    // Leaves before the row, count and index are touched, so the mounted directory goes on
    // describing the entries it had.
    if (result != 0) return setError(error, result);
    // The header is copied out of FileIoBuffer, which the next load will overwrite. Its position
    // is set to the real offset in place of the 0 written to the file.
    mount.directory[mount.count] = *added.header;
    mount.directory[mount.count].position = static_cast<uint32_t>(end);
    ++mount.count;
    // Comes last because the index refers to the row by number: row and count must already be in
    // place when it is added.
    PackagePathIndex_AddRow(static_cast<uint32_t>(slot), mount.count - 1);
    return setError(error, 0);
}

// Ends the temporary mount in any case: the handle is closed and its slot freed whether the result
// is true or false. With handle 0 there is nothing to flush or unmount, and only the move is done.
bool Package_CommitTemporary(FileHandle package, const char16_t* temporaryPath, const char16_t* finalPath) {
    // The whole file reaches the disk before its name does: after a crash the
    // final path holds the old package or the new one, never a part of it.
    uint32_t result = package != 0 ? FileSystem_FlushFile(package) : 0;
    // Runs even when the flush failed, and before the move, so no handle of this mount is still
    // open on the temporary file when it is renamed or deleted.
    Package_Unmount(package);
    if (result == 0) result = FileSystem_MoveFile(finalPath, temporaryPath);
    if (result == kErrorWriteFailed) {
        Log_Write("Package_CommitTemporary: \"%ls\" replaced, but its folder could not be written to the disk "
                  "(error 0x%08X)",
                  finalPath, result);
        return false;
    }
    if (result != 0) {
        Log_Write("Package_CommitTemporary: replacing \"%ls\" failed (error 0x%08X), the old file is kept", finalPath,
                  result);
        FileHook_Delete(1, temporaryPath);
        return false;
    }
    return true;
}

// The counterpart to committing: the mount is closed first, then its file is deleted. The result
// is the delete's code; handle 0 skips the unmounting only.
uint32_t Package_DiscardTemporary(FileHandle package, const char16_t* temporaryPath) {
    Package_Unmount(package);
    return FileHook_Delete(1, temporaryPath);
}
