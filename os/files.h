// Files: the Linux form of the 8-bit (ANSI) file functions the engine was
// written against.
//
// Paths here are the engine's 8-bit paths: Latin-1 bytes, with backslashes or
// slashes, written for a case-insensitive file system. They become native
// paths by turning backslashes into slashes and encoding the Latin-1 bytes as
// UTF-8; when that path does not exist, each component is matched without
// regard to case (ASCII and Latin-1 letters) against the folder that holds it.
// Relative paths count from the current directory.
//
// A handle is an opaque 64-bit value, 0 for none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using OsFileHandle = uint64_t;

// Open flags (they combine as the engine's do).
inline constexpr uint32_t kOsFileCreate = 0x1;      // create or truncate; read and write access
inline constexpr uint32_t kOsFileExclusive = 0x2;   // no other opener at the same time
inline constexpr uint32_t kOsFileOpenAlways = 0x4;  // without create: make a missing file
inline constexpr uint32_t kOsFileWritable = 0x8;    // without create: read and write access
inline constexpr uint32_t kOsFileBuffered = 0x10;   // writes are not written through (sync with OsFile_Flush)

// The native path of an engine path (see above). False when the path is empty
// or is no valid 8-bit path.
bool OsFile_NativePath(const char* path, std::string* out);

// Opens a file; 0 when it cannot be opened. Writable files are opened with
// write-through (each write reaches the disk before it returns) unless
// kOsFileBuffered asks for ordinary writes. Sharing
// follows the engine's rules with advisory locks: an exclusive opener fails
// while anybody else has the file open, and everybody fails while an
// exclusive opener has it.
OsFileHandle OsFile_Open(const char* path, uint32_t flags);
bool OsFile_Close(OsFileHandle file);
// Bytes read (fewer at the end of the file), or -1 on an error.
int64_t OsFile_Read(OsFileHandle file, void* buffer, uint32_t count);
// Bytes written, or -1 when nothing could be written.
int64_t OsFile_Write(OsFileHandle file, const void* buffer, uint32_t count);
// Sets the end of the file at the current position.
bool OsFile_TruncateHere(OsFileHandle file);
// method 0 from the start, 1 from the current position, 2 from the end; the
// new position in *position (may be null).
bool OsFile_Seek(OsFileHandle file, int64_t distance, uint32_t method, int64_t* position);
bool OsFile_Size(OsFileHandle file, uint64_t* size);
// Writes the file's data to the disk.
bool OsFile_Flush(OsFileHandle file);
// A second, read-only handle of the file open as `file`, with a position of
// its own (the same file even if it was renamed); 0 when it cannot be opened.
OsFileHandle OsFile_Reopen(OsFileHandle file);
// Makes `keep` refer to the file open as `replacement` and closes
// `replacement`: holders of `keep` go on with the new file.
bool OsFile_Adopt(OsFileHandle keep, OsFileHandle replacement);

// Native (UTF-8) paths, as the recorder names its files. Creates a file for
// writing only when none of that name exists (others may read it meanwhile);
// 0 when it cannot, with *exists true when the name was taken.
OsFileHandle OsFile_CreateNewNative(const char* path, bool* exists);
// Opens a file for reading, sharing reading and writing with others; 0 when
// it cannot be opened or is a folder.
OsFileHandle OsFile_OpenSharedNative(const char* path);

bool OsFile_Delete(const char* path);
// Creates one folder (its parent must exist); false when it already exists.
bool OsFile_MakeDirectory(const char* path);
// Replaces `target` by `source` (a rename on one file system) and writes the
// folder's change to the disk. False when nothing was moved; `synced` (when
// given) is false when the move was made but a folder's change could not be
// written to the disk.
bool OsFile_Move(const char* target, const char* source, bool* synced = nullptr);
// Writes a folder's entries to the disk: false when the folder cannot be
// opened or its sync fails (a file system without folder syncs succeeds).
// A slot so that a test can make it fail.
extern bool (*OsFile_SyncFolder)(const char* folder);
bool OsFile_IsDirectory(const char* path);

// Directory listing with the engine's wildcards: the pattern's last component
// may hold '*' (any run of characters, dots included) and '?' (one
// character), matched without regard to case; "*.*" matches every name.
// Kind 0 lists files, kind 2 folders other than "." and "..". Names come in
// the folder's own order, as 8-bit (Latin-1) texts; a name that has no 8-bit
// form (not UTF-8, or a character above U+00FF) could not be opened through
// an engine path and is left out. False when the folder cannot be read.
bool OsFile_List(const char* pattern, uint32_t kind, std::vector<std::string>* names);
// The wildcard rule alone (8-bit texts).
bool OsFile_MatchWildcard(const char* pattern, const char* name);

// The current directory as an 8-bit (Latin-1) text; false when it cannot be
// read or has no 8-bit form.
bool OsFile_GetCurrentDirectory(std::string* out);
bool OsFile_SetCurrentDirectory(const char* path);

// The machine's name (8-bit); false when it cannot be read.
bool OsSystem_ComputerName(std::string* out);

// UTF-8 to Latin-1 (false when a character has no 8-bit form) and back.
bool OsText_Utf8ToLatin1(const std::string& utf8, std::string* out);
std::string OsText_Latin1ToUtf8(const std::string& latin1);
