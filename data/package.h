// Package archives: the data files' common header, the mount table, the
// lookup of data files (custom map, packages, loose files) and the writer.
//
// A package is a 512-byte header (magic "pck", total size at 4, entry count
// at 176) followed by its entries back to back: a 512-byte entry header, then
// the packed data. Mounted packages keep copies of their entry headers in an
// arena block, so a lookup touches no file. Everything stages through
// FileIoBuffer: at most 8 MiB of packed data per entry, and no two package
// operations may overlap (main thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/files.h"

// The 512-byte header that opens every data file of the game.
struct DataFileHeader {
    uint8_t magic[4];             // three lower-case letters and a NUL
    uint32_t size;                // the whole file (or the loaded asset)
    uint32_t formatVersion;
    uint32_t converterVersion;
    uint32_t createdTime;         // hour << 16 | minute << 8 | second
    uint32_t createdDate;         // year << 16 | month << 8 | day
    uint32_t moreTimes[4];        // two further time and date pairs
    uint8_t unused[8];
    char16_t computerName[32];
    char16_t computerName2[32];
    uint32_t recordCount;         // packages: the entry count
    uint8_t kindSpecific[332];
};
static_assert(sizeof(DataFileHeader) == 512);
static_assert(offsetof(DataFileHeader, size) == 4);
static_assert(offsetof(DataFileHeader, converterVersion) == 12);
static_assert(offsetof(DataFileHeader, computerName) == 48);
static_assert(offsetof(DataFileHeader, computerName2) == 112);
static_assert(offsetof(DataFileHeader, recordCount) == 176);

inline constexpr uint32_t kPackageMagic = 0x006B6370;  // "pck" and NUL
inline constexpr uint32_t kPackageMaxEntries = 1024;
inline constexpr uint32_t kPackageMountSlots = 1024;
inline constexpr uint32_t kPackageEntryPathUnits = 246;
// The longest path Package_FindEntry finds (units before the NUL).
inline constexpr uint32_t kPackageFindPathUnits = 244;
// The most packed bytes of one entry: FileIoBuffer's size.
inline constexpr uint32_t kPackageMaxPackedBytes = 0x800000;

// The 512-byte header ahead of every entry's packed data.
struct PackageEntryHeader {
    char16_t path[kPackageEntryPathUnits];  // lower case, NUL-terminated, zero-filled
    uint32_t position;      // 0 in the file; in a directory the offset of this header
    uint32_t unpackedSize;
    uint32_t firstWord;     // the first 32-bit word of the unpacked data
    uint32_t packedSize;    // data bytes behind the header
    uint32_t method;        // PckMethod
};
static_assert(sizeof(PackageEntryHeader) == 512);
static_assert(offsetof(PackageEntryHeader, position) == 492);
static_assert(offsetof(PackageEntryHeader, unpackedSize) == 496);
static_assert(offsetof(PackageEntryHeader, packedSize) == 504);
static_assert(offsetof(PackageEntryHeader, method) == 508);

// One slot of the mount table: a free slot has file 0. The file handle is
// the package's key in every operation on one package.
struct PackageMount {
    FileHandle file;
    PackageEntryHeader* directory;  // 1,024 rows in the arena
    uint32_t count;
};
extern PackageMount PackageMountTable[kPackageMountSlots];

// The package code's I/O buffer as other subsystems name it (the movie
// player reads a file header into it): FileIoBuffer itself.
inline void*& PackageIoBuffer = FileIoBuffer;

// The custom-map project's file serving, asked first by every lookup: true
// with the project's bytes (still owned by it) when it serves the path.
// Empty: nothing is served.
using CustomMapServeFileFn = bool (*)(const char16_t* path, const void** data, uint32_t* length);
extern CustomMapServeFileFn CustomMapHook_ServeFile;

// Mounting. The out word gets the handle on success, else the error: 1 (no
// package or not openable), 20 (no free slot, too many entries), the
// arena's error, or a read error of the directory. Packages are opened for
// reading; the writable form serves the savegame and progress writers, which
// write into the package through its handle.
bool Package_Mount(uint32_t slot, const char16_t* path, uint64_t* handleOrError);
bool Package_MountFirstFree(const char16_t* path, uint64_t* handleOrError);
bool Package_MountLastFree(const char16_t* path, uint64_t* handleOrError);
bool Package_MountWritableFirstFree(const char16_t* path, uint64_t* handleOrError);
// The writable form for a package being built under a temporary name: its
// writes are not written through one by one; Package_CommitTemporary makes
// the whole file durable before it takes the final name.
bool Package_MountTemporaryFirstFree(const char16_t* path, uint64_t* handleOrError);
// (Re)reads the entry headers of a mounted package.
bool Package_ReadDirectory(FileHandle package, uint32_t* error);
// Frees the directory, closes the file and clears the slot; 0 or an unknown
// handle does nothing.
void Package_Unmount(FileHandle package);

// The entry of a path in all mounted packages, slots in order: the path is
// compared lower-cased (A-Z only) and may have at most 244 units. The
// caller's path is not changed. The package's handle goes to *package.
const PackageEntryHeader* Package_FindEntry(const char16_t* path, FileHandle* package);
// The entry in one package, compared as written (at most 245 units).
const PackageEntryHeader* Package_FindEntryIn(const char16_t* path, FileHandle package);

// The whole file in a new arena buffer, looked up in the custom-map project,
// then the packages, then as a loose file; null with the error. A path that
// is absolute, carries a drive letter or climbs out with ".." is never
// looked up as a loose file (logged, error 1).
void* Package_LoadEntry(const char16_t* path, uint32_t* size, uint32_t* error);
// The check alone (nothing logged): true for a path that is absolute, carries
// a drive letter or has a ".." component.
bool Package_PathLeavesGameFolder(const char16_t* path);
// The same without the size; the first eight failures of a run are logged
// with a stack dump.
void* Package_LoadEntryChecked(const char16_t* path, uint32_t* error);
bool Package_TryLoadEntry(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error);
// Gives a buffer of the loaders above back to the arena; null is allowed.
void Package_FreeEntry(void* buffer);
// Loads into the caller's buffer. The capacity word holds the capacity in its
// low 30 bits; bit 31 skips the custom map and the packages, bit 30 tries
// the loose file under the data root first. The out word gets the length or
// the error.
inline constexpr uint32_t kLoadIntoLooseOnly = 0x80000000u;
inline constexpr uint32_t kLoadIntoDataRootFirst = 0x40000000u;
bool Package_LoadEntryInto(uint32_t capacityWord, void* buffer, const char16_t* path, uint32_t* lengthOrError);
// Reads and decodes one entry of a mounted package into `destination`, which
// holds the entry's unpacked size; the length written is that size.
bool Package_DecodeEntryInto(void* destination, const PackageEntryHeader* entry, FileHandle package,
                             uint32_t* length, uint32_t* error);

// Copies the paths of a package's entries that match `pattern` into 512-byte
// rows (the path field; the row's last 20 bytes are left as they were),
// sorted by path when all fit; with no room for the next match, stops there
// unsorted. False for a handle not mounted.
bool Package_ListEntries(uint32_t capacity, void* rows, const char16_t* pattern, FileHandle package,
                         uint32_t* count);
// 0 when the entry path matches the pattern, 1 when not. "*" takes the path's
// units up to the next "." or the end (no backtracking), "?" any one unit,
// every other unit must be equal (case counts).
uint32_t Package_MatchWildcard(const char16_t* pattern, const char16_t* path);

// The writer. Every change is written into a new file beside the package
// (its path + ".tmp"), which replaces the package only when it was written
// and flushed whole; on any failure the package stays as it was. The
// package's handle stays valid and its directory is read again.
bool Package_RemoveEntry(const char16_t* path, FileHandle package, uint32_t* error);
// Adds or replaces an entry packed by `method` (0, 1 or 2). Refused: another
// method, packed data above 8 MiB (no reader could load it) and a path
// longer than Package_FindEntry finds.
bool Package_UpsertEntry(uint32_t method, uint32_t size, const void* data, const char16_t* path,
                         FileHandle package, uint32_t* error = nullptr);
// Appends an entry to a package being built (a temporary package nobody else
// reads): its header and packed data go to the end of the file in place, then
// the package header counts it. Refusals and codec errors as the upsert's;
// a path the package holds already is replaced as the upsert does. On a write
// failure the file may hold bytes past its counted end: discard the package.
bool Package_AppendEntry(uint32_t method, uint32_t size, const void* data, const char16_t* path,
                         FileHandle package, uint32_t* error = nullptr);
// Copies a path (at most 246 units with its NUL) into an entry header's path
// field and zero-fills the rest.
void PackageEntryHeader_SetPath(char16_t* field, const char16_t* path);
// path + ".tmp" into a 1,024-unit buffer; false (logged) when it does not fit.
bool Package_MakeTemporaryPath(char16_t* destination, const char16_t* path);
// Writes the temporary package to the disk (fsync), unmounts it and moves it
// over the final path (the folder synced too); on failure (logged) deletes
// it and keeps the old file.
bool Package_CommitTemporary(FileHandle package, const char16_t* temporaryPath, const char16_t* finalPath);
// Unmounts the temporary package and deletes its file; the delete's result.
uint32_t Package_DiscardTemporary(FileHandle package, const char16_t* temporaryPath);
// Test support: forgets which of the rationed log lines were written (the
// wrong-magic line and the counted load failures and refusals), as in a
// fresh process.
void Packages_ResetLogRations();
