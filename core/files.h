// File services: the data root, the file slots and the shared I/O buffer.
#pragma once

#include <cstdint>

inline constexpr uint32_t kDataRootUnits = 256;
inline constexpr uint32_t kFileIoBufferBytes = 0x800000;

// The program file's folder without its final backslash (UTF-16).
extern char16_t DataRoot[kDataRootUnits];
// One 8 MiB arena block, the staging buffer of package, savegame and network I/O.
extern void* FileIoBuffer;

// Fixes DataRoot, installs the file slots, allocates FileIoBuffer (fatal on
// failure), remembers the current directory and mounts "engine.pck".
void FileSystem_Init();
// Makes the directory remembered at start the current one again.
void FileSystem_RestoreCurrentDirectory();
// True when the UTF-16 engine path names an existing directory.
bool FileSystem_IsDirectory(const char16_t* path);

// File slots used by the start-up chain (the others come with the file services).
inline constexpr uint32_t kFileOpenRead = 0;
// Opens a file by its UTF-16 engine path; 0 or an error number, the handle through `file`.
extern uint32_t (*FileHook_Open)(void** file, const char16_t* path, uint32_t mode);
extern uint32_t (*FileHook_Close)(void* file);

// Turns an engine path (backslashes, written on a case-insensitive file
// system) into a Linux path that exists when any case variant of it does.
// Relative paths are resolved against the current directory.
void FileSystem_NativePath(const char16_t* path, char* out, uint32_t capacity);
