// Stack dumps, address descriptions, the symbol file, the crash report and
// the hang watchdog.
//
// The report writers run inside a fatal signal's handler or while another
// thread may hold any lock of the program, so they format with the small
// formatter below into fixed buffers and write with plain system calls: no
// allocation, no stdio, no locale. The walks of a crashed or sampled thread
// use the frames that the unwinder found inside that thread's signal handler;
// where it found none they follow the chain of frame pointers (the program is
// built with them), reading memory only through OsMemory_ReadSafe or the
// copy of the stack. The crash report names addresses only from tables made
// at installation (the symbol file's or the program's own symbol table, the
// modules loaded then), never through the dynamic loader.
#include "core/diagnostics.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "os/diagnostics.h"
#include "os/modules.h"
#include "os/process.h"

std::atomic<uint32_t> PresentedFrameCount{0};

// ---------------------------------------------------------------------------
// A formatter that is safe in a signal handler. Forms: %% %c %s %.*s %d %u
// %x %X %p, flags '0' and '-', a width, a precision; 'l', 'll' and 'z' take a
// 64-bit argument, no length a 32-bit one. %p writes 16 upper-case hex digits.

namespace {

struct Sink {
    char* out;
    size_t capacity;  // including the NUL
    size_t used;
    void put(char c) {
        if (used + 1 < capacity) out[used] = c;
        ++used;
    }
};

void putPadded(Sink& sink, const char* text, size_t length, int width, bool left, char pad) {
    size_t fill = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    if (!left) {
        for (size_t i = 0; i < fill; ++i) sink.put(pad);
    }
    for (size_t i = 0; i < length; ++i) sink.put(text[i]);
    if (left) {
        for (size_t i = 0; i < fill; ++i) sink.put(' ');
    }
}

size_t formatV(char* out, size_t capacity, const char* format, va_list args) {
    Sink sink{out, capacity, 0};
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            sink.put(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false;
        for (; *p == '-' || *p == '0'; ++p) {
            if (*p == '-') left = true;
            else zero = true;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(args, int);
            ++p;
        }
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            }
            for (; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
        }
        bool wide = false;
        while (*p == 'l' || *p == 'z') {
            wide = true;
            ++p;
        }
        char digits[24];
        size_t n = 0;
        switch (*p) {
        case '%': sink.put('%'); break;
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            putPadded(sink, &c, 1, width, left, ' ');
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            size_t length = 0;
            while ((precision < 0 || length < static_cast<size_t>(precision)) && text[length] != '\0') ++length;
            putPadded(sink, text, length, width, left, ' ');
            break;
        }
        case 'd': {
            int64_t value = wide ? va_arg(args, int64_t) : va_arg(args, int32_t);
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            do {
                digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (value < 0) digits[sizeof digits - 1 - n++] = '-';
            putPadded(sink, digits + sizeof digits - n, n, width, left, zero && value >= 0 ? '0' : ' ');
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'p': {
            uint64_t value;
            unsigned base = *p == 'u' ? 10 : 16;
            const char* set = *p == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            if (*p == 'p') {
                value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*)));
                width = 16;
                zero = true;
            } else {
                value = wide ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
            }
            do {
                digits[sizeof digits - 1 - n++] = set[value % base];
                value /= base;
            } while (value != 0);
            putPadded(sink, digits + sizeof digits - n, n, width, left, zero ? '0' : ' ');
            break;
        }
        case '\0': --p; break;
        default: sink.put('%'); sink.put(*p); break;
        }
    }
    if (capacity > 0) out[sink.used < capacity ? sink.used : capacity - 1] = '\0';
    return sink.used < capacity ? sink.used : (capacity > 0 ? capacity - 1 : 0);
}

size_t format(char* out, size_t capacity, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    size_t n = formatV(out, capacity, fmt, args);
    va_end(args);
    return n;
}

// A report file opened for appending, written through a fixed buffer.
struct Report {
    int fd = -1;
    char buffer[4096];
    size_t used = 0;

    bool open(const char* path) {
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        return fd >= 0;
    }
    void flush() {
        size_t done = 0;
        while (fd >= 0 && done < used) {
            ssize_t n = ::write(fd, buffer + done, used - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        used = 0;
    }
    void write(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (used == sizeof buffer) flush();
            buffer[used++] = text[i];
        }
    }
    void print(const char* fmt, ...) {
        char line[1200];
        va_list args;
        va_start(args, fmt);
        size_t n = formatV(line, sizeof line, fmt, args);
        va_end(args);
        write(line, n);
    }
    void close() {
        flush();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Paths and small services

size_t Module_Path(char* buffer, size_t size) { return OsProcess_ModulePath(buffer, size); }

bool Diagnostics_ReportPath(char* out, size_t capacity, const char* name) {
    char module[260];
    size_t length = Module_Path(module, sizeof module);
    if (length == 0 || capacity == 0) return false;
    size_t folder = 0;
    for (size_t i = 0; i < length; ++i) {
        if (module[i] == '\\') folder = i + 1;
    }
    size_t nameLength = strlen(name);
    if (folder + nameLength + 1 > 260 || folder + nameLength + 1 > capacity) return false;
    for (size_t i = 0; i < folder; ++i) out[i] = module[i] == '\\' ? '/' : module[i];
    memcpy(out + folder, name, nameLength + 1);
    return true;
}

void Process_HonourTimerResolution() {
    // The process power-throttling state {version 1, control mask 4 (timer
    // resolution), state mask 0}: the process keeps the resolution it asks for.
    using SetProcessInformationFn = int (*)(void* process, int informationClass, void* information, uint32_t size);
    void* kernel = OsModule_GetHandle("kernel32.dll");
    auto set = reinterpret_cast<SetProcessInformationFn>(
        kernel != nullptr ? OsModule_GetProc(kernel, "SetProcessInformation") : nullptr);
    if (set == nullptr) return;
    uint32_t state[3] = {1, 4, 0};
    set(reinterpret_cast<void*>(~uintptr_t{0}), 4, state, sizeof state);
}

bool Diagnostics_IsMemoryCommitted(const void* address, size_t length) {
    return OsMemory_IsReadable(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), length);
}

static char statusText[1024];
static std::atomic<uint32_t> statusLength{0};

void Diagnostics_SetStatusText(const char* text) {
    statusLength.store(0);
    if (text == nullptr) return;
    size_t n = 0;
    for (; n < sizeof statusText - 1 && text[n] != '\0'; ++n) statusText[n] = text[n];
    statusText[n] = '\0';
    statusLength.exchange(static_cast<uint32_t>(n));
}

// ---------------------------------------------------------------------------
// The symbol lock: the id of the thread using the symbol table, 0 when free.

static std::atomic<uint32_t> symbolLock{0};

void SymbolLock_Take() {
    uint32_t self = OsThread_CurrentId();
    for (;;) {
        uint32_t expected = 0;
        if (symbolLock.compare_exchange_strong(expected, self)) return;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

void SymbolLock_Release() { symbolLock.store(0); }

// Takes the lock within `timeoutMs`; false (not taken) when the calling thread
// holds it already or the time runs out.
static bool symbolLockTry(uint32_t timeoutMs) {
    uint32_t self = OsThread_CurrentId();
    if (symbolLock.load() == self) return false;
    for (uint32_t waited = 0;; ++waited) {
        uint32_t expected = 0;
        if (symbolLock.compare_exchange_strong(expected, self)) return true;
        if (waited >= timeoutMs) return false;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Symbol table

namespace {

struct SymbolEntry {
    uint32_t offset;  // from the image base
    uint32_t name;    // offset of the name in the text
};

struct SymbolTableState {
    char* text = nullptr;
    SymbolEntry* entries = nullptr;
    uint32_t count = 0;
    uint64_t codeStart = 0, codeEnd = 0;  // the executable segments, offsets from the base
};
SymbolTableState symbols;  // from qorvane.sym
// From the program file's own symbol table, made at installation when no
// qorvane.sym was loaded: the crash report's stand-in for the loader's names.
SymbolTableState programSymbols;

constexpr size_t kSymbolFileMax = 0x3FFFFFF;

void clearTable(SymbolTableState& table) {
    delete[] table.text;
    delete[] table.entries;
    table = {};
}

// The entry of `table` that covers the offset (see SymbolTable_Find).
const char* findIn(const SymbolTableState& table, uint64_t offset, uint64_t* entryOffset) {
    if (table.count == 0 || offset < table.codeStart || offset >= table.codeEnd) return nullptr;
    if (offset < table.entries[0].offset) return nullptr;
    uint32_t low = 0, high = table.count;  // the answer lies in [low, high)
    while (high - low > 1) {
        uint32_t middle = low + (high - low) / 2;
        if (table.entries[middle].offset <= offset) low = middle;
        else high = middle;
    }
    if (entryOffset != nullptr) *entryOffset = table.entries[low].offset;
    return table.text + table.entries[low].name;
}

}  // namespace

void SymbolTable_Clear() { clearTable(symbols); }

uint32_t SymbolTable_Count() { return symbols.count; }

const char* SymbolTable_Find(uint64_t offset, uint64_t* entryOffset) { return findIn(symbols, offset, entryOffset); }

static bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static uint64_t hexValue(char c) {
    if (c <= '9') return static_cast<uint64_t>(c - '0');
    return static_cast<uint64_t>((c | 0x20) - 'a' + 10);
}

// Reads the whole file; null when it is empty, too large or cannot be read.
static char* readSymbolText(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return nullptr;
    char* text = nullptr;
    if (fseek(file, 0, SEEK_END) == 0) {
        long length = ftell(file);
        if (length >= 1 && static_cast<size_t>(length) <= kSymbolFileMax && fseek(file, 0, SEEK_SET) == 0) {
            text = new (std::nothrow) char[static_cast<size_t>(length) + 1];
            if (text != nullptr && fread(text, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
                delete[] text;
                text = nullptr;
            }
            if (text != nullptr) {
                text[length] = '\0';
                *size = static_cast<size_t>(length);
            }
        }
    }
    fclose(file);
    return text;
}

bool SymbolFile_LoadFrom(const char* path) {
    SymbolTable_Clear();
    size_t size = 0;
    char* text = readSymbolText(path, &size);
    if (text == nullptr) return false;
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
    auto* entries = new (std::nothrow) SymbolEntry[lines + 1];
    if (entries == nullptr) {
        delete[] text;
        return false;
    }
    OsProgramImage image = OsProgram_Image();
    uint32_t count = 0;
    bool baseKnown = false;
    uint64_t imageBase = 0;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        size_t next = end + 1;
        size_t lineEnd = end > at && text[end - 1] == '\r' ? end - 1 : end;
        text[lineEnd] = '\0';  // the name ends here
        // "ADDRESS T NAME": hexadecimal digits, blank, one letter, blank, name.
        size_t p = at;
        uint64_t address = 0;
        while (p < lineEnd && isHex(text[p]) && p - at < 16) address = address << 4 | hexValue(text[p++]);
        bool shaped = p > at && p + 3 < lineEnd && text[p] == ' ' && text[p + 1] != ' ' && text[p + 2] == ' ';
        if (shaped) {
            char type = text[p + 1];
            const char* name = text + p + 3;
            if (type == 'A' && strcmp(name, "__ImageBase") == 0) {
                imageBase = address;
                baseKnown = true;
            } else if (baseKnown && (type == 'T' || type == 't' || type == 'W' || type == 'w') && name[0] != '.' &&
                       name[0] != '\0' && address >= imageBase && address - imageBase < image.codeEnd &&
                       address - imageBase <= UINT32_MAX) {
                entries[count++] = {static_cast<uint32_t>(address - imageBase),
                                    static_cast<uint32_t>(name - text)};
            }
        }
        at = next;
    }
    // Searched by binary search: sorted by offset here, whatever the file's order.
    std::stable_sort(entries, entries + count,
                     [](const SymbolEntry& a, const SymbolEntry& b) { return a.offset < b.offset; });
    symbols.text = text;
    symbols.entries = entries;
    symbols.count = count;
    symbols.codeStart = image.codeStart;
    symbols.codeEnd = image.codeEnd;

    // The table must belong to this build: its entry at our own function
    // must start there and carry that function's name.
    uint64_t self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&Qorvane_InstallCrashHandler)) - image.base;
    uint64_t found = 0;
    const char* name = SymbolTable_Find(self, &found);
    static const char kCheck[] = "Qorvane_InstallCrashHandler";
    if (name == nullptr || found != self || strncmp(name, kCheck, sizeof kCheck - 1) != 0) {
        SymbolTable_Clear();
        Log_Write("qorvane.sym does not belong to this qorvane.exe (ignored)");
        return false;
    }
    return true;
}

void SymbolFile_Load() {
    char path[260];
    if (Diagnostics_ReportPath(path, sizeof path, "qorvane.sym") && access(path, R_OK) == 0) {
        SymbolFile_LoadFrom(path);
        return;
    }
    // The program's real file, when it was started through a link.
    char real[4096];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n <= 0) return;
    real[n] = '\0';
    char* slash = strrchr(real, '/');
    if (slash == nullptr || static_cast<size_t>(slash - real) + 13 > 259) return;
    strcpy(slash + 1, "qorvane.sym");
    if (access(real, R_OK) == 0) SymbolFile_LoadFrom(real);
}

// ---------------------------------------------------------------------------
// Address descriptions

static char programName[64] = "qorvane";

static void noteProgramName() {
    char real[4096];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n <= 0) return;
    real[n] = '\0';
    const char* slash = strrchr(real, '/');
    format(programName, sizeof programName, "%s", slash != nullptr ? slash + 1 : real);
}

// `lookup` is the address whose symbol is named: a return address is looked
// up one byte back, inside the call, because a call that never returns can
// be a function's last instruction, with the next function's start behind it.
static void formatAddress(char* text, size_t capacity, uint64_t address, uint64_t lookup, bool useSymbols) {
    OsProgramImage image = OsProgram_Image();
    if (symbols.count != 0 && lookup >= image.base) {
        uint64_t offset = address - image.base;
        uint64_t entry = 0;
        if (const char* name = SymbolTable_Find(lookup - image.base, &entry)) {
            format(text, capacity, "%s+0x%llX [qorvane.exe+0x%llX]", name, offset - entry, offset);
            return;
        }
    }
    Dl_info info{};
    bool known = useSymbols && dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(lookup)), &info) != 0;
    if (known && info.dli_sname != nullptr) {
        format(text, capacity, "%s+0x%llX", info.dli_sname,
               address - static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info.dli_saddr)));
        return;
    }
    // The program's own image is known without the loader (safe in a crash).
    if (address >= image.base && address - image.base < image.codeEnd) {
        format(text, capacity, "%s+0x%llX", programName, address - image.base);
        return;
    }
    if (known && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        const char* slash = strrchr(info.dli_fname, '/');
        format(text, capacity, "%s+0x%llX", slash != nullptr ? slash + 1 : info.dli_fname,
               address - static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return;
    }
    format(text, capacity, "?");
}

void Diagnostics_FormatAddress(char* text, size_t capacity, uint64_t address, bool useSymbols) {
    formatAddress(text, capacity, address, address, useSymbols);
}

// ---------------------------------------------------------------------------
// Names for the crash report, noted before any crash: a signal handler may
// not call into the dynamic loader (dladdr takes the loader's lock, which the
// crashed thread may hold), so the report only looks up in these.

namespace {

constexpr uint32_t kCrashModules = 64;
OsModuleRange crashModules[kCrashModules];
uint32_t crashModuleCount = 0;

struct ProgramSymbolList {
    std::vector<SymbolEntry> entries;
    std::string text;
    OsProgramImage image;
    char* demangled = nullptr;  // the demangler's buffer, reused
    size_t demangledSize = 0;
};

void addProgramSymbol(uint64_t address, const char* name, void* context) {
    auto* list = static_cast<ProgramSymbolList*>(context);
    const OsProgramImage& image = list->image;
    if (name[0] == '\0' || address < image.base) return;
    uint64_t offset = address - image.base;
    if (offset < image.codeStart || offset >= image.codeEnd || offset > UINT32_MAX) return;
    if (name[0] == '_' && name[1] == 'Z') {
        int status = -1;
        size_t size = list->demangledSize;
        char* text = abi::__cxa_demangle(name, list->demangled, &size, &status);
        if (text != nullptr) {
            list->demangled = text;
            list->demangledSize = size;
            if (status == 0) name = text;
        }
    }
    list->entries.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(list->text.size())});
    list->text.append(name);
    list->text.push_back('\0');
}

// The program's functions from its own file, demangled as qorvane.sym's are.
void buildProgramSymbols() {
    clearTable(programSymbols);
    ProgramSymbolList list;
    list.image = OsProgram_Image();
    bool read = OsProgram_ForEachFunction(addProgramSymbol, &list);
    free(list.demangled);
    if (!read || list.entries.empty() || list.text.size() > UINT32_MAX) return;
    auto* text = new (std::nothrow) char[list.text.size()];
    auto* entries = new (std::nothrow) SymbolEntry[list.entries.size()];
    if (text == nullptr || entries == nullptr) {
        delete[] text;
        delete[] entries;
        return;
    }
    memcpy(text, list.text.data(), list.text.size());
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const SymbolEntry& a, const SymbolEntry& b) { return a.offset < b.offset; });
    std::copy(list.entries.begin(), list.entries.end(), entries);
    programSymbols.text = text;
    programSymbols.entries = entries;
    programSymbols.count = static_cast<uint32_t>(list.entries.size());
    programSymbols.codeStart = list.image.codeStart;
    programSymbols.codeEnd = list.image.codeEnd;
}

// As formatAddress, from the tables above only.
void formatCrashAddress(char* text, size_t capacity, uint64_t address, uint64_t lookup, bool useSymbols) {
    OsProgramImage image = OsProgram_Image();
    if (lookup >= image.base) {
        uint64_t offset = address - image.base;
        uint64_t entry = 0;
        if (symbols.count != 0) {
            if (const char* name = SymbolTable_Find(lookup - image.base, &entry)) {
                format(text, capacity, "%s+0x%llX [qorvane.exe+0x%llX]", name, offset - entry, offset);
                return;
            }
        } else if (useSymbols) {
            if (const char* name = findIn(programSymbols, lookup - image.base, &entry)) {
                format(text, capacity, "%s+0x%llX", name, offset - entry);
                return;
            }
        }
    }
    for (uint32_t i = 0; i < crashModuleCount; ++i) {
        const OsModuleRange& module = crashModules[i];
        if (address < module.start || address >= module.end) continue;
        format(text, capacity, "%s+0x%llX", module.name[0] != '\0' ? module.name : programName,
               address - module.base);
        return;
    }
    format(text, capacity, "?");
}

}  // namespace

void CrashSymbols_Note() {
    noteProgramName();
    crashModuleCount = OsModules_Note(crashModules, kCrashModules);
    if (symbols.count == 0) {
        buildProgramSymbols();
    } else {
        clearTable(programSymbols);
    }
}

void Diagnostics_FormatCrashAddress(char* text, size_t capacity, uint64_t address, bool useSymbols) {
    formatCrashAddress(text, capacity, address, address, useSymbols);
}

// How a walk names its frames: with the loader's help, or (in a signal
// handler) from the tables noted before.
using AddressFormatter = void (*)(char* text, size_t capacity, uint64_t address, uint64_t lookup, bool useSymbols);

// A frame of a walk: frame 0 is where the thread is, the others are return addresses.
static void formatFrame(char* text, size_t capacity, uint64_t address, int index, AddressFormatter formatter) {
    formatter(text, capacity, address, index > 0 && address > 0 ? address - 1 : address, true);
}

const char* Diagnostics_DescribeAddress(const void* address) {
    static thread_local char text[580];
    uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    SymbolLock_Take();
    Diagnostics_FormatAddress(text, sizeof text, value, true);
    SymbolLock_Release();
    if (strcmp(text, "?") == 0) format(text, sizeof text, "%p", address);
    return text;
}

// ---------------------------------------------------------------------------
// Stack walks

namespace {

// Reads a 64-bit word of a walked stack: from the copy when it lies wholly
// inside it, else from memory without crashing.
bool readWord(uint64_t address, const OsThreadCapture* copy, uint64_t* value) {
    if (copy != nullptr && address >= copy->stackStart && address + 8 <= copy->stackStart + copy->stackBytes) {
        memcpy(value, copy->stack + (address - copy->stackStart), 8);
        return true;
    }
    return OsMemory_ReadSafe(value, address, 8) == 8;
}

// Walks the frame-pointer chain from the registers: frame 0 is the
// instruction pointer, each further frame the return address saved beside
// the caller's frame pointer. Stops at a program counter of 0, a frame
// pointer that does not move up the stack, or an unreadable frame.
int walkStack(const OsRegisters& registers, const OsThreadCapture* copy, uint64_t* frames, int maxFrames) {
    int count = 0;
    if (registers.rip == 0 || maxFrames <= 0) return 0;
    frames[count++] = registers.rip;
    uint64_t frame = registers.rbp;
    while (count < maxFrames && frame != 0 && frame % 8 == 0) {
        uint64_t caller = 0, returnAddress = 0;
        if (!readWord(frame, copy, &caller) || !readWord(frame + 8, copy, &returnAddress)) break;
        if (returnAddress == 0) break;
        frames[count++] = returnAddress;
        if (caller <= frame) break;
        frame = caller;
    }
    return count;
}

// The walk's lines, "  %2d  %08llX  %s" (`indent` false leaves out the two
// leading blanks, as the crash report's walk does).
// The frames come from the unwinder where it found its way (`unwound`), else
// from the frame-pointer chain.
void writeWalk(Report& report, const OsRegisters& registers, const OsThreadCapture* copy, const uint64_t* unwound,
               uint32_t unwoundCount, int maxFrames, bool indent, AddressFormatter formatter) {
    uint64_t frames[64];
    int count = 0;
    if (unwoundCount > 0) {
        for (; count < std::min(maxFrames, 64) && static_cast<uint32_t>(count) < unwoundCount; ++count) {
            frames[count] = unwound[count];
        }
    } else {
        count = walkStack(registers, copy, frames, std::min(maxFrames, 64));
    }
    char name[580];
    for (int i = 0; i < count; ++i) {
        formatFrame(name, sizeof name, frames[i], i, formatter);
        report.print(indent ? "  %2d  %08llX  %s\n" : "%2d  %08llX  %s\n", i, frames[i], name);
    }
}

}  // namespace

void Diagnostics_LogStackDump(const char* title, uint32_t code) {
    Report report;
    if (!report.open(Log_Path().c_str())) return;
    report.print("%s 0x%08X\n", title, code);
    // The calling thread's own stack: the unwinder follows the unwind tables,
    // so frames without a frame pointer are listed too.
    void* frames[48];
    int count = backtrace(frames, 48);
    char name[580];
    SymbolLock_Take();
    for (int i = 0; i < count; ++i) {
        uint64_t pc = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(frames[i]));
        formatFrame(name, sizeof name, pc, i, formatAddress);
        report.print("  %2d  %08llX  %s\n", i, pc, name);
    }
    SymbolLock_Release();
    report.close();
}

// ---------------------------------------------------------------------------
// Crash report

namespace {

// Fixed at installation: a signal handler cannot work out paths.
char crashRawPath[260];
char crashPath[260];
bool crashRawPathOk = false;
bool crashPathOk = false;
Report crashReport;  // static: the alternate stack stays small

uint32_t low32(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t high32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

void writeCrashRaw(const OsCrashInfo& crash, const OsLocalTime& now) {
    Report& r = crashReport;
    if (!crashRawPathOk || !r.open(crashRawPath)) return;
    const OsRegisters& g = crash.registers;
    r.print("\r\n==== %04u-%02u-%02u %02u:%02u:%02u ====\r\nexception %08X at %08X info %08X %08X\r\n", now.year,
            now.month, now.day, now.hour, now.minute, now.second, crash.code, low32(crash.address),
            low32(crash.info[0]), low32(crash.info[1]));
    r.print("rip=%08X%08X rax=%08X%08X rbp=%08X%08X rsp=%08X%08X\r\n", high32(g.rip), low32(g.rip), high32(g.rax),
            low32(g.rax), high32(g.rbp), low32(g.rbp), high32(g.rsp), low32(g.rsp));
    for (uint32_t offset = 0; offset < 2048; offset += 32) {
        uint32_t words[8];
        if (OsMemory_ReadSafe(words, g.rsp + offset, sizeof words) != sizeof words) break;
        r.print("  +%03X: %08X %08X %08X %08X %08X %08X %08X %08X\r\n", offset, words[0], words[1], words[2],
                words[3], words[4], words[5], words[6], words[7]);
    }
    r.close();
}

void writeCrash(const OsCrashInfo& crash, const OsLocalTime& now) {
    Report& r = crashReport;
    if (!crashPathOk || !r.open(crashPath)) return;
    const OsRegisters& g = crash.registers;
    OsProgramImage image = OsProgram_Image();
    r.print("\n==== %04u-%02u-%02u %02u:%02u:%02u ====\n", now.year, now.month, now.day, now.hour, now.minute,
            now.second);
    r.print("exception 0x%08X at 0x%p\n", crash.code, reinterpret_cast<void*>(static_cast<uintptr_t>(crash.address)));
    if (crash.code == 0xC0000005u) {
        const char* kind = crash.info[0] == 1 ? "write" : crash.info[0] == 8 ? "execute" : "read";
        r.print("%s address 0x%08llX\n", kind, crash.info[1]);
    }
    r.print("rax=%016llX rbx=%016llX rcx=%016llX rdx=%016llX\nrsi=%016llX rdi=%016llX rbp=%016llX rsp=%016llX\n",
            g.rax, g.rbx, g.rcx, g.rdx, g.rsi, g.rdi, g.rbp, g.rsp);
    r.print("module base 0x%p\n\n", reinterpret_cast<void*>(static_cast<uintptr_t>(image.base)));
    uint32_t status = statusLength.load();
    if (status != 0) r.print("%.*s\n\n", static_cast<int>(status), statusText);
    r.print("stack:");
    uint64_t words[48];
    int wordCount = 0;
    for (; wordCount < 48; ++wordCount) {
        if (OsMemory_ReadSafe(&words[wordCount], g.rsp + 8 * static_cast<uint64_t>(wordCount), 8) != 8) break;
        r.print(wordCount % 4 == 0 ? "\n  %016llX" : " %016llX", words[wordCount]);
    }
    r.print("\n\n");
    bool locked = symbolLockTry(2000);
    char name[580];
    for (int i = 0; i < wordCount; ++i) {
        uint64_t word = words[i];
        if (word < image.base || word - image.base < image.codeStart || word - image.base >= image.codeEnd) continue;
        Diagnostics_FormatCrashAddress(name, sizeof name, word, locked);
        if (strcmp(name, "?") == 0) format(name, sizeof name, "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
        r.print("  [rsp+%03X] %s\n", static_cast<uint32_t>(8 * i), name);
    }
    r.print("\n");
    if (locked) {
        writeWalk(r, g, nullptr, crash.frames, crash.frameCount, 64, false, formatCrashAddress);
        SymbolLock_Release();
    } else {
        r.print("(stack walk skipped: dbghelp in use)\n");
    }
    r.close();
}

void CrashHandler_Filter(const OsCrashInfo& crash) {
    OsLocalTime now = OsTime_Local();
    writeCrashRaw(crash, now);
    writeCrash(crash, now);
}

// ---------------------------------------------------------------------------
// Hang watchdog

OsThreadCapture hangCapture;  // the sampled thread's registers and stack copy

void HangWatchdog_Thread(void* argument) {
    auto* state = static_cast<HangWatchdogState*>(argument);
    for (;;) {
        timespec second{1, 0};
        while (nanosleep(&second, &second) != 0) {
        }
        HangWatchdog_Tick(state, PresentedFrameCount.load(), OsMainWait_Limit());
    }
}

}  // namespace

void HangWatchdog_Tick(HangWatchdogState* state, uint32_t frameCount, uint32_t waitLimit) {
    if (frameCount != state->lastFrame || frameCount == 0) {
        state->lastFrame = frameCount;
        state->seconds = state->excused = 0;
        state->wait = state->waited = 0;
        state->samples = 0;
        return;
    }
    state->seconds += 1;
    // Another mark is another wait, with a limit of its own.
    if (waitLimit != state->wait) state->waited = 0;
    state->wait = waitLimit;
    if (waitLimit != 0 && (waitLimit == kOsWaitUnbounded || state->waited < waitLimit)) {
        state->waited += 1;
        state->excused += 1;
    }
    if (state->seconds - state->excused <= 3 || state->samples > 2) return;
    char path[260];
    Report report;
    if (!Diagnostics_ReportPath(path, sizeof path, "hang.log") || !report.open(path)) return;
    if (state->samples == 0) {
        OsLocalTime now = OsTime_Local();
        report.print("\n==== %04u-%02u-%02u %02u:%02u:%02u no frame for %d s ====\n", now.year, now.month, now.day,
                     now.hour, now.minute, now.second, state->seconds);
    }
    state->samples += 1;
    // The thread waits inside the capture signal's handler only while its
    // registers and stack are copied; the symbol work runs on the copy.
    if (!OsThread_Capture(state->thread, &hangCapture, 1000)) {
        report.close();
        return;
    }
    report.print("sample %d: main thread at %s\n", state->samples,
                 Diagnostics_DescribeAddress(reinterpret_cast<void*>(static_cast<uintptr_t>(hangCapture.registers.rip))));
    SymbolLock_Take();
    writeWalk(report, hangCapture.registers, &hangCapture, hangCapture.frames, hangCapture.frameCount, 48, true,
              formatAddress);
    SymbolLock_Release();
    report.close();
}

void Qorvane_InstallCrashHandler() {
    SymbolFile_Load();
    OsProgram_Image();  // worked out now, not first in a signal handler
    CrashSymbols_Note();
    crashRawPathOk = Diagnostics_ReportPath(crashRawPath, sizeof crashRawPath, "crash_raw.log");
    crashPathOk = Diagnostics_ReportPath(crashPath, sizeof crashPath, "crash.log");
    // The unwinder loads on first use: done here, not in a crash.
    void* warm[2];
    backtrace(warm, 2);
    OsCrash_Install(CrashHandler_Filter);

    static bool watchdogStarted = false;
    if (watchdogStarted) return;
    watchdogStarted = true;
    static HangWatchdogState watchdog;
    watchdog.thread = OsThread_CurrentHandle();
    OsThread_Start(HangWatchdog_Thread, &watchdog, 1024 * 1024);
}
