// Fatal signals, the program's own threads (each with an alternate signal
// stack), thread capture, safe memory reads, and the module list and symbol
// table read ahead of a crash, for the crash and hang reports.
//
// Safe reads use process_vm_readv on our own process: the kernel reports a
// page that cannot be read as an error instead of a fault. One remote iovec
// per page makes a read stop at the first bad page with the bytes before it.
#include "os/diagnostics.h"

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

static constexpr uint64_t kPage = 4096;

// ---- marked waits of the main thread ---------------------------------------

static std::atomic<uint32_t> mainWaitLimit{0};

uint32_t OsMainWait_Begin(uint32_t limitSeconds) { return mainWaitLimit.exchange(limitSeconds == 0 ? 1 : limitSeconds); }
void OsMainWait_End(uint32_t previous) { mainWaitLimit.store(previous); }
uint32_t OsMainWait_Limit() { return mainWaitLimit.load(); }

// Each alternate signal stack: room for the crash report's handler and the
// unwinder it calls, also in the sanitized build.
static constexpr size_t kAltStackBytes = 256 * 1024;

size_t OsMemory_ReadSafe(void* out, uint64_t address, size_t length) {
    size_t done = 0;
    // Asked every time: a forked child has another pid than its parent.
    pid_t pid = static_cast<pid_t>(syscall(SYS_getpid));
    while (done < length) {
        constexpr int kBatch = 16;
        iovec remote[kBatch];
        int count = 0;
        size_t batchBytes = 0;
        uint64_t at = address + done;
        while (count < kBatch && done + batchBytes < length) {
            uint64_t pageEnd = (at & ~(kPage - 1)) + kPage;
            size_t piece = static_cast<size_t>(pageEnd - at);
            if (piece > length - done - batchBytes) piece = length - done - batchBytes;
            remote[count].iov_base = reinterpret_cast<void*>(static_cast<uintptr_t>(at));
            remote[count].iov_len = piece;
            ++count;
            batchBytes += piece;
            at += piece;
        }
        iovec local{static_cast<uint8_t*>(out) + done, batchBytes};
        ssize_t got = process_vm_readv(pid, &local, 1, remote, static_cast<unsigned long>(count), 0);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
        if (static_cast<size_t>(got) < batchBytes) break;
    }
    return done;
}

bool OsMemory_IsReadable(uint64_t address, size_t length) {
    if (length == 0) return true;
    if (address + length < address) return false;
    // One byte of every page is enough: protections are per page.
    uint8_t probe[64];
    uint64_t page = address & ~(kPage - 1);
    uint64_t end = address + length;
    pid_t pid = static_cast<pid_t>(syscall(SYS_getpid));
    while (page < end) {
        iovec remote[64];
        int count = 0;
        for (; count < 64 && page < end; ++count, page += kPage) {
            uint64_t at = page < address ? address : page;
            remote[count].iov_base = reinterpret_cast<void*>(static_cast<uintptr_t>(at));
            remote[count].iov_len = 1;
        }
        iovec local{probe, static_cast<size_t>(count)};
        if (process_vm_readv(pid, &local, 1, remote, static_cast<unsigned long>(count), 0) != count) return false;
    }
    return true;
}

uint32_t OsThread_CurrentId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint64_t OsThread_CurrentHandle() { return static_cast<uint64_t>(pthread_self()); }

static void registersFrom(const ucontext_t* context, OsRegisters* out) {
    const greg_t* g = context->uc_mcontext.gregs;
    out->rip = static_cast<uint64_t>(g[REG_RIP]);
    out->rsp = static_cast<uint64_t>(g[REG_RSP]);
    out->rbp = static_cast<uint64_t>(g[REG_RBP]);
    out->rax = static_cast<uint64_t>(g[REG_RAX]);
    out->rbx = static_cast<uint64_t>(g[REG_RBX]);
    out->rcx = static_cast<uint64_t>(g[REG_RCX]);
    out->rdx = static_cast<uint64_t>(g[REG_RDX]);
    out->rsi = static_cast<uint64_t>(g[REG_RSI]);
    out->rdi = static_cast<uint64_t>(g[REG_RDI]);
}

// The interrupted thread's frames, unwound from inside its signal handler:
// the unwinder follows the unwind tables through the signal frame, so frames
// of code without frame pointers (the C library's waits) are passed too. The
// handler's own frames come first and are dropped up to the interrupted
// instruction. The unwinder was loaded before any handler can run.
static uint32_t framesFromHandler(uint64_t rip, uint64_t* out) {
    void* raw[kOsMaxFrames + 16];
    int count = backtrace(raw, kOsMaxFrames + 16);
    for (int i = 0; i < count; ++i) {
        if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(raw[i])) != rip) continue;
        uint32_t n = 0;
        for (int j = i; j < count && n < kOsMaxFrames; ++j) out[n++] = reinterpret_cast<uintptr_t>(raw[j]);
        return n;
    }
    return 0;
}

static void loadUnwinder() {
    void* warm[2];
    backtrace(warm, 2);
}

// ---------------------------------------------------------------------------
// Local time

static std::atomic<long> utcOffset{0};
static std::atomic<bool> utcOffsetKnown{false};

static void noteUtcOffset() {
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr) utcOffset.store(local.tm_gmtoff);
    utcOffsetKnown.store(true);
}

OsLocalTime OsTime_Local() {
    if (!utcOffsetKnown.load()) noteUtcOffset();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t seconds = static_cast<int64_t>(now.tv_sec) + utcOffset.load();
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t inDay = seconds - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<uint32_t>(year), static_cast<uint32_t>(month), static_cast<uint32_t>(day),
            static_cast<uint32_t>(inDay / 3600), static_cast<uint32_t>(inDay / 60 % 60),
            static_cast<uint32_t>(inDay % 60)};
}

// ---------------------------------------------------------------------------
// Fatal signals

static constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
static std::atomic<OsCrashReportFn> crashReport{nullptr};
static std::atomic<int> crashEntered{0};

static uint32_t exceptionCode(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    default: return 0x40000015u;
    }
}

static void crashHandler(int signal, siginfo_t* info, void* raw) {
    // Only the first fatal signal is reported; the handlers are back at their
    // defaults by now (SA_RESETHAND), so a second one ends the process.
    if (crashEntered.exchange(1) == 0) {
        OsCrashInfo crash{};
        crash.signal = signal;
        crash.code = exceptionCode(signal, info != nullptr ? info->si_code : 0);
        const auto* context = static_cast<const ucontext_t*>(raw);
        if (context != nullptr) registersFrom(context, &crash.registers);
        crash.address = crash.registers.rip;
        // The fault's details exist only for a signal the kernel raised for
        // a fault (si_code > 0), not for one sent by kill or raise.
        if (crash.code == 0xC0000005u && info != nullptr && info->si_code > 0) {
            // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            uint64_t error = context != nullptr ? static_cast<uint64_t>(context->uc_mcontext.gregs[REG_ERR]) : 0;
            crash.info[0] = (error & 0x10) != 0 ? 8 : (error & 0x2) != 0 ? 1 : 0;
            crash.info[1] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info->si_addr));
        }
        crash.frameCount = framesFromHandler(crash.registers.rip, crash.frames);
        OsCrashReportFn report = crashReport.load();
        if (report != nullptr) report(crash);
    }
    // Die by the same signal: it is blocked while this handler runs, so it is
    // delivered with its default action on return (a fault would also simply
    // happen again).
    raise(signal);
}

// Maps an alternate signal stack and makes it the calling thread's; `previous`
// (when given) gets the one it replaces. Null when it could not be mapped.
static void* takeAltStack(stack_t* previous) {
    void* memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    stack_t altStack{};
    altStack.ss_sp = memory;
    altStack.ss_size = kAltStackBytes;
    if (sigaltstack(&altStack, previous) != 0) {
        munmap(memory, kAltStackBytes);
        return nullptr;
    }
    return memory;
}

void OsCrash_Install(OsCrashReportFn report) {
    crashReport.store(report);
    noteUtcOffset();
    loadUnwinder();
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The alternate stack of the calling thread, taken once and kept.
    takeAltStack(nullptr);
    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

// ---------------------------------------------------------------------------
// The program's own threads

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* threadMain(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    // A stack overflow leaves no stack to run the crash handler on: this
    // thread's signals run on a stack of their own. The stack the thread had
    // before (a sanitizer's) is put back at the end, for its owner to free.
    stack_t previous{};
    void* altStack = takeAltStack(&previous);
    start.entry(start.argument);
    if (altStack != nullptr) {
        sigaltstack(&previous, nullptr);
        munmap(altStack, kAltStackBytes);
    }
    return nullptr;
}

// Threads started by a library (SDL's timer and audio threads) that run the
// program's callbacks: the stack taken for one is given back at its exit.
struct AdoptedAltStack {
    void* memory;
    stack_t previous;
};

pthread_key_t adoptedAltStackKey;
pthread_once_t adoptedAltStackOnce = PTHREAD_ONCE_INIT;
thread_local bool altStackEnsured = false;

void releaseAdoptedAltStack(void* raw) {
    auto* adopted = static_cast<AdoptedAltStack*>(raw);
    sigaltstack(&adopted->previous, nullptr);
    munmap(adopted->memory, kAltStackBytes);
    delete adopted;
}

}  // namespace

void OsThread_EnsureAltStack() {
    if (altStackEnsured) return;
    altStackEnsured = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    pthread_once(&adoptedAltStackOnce, [] { pthread_key_create(&adoptedAltStackKey, releaseAdoptedAltStack); });
    stack_t previous{};
    void* memory = takeAltStack(&previous);
    if (memory == nullptr) return;
    pthread_setspecific(adoptedAltStackKey, new AdoptedAltStack{memory, previous});
}

bool OsThread_Start(void (*entry)(void* argument), void* argument, size_t stackBytes) {
    auto* start = new ThreadStart{entry, argument};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, threadMain, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) delete start;
    return started;
}

// ---------------------------------------------------------------------------
// Thread capture

static std::atomic<OsThreadCapture*> captureTarget{nullptr};
static sem_t captureDone;
static pthread_once_t captureOnce = PTHREAD_ONCE_INIT;

static int captureSignal() { return SIGRTMIN + 5; }

static void captureHandler(int, siginfo_t*, void* raw) {
    int savedErrno = errno;
    OsThreadCapture* out = captureTarget.exchange(nullptr);
    if (out != nullptr) {
        registersFrom(static_cast<const ucontext_t*>(raw), &out->registers);
        out->frameCount = framesFromHandler(out->registers.rip, out->frames);
        out->stackStart = out->registers.rsp;
        out->stackBytes = static_cast<uint32_t>(OsMemory_ReadSafe(out->stack, out->registers.rsp, kOsCaptureStackBytes));
        sem_post(&captureDone);
    }
    errno = savedErrno;
}

static void installCapture() {
    loadUnwinder();
    sem_init(&captureDone, 0, 0);
    struct sigaction action {};
    action.sa_sigaction = captureHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(captureSignal(), &action, nullptr);
}

bool OsThread_Capture(uint64_t thread, OsThreadCapture* out, uint32_t timeoutMs) {
    pthread_once(&captureOnce, installCapture);
    while (sem_trywait(&captureDone) == 0) {
    }
    out->stackBytes = 0;
    captureTarget.store(out);
    if (pthread_kill(static_cast<pthread_t>(thread), captureSignal()) != 0) {
        captureTarget.store(nullptr);
        return false;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_timedwait(&captureDone, &deadline) == 0) return true;
        if (errno == EINTR) continue;
        // Timed out: take the buffer back unless the handler has it already,
        // in which case it is about to finish.
        if (captureTarget.exchange(nullptr) != nullptr) return false;
        while (sem_wait(&captureDone) != 0) {
        }
        return true;
    }
}

// ---------------------------------------------------------------------------
// The program's image

static int findImage(dl_phdr_info* info, size_t, void* data) {
    auto* image = static_cast<OsProgramImage*>(data);
    // The first object listed is the program itself.
    uint64_t low = UINT64_MAX, codeLow = UINT64_MAX, codeHigh = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        uint64_t start = info->dlpi_addr + segment.p_vaddr;
        if (start < low) low = start;
        if ((segment.p_flags & PF_X) != 0) {
            if (start < codeLow) codeLow = start;
            if (start + segment.p_memsz > codeHigh) codeHigh = start + segment.p_memsz;
        }
    }
    if (low == UINT64_MAX) return 1;
    image->base = low & ~(kPage - 1);
    if (codeLow != UINT64_MAX) {
        image->codeStart = codeLow - image->base;
        image->codeEnd = codeHigh - image->base;
    }
    return 1;
}

OsProgramImage OsProgram_Image() {
    static OsProgramImage image = [] {
        OsProgramImage found{};
        dl_iterate_phdr(findImage, &found);
        return found;
    }();
    return image;
}

// ---------------------------------------------------------------------------
// The loaded modules and the program's own symbol table

namespace {

struct ModuleList {
    OsModuleRange* out;
    uint32_t capacity;
    uint32_t count;
};

int noteModule(dl_phdr_info* info, size_t, void* data) {
    auto* list = static_cast<ModuleList*>(data);
    if (list->count == list->capacity) return 1;
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        uint64_t start = info->dlpi_addr + segment.p_vaddr;
        if (start < low) low = start;
        if (start + segment.p_memsz > high) high = start + segment.p_memsz;
    }
    if (low == UINT64_MAX) return 0;
    OsModuleRange& module = list->out[list->count++];
    module.start = low & ~(kPage - 1);
    module.end = high;
    module.base = module.start;
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const char* slash = strrchr(name, '/');
    if (slash != nullptr) name = slash + 1;
    // The first object listed is the program itself: it goes by its own name.
    if (list->count == 1) name = "";
    size_t n = 0;
    for (; n + 1 < sizeof module.name && name[n] != '\0'; ++n) module.name[n] = name[n];
    module.name[n] = '\0';
    return 0;
}

int programBias(dl_phdr_info* info, size_t, void* data) {
    *static_cast<uint64_t*>(data) = info->dlpi_addr;
    return 1;
}

}  // namespace

uint32_t OsModules_Note(OsModuleRange* out, uint32_t capacity) {
    ModuleList list{out, capacity, 0};
    dl_iterate_phdr(noteModule, &list);
    return list.count;
}

bool OsProgram_ForEachFunction(void (*visit)(uint64_t address, const char* name, void* context), void* context) {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    void* mapped = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
        size = static_cast<size_t>(status.st_size);
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    close(fd);
    if (mapped == MAP_FAILED) return false;
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    // Every offset is checked against the file: the reader trusts no field.
    auto inside = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    bool found = false;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (inside(0, sizeof(Elf64_Ehdr)) && memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
        header->e_ident[EI_CLASS] == ELFCLASS64 && header->e_shentsize == sizeof(Elf64_Shdr) &&
        inside(header->e_shoff, uint64_t{header->e_shnum} * sizeof(Elf64_Shdr))) {
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
        const Elf64_Shdr* table = nullptr;
        for (uint32_t pass = 0; pass < 2 && table == nullptr; ++pass) {
            for (uint32_t i = 0; i < header->e_shnum && table == nullptr; ++i) {
                if (sections[i].sh_type == (pass == 0 ? SHT_SYMTAB : SHT_DYNSYM)) table = &sections[i];
            }
        }
        if (table != nullptr && table->sh_link < header->e_shnum &&
            inside(table->sh_offset, table->sh_size) &&
            inside(sections[table->sh_link].sh_offset, sections[table->sh_link].sh_size)) {
            const Elf64_Shdr& strings = sections[table->sh_link];
            const char* text = reinterpret_cast<const char*>(bytes + strings.sh_offset);
            const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes + table->sh_offset);
            uint64_t bias = 0;
            if (header->e_type == ET_DYN) dl_iterate_phdr(programBias, &bias);
            found = true;
            for (uint64_t i = 0; i < table->sh_size / sizeof(Elf64_Sym); ++i) {
                const Elf64_Sym& symbol = symbols[i];
                unsigned type = ELF64_ST_TYPE(symbol.st_info);
                if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                    symbol.st_value == 0 || symbol.st_name >= strings.sh_size ||
                    memchr(text + symbol.st_name, 0, strings.sh_size - symbol.st_name) == nullptr) {
                    continue;
                }
                visit(bias + symbol.st_value, text + symbol.st_name, context);
            }
        }
    }
    munmap(mapped, size);
    return found;
}
