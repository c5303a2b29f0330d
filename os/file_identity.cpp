// File identity and bounded reads on POSIX: stat/fstat, an open that never
// blocks on a pipe, and the time step of the common Linux file systems.
#include "os/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void fill(const struct stat& s, OsFileIdentity* identity) {
    identity->size = static_cast<uint64_t>(s.st_size);
    identity->modifiedNs = nanoseconds(s.st_mtim);
    identity->changedNs = nanoseconds(s.st_ctim);
    identity->device = static_cast<uint64_t>(s.st_dev);
    identity->fileNumber = static_cast<uint64_t>(s.st_ino);
}

}  // namespace

bool OsFile_Identity(const char* path, OsFileIdentity* identity) {
    struct stat s;
    if (path == nullptr || stat(path, &s) != 0) return false;
    fill(s, identity);
    return true;
}

bool OsFile_ReadIdentified(const char* path, uint64_t limit, std::vector<uint8_t>* bytes, OsFileIdentity* identity,
                           std::string* refusal) {
    bytes->clear();
    // Non-blocking, so that a pipe put in the file's place cannot hold the
    // caller; regular files read as usual.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *refusal = std::string("cannot open the project file (") + strerror(errno) + ")";
        return false;
    }
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        *refusal = "the project is not a regular file";
        close(fd);
        return false;
    }
    fill(s, identity);
    // Read to the end, however long the file has grown since fstat, but
    // never beyond the limit.
    size_t have = 0;
    bytes->resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(s.st_size) + 1, limit)));
    while (have < limit) {
        if (have == bytes->size()) bytes->resize(static_cast<size_t>(std::min<uint64_t>(limit, 2 * have + 4096)));
        const ssize_t n = read(fd, bytes->data() + have, bytes->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *refusal = std::string("cannot read the project file (") + strerror(errno) + ")";
            close(fd);
            bytes->clear();
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    bytes->resize(have);
    close(fd);
    return true;
}

int64_t OsFile_TimeStepNs(const char* path) {
    struct statfs s;
    if (path == nullptr || statfs(path, &s) != 0) return 1000000000;
    switch (static_cast<unsigned long>(s.f_type)) {
    // File systems with nanosecond times, set from the kernel's coarse clock
    // (one tick: at most 10 ms).
    case 0xEF53:      // ext2/3/4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // ZFS
        return 10000000;
    case 0x4D44:  // FAT: two seconds
        return 2000000000;
    default:
        return 1000000000;
    }
}

int64_t OsFile_NowNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}
