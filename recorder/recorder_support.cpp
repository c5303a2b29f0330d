// The recorder's own services of the operating system, in the order of the
// header: environment and command line, files, texts, the process exit and
// the temporary folder, pruning, and the asset fingerprint with its cache.
//
// The temporary folder is private to the user (mode 0700) and its removal
// never follows a link or descends, so a link planted into it cannot make
// the program delete anything outside. The fingerprint folds file contents
// by file offset, so the value of an unchanged file never depends on how the
// reads were split.
#include "recorder/recorder_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "core/diagnostics.h"
#include "core/log.h"
#include "os/commandline.h"
#include "os/process.h"

// ---- Environment and command line ---------------------------------------

std::string RecorderEnv_Read(const char* name) {
    // Unset, empty and overlong values all give "", so callers cannot tell them apart. The value
    // is copied at once, because getenv's pointer may not survive a later change of the
    // environment.
    const char* value = getenv(name);
    if (value == nullptr || value[0] == 0) return std::string();
    const std::string text(value);
    // Counted in UTF-16 units, as the system's wide environment holds them;
    // a value that is no UTF-8 counts byte by byte.
    std::u16string wide = RecorderText_ToUtf16(text);
    // The text is not empty here, so an empty conversion means invalid UTF-8. 1500 two-byte
    // letters are 3000 bytes but 1500 units and pass; 2047 units is the longest value accepted.
    const size_t units = wide.empty() ? text.size() : wide.size();
    if (units >= 2048) return std::string();
    return text;
}

// Off are the empty value, "0" and "off" in any case. Everything else is on, including "no" and
// "false".
bool RecorderEnv_IsOn(const char* name) {
    const std::string value = RecorderEnv_Read(name);
    if (value.empty() || value == "0") return false;
    if (value.size() == 3) {
        std::string lower = value;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "off") return false;
    }
    return true;
}

// Takes the first match anywhere in the line, by exact case, and the text up to the next quote.
// -REPLAY="a b.oqr" gives "a b.oqr"; without a closing quote the rest of the line is taken.
std::string RecorderCmdLine_GetReplayPathIn(const char* commandLine) {
    static const char kOption[] = "-REPLAY=\"";
    if (commandLine == nullptr) return std::string();
    const char* at = std::strstr(commandLine, kOption);
    if (at == nullptr) return std::string();
    // sizeof counts the literal's final zero: 10 bytes for an option of 9 characters.
    at += sizeof kOption - 1;
    const char* end = std::strchr(at, '"');
    return end == nullptr ? std::string(at) : std::string(at, end);
}

std::string RecorderCmdLine_GetReplayPath() { return RecorderCmdLine_GetReplayPathIn(OsCommandLine_Get()); }

// ---- Files ------------------------------------------------------------------

std::string RecorderFile_FullPath(const std::string& path) {
    if (path.empty()) return path;
    char cwd[4096];
    // cwd is filled for relative paths alone, and the call below reads it in that case alone.
    if (path[0] != '/' && getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string full = OsProcess_AbsolutePath(path.c_str(), path[0] == '/' ? "/" : cwd);
    // Falls back to the path as given when it cannot be made absolute or exceeds 1039 bytes, so
    // callers may still hold a relative path.
    if (full.empty() || full.size() > 1039) return path;
    return full;
}

bool RecorderFile_Exists(const std::string& path) {
    struct stat info {};
    // stat follows links: a link to a missing file counts as not existing, and a directory does
    // not count as a file.
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool RecorderFile_ReadAll(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Accepts regular files from 1 to 268435455 bytes. An empty file is therefore a failure, as is
    // a device or a directory.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 1 && info.st_size <= 0xFFFFFFF;
    if (ok) {
        bytes->resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        // read may deliver less than asked for, so it is repeated. An error or an early end leaves
        // `done` short, and the test after the loop turns that into a failure with `bytes`
        // cleared.
        while (done < bytes->size()) {
            const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = done == bytes->size();
    }
    close(fd);
    if (!ok) bytes->clear();
    return ok;
}

bool RecorderFile_WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Access for the user alone applies when the file is created; an existing file is emptied and
    // keeps its mode.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closing can report a write error that came late, so its result decides too. After a failure
    // the partial file stays; setUpReplay removes it with its folder.
    const bool closed = close(fd) == 0;
    return closed && done == bytes.size();
}

// An existing directory counts as success. A single level is made, so the parent must exist. errno
// is tested first in the second return, before stat can change it.
bool RecorderFile_CreateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat info {};
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The result ends in '/', or is empty when the program's path is unknown; names appended to an
// empty result are then relative to the working directory.
std::string RecorderFile_ExeDirectory() {
    char module[4096];
    if (Module_Path(module, sizeof module) == 0) return std::string();
    std::string path(module);
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- Texts ------------------------------------------------------------------

std::string RecorderText_LocalTime(bool fileForm) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Every field has a fixed width with leading zeros, so the order of the names is the order of
    // time, which pruning relies on. The file form does without blanks and colons.
    return Log_Format(fileForm ? "%04u-%02u-%02u_%02u-%02u-%02u" : "%04u-%02u-%02u %02u:%02u:%02u",
                      static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                      static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

// An unpaired surrogate makes the whole result empty, the same as for empty input.
std::string RecorderText_ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return std::string();
            // Joins the pair and steps over its second half. D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600, which is written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c < 0xE000) {
            return std::string();
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Strict: one malformed sequence makes the whole result empty. Callers with non-empty text use
// that as their test for valid UTF-8.
std::u16string RecorderText_ToUtf16(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // `more` is the number of bytes that follow the leading byte; 9 marks a byte that cannot
        // lead. The next line also refuses a sequence cut off by the end of the text.
        size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (more == 9 || i + more >= n) return std::u16string();
        // Strips the length bits from the leading byte: the mask is 0x1F, 0x0F or 0x07 for one,
        // two or three following bytes.
        if (more > 0) c &= 0x3F >> more;
        for (size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return std::u16string();
            c = c << 6 | (s[i + k] & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast holds the smallest value for each length, which refuses overlong forms: C0 AF
        // decodes to 0x2F, below 0x80. Encoded surrogates and values above 0x10FFFF are refused as
        // well.
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::u16string();
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += more + 1;
    }
    return out;
}

// ---- Process and temporary folder ---------------------------------------

void Recorder_ExitProcess(uint32_t code) { OsProcess_Exit(static_cast<int>(code)); }

std::string Recorder_CreateTempDir() {
    std::string base;
    // The first variable that holds an absolute path shorter than 260 bytes wins; otherwise "/tmp"
    // is used.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] == '/' && std::strlen(value) < 260) {
            base = value;
            break;
        }
    }
    if (base.empty()) base = "/tmp";
    if (base.back() != '/') base.push_back('/');
    timespec boot{};
    // Time since boot does not jump when the wall clock is set. Together with the process id it
    // gives each session of a run its own name, as long as two are not made in the same
    // millisecond.
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const unsigned long long ms =
        static_cast<unsigned long long>(boot.tv_sec) * 1000ull + static_cast<unsigned long long>(boot.tv_nsec / 1000000);
    const std::string folder = base + Log_Format("open-qorvane-recorder-%u-%llu", static_cast<uint32_t>(getpid()), ms);
    // An existing folder of that name is not taken over: it may be another's.
    if (mkdir(folder.c_str(), 0700) != 0) return std::string();
    return folder + "/";
}

void Recorder_RemoveTempDir(const std::string& folder) {
    if (folder.empty()) return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // On success the stream owns fd, and closedir closes it. It must be closed by hand only
        // when fdopendir fails.
        DIR* dir = fdopendir(fd);
        if (dir == nullptr) {
            close(fd);
        } else {
            // Names are collected first, because deleting entries while readdir is under way
            // leaves open what it returns next.
            std::vector<std::string> names;
            while (dirent* entry = readdir(dir)) {
                struct stat info {};
                // Looks at the entry itself, so a link counts as a file and the link is what gets
                // removed. "." and ".." drop out here as directories.
                if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
                names.push_back(entry->d_name);
            }
            for (const std::string& name : names) unlinkat(fd, name.c_str(), 0);
            closedir(dir);
        }
    }
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Succeeds only on an empty folder: if a subfolder was left above, the folder stays too.
    rmdir(path.c_str());
}

// ---- Pruning ----------------------------------------------------------------

static bool endsWithNoCase(const std::string& name, const char* suffix) {
    // The suffix has to be given in lower case, because the letters of the name alone are lowered.
    const size_t n = std::strlen(suffix);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

struct FolderFile {
    std::string name;
    uint64_t size;
};

// The regular files of `folder` whose names end in `suffix` (any case).
static std::vector<FolderFile> listFiles(const std::string& folder, const char* suffix) {
    std::vector<FolderFile> files;
    // `folder` must be empty or end in '/', since names are appended to it directly. A folder that
    // cannot be opened gives an empty list, like one without matches.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!endsWithNoCase(name, suffix)) continue;
        struct stat info {};
        if (stat((folder + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        files.push_back({name, static_cast<uint64_t>(info.st_size)});
    }
    closedir(dir);
    return files;
}

static std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// Keeps the newest files within both limits and deletes the others. `reserved` holds back places,
// not bytes: with maxFiles 3 and reserved 1, two files stay.
void Recorder_PruneRecordings(const std::string& folderIn, uint32_t maxFiles, uint32_t reserved, uint64_t maxBytes) {
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    std::vector<FolderFile> files = listFiles(folder, ".oqr");
    // Names begin with the date and time: the newest come first.
    std::sort(files.begin(), files.end(),
              [](const FolderFile& x, const FolderFile& y) { return lowerAscii(x.name) > lowerAscii(y.name); });
    uint64_t count = 0;
    uint64_t bytes = 0;
    for (const FolderFile& file : files) {
        // With a limit of 100 bytes and files of 60, 50 and 30 from the newest on, 60 stays, 50
        // would make 110 and goes, and 30 makes 90 and stays.
        if (count + reserved < maxFiles && bytes + file.size <= maxBytes) {
            count += 1;
            bytes += file.size;
            continue;
        }
        // A file deleted for its size does not keep later, smaller ones out.
        if (unlink((folder + file.name).c_str()) == 0) {
            Log_Write("recorder: removed the old recording recordings/%s (%llu bytes)", file.name.c_str(),
                      static_cast<unsigned long long>(file.size));
        }
    }
}

// ---- Asset fingerprint --------------------------------------------------

static uint64_t foldWord(uint64_t h, uint64_t w) {
    // Multiplication carries differences upwards only; the shift brings the high bits back down.
    // Recordings store the result, so a change to any fold makes their fingerprints differ from
    // newly computed ones.
    const uint64_t product = (h ^ w) * 0x100000001b3ull;
    return product ^ (product >> 29);
}

static uint64_t foldByte(uint64_t h, uint8_t b) { return (h ^ b) * 0x100000001b3ull; }

// Puts the lowest byte first on every machine and needs no alignment: 01 02 followed by zeros
// gives 0x0201.
static uint64_t loadWord(const uint8_t* p) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
    return w;
}

// Whole words first, then the rest byte by byte: 11 bytes are one word and three bytes. Splitting
// the data over two calls gives the same value only if the first part is a multiple of 8 bytes.
uint64_t AssetFingerprint_Fold(uint64_t hash, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) hash = foldWord(hash, loadWord(bytes + i));
    for (; i < size; ++i) hash = foldByte(hash, bytes[i]);
    return hash;
}

// Gives what AssetFingerprint_Fold would give for the whole content from the same start value.
// With reads of 5 and 10 bytes, `carry` holds 5, takes 3 to fold one word, then keeps 7, which are
// folded singly at the end.
bool AssetFingerprint_HashFile(const std::string& path, uint32_t pieceBytes, uint64_t* hash) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A buffer of zero bytes would make read return 0, which looks like the end of the file.
    std::vector<uint8_t> piece(pieceBytes == 0 ? 1 : pieceBytes);
    uint64_t h = 0xcbf29ce484222325ull;
    uint8_t carry[8];
    size_t carried = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, piece.data(), piece.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        const uint8_t* at = piece.data();
        size_t left = static_cast<size_t>(n);
        // Complete the word a short read left open, then whole words.
        while (carried > 0 && left > 0) {
            // GCC 12 does not see that carried stays below 8: it goes back to
            // 0 on reaching 8, and the tail below runs only from 0, with
            // fewer than 8 bytes left.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
            carry[carried++] = *at++;
#pragma GCC diagnostic pop
            --left;
            if (carried == 8) {
                h = foldWord(h, loadWord(carry));
                carried = 0;
            }
        }
        for (; left >= 8; at += 8, left -= 8) h = foldWord(h, loadWord(at));
        for (; left > 0; --left) carry[carried++] = *at++;
    }
    close(fd);
    if (!ok) return false;
    // Fewer than 8 bytes remain here. They must wait for the real end of the file, since a later
    // read could still have completed the word.
    for (size_t i = 0; i < carried; ++i) h = foldByte(h, carry[i]);
    *hash = h;
    return true;
}

namespace {
// What stat reported about a file, and the content hash that holds as long as all four values stay
// the same.
struct CacheEntry {
    uint64_t size;
    int64_t modified;  // ns
    int64_t changed;   // ns
    uint64_t inode;
    uint64_t hash;
};
// Guards both the cache and contentReads.
std::mutex cacheMutex;
std::map<std::string, CacheEntry> fingerprintCache;
uint64_t contentReads = 0;

struct PackageFile {
    // The lowered name: files are sorted by it and it is folded into the fingerprint. path16
    // decides between equal keys, and path opens the file.
    std::u16string key;
    std::u16string path16;
    std::string path;
};
}  // namespace

uint64_t AssetFingerprint_ContentReads() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return contentReads;
}

void AssetFingerprint_ClearCache() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    fingerprintCache.clear();
}

static int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Folds name, size and content hash of every package that can be read, in an order independent of
// the directory's. `folder` needs its trailing '/'. A folder without packages gives the start
// value and a count of 0.
AssetFingerprint AssetFingerprint_ComputeIn(const std::string& folder) {
    std::vector<PackageFile> files;
    for (const FolderFile& f : listFiles(folder, ".pck")) {
        PackageFile p;
        p.path = folder + f.name;
        p.path16 = RecorderText_ToUtf16(p.path);
        p.key = RecorderText_ToUtf16(f.name);
        // A name that is not UTF-8 still needs a key, so its bytes are widened one by one.
        if (p.key.empty()) p.key.assign(f.name.begin(), f.name.end());
        // Each unit lowered (ASCII and Latin-1 letters).
        for (char16_t& c : p.key) {
            // 0xD7 is the multiplication sign and has no lower case. Lowering makes "DATA.PCK" and
            // "data.pck" count as the same name.
            if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
        }
        files.push_back(std::move(p));
    }
    std::sort(files.begin(), files.end(), [](const PackageFile& x, const PackageFile& y) {
        return x.key != y.key ? x.key < y.key : x.path16 < y.path16;
    });
    AssetFingerprint result;
    result.hash = 0xcbf29ce484222325ull;
    // Held while files are read, so a second caller waits and then finds the cache filled. The
    // mutex is not recursive: nothing called below may lock it again.
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (const PackageFile& file : files) {
        struct stat info {};
        if (stat(file.path.c_str(), &info) != 0) continue;
        const CacheEntry now{static_cast<uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
                             static_cast<uint64_t>(info.st_ino), 0};
        uint64_t content = 0;
        auto cached = fingerprintCache.find(file.path);
        // The change time is compared as well, because a program can set the modification time
        // back after altering a file.
        if (cached != fingerprintCache.end() && cached->second.size == now.size &&
            cached->second.modified == now.modified && cached->second.changed == now.changed &&
            cached->second.inode == now.inode) {
            content = cached->second.hash;
        } else {
            // Counted before the attempt, so failed reads are included.
            contentReads += 1;
            if (!AssetFingerprint_HashFile(file.path, 1u << 20, &content)) {
                Log_Write("recorder: cannot read %s for the asset fingerprint", file.path.c_str());
                continue;
            }
            // Stores the values taken before the read. If the file changes meanwhile, the next
            // stat differs from them and the content is read again.
            CacheEntry entry = now;
            entry.hash = content;
            fingerprintCache[file.path] = entry;
        }
        const std::string key = RecorderText_ToUtf8(file.key);
        result.hash = AssetFingerprint_Fold(result.hash, reinterpret_cast<const uint8_t*>(key.data()), key.size());
        result.fileCount += 1;
        // Size and content hash are mixed into the running value, so it also changes when two
        // files swap their contents.
        uint64_t t = (now.size ^ result.hash) * 0x100000001b3ull;
        t = (content ^ t ^ (t >> 29)) * 0x100000001b3ull;
        result.hash = t ^ (t >> 29);
    }
    return result;
}

AssetFingerprint Recorder_ComputeAssetFingerprint() { return AssetFingerprint_ComputeIn(RecorderFile_ExeDirectory()); }
