// File services: the ten file slots, the data root, the shared I/O buffer,
// whole-file loading and the atomic writers.
//
// The engine reaches files only through the slots below, which FileSystem_Init
// fills once at start. Paths are UTF-16 engine paths (backslashes, written for
// a case-insensitive file system); every slot that takes a path notes it in
// the first error detail text, so that a later fatal error names it. A path
// with a character above U+00FF, or longer than 1,023 characters, is refused
// with the slot's path error (it has no 8-bit form: dropping the character
// would name another file).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr uint32_t kDataRootUnits = 256;
inline constexpr uint32_t kFileIoBufferBytes = 0x800000;
inline constexpr uint32_t kComputerNameUnits = 32;  // 64 bytes
inline constexpr uint32_t kFileListEntryUnits = 256;  // one listing row: 512 bytes
inline constexpr uint32_t kFilePathUnits = 1024;      // the path buffers of the file services

// The program file's folder without its final backslash (UTF-16).
extern char16_t DataRoot[kDataRootUnits];
// The name other subsystems use for it.
inline char16_t (&DataRootPath)[kDataRootUnits] = DataRoot;
// The current directory at start; empty when it could not be read.
extern char16_t SavedCurrentDirectory[kDataRootUnits];
// The machine's name ("Computer" until FileSystem_Init reads it).
extern char16_t ComputerNameText[kComputerNameUnits];
// One 8 MiB arena block, the staging buffer of package, savegame and network I/O.
extern void* FileIoBuffer;

// An open file: an opaque 64-bit value, 0 for none.
using FileHandle = uint64_t;

// Open flags (bits combine). With none the file must exist and opens read-only.
inline constexpr uint32_t kFileOpenRead = 0;
inline constexpr uint32_t kFileOpenCreate = 0x1;      // create or truncate; read and write
inline constexpr uint32_t kFileOpenExclusive = 0x2;   // no sharing at all
inline constexpr uint32_t kFileOpenAlways = 0x4;      // without 0x1: create a missing file
inline constexpr uint32_t kFileOpenWritable = 0x8;    // without 0x1: read and write access
// Writable files are written through (each write on the disk when it returns);
// with this bit writes are ordinary and FileSystem_FlushFile makes them durable.
inline constexpr uint32_t kFileOpenBuffered = 0x10;

// Listing types.
inline constexpr uint32_t kFileListFiles = 0;
inline constexpr uint32_t kFileListVolumeLabel = 1;
inline constexpr uint32_t kFileListFolders = 2;

// The file slots, in the engine's order. Results are 0 or an engine error
// number unless said otherwise.
//
// Lists what `pattern` (a path whose last component may hold * and ?) names:
// type 0 files, type 2 folders without "." and "..", type 1 the volume label
// of the drive in the pattern's first unit (none on Linux: 0). Rows of 256
// units go to `out` while `capacity` bytes last; the search goes on without
// adding. The rows come sorted without regard to case. Returns the count.
extern uint32_t (*FileHook_List)(uint32_t type, uint32_t unused, uint32_t capacity, char16_t* out,
                                 const char16_t* pattern);
// Creates a folder; flags bit 0 creates missing parents first. 0, or 8 (also
// when the folder exists).
extern uint32_t (*FileHook_MakeDirectory)(uint32_t flags, const char16_t* path);
// Deletes a file: 0, or 1.
extern uint32_t (*FileHook_Delete)(uint32_t unused, const char16_t* path);
// 1 with the position, or 0 with position 0.
extern uint32_t (*FileHook_Tell)(FileHandle file, int32_t* position);
// method 0 from the start, 1 from the current position, 2 from the end: 0, or 9.
extern uint32_t (*FileHook_Seek)(uint32_t method, int32_t distance, FileHandle file);
// 1 with the size, or 0 with size 0.
extern uint32_t (*FileHook_Size)(FileHandle file, uint32_t* size);
// 0; 8 when the write fails; 7 when fewer bytes were written. A count of 0
// writes nothing and sets the end of the file at the current position.
extern uint32_t (*FileHook_Write)(uint32_t count, const void* buffer, FileHandle file);
// 0, or 6 when fewer bytes than asked were read (a failed read counts as short).
extern uint32_t (*FileHook_Read)(uint32_t count, void* buffer, FileHandle file);
// Nonzero when the handle was closed.
extern uint32_t (*FileHook_Close)(FileHandle file);
// 0 with the handle, or 1.
extern uint32_t (*FileHook_Open)(uint32_t flags, const char16_t* path, FileHandle* file);
// Replaces `target` by `source` (FileSystem_MoveFile): 0, or 1. The atomic
// writers' last step, a slot so that a failing rename can be shown.
extern uint32_t (*FileHook_Move)(const char16_t* target, const char16_t* source);

// Copies a path into the first error detail text (at most 255 units and a
// NUL, the rest of the text zeroed), so that a fatal error names it.
void File_NoteCurrentPath(const char16_t* path);

// Fixes DataRoot (the program's folder, its UTF-8 path decoded), installs the
// file slots, reads the computer name, allocates FileIoBuffer (fatal on
// failure), remembers the current directory and mounts "engine.pck" through
// the start-up hook when one is installed.
void FileSystem_Init();
// Installs the ten slot functions (done by FileSystem_Init; tests use it alone).
void FileSystem_InstallSlots();
// Makes the directory remembered at start the current one again.
void FileSystem_RestoreCurrentDirectory();
// True when the UTF-16 engine path names an existing directory.
bool FileSystem_IsDirectory(const char16_t* path);

// The whole file in a new arena block (free it through ArenaHooks.Free): the
// path under DataRoot first, then as given. False with the error: the open's,
// 5 when the arena cannot hold it (size in detail text 1), 6 when it cannot
// be read (also when its size cannot be read).
bool FileSystem_LoadFile(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error);
// The whole file (at most 1 MiB) in a heap vector; absent when it cannot be
// opened, is larger, or cannot be read whole. No DataRoot fallback.
std::optional<std::vector<uint8_t>> FileSystem_ReadWholeFile(const char16_t* path);
// The same as a success flag; *out is emptied on failure.
bool FileSystem_ReadWholeFile(std::vector<uint8_t>* out, const char16_t* path);
// Replaces `target` by `source`: 0, or 1. Notes the target path.
uint32_t FileSystem_MoveFile(const char16_t* target, const char16_t* source);
// The atomic writers: write `path` + ".tmp", flush it to the disk, move it over
// `path`. On any failure the temporary file is deleted and the old file stays
// as it was. Errors: 1 (path, open, move), 7 and 8 (write, flush).
uint32_t FileSystem_WriteBufferAtomic(const char16_t* path, std::span<const uint8_t> data);
uint32_t FileSystem_WriteFileAtomic(uint32_t size, const void* data, const char16_t* path);
// The current directory (at most 256 units with its NUL); false when it
// cannot be read or is not 1 to 254 characters long.
bool FileSystem_GetCurrentDirectory(char16_t* out);
// 0, or 10.
uint32_t FileSystem_SetCurrentDirectory(const char16_t* path);

// Writes an open file's data to the disk: 0, or 8.
uint32_t FileSystem_FlushFile(FileHandle file);
// Makes `keep` refer to the file open as `replacement` (which is closed), so
// that holders of `keep` go on with the new file: 0, or 1.
uint32_t FileSystem_ReplaceHandle(FileHandle keep, FileHandle replacement);

// An engine path in its 8-bit form (units below 256 as bytes); false when a
// unit is above 255 or the result does not fit `capacity` with its NUL.
bool FileSystem_PathToBytes(const char16_t* path, char* out, uint32_t capacity);
