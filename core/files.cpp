// File services: the ten file slots over the os layer, the data root, the
// shared I/O buffer, whole-file loading and the atomic writers.
//
// Paths reach the os layer in their 8-bit form (one byte per UTF-16 unit
// below 256). A unit above 255 has no 8-bit form: such a path is refused, as
// dropping the unit would name another file. The os layer resolves each
// component without regard to case when the path does not exist as written.
#include "core/files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/errors.h"
#include "core/fatal.h"
#include "core/startup.h"
#include "core/text.h"
#include "os/files.h"
#include "os/process.h"

// Routes file work through replaceable function pointers, whose defaults note the path in detail
// text 0, convert it to bytes and call the os layer. FileSystem_Init must run first, with the
// arena's Alloc hook already set: it finds the data root, installs the defaults and allocates the
// shared buffer. The whole-file loaders and the atomic writers sit on top and go through the same
// pointers, so a replaced slot affects them too.
char16_t DataRoot[kDataRootUnits];
char16_t SavedCurrentDirectory[kDataRootUnits];
char16_t ComputerNameText[kComputerNameUnits] = u"Computer";
void* FileIoBuffer;

uint32_t (*FileHook_List)(uint32_t, uint32_t, uint32_t, char16_t*, const char16_t*);
uint32_t (*FileHook_MakeDirectory)(uint32_t, const char16_t*);
uint32_t (*FileHook_Delete)(uint32_t, const char16_t*);
uint32_t (*FileHook_Tell)(FileHandle, int32_t*);
uint32_t (*FileHook_Seek)(uint32_t, int32_t, FileHandle);
uint32_t (*FileHook_Size)(FileHandle, uint32_t*);
uint32_t (*FileHook_Write)(uint32_t, const void*, FileHandle);
uint32_t (*FileHook_Read)(uint32_t, void*, FileHandle);
uint32_t (*FileHook_Close)(FileHandle);
// Set statically, so a move works before FileSystem_InstallSlots; the other slots are null until
// then.
uint32_t (*FileHook_Move)(const char16_t*, const char16_t*) = FileSystem_MoveFile;
uint32_t (*FileHook_Open)(uint32_t, const char16_t*, FileHandle*);

void File_NoteCurrentPath(const char16_t* path) {
    char16_t* out = ErrorDetailText[0];
    size_t n = 0;
    for (; path != nullptr && n + 1 < kErrorDetailUnits && path[n] != 0; ++n) out[n] = path[n];
    // Clears the whole rest of the text, so nothing of a longer earlier path stays behind the new
    // one.
    for (; n < kErrorDetailUnits; ++n) out[n] = 0;
}

// Gives false and an empty `out` for a path that cannot be converted whole; it is never cut. With
// 1,024 bytes, 1,023 units fit and 1,024 are refused. A null path converts to an empty one and
// counts as success.
bool FileSystem_PathToBytes(const char16_t* path, char* out, uint32_t capacity) {
    if (capacity == 0) return false;
    uint32_t n = 0;
    for (; path != nullptr && path[n] != 0; ++n) {
        if (path[n] > 0xFF || n + 1 >= capacity) {
            out[0] = '\0';
            return false;
        }
        out[n] = static_cast<char>(path[n]);
    }
    out[n] = '\0';
    return true;
}

// Notes the path and converts it into the 1,024-byte 8-bit form.
static bool notedBytes(const char16_t* path, char (&bytes)[kFilePathUnits]) {
    // Noted before converting, so that a refused path is still the one an error message names.
    File_NoteCurrentPath(path);
    return FileSystem_PathToBytes(path, bytes, sizeof bytes);
}

// Widens byte by byte without decoding UTF-8: a two-byte character becomes two units, which
// FileSystem_PathToBytes later turns back into the same two bytes. A listed name can therefore be
// opened again unless it was cut to fit.
static void widen(const std::string& text, char16_t* out, size_t units) {
    size_t n = 0;
    for (; n < text.size() && n + 1 < units; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
}

// Ascending order without regard to case (A-Z and the Latin-1 capitals).
static char16_t foldUnit(char16_t c) {
    // 0xD7 is the multiplication sign; adding 32 would turn it into the division sign, 0xF7, and
    // make two unrelated characters equal.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
}

static int compareNoCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = foldUnit(*a), y = foldUnit(*b);
        if (x != y) return x < y ? -1 : 1;
        // Reached only with equal units, so 0 means both texts end here. A text that is the start
        // of a longer one sorts first, as its 0 is below any other unit.
        if (x == 0) return 0;
    }
}

// Returns the number of entries written, and 0 both for an empty folder and for a failure. Each
// entry takes a fixed kFileListEntryUnits units, so entry i starts at out + i *
// kFileListEntryUnits.
static uint32_t listFiles(uint32_t type, uint32_t, uint32_t capacity, char16_t* out, const char16_t* pattern) {
    char bytes[kFilePathUnits];
    if (!notedBytes(pattern, bytes)) return 0;
    if (type != kFileListFiles && type != kFileListFolders) return 0;  // Linux drives have no volume label
    std::vector<std::string> names;
    if (!OsFile_List(bytes, type, &names)) return 0;
    uint32_t count = 0;
    for (const std::string& name : names) {
        // Capacity counts bytes, hence the factor 2 for UTF-16 units. Names beyond it are dropped
        // before sorting: the result is the first names the os layer gave, in order, not the
        // alphabetically first of the folder.
        if (capacity < kFileListEntryUnits * 2) break;
        widen(name, out + count * kFileListEntryUnits, kFileListEntryUnits);
        ++count;
        capacity -= kFileListEntryUnits * 2;
    }
    // Bubble sort: passes from the front, each one entry shorter.
    for (uint32_t pass = count; pass > 1; --pass) {
        for (uint32_t i = 0; i + 1 < pass; ++i) {
            char16_t* a = out + i * kFileListEntryUnits;
            char16_t* b = a + kFileListEntryUnits;
            // Strictly less: names that differ only in case keep the order they were listed in.
            if (compareNoCase(b, a) < 0) {
                for (uint32_t u = 0; u < kFileListEntryUnits; ++u) std::swap(a[u], b[u]);
            }
        }
    }
    return count;
}

// Tries the full path first and climbs only on failure. With flag bit 0 set and only "a" present,
// "a\b\c" fails, the call for "a\b" succeeds, and the second try then creates "c".
static uint32_t makeDirectory(uint32_t flags, const char16_t* path) {
    char bytes[kFilePathUnits];
    if (!notedBytes(path, bytes)) return kErrorWriteFailed;
    if (OsFile_MakeDirectory(bytes)) return 0;
    if (flags & 1) {
        std::u16string parent(path);
        size_t cut = parent.find_last_of(u'\\');
        // A cut at 0 would leave an empty parent. Each level is shorter than the one before, so
        // the recursion ends.
        if (cut != std::u16string::npos && cut > 0) {
            parent.resize(cut);
            if (makeDirectory(flags, parent.c_str()) == 0) {
                // The call for the parent noted its own path; the message must name the one asked
                // for.
                File_NoteCurrentPath(path);
                if (OsFile_MakeDirectory(bytes)) return 0;
            }
        }
    }
    File_NoteCurrentPath(path);
    return kErrorWriteFailed;
}

static uint32_t deleteFile(uint32_t, const char16_t* path) {
    char bytes[kFilePathUnits];
    if (!notedBytes(path, bytes) || !OsFile_Delete(bytes)) return kErrorFileOpen;
    return 0;
}

// Returns 1 for success and 0 for failure, the reverse of the slots that return an error number;
// sizeOfFile and closeFile do the same. The position is read by seeking 0 bytes from the current
// one, and one above INT32_MAX counts as a failure.
static uint32_t tellFile(FileHandle file, int32_t* position) {
    int64_t at = 0;
    if (!OsFile_Seek(file, 0, 1, &at) || at > INT32_MAX) {
        *position = 0;
        return 0;
    }
    *position = static_cast<int32_t>(at);
    return 1;
}

static uint32_t seekFile(uint32_t method, int32_t distance, FileHandle file) {
    return OsFile_Seek(file, distance, method, nullptr) ? 0u : uint32_t{kErrorSeekFailed};
}

// The return value alone tells an empty file (1, size 0) from a failure (0, size 0). Files of 4
// GiB and more fail, as their size does not fit 32 bits.
static uint32_t sizeOfFile(FileHandle file, uint32_t* size) {
    uint64_t bytes = 0;
    if (!OsFile_Size(file, &bytes) || bytes > UINT32_MAX) {
        *size = 0;
        return 0;
    }
    *size = static_cast<uint32_t>(bytes);
    return 1;
}

static uint32_t writeFile(uint32_t count, const void* buffer, FileHandle file) {
    // A count of 0 is a command, not an empty write: it cuts the file at the current position.
    if (count == 0) return OsFile_TruncateHere(file) ? 0u : uint32_t{kErrorWriteFailed};
    int64_t written = OsFile_Write(file, buffer, count);
    // Must come before the cast below, which would turn -1 into a huge count that passes as
    // complete.
    if (written < 0) return kErrorWriteFailed;
    return static_cast<uint64_t>(written) < count ? uint32_t{kErrorShortWrite} : 0u;
}

static uint32_t readFile(uint32_t count, void* buffer, FileHandle file) {
    int64_t read = OsFile_Read(file, buffer, count);
    // Reaching the end early is an error as well: 60 bytes read of 100 asked give kErrorShortRead.
    // Callers therefore ask for the exact size.
    return read < 0 || static_cast<uint64_t>(read) < count ? uint32_t{kErrorShortRead} : 0u;
}

static uint32_t closeFile(FileHandle file) { return OsFile_Close(file) ? 1 : 0; }

// The engine's open flags are the platform layer's.
static_assert(kFileOpenCreate == kOsFileCreate && kFileOpenExclusive == kOsFileExclusive &&
              kFileOpenAlways == kOsFileOpenAlways && kFileOpenWritable == kOsFileWritable &&
              kFileOpenBuffered == kOsFileBuffered);

// Handle 0 means no file; it is stored first, so a refused path leaves no stale handle with the
// caller.
static uint32_t openFile(uint32_t flags, const char16_t* path, FileHandle* file) {
    *file = 0;
    char bytes[kFilePathUnits];
    if (!notedBytes(path, bytes)) return kErrorFileOpen;
    *file = OsFile_Open(bytes, flags);
    return *file != 0 ? 0u : uint32_t{kErrorFileOpen};
}

// Puts every slot back to its default, including a Move slot replaced earlier.
void FileSystem_InstallSlots() {
    FileHook_Move = FileSystem_MoveFile;
    FileHook_List = listFiles;
    FileHook_MakeDirectory = makeDirectory;
    FileHook_Delete = deleteFile;
    FileHook_Tell = tellFile;
    FileHook_Seek = seekFile;
    FileHook_Size = sizeOfFile;
    FileHook_Write = writeFile;
    FileHook_Read = readFile;
    FileHook_Close = closeFile;
    FileHook_Open = openFile;
}

// Leaves detail text 0 alone, so a mere question does not change the path a later error names.
bool FileSystem_IsDirectory(const char16_t* path) {
    char bytes[kFilePathUnits];
    return FileSystem_PathToBytes(path, bytes, sizeof bytes) && OsFile_IsDirectory(bytes);
}

void FileSystem_Init() {
    // 1. DataRoot: the program's folder, its UTF-8 path decoded.
    char program[256];
    // Without a module path the text is empty, and DataRoot ends up empty too.
    if (OsProcess_ModulePath(program, sizeof program) == 0) program[0] = '\0';
    // The path comes as the file system's bytes: UTF-8, or a byte that is no
    // UTF-8 standing for itself.
    const size_t programBytes = strnlen(program, sizeof program);
    // Gives a fatal error during start-up a last path to log before any file has been opened.
    Text_Utf8OrBytesToWide(program, programBytes, ErrorDetailText[0], kErrorDetailUnits);
    char16_t wide[256];
    Text_Utf8OrBytesToWide(program, programBytes, wide, 256);
    uint32_t length = 0;
    for (uint32_t i = 0; wide[i] != 0; ++i) {
        // Ends as the index of the last backslash, which is also the folder's length without it:
        // "C:\game\run.exe" gives 7 and the root "C:\game". With no backslash it stays 0.
        if (wide[i] == u'\\') length = i;
    }
    if (length >= kDataRootUnits) length = kDataRootUnits - 1;
    memcpy(DataRoot, wide, length * sizeof(char16_t));
    DataRoot[length] = 0;

    // 2. The slots.
    FileSystem_InstallSlots();

    // 3. The computer name (64 bytes).
    std::string name;
    if (OsSystem_ComputerName(&name)) {
        // Cleared only once a name is known; otherwise the default "Computer" stays.
        memset(ComputerNameText, 0, sizeof ComputerNameText);
        Text_WidenAscii(sizeof ComputerNameText, ComputerNameText, name.c_str());
    }

    // 4. The shared I/O buffer.
    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        // Does not return, so the steps below run only with the buffer allocated.
        FatalError_RaiseMessage("error: IO: initialization failed!");
    }

    // 5. The current directory, for the shutdown.
    if (!FileSystem_GetCurrentDirectory(SavedCurrentDirectory)) SavedCurrentDirectory[0] = 0;

    // 6. "engine.pck" into the last free mount slot; a failure is not reported here.
    if (StartupHooks.Package_MountLastFree != nullptr) {
        uint64_t handleOrError = 0;
        StartupHooks.Package_MountLastFree(u"engine.pck", &handleOrError);
    }
}

void FileSystem_RestoreCurrentDirectory() {
    // Empty means the directory could not be read at start-up; the current one is then left as it
    // is.
    if (SavedCurrentDirectory[0] == 0) return;
    FileSystem_SetCurrentDirectory(SavedCurrentDirectory);
}

bool FileSystem_GetCurrentDirectory(char16_t* out) {
    out[0] = 0;
    std::string current;
    // A longer path is refused rather than cut, since a cut one would send the shutdown to a
    // different folder.
    if (!OsFile_GetCurrentDirectory(&current) || current.empty() || current.size() > 254) return false;
    widen(current, out, kDataRootUnits);
    return true;
}

uint32_t FileSystem_SetCurrentDirectory(const char16_t* path) {
    char bytes[kFilePathUnits];
    if (!FileSystem_PathToBytes(path, bytes, sizeof bytes) || !OsFile_SetCurrentDirectory(bytes)) {
        return kErrorCurrentDirectory;
    }
    return 0;
}

// Loads a file into an arena block that the caller then owns and releases with ArenaHooks.Free. On
// failure *buffer is null and *error holds the number. The block has exactly the file's size, with
// no terminator added.
bool FileSystem_LoadFile(const char16_t* path, void** buffer, uint32_t* size, uint32_t* error) {
    *buffer = nullptr;
    char16_t joined[kFilePathUnits];
    Path_Combine(joined, kFilePathUnits, path, DataRoot);
    FileHandle file = 0;
    // The data root is tried first, then the path as given. When both fail, the error and the
    // noted path are those of the second try.
    if (FileHook_Open(kFileOpenRead, joined, &file) != 0) {
        if (uint32_t result = FileHook_Open(kFileOpenRead, path, &file); result != 0) {
            *error = result;
            return false;
        }
    }
    uint32_t bytes = 0;
    if (FileHook_Size(file, &bytes) == 0) {
        FileHook_Close(file);
        *error = kErrorShortRead;
        return false;
    }
    void* block = nullptr;
    if (ArenaHooks.Alloc(bytes, &block) != 0) {
        char digits[16];
        snprintf(digits, sizeof digits, "%u", bytes);
        // Detail 1 tells the message how many bytes were needed.
        ErrorDetail_SetAscii(1, digits);
        FileHook_Close(file);
        *error = kErrorArenaTooSmallForFile;
        return false;
    }
    if (uint32_t result = FileHook_Read(bytes, block, file); result != 0) {
        // The block has not been handed out yet, so it must be released here or it would be lost
        // to the arena.
        ArenaHooks.Free(block);
        FileHook_Close(file);
        *error = result;
        return false;
    }
    FileHook_Close(file);
    *buffer = block;
    if (size != nullptr) *size = bytes;
    *error = 0;
    return true;
}

// For small files, held in a vector instead of the arena: 0x100000 bytes (1 MiB) is the largest
// accepted. The path is used as given, without trying the data root. An empty file gives an empty
// vector, a failure no value.
std::optional<std::vector<uint8_t>> FileSystem_ReadWholeFile(const char16_t* path) {
    FileHandle file = 0;
    if (FileHook_Open(kFileOpenRead, path, &file) != 0) return std::nullopt;
    uint32_t bytes = 0;
    if (FileHook_Size(file, &bytes) == 0 || bytes > 0x100000) {
        FileHook_Close(file);
        return std::nullopt;
    }
    std::vector<uint8_t> data(bytes);
    uint32_t result = bytes > 0 ? FileHook_Read(bytes, data.data(), file) : 0;
    FileHook_Close(file);
    if (result != 0) return std::nullopt;
    return data;
}

// Replaces *out in either case; after a failure it is empty, not the old contents.
bool FileSystem_ReadWholeFile(std::vector<uint8_t>* out, const char16_t* path) {
    std::optional<std::vector<uint8_t>> data = FileSystem_ReadWholeFile(path);
    *out = data ? std::move(*data) : std::vector<uint8_t>{};
    return data.has_value();
}

uint32_t FileSystem_MoveFile(const char16_t* target, const char16_t* source) {
    char to[kFilePathUnits], from[kFilePathUnits];
    bool converted = FileSystem_PathToBytes(source, from, sizeof from);
    // The target is noted even when the source is at fault: callers know that name, while the
    // source may be a temporary file.
    File_NoteCurrentPath(target);
    if (!converted || !FileSystem_PathToBytes(target, to, sizeof to)) return kErrorFileOpen;
    bool synced = true;
    if (!OsFile_Move(to, from, &synced)) return kErrorFileOpen;
    // The rename stands, but may not survive a power loss: reported as the
    // file's own failed flush is.
    return synced ? 0u : uint32_t{kErrorWriteFailed};
}

uint32_t FileSystem_FlushFile(FileHandle file) { return OsFile_Flush(file) ? 0u : uint32_t{kErrorWriteFailed}; }

uint32_t FileSystem_ReplaceHandle(FileHandle keep, FileHandle replacement) {
    return OsFile_Adopt(keep, replacement) ? 0u : uint32_t{kErrorFileOpen};
}

// path + ".tmp" into a 1,024-unit buffer; false when it does not fit.
static bool temporaryPath(const char16_t* path, char16_t (&out)[kFilePathUnits]) {
    uint32_t length = Text_Length(path);
    // Five units are four for ".tmp" and one for the NUL, so the longest path that fits has 1,019
    // units.
    if (length + 5 > kFilePathUnits) return false;
    memcpy(out, path, length * sizeof(char16_t));
    memcpy(out + length, u".tmp", 5 * sizeof(char16_t));
    return true;
}

// Writes, flushes and closes the temporary file, then moves it over `path`;
// on any failure deletes it and notes the target.
static uint32_t writeAndReplace(const char16_t* path, const char16_t* temporary, FileHandle file, uint64_t size,
                                const void* data) {
    // Nothing to write skips the slot, where a count of 0 would mean truncating. The cast loses
    // nothing, as both callers keep the size below 4 GiB.
    uint32_t result = size > 0 ? FileHook_Write(static_cast<uint32_t>(size), data, file) : 0;
    // The data must reach the disk before the rename; otherwise a power loss could leave the
    // target's name on incomplete contents.
    if (result == 0) result = FileSystem_FlushFile(file);
    FileHook_Close(file);
    if (result == 0) {
        // An error here does not prove that the old file is still there: FileSystem_MoveFile also
        // reports kErrorWriteFailed when the rename was done but not synced.
        if (uint32_t moved = FileHook_Move(path, temporary); moved != 0) result = moved;
    }
    if (result != 0) {
        FileHook_Delete(1, temporary);
        // Has to follow the delete, which notes the temporary name.
        File_NoteCurrentPath(path);
    }
    return result;
}

uint32_t FileSystem_WriteBufferAtomic(const char16_t* path, std::span<const uint8_t> data) {
    // The write slot takes a 32-bit count; a larger size would be cut by the cast in
    // writeAndReplace.
    if (data.size() >= 0x100000000ull) return kErrorFileOpen;
    char16_t temporary[kFilePathUnits];
    if (!temporaryPath(path, temporary)) {
        File_NoteCurrentPath(path);
        return kErrorFileOpen;
    }
    FileHandle file = 0;
    if (FileHook_Open(kFileOpenCreate | kFileOpenExclusive, temporary, &file) != 0) return kErrorFileOpen;
    return writeAndReplace(path, temporary, file, data.size(), data.data());
}

// Differs from FileSystem_WriteBufferAtomic in passing on the open slot's own error number instead
// of kErrorFileOpen.
uint32_t FileSystem_WriteFileAtomic(uint32_t size, const void* data, const char16_t* path) {
    char16_t temporary[kFilePathUnits];
    // Comparing the bare length first keeps length + 5 in temporaryPath from wrapping around for
    // an extremely long text.
    if (Text_Length(path) > kFilePathUnits - 5 || !temporaryPath(path, temporary)) {
        File_NoteCurrentPath(path);
        return kErrorFileOpen;
    }
    FileHandle file = 0;
    if (uint32_t result = FileHook_Open(kFileOpenCreate | kFileOpenExclusive, temporary, &file); result != 0) {
        return result;
    }
    return writeAndReplace(path, temporary, file, size, data);
}
