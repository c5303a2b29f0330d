// The process services: exit, priority, the program path as it was started,
// the single-instance lock and the warning box.
//
// The program path is worked out once from argv[0] and the current directory
// at start, so that later changes of the current directory do not move it; a
// link to the program keeps its own folder (a link placed in a game directory
// runs that directory).
#include "os/process.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/diagnostics.h"

[[noreturn]] void OsProcess_Exit(int code) {
    fflush(nullptr);
    _exit(code);
}

// ---------------------------------------------------------------------------
// Priority

static std::mutex priorityMutex;
static bool priorityRaised = false;
static int priorityBefore = 0;

void OsProcess_RaisePriority() {
    std::lock_guard<std::mutex> lock(priorityMutex);
    if (priorityRaised) return;
    errno = 0;
    int now = getpriority(PRIO_PROCESS, 0);
    if (now == -1 && errno != 0) return;
    if (setpriority(PRIO_PROCESS, 0, now - 5) == 0) {
        priorityRaised = true;
        priorityBefore = now;
    }
}

void OsProcess_RestorePriority() {
    std::lock_guard<std::mutex> lock(priorityMutex);
    if (!priorityRaised) return;
    setpriority(PRIO_PROCESS, 0, priorityBefore);
    priorityRaised = false;
}

// ---------------------------------------------------------------------------
// Processors

uint32_t OsProcess_UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    int online = SDL_GetNumLogicalCPUCores();
    return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

void OsProcess_AtForkChild(void (*handler)()) {
    if (handler != nullptr) pthread_atfork(nullptr, nullptr, handler);
}

// ---------------------------------------------------------------------------
// Program path

std::string OsProcess_AbsolutePath(const char* path, const char* base) {
    if (path == nullptr || path[0] == '\0') return {};
    std::string joined;
    if (path[0] != '/') {
        if (base == nullptr || base[0] != '/') return {};
        joined = base;
        joined += '/';
    }
    joined += path;

    std::vector<std::string> parts;
    size_t i = 0;
    while (i < joined.size()) {
        size_t end = joined.find('/', i);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? "/" : result;
}

static bool isFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string OsProcess_ProgramPathFor(const char* argv0, const char* cwd, const char* searchPath) {
    if (argv0 == nullptr || argv0[0] == '\0') return {};
    if (strchr(argv0, '/') != nullptr) {
        std::string path = OsProcess_AbsolutePath(argv0, cwd);
        return !path.empty() && isFile(path) ? path : std::string();
    }
    // Started through PATH: the first entry holding an executable file of
    // that name, as the shell found it.
    if (searchPath == nullptr) return {};
    std::string entries = searchPath;
    size_t i = 0;
    while (i <= entries.size()) {
        size_t end = entries.find(':', i);
        if (end == std::string::npos) end = entries.size();
        std::string folder = entries.substr(i, end - i);
        std::string relative = (folder.empty() ? std::string(".") : folder) + "/" + argv0;
        std::string candidate = OsProcess_AbsolutePath(relative.c_str(), cwd);
        if (!candidate.empty() && isFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
        i = end + 1;
    }
    return {};
}

// The paths are never destroyed: the log asks for them until the very end,
// also from static destructors and exit handlers.
static std::mutex pathMutex;
static std::string& startedPath() {  // from argv[0]; empty when unknown
    static std::string* path = new std::string;
    return *path;
}
static std::string& executablePath() {  // /proc/self/exe, read on first use
    static std::string* path = new std::string;
    return *path;
}

static const std::string& executableFallback() {
    if (executablePath().empty()) {
        std::vector<char> buffer(4096);
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n > 0 && static_cast<size_t>(n) < buffer.size()) executablePath().assign(buffer.data(), static_cast<size_t>(n));
    }
    return executablePath();
}

void OsProcess_SetArgv0(const char* argv0) {
    std::string path;
    if (argv0 != nullptr) {
        std::vector<char> cwd(4096);
        while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE && cwd.size() < (1u << 20)) {
            cwd.resize(cwd.size() * 2);
        }
        const char* folder = cwd[0] == '/' ? cwd.data() : nullptr;
        const char* searchPath = getenv("PATH");
        path = OsProcess_ProgramPathFor(argv0, folder, searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin");
    }
    std::lock_guard<std::mutex> lock(pathMutex);
    startedPath() = std::move(path);
}

size_t OsProcess_ModulePath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    std::lock_guard<std::mutex> lock(pathMutex);
    const std::string& path = !startedPath().empty() ? startedPath() : executableFallback();
    if (path.empty() || path.size() + 1 > size) return 0;
    for (size_t i = 0; i < path.size(); ++i) buffer[i] = path[i] == '/' ? '\\' : path[i];
    buffer[path.size()] = '\0';
    return path.size();
}

// ---------------------------------------------------------------------------
// Single instance

std::string OsProcess_SingleInstancePath(const char* title) {
    // Runs of other characters become one '-', none at either end.
    std::string name;
    for (const char* p = title != nullptr ? title : ""; *p != '\0'; ++p) {
        char c = *p;
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (kept) {
            name.push_back(c);
        } else if (!name.empty() && name.back() != '-') {
            name.push_back('-');
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    if (name.empty() || name == "." || name == "..") name = "qorvane";
    // The user's runtime folder, which only the user can write, when the
    // session has one; else the temporary folder.
    const char* folder = getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || folder[0] == '\0') folder = getenv("TMPDIR");
    std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path + name + ".lock";
}

struct HeldLock {
    std::string path;
    pid_t owner;
};
static std::mutex lockMutex;
static std::vector<HeldLock>& heldLocks() {
    static std::vector<HeldLock>* locks = new std::vector<HeldLock>;
    return *locks;
}

bool OsProcess_AcquireSingleInstance(const char* title) {
    std::string path = OsProcess_SingleInstancePath(title);
    std::lock_guard<std::mutex> lock(lockMutex);
    // This process holds it already (a forked child does not: the lock
    // belongs to the parent's open file).
    pid_t self = getpid();
    for (const HeldLock& held : heldLocks()) {
        if (held.path == path && held.owner == self) return true;
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "single instance: cannot open \"%s\" (%s), starting without the check\n", path.c_str(),
                strerror(errno));
        return true;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return false;
        fprintf(stderr, "single instance: cannot lock \"%s\" (%s), starting without the check\n", path.c_str(),
                strerror(error));
        return true;
    }
    // The descriptor stays open (and the lock held) until the process ends.
    heldLocks().push_back({path, self});
    return true;
}

// ---------------------------------------------------------------------------
// Message box

// A box needs a windowing system: not under the headless drivers, and not
// without a display to connect to.
static bool displayUsable() {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (driver != nullptr && driver[0] != '\0' && strstr(driver, "x11") == nullptr &&
        strstr(driver, "wayland") == nullptr) {
        return false;
    }
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

bool OsProcess_RandomBytes(void* out, size_t size) {
    auto* bytes = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got == size) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return got == size;
}

bool (*OsProcess_ShowBox)(const char* text) = [](const char* text) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Error", text, nullptr);
};

void OsProcess_MessageBox(const char* text) {
    if (text == nullptr) text = "";
    if (displayUsable()) {
        // No frame is presented while the box waits for the player.
        const uint32_t mark = OsMainWait_Begin(kOsWaitUnbounded);
        const bool shown = OsProcess_ShowBox != nullptr && OsProcess_ShowBox(text);
        OsMainWait_End(mark);
        if (shown) return;
    }
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

std::string OsProcess_UserName() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != 0) {
        return found->pw_name;
    }
    for (const char* name : {"USER", "LOGNAME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) return value;
    }
    return {};
}
