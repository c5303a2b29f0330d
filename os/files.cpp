// Files on Linux for the engine's 8-bit paths: path resolution without regard
// to case, opening with the engine's sharing rules, listing with its
// wildcards, and moves that reach the disk.
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// Accepts one-byte and two-byte sequences only, because U+00FF, the highest Latin-1 character,
// needs no more. *out is written only on success, so a caller's string survives a failure.
bool OsText_Utf8ToLatin1(const std::string& utf8, std::string* out) {
    std::string result;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. C4 80 gives 0x100 and is refused, as is
            // C0 AF, which would be an overlong 0x2F.
            unsigned value = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            if (value < 0x80 || value > 0xFF) return false;  // overlong, or above the 8-bit range
            result.push_back(static_cast<char>(value));
            i += 2;
        } else {
            // A stray continuation byte, a cut-off pair or a longer sequence fails the whole
            // string; nothing is replaced or skipped.
            return false;
        }
    }
    *out = std::move(result);
    return true;
}

// Cannot fail, since each 8-bit value has a UTF-8 form: bytes below 0x80 stay, the others become
// two, as 0xE9 becomes C3 A9.
std::string OsText_Latin1ToUtf8(const std::string& latin1) {
    std::string result;
    result.reserve(latin1.size());
    for (char ch : latin1) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

// Lower case of an 8-bit (Latin-1) character: A-Z and the Latin-1 capitals.
static unsigned char foldLatin1(unsigned char c) {
    // Capitals and small letters lie 32 apart in both ranges, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign, and adding 32 would make it equal to the division sign 0xF7.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
    return c;
}

// True when two native (UTF-8) names are equal without regard to case. Names
// without an 8-bit form are compared byte for byte.
static bool sameNameNoCase(const char* a, const std::string& b) {
    std::string la, lb;
    if (!OsText_Utf8ToLatin1(a, &la) || !OsText_Utf8ToLatin1(b, &lb)) return b == a;
    if (la.size() != lb.size()) return false;
    for (size_t i = 0; i < la.size(); ++i) {
        if (foldLatin1(static_cast<unsigned char>(la[i])) != foldLatin1(static_cast<unsigned char>(lb[i]))) {
            return false;
        }
    }
    return true;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
static bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

static std::string join(const std::string& folder, const std::string& name) {
    // An empty folder stands for the current directory; adding a slash here would turn a relative
    // path into an absolute one.
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The entry of `folder` named `name` without regard to case; the name as
// written when there is no such entry.
static std::string matchComponent(const std::string& folder, const std::string& name) {
    std::string candidate = join(folder, name);
    // The exact spelling wins over entries that differ in case, and saves the directory scan.
    if (name == "." || name == ".." || exists(candidate)) return candidate;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return candidate;
    std::string found = candidate;
    // Where several entries differ only in case, the first one readdir delivers is taken, and that
    // order is not defined.
    while (dirent* entry = readdir(dir)) {
        if (sameNameNoCase(entry->d_name, name)) {
            found = join(folder, entry->d_name);
            break;
        }
    }
    closedir(dir);
    return found;
}

// True means only that a path was formed, not that it exists: parts without a match stay as
// written, so new files can be created through it. With data/maps on disk, "Data\MAPS\new.bin"
// becomes "data/maps/new.bin".
bool OsFile_NativePath(const char* path, std::string* out) {
    if (path == nullptr || path[0] == '\0') return false;
    std::string text = path;
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    text = OsText_Latin1ToUtf8(text);
    // A path that exists as spelled needs no component-by-component search.
    if (exists(text)) {
        *out = text;
        return true;
    }
    std::string folder = text[0] == '/' ? "/" : "";
    size_t start = folder.empty() ? 0 : 1;
    // For "a/b", start goes 0, 2, 4 and the loop ends at 4 > 3. Doubled slashes give empty parts,
    // which are skipped; each resolved part becomes the folder in which the next is looked up.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (!part.empty()) folder = matchComponent(folder, part);
        start = end + 1;
    }
    // A trailing slash names a folder: keep it.
    if (text.size() > 1 && text.back() == '/' && (folder.empty() || folder.back() != '/')) folder.push_back('/');
    *out = folder;
    return true;
}

// Handles are the descriptor plus one, so 0 can mean failure while descriptor 0 stays usable as
// handle 1. Values outside the int range give -1, which the callers turn into their own failure
// result.
static int descriptor(OsFileHandle file) {
    if (file == 0 || file > static_cast<OsFileHandle>(INT_MAX) + 1) return -1;
    return static_cast<int>(file - 1);
}

// kOsFileCreate takes precedence over kOsFileWritable and kOsFileOpenAlways. The result is 0 on
// any failure, and the descriptor is closed on each path that gives up after the open.
OsFileHandle OsFile_Open(const char* path, uint32_t flags) {
    std::string native;
    if (!OsFile_NativePath(path, &native)) return 0;
    int mode = O_CLOEXEC;
    if (flags & kOsFileCreate) {
        mode |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        mode |= (flags & kOsFileWritable) ? O_RDWR : O_RDONLY;
        if (flags & kOsFileOpenAlways) mode |= O_CREAT;
    }
    // Without kOsFileBuffered, each write on a writable file returns only once its data has
    // reached the storage device.
    if ((mode & O_ACCMODE) == O_RDWR && (flags & kOsFileBuffered) == 0) mode |= O_DSYNC;
    // Truncation waits until the sharing rule allowed the open.
    int fd = open(native.c_str(), mode & ~O_TRUNC, 0644);
    if (fd < 0) return 0;
    struct stat info;
    // Linux lets a folder be opened for reading, so folders have to be refused explicitly.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return 0;
    }
    // The lock is advisory and binds only those who also call flock. Shared holders coexist, an
    // exclusive one tolerates no other, and LOCK_NB makes a conflict fail at once. It lasts until
    // the last descriptor of this open is closed.
    int lock = ((flags & kOsFileExclusive) ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // Only a real conflict refuses the open; on a file system that does not support flock the file
    // is used without a lock.
    if (flock(fd, lock) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return 0;
    }
    if ((mode & O_TRUNC) && ftruncate(fd, 0) != 0) {
        close(fd);
        return 0;
    }
    return static_cast<OsFileHandle>(fd) + 1;
}

// Takes the path as it is, without case matching. O_EXCL makes the test and the creation one step,
// so of two callers only one gets the file; the other sees *exists set. Other failures leave it
// false.
OsFileHandle OsFile_CreateNewNative(const char* path, bool* exists) {
    *exists = false;
    if (path == nullptr || path[0] == '\0') return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return 0;
    }
    return static_cast<OsFileHandle>(fd) + 1;
}

// Takes no flock, so it also opens a file that OsFile_Open holds exclusively. The path is native
// and is not matched for case.
OsFileHandle OsFile_OpenSharedNative(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return 0;
    }
    return static_cast<OsFileHandle>(fd) + 1;
}

bool OsFile_Close(OsFileHandle file) {
    int fd = descriptor(file);
    return fd >= 0 && close(fd) == 0;
}

// Repeats short reads until count bytes or the end of the file, so a smaller result means end or
// error. An error after some bytes returns those bytes; -1 means nothing was read.
int64_t OsFile_Read(OsFileHandle file, void* buffer, uint32_t count) {
    int fd = descriptor(file);
    if (fd < 0) return -1;
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Continues after partial writes. A result below count means a later step failed; -1 means nothing
// was written.
int64_t OsFile_Write(OsFileHandle file, const void* buffer, uint32_t count) {
    int fd = descriptor(file);
    if (fd < 0) return -1;
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) return done > 0 ? static_cast<int64_t>(done) : -1;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Makes the current position the end of the file. When the position lies beyond the old end, the
// file grows with zero bytes.
bool OsFile_TruncateHere(OsFileHandle file) {
    int fd = descriptor(file);
    if (fd < 0) return false;
    off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && ftruncate(fd, here) == 0;
}

bool OsFile_Seek(OsFileHandle file, int64_t distance, uint32_t method, int64_t* position) {
    int fd = descriptor(file);
    if (fd < 0 || method > 2) return false;
    // method indexes this table, hence the range test above: 0 counts from the start, 1 from the
    // current position, 2 from the end. Method 2 with distance -4 in a 10-byte file lands at 6.
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t at = lseek(fd, static_cast<off_t>(distance), whence[method]);
    if (at < 0) return false;
    if (position != nullptr) *position = at;
    return true;
}

bool OsFile_Size(OsFileHandle file, uint64_t* size) {
    int fd = descriptor(file);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool OsFile_Flush(OsFileHandle file) {
    int fd = descriptor(file);
    return fd >= 0 && fsync(fd) == 0;
}

// Opening through /proc gives a new open file with its own position, starting at 0, where dup
// would share the position. It reaches the same file even after a rename, is read-only whatever
// the original allowed, and takes no lock.
OsFileHandle OsFile_Reopen(OsFileHandle file) {
    const int fd = descriptor(file);
    if (fd < 0) return 0;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(link.c_str(), O_RDONLY | O_CLOEXEC);
    return own < 0 ? 0 : static_cast<OsFileHandle>(own) + 1;
}

// Puts the replacement's open file behind keep's number, so whoever stores keep goes on using it
// unchanged. On success the old file behind keep is closed and the replacement handle is no longer
// valid; on failure both stay as they were.
bool OsFile_Adopt(OsFileHandle keep, OsFileHandle replacement) {
    int to = descriptor(keep), from = descriptor(replacement);
    if (to < 0 || from < 0 || to == from) return false;
    // dup3 closes the old file and installs the new one in one step, so no other thread can be
    // given the number in between. Position and flock belong to the open file and come along.
    if (dup3(from, to, O_CLOEXEC) < 0) return false;
    close(from);
    return true;
}

bool OsFile_Delete(const char* path) {
    std::string native;
    struct stat info;
    // lstat looks at the link itself, so a link to a folder passes the test and unlink removes the
    // link, not the folder.
    if (!OsFile_NativePath(path, &native) || lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return unlink(native.c_str()) == 0;
}

// Makes only the last component: the parents must exist, and a folder that is already there gives
// false.
bool OsFile_MakeDirectory(const char* path) {
    std::string native;
    return OsFile_NativePath(path, &native) && mkdir(native.c_str(), 0755) == 0;
}

// "x/y" gives "x", "/y" gives "/" and a bare "y" gives ".", so the result can always be opened as
// a folder.
static std::string folderOf(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// A file system that cannot sync a folder (EINVAL) has nothing to write.
static bool syncFolder(const char* folder) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // errno is tested before close, which could overwrite it.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

// A replaceable pointer: OsFile_Move syncs folders through it, so another function put here takes
// over that step.
bool (*OsFile_SyncFolder)(const char* folder) = syncFolder;

// rename swaps the target in atomically, so a reader finds either the old file or the new one. The
// return value tells of the rename alone and *synced of the folders; *synced stays true when the
// move itself fails, so it has meaning only after a true result.
bool OsFile_Move(const char* target, const char* source, bool* synced) {
    std::string to, from;
    if (synced != nullptr) *synced = true;
    if (!OsFile_NativePath(target, &to) || !OsFile_NativePath(source, &from)) return false;
    if (rename(from.c_str(), to.c_str()) != 0) return false;
    bool written = OsFile_SyncFolder(folderOf(to).c_str());
    // The call stands left of &&, so the source folder is synced even if the target folder failed.
    // A move within one folder syncs it once.
    if (folderOf(from) != folderOf(to)) written = OsFile_SyncFolder(folderOf(from).c_str()) && written;
    if (synced != nullptr) *synced = written;
    return true;
}

bool OsFile_IsDirectory(const char* path) {
    std::string native;
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder here.
    return OsFile_NativePath(path, &native) && stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// '*' matches any run (backtracking), '?' one character, others equal
// without regard to case.
bool OsFile_MatchWildcard(const char* pattern, const char* name) {
    // By Windows custom "*.*" means every name, also one without a dot, which the loop below would
    // reject.
    if (strcmp(pattern, "*.*") == 0) return true;
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            while (*p == '*') ++p;
            // Remembers the pattern after the star and where its run began; the star matches
            // nothing at first. Only the latest star is kept, as an earlier one never needs to be
            // widened again.
            star = p;
            resume = n;
        } else if (*p != '\0' &&
                   (*p == '?' || foldLatin1(static_cast<unsigned char>(*p)) ==
                                     foldLatin1(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            // Lets the star swallow one more character and retries. For "*.dat" and "a.b.dat" the
            // first dot matches, 'b' fails against 'd', and the retries reach the second dot,
            // where the rest fits.
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up, so anything left but stars is unmatched: "a?" does not match "a".
    return *p == '\0';
}

// Kind 0 lists what is not a folder, kind 2 folders. Names are appended in readdir order, without
// clearing the vector; finding none is still true. Wildcards work only in the last component.
bool OsFile_List(const char* pattern, uint32_t kind, std::vector<std::string>* names) {
    if (pattern == nullptr || (kind != 0 && kind != 2)) return false;
    std::string text = pattern;
    size_t cut = text.find_last_of("\\/");
    std::string folderPart = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    std::string namePattern = cut == std::string::npos ? text : text.substr(cut + 1);
    if (namePattern.empty()) return false;
    std::string folder = ".";
    if (!folderPart.empty() && !OsFile_NativePath(folderPart.c_str(), &folder)) return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        std::string name;
        // A name without a Latin-1 form is left out, since the engine's 8-bit paths could not name
        // it.
        if (!OsText_Utf8ToLatin1(entry->d_name, &name)) continue;
        if (!OsFile_MatchWildcard(namePattern.c_str(), name.c_str())) continue;
        struct stat info;
        // Follows links, so a link is listed by the kind of its target and a broken one is
        // skipped.
        if (stat(join(folder, entry->d_name).c_str(), &info) != 0) continue;
        bool isFolder = S_ISDIR(info.st_mode);
        if (kind == 0 && isFolder) continue;
        if (kind == 2 && (!isFolder || name == "." || name == "..")) continue;
        names->push_back(name);
    }
    closedir(dir);
    return true;
}

// Fails also when the directory's name has characters outside Latin-1; *out is then unchanged.
bool OsFile_GetCurrentDirectory(std::string* out) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    return OsText_Utf8ToLatin1(buffer, out);
}

// The current directory belongs to the whole process, so this shifts relative paths for all
// threads.
bool OsFile_SetCurrentDirectory(const char* path) {
    std::string native;
    return OsFile_NativePath(path, &native) && chdir(native.c_str()) == 0;
}

bool OsSystem_ComputerName(std::string* out) {
    char buffer[256] = {};
    // The last byte is withheld from gethostname and stays zero, so even a cut-off name is
    // terminated.
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return false;
    *out = buffer;
    return true;
}
