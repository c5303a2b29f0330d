// Whole-file reading, and writing through a temporary file that is flushed to
// disk and renamed over the target.
//
// The rename replaces the target atomically, so the target is never deleted
// first: a failed rename leaves the old file as it was.
#include "formats/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

static std::string PathText(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ByteVector File_ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("cannot open file: " + PathText(path));
    std::streamoff size = file.tellg();
    if (size < 0) throw std::runtime_error("cannot determine file size: " + PathText(path));
    ByteVector bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw std::runtime_error("cannot read file: " + PathText(path));
    }
    return bytes;
}

// Writes all bytes and flushes them to disk; false with errno on failure.
static bool WriteAndSync(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

void File_WriteReplace(const fs::path& path, const uint8_t* data, size_t size) {
    fs::path parent = path.parent_path();
    if (!parent.empty()) fs::create_directories(parent);

    fs::path temp = path;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create file: " + PathText(temp));
    bool written = WriteAndSync(fd, data, size);
    if (::close(fd) != 0) written = false;
    if (!written) throw std::runtime_error("cannot write file: " + PathText(temp));

    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        throw std::runtime_error("cannot replace file: " + PathText(path) + ": " + std::strerror(error));
    }
    // Make the rename itself durable; a folder that cannot be synced changes
    // nothing about the replaced file.
    int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
