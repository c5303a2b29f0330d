// File services: the data root, the open and close slots, the shared I/O
// buffer and engine paths on a case-sensitive file system.
//
// Engine paths use backslashes and come from data written on a
// case-insensitive file system: backslashes become slashes, and a path that
// does not exist as written is matched component by component without regard
// to case. The other file slots come with the full file services.
#include "core/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/arena.h"
#include "core/errors.h"
#include "core/fatal.h"
#include "core/text.h"
#include "os/process.h"

char16_t DataRoot[kDataRootUnits];
void* FileIoBuffer;
uint32_t (*FileHook_Open)(void** file, const char16_t* path, uint32_t mode);
uint32_t (*FileHook_Close)(void* file);

static char16_t savedCurrentDirectory[256];

static bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Finds `name` in `folder` without regard to case; the name as written when
// nothing matches.
static std::string matchComponent(const std::string& folder, const std::string& name) {
    std::string candidate = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
    if (exists(candidate) || name == "." || name == "..") return candidate;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return candidate;
    std::string found = candidate;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = folder.empty() ? entry->d_name : (folder == "/" ? "/" : folder + "/") + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

void FileSystem_NativePath(const char16_t* path, char* out, uint32_t capacity) {
    std::string text;
    for (const char16_t* p = path; *p != 0; ++p) {
        char16_t c = *p;
        if (c == u'\\') c = u'/';
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    std::string result = text;
    if (!exists(text)) {
        std::string folder = text.size() > 0 && text[0] == '/' ? "/" : "";
        size_t start = folder.empty() ? 0 : 1;
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos) end = text.size();
            std::string part = text.substr(start, end - start);
            if (!part.empty()) folder = matchComponent(folder, part);
            start = end + 1;
        }
        result = folder;
    }
    snprintf(out, capacity, "%s", result.c_str());
}

static uint32_t openFile(void** file, const char16_t* path, uint32_t mode) {
    char native[1024];
    FileSystem_NativePath(path, native, sizeof native);
    ErrorDetail_SetWide(0, path);
    FILE* handle = fopen(native, mode == kFileOpenRead ? "rb" : "r+b");
    *file = handle;
    return handle != nullptr ? 0 : kErrorFileOpen;
}

static uint32_t closeFile(void* file) {
    if (file != nullptr) fclose(static_cast<FILE*>(file));
    return 0;
}

bool FileSystem_IsDirectory(const char16_t* path) {
    char native[1024];
    FileSystem_NativePath(path, native, sizeof native);
    struct stat info;
    return stat(native, &info) == 0 && S_ISDIR(info.st_mode);
}

void FileSystem_Init() {
    char program[256];
    if (OsProcess_ModulePath(program, sizeof program) == 0) program[0] = '\0';
    Text_WidenAscii(sizeof ErrorDetailText[0], ErrorDetailText[0], program);
    const char* slash = strrchr(program, '\\');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - program) : 0;
    if (length >= kDataRootUnits) length = kDataRootUnits - 1;
    for (size_t i = 0; i < length; ++i) DataRoot[i] = static_cast<unsigned char>(program[i]);
    DataRoot[length] = 0;

    FileHook_Open = openFile;
    FileHook_Close = closeFile;

    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        FatalError_RaiseMessage("error: IO: initialization failed!");
    }
    char current[255];
    savedCurrentDirectory[0] = 0;
    if (getcwd(current, sizeof current) != nullptr) {
        size_t n = strlen(current);
        if (n >= 1 && n <= 254) Text_WidenAscii(sizeof savedCurrentDirectory, savedCurrentDirectory, current);
    }
}

void FileSystem_RestoreCurrentDirectory() {
    if (savedCurrentDirectory[0] == 0) return;
    char native[1024];
    FileSystem_NativePath(savedCurrentDirectory, native, sizeof native);
    if (chdir(native) != 0) {
        // The folder is gone: nothing is left to restore.
    }
}
