// The symbol file and address descriptions, memory checks, the crash report
// of a child that really crashes, and the hang watchdog driven second by
// second.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics.h"
#include "core/log.h"
#include "os/diagnostics.h"
#include "os/process.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer gives every thread it sees start an alternate signal stack of
// its own, which the release build does not have: without them, the crash
// tests see only the alternate stacks the program makes itself.
extern "C" const char* __asan_default_options() { return "use_sigaltstack=0"; }
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) { return CountPrefix(lines, prefix) > 0; }

std::string Hex(uint64_t value) {
    char text[32];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The build writes qorvane.sym beside this test program.
std::string BuildSymbolFile() {
    char exe[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string path = exe;
    return path.substr(0, path.rfind('/') + 1) + "qorvane.sym";
}

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
uint64_t SelfAddress() { return Address(reinterpret_cast<const void*>(&Qorvane_InstallCrashHandler)); }

// Each test's program lives in a private folder: the log and the report
// files are the test's own.
class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-diag-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ + "/qorvane") << "";
        OsProcess_SetArgv0((dir_ + "/qorvane").c_str());
        ASSERT_EQ(Log_Path(), dir_ + "/qorvane.log");
    }
    void TearDown() override {
        SymbolTable_Clear();
        OsProcess_SetArgv0(nullptr);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<std::string> LogLines() const { return Lines(ReadFile(dir_ + "/qorvane.log")); }

    std::string dir_;
};

TEST_F(DiagnosticsTest, TheBuildsSymbolFileNamesTheProgramsFunctions) {
    ASSERT_TRUE(SymbolFile_LoadFrom(BuildSymbolFile().c_str()));
    EXPECT_GT(SymbolTable_Count(), 100u);
    OsProgramImage image = OsProgram_Image();
    uint64_t entry = 0;
    const char* name = SymbolTable_Find(SelfAddress() - image.base + 3, &entry);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("Qorvane_InstallCrashHandler", 0), 0u) << name;
    EXPECT_EQ(entry, SelfAddress() - image.base);

    char text[580];
    Diagnostics_FormatAddress(text, sizeof text, SelfAddress() + 3, true);
    char offset[32];
    snprintf(offset, sizeof offset, "%llX", static_cast<unsigned long long>(SelfAddress() - image.base + 3));
    EXPECT_EQ(std::string(text), std::string(name) + "+0x3 [qorvane.exe+0x" + offset + "]");
    EXPECT_EQ(std::string(Diagnostics_DescribeAddress(reinterpret_cast<const void*>(SelfAddress() + 3))), text);
    EXPECT_TRUE(LogLines().empty());

    // Installing looks beside the program first, then beside its real file.
    SymbolTable_Clear();
    SymbolFile_Load();
    EXPECT_GT(SymbolTable_Count(), 100u);
}

// Small files around the real address of the self-check function.
TEST_F(DiagnosticsTest, SymbolFileRules) {
    OsProgramImage image = OsProgram_Image();
    const std::string base = Hex(image.base);
    const std::string self = Hex(SelfAddress());
    const std::string before = Hex(SelfAddress() - 0x40);
    const std::string after = Hex(SelfAddress() + 0x20);
    const std::string header = base + " A __ImageBase\n";
    const std::string selfLine = self + " T Qorvane_InstallCrashHandler()\n";
    struct Case {
        const char* name;
        std::string text;
        bool kept;
        uint32_t entries;
        bool logged;  // the "does not belong" line
    };
    const Case cases[] = {
        {"the smallest good file", header + selfLine, true, 1, false},
        {"unsorted lines are sorted at load", header + after + " t later\n" + selfLine + before + " W earlier\n", true,
         3, false},
        {"carriage returns are cut", base + " A __ImageBase\r\n" + self + " T Qorvane_InstallCrashHandler()\r\n", true,
         1, false},
        {"lines without the blank-letter-blank shape are skipped",
         header + selfLine + "zz T bad\n" + after + "  T two blanks\n" + after + " T\n" + after + "\n" + after +
             " TT x\n",
         true, 1, false},
        {"types other than code, dotted names and names outside the code are skipped",
         header + selfLine + after + " D data\n" + after + " t .hidden\n" + after + " r rodata\n" +
             Hex(image.base + image.codeEnd) + " T pastTheCode\n",
         true, 1, false},
        {"symbols before the image base line are not entries", selfLine + header, false, 0, true},
        {"another build's name at our offset", header + self + " T SomethingElse()\n", false, 0, true},
        {"another build's entry starts elsewhere", header + before + " T Qorvane_InstallCrashHandler()\n", false, 0,
         true},
        {"an empty file is no file", "", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/qorvane.log");
        EXPECT_EQ(SymbolFile_LoadFrom(Write("test.sym", c.text).c_str()), c.kept);
        EXPECT_EQ(SymbolTable_Count(), c.entries);
        std::vector<std::string> log = LogLines();
        EXPECT_EQ(log, c.logged ? std::vector<std::string>{"qorvane.sym does not belong to this qorvane.exe (ignored)"}
                                : std::vector<std::string>{});
    }
    EXPECT_FALSE(SymbolFile_LoadFrom((dir_ + "/missing.sym").c_str()));

    // The search: the last entry at or below the offset, nothing below the
    // first entry or outside the code.
    ASSERT_TRUE(SymbolFile_LoadFrom(
        Write("t.sym", header + after + " t later\n" + selfLine + before + " W earlier\n").c_str()));
    uint64_t selfOffset = SelfAddress() - image.base;
    struct Find {
        int64_t delta;     // from the self-check function
        const char* name;  // null: none
    };
    const Find finds[] = {{-0x41, nullptr}, {-0x40, "earlier"}, {-1, "earlier"}, {0, "Qorvane_InstallCrashHandler()"},
                          {0x1F, "Qorvane_InstallCrashHandler()"}, {0x20, "later"}, {0x1000, "later"}};
    for (const Find& f : finds) {
        const char* name = SymbolTable_Find(selfOffset + static_cast<uint64_t>(f.delta), nullptr);
        if (f.name == nullptr) {
            EXPECT_EQ(name, nullptr) << f.delta;
        } else {
            ASSERT_NE(name, nullptr) << f.delta;
            EXPECT_STREQ(name, f.name);
        }
    }
    EXPECT_EQ(SymbolTable_Find(image.codeEnd, nullptr), nullptr);
}

TEST_F(DiagnosticsTest, AddressDescriptionsWithoutTheTable) {
    SymbolTable_Clear();
    // The program's own code: its file name and the offset from its base.
    std::string own = Diagnostics_DescribeAddress(reinterpret_cast<const void*>(SelfAddress()));
    char expected[64];
    snprintf(expected, sizeof expected, "+0x%llX",
             static_cast<unsigned long long>(SelfAddress() - OsProgram_Image().base));
    EXPECT_NE(own.find(expected), std::string::npos) << own;
    EXPECT_EQ(own.find("qorvane.exe"), std::string::npos) << own;
    // A function of a shared library: its exported name.
    std::string libc = Diagnostics_DescribeAddress(reinterpret_cast<const void*>(&getpid));
    EXPECT_NE(libc.find("getpid+0x"), std::string::npos) << libc;
    // Data that belongs to no module: the address itself.
    int local = 0;
    char text[32];
    snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(Address(&local)));
    EXPECT_EQ(std::string(Diagnostics_DescribeAddress(&local)), text);
}

// What the crash report names comes from tables made before the crash, never
// from the loader: a library function that dladdr could name gets its module
// and offset; without qorvane.sym the program's own symbol table names the
// program's functions; below the first symbol of a loaded qorvane.sym there
// is no name, only the program and the offset.
TEST_F(DiagnosticsTest, CrashNamesComeFromTablesMadeBeforeTheCrash) {
    OsProgramImage image = OsProgram_Image();
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string program = strrchr(exe, '/') + 1;
    auto upper = [](uint64_t value) {
        char text[32];
        snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    auto crashName = [](uint64_t address, bool useSymbols) {
        char text[580];
        Diagnostics_FormatCrashAddress(text, sizeof text, address, useSymbols);
        return std::string(text);
    };
    // The C library's own getpid (the program's pointer to it is a stub of its own).
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    const void* getpidInLibc = dlsym(libc, "getpid");
    dlclose(libc);
    const uint64_t library = Address(getpidInLibc);
    Dl_info info{};
    ASSERT_NE(dladdr(getpidInLibc, &info), 0);
    ASSERT_NE(info.dli_sname, nullptr);
    ASSERT_NE(strstr(info.dli_fname, "libc"), nullptr) << info.dli_fname;
    const std::string libraryName = std::string(strrchr(info.dli_fname, '/') + 1) + "+0x" +
                                    upper(library - Address(info.dli_fbase));
    const std::string selfOffset = upper(SelfAddress() - image.base);
    const std::string before = upper(SelfAddress() - 0x40 - image.base);

    SymbolTable_Clear();  // no qorvane.sym
    CrashSymbols_Note();
    EXPECT_EQ(crashName(library, true), libraryName);
    EXPECT_EQ(crashName(SelfAddress() + 3, true), "Qorvane_InstallCrashHandler()+0x3");
    EXPECT_EQ(crashName(SelfAddress(), false), program + "+0x" + selfOffset);

    ASSERT_TRUE(SymbolFile_LoadFrom(Write("t.sym", Hex(image.base) + " A __ImageBase\n" + Hex(SelfAddress()) +
                                                        " T Qorvane_InstallCrashHandler()\n")
                                        .c_str()));
    CrashSymbols_Note();
    EXPECT_EQ(crashName(SelfAddress() + 3, true),
              "Qorvane_InstallCrashHandler()+0x3 [qorvane.exe+0x" + upper(SelfAddress() + 3 - image.base) + "]");
    EXPECT_EQ(crashName(SelfAddress() - 0x40, true), program + "+0x" + before);
    EXPECT_EQ(crashName(library, true), libraryName);
}

TEST(Diagnostics, IsMemoryCommitted) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* region = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region + page, page, PROT_NONE), 0);
    int local = 0;
    struct Case {
        const char* name;
        const void* address;
        size_t length;
        bool committed;
    };
    const Case cases[] = {
        {"a stack variable", &local, sizeof local, true},
        {"a whole readable page", region, static_cast<size_t>(page), true},
        {"the last byte before a no-access page", region + page - 1, 1, true},
        {"a no-access page", region + page, 1, false},
        {"a range running into a no-access page", region + page - 16, 32, false},
        {"a range over three pages with a hole", region, static_cast<size_t>(3 * page), false},
        {"the page behind the hole", region + 2 * page, static_cast<size_t>(page), true},
        {"null", nullptr, 1, false},
        {"an empty range", nullptr, 0, true},
        {"a range that wraps", reinterpret_cast<const void*>(~uintptr_t{0} - 3), 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Diagnostics_IsMemoryCommitted(c.address, c.length), c.committed) << c.name;
    char copy[64];
    EXPECT_EQ(OsMemory_ReadSafe(copy, Address(region + page - 16), 32), 16u);
    munmap(region, 3 * page);
}

// ---------------------------------------------------------------------------
// Crash report: a forked child installs the handler and really crashes.

[[gnu::noinline]] void WriteThroughBadPointer() {
    volatile uintptr_t where = 0x10;  // volatile: no address the compiler can see
    *reinterpret_cast<volatile int*>(where) = 1;
}

volatile bool keepRecursing = true;

[[gnu::noinline]] int OverflowTheStack(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (!keepRecursing) return 0;
    return OverflowTheStack(depth + 1) + frame[0];
}

// A thread the program starts overflows its stack; this thread waits for the end.
void OverflowOnAProgramThread() {
    OsThread_Start([](void*) { OverflowTheStack(0); }, nullptr, 256 * 1024);
    for (;;) pause();
}

// A thread a library started (as SDL starts its timer and audio threads)
// enters one of the program's callbacks, which ensures its alternate stack,
// and overflows.
void OverflowOnALibraryThread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    pthread_create(
        &thread, &attributes,
        [](void*) -> void* {
            OsThread_EnsureAltStack();
            OverflowTheStack(0);
            return nullptr;
        },
        nullptr);
    for (;;) pause();
}

[[gnu::noinline]] void CrashInChild(const std::string& dir, void (*crash)(), bool holdSymbolLock) {
    OsProcess_SetArgv0((dir + "/qorvane").c_str());
    Qorvane_InstallCrashHandler();
    Diagnostics_SetStatusText("replay: game 3, tick 1200");
    if (holdSymbolLock) SymbolLock_Take();
    crash();
    _exit(0);  // not reached
}

TEST_F(DiagnosticsTest, CrashingChildLeavesBothCrashLogs) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        const char* exception;  // crash.log's exception line, up to the address
        const char* access;     // the access line, or null
        bool holdSymbolLock = false;  // the crashing thread uses the symbols already
        const char* libraryFunction = nullptr;  // a C library function the walk passes
    };
    const Case cases[] = {
        {"a write through a bad pointer", WriteThroughBadPointer, SIGSEGV, "exception 0xC0000005 at 0x",
         "write address 0x00000010"},
        {"abort", [] { abort(); }, SIGABRT, "exception 0x40000015 at 0x", nullptr, false, "abort"},
        {"an illegal instruction", [] { __builtin_trap(); }, SIGILL, "exception 0xC000001D at 0x", nullptr},
        {"an arithmetic signal", [] { raise(SIGFPE); }, SIGFPE, "exception 0xC0000090 at 0x", nullptr},
        {"a bus error", [] { raise(SIGBUS); }, SIGBUS, "exception 0xC0000005 at 0x", "read address 0x"},
        {"a crash while the thread holds the symbol lock", WriteThroughBadPointer, SIGSEGV,
         "exception 0xC0000005 at 0x", "write address 0x00000010", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/crash.log");
        fs::remove(dir_ + "/crash_raw.log");
        EXPECT_EXIT(CrashInChild(dir_, c.crash, c.holdSymbolLock), ::testing::KilledBySignal(c.signal), "");

        std::string raw = ReadFile(dir_ + "/crash_raw.log");
        std::vector<std::string> rawLines = Lines(raw);
        ASSERT_GE(rawLines.size(), 4u) << raw;
        EXPECT_EQ(rawLines[0], "\r");
        EXPECT_EQ(rawLines[1].rfind("==== ", 0), 0u);
        EXPECT_EQ(rawLines[1].size(), 30u) << rawLines[1];  // "==== yyyy-mm-dd hh:mm:ss ====\r"
        char code[16];
        snprintf(code, sizeof code, "%08X", static_cast<unsigned>(strtoul(c.exception + 12, nullptr, 16)));
        EXPECT_EQ(rawLines[2].rfind(std::string("exception ") + code + " at ", 0), 0u) << rawLines[2];
        EXPECT_EQ(rawLines[3].rfind("rip=", 0), 0u) << rawLines[3];
        EXPECT_GE(CountPrefix(rawLines, "  +000: "), 1);

        std::vector<std::string> lines = Lines(ReadFile(dir_ + "/crash.log"));
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1].rfind("==== ", 0), 0u);
        EXPECT_EQ(lines[2].rfind(c.exception, 0), 0u) << lines[2];
        size_t at = 3;
        if (c.access != nullptr) {
            EXPECT_EQ(lines[at].rfind(c.access, 0), 0u) << lines[at];
            ++at;
        }
        EXPECT_EQ(lines[at].rfind("rax=", 0), 0u);
        EXPECT_EQ(lines[at + 1].rfind("rsi=", 0), 0u);
        EXPECT_EQ(lines[at + 2], "module base 0x0000000000400000");
        EXPECT_TRUE(HasLine(lines, "replay: game 3, tick 1200"));
        EXPECT_TRUE(HasLine(lines, "stack:"));
        EXPECT_GE(CountPrefix(lines, "  [rsp+"), 1);
        // The walk names the functions from the build's symbol file; it is
        // left out rather than waiting for a lock the crashed thread holds.
        EXPECT_EQ(HasLine(lines, "(stack walk skipped: dbghelp in use)"), c.holdSymbolLock);
        int walkLines = 0;
        bool named = false;
        for (const std::string& line : lines) {
            bool walk = line.size() > 4 && line[2] == ' ' && line[3] == ' ' && isdigit(static_cast<unsigned char>(line[1]));
            walkLines += walk;
            named |= walk && line.find("CrashInChild") != std::string::npos;
        }
        EXPECT_EQ(named, !c.holdSymbolLock) << ReadFile(dir_ + "/crash.log");
        if (c.libraryFunction != nullptr) {
            // Only the loader knows the library's names, and a signal handler
            // may not ask it: the library's frames go by module and offset.
            std::string report = ReadFile(dir_ + "/crash.log");
            EXPECT_EQ(report.find(std::string(c.libraryFunction) + "+0x"), std::string::npos) << report;
            EXPECT_NE(report.find("  libc.so.6+0x"), std::string::npos) << report;
        }
        if (c.holdSymbolLock) {
            EXPECT_EQ(walkLines, 0);
        }
    }
}

// A stack overflow leaves the thread no stack for the handler: the program's
// threads run it on their own alternate stacks, so both reports are written.
TEST_F(DiagnosticsTest, StackOverflowOnAProgramThreadLeavesBothCrashLogs) {
    for (void (*overflow)() : {OverflowOnAProgramThread, OverflowOnALibraryThread}) {
        SCOPED_TRACE(overflow == OverflowOnAProgramThread ? "program thread" : "library thread");
        std::filesystem::remove(dir_ + "/crash_raw.log");
        std::filesystem::remove(dir_ + "/crash.log");
        EXPECT_EXIT(CrashInChild(dir_, overflow, false), ::testing::KilledBySignal(SIGSEGV), "");
        std::vector<std::string> raw = Lines(ReadFile(dir_ + "/crash_raw.log"));
        ASSERT_GE(raw.size(), 4u);
        EXPECT_EQ(raw[1].rfind("==== ", 0), 0u);
        EXPECT_EQ(raw[2].rfind("exception C0000005 at ", 0), 0u) << raw[2];
        EXPECT_EQ(raw[3].rfind("rip=", 0), 0u) << raw[3];
        std::string report = ReadFile(dir_ + "/crash.log");
        std::vector<std::string> lines = Lines(report);
        ASSERT_GE(lines.size(), 8u) << report;
        EXPECT_EQ(lines[2].rfind("exception 0xC0000005 at 0x", 0), 0u) << lines[2];
        EXPECT_TRUE(HasLine(lines, "module base 0x"));
        EXPECT_TRUE(HasLine(lines, "replay: game 3, tick 1200"));
        // The walk is the overflowing thread's.
        EXPECT_TRUE(HasLine(lines, " 0  ")) << report;
        EXPECT_NE(report.find("OverflowTheStack"), std::string::npos) << report;
    }
}

// A library's thread that enters a callback gets an alternate stack once, and
// gives it back when it ends.
TEST_F(DiagnosticsTest, ALibraryThreadGetsAnAlternateStackInItsFirstCallback) {
    std::thread thread([] {
        stack_t before{}, first{}, second{};
        sigaltstack(nullptr, &before);
        OsThread_EnsureAltStack();
        sigaltstack(nullptr, &first);
        OsThread_EnsureAltStack();
        sigaltstack(nullptr, &second);
        EXPECT_NE(before.ss_flags & SS_DISABLE, 0) << "the thread starts without one";
        EXPECT_EQ(first.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(first.ss_size, static_cast<size_t>(SIGSTKSZ));
        EXPECT_EQ(second.ss_sp, first.ss_sp) << "a second call keeps the stack";
    });
    thread.join();
}

// ---------------------------------------------------------------------------
// Hang watchdog

std::atomic<bool> spinning{false};
std::atomic<bool> spinStarted{false};

[[gnu::noinline]] void SpinUntilStopped() {
    spinStarted = true;
    while (spinning.load()) {
    }
}

class HangWatchdogTest : public DiagnosticsTest {
protected:
    void SetUp() override {
        DiagnosticsTest::SetUp();
        SymbolFile_Load();
        spinning = true;
        spinStarted = false;
        thread_ = std::thread(SpinUntilStopped);
        while (!spinStarted.load()) std::this_thread::yield();
    }
    void TearDown() override {
        spinning = false;
        thread_.join();
        DiagnosticsTest::TearDown();
    }
    std::thread thread_;
};

TEST_F(HangWatchdogTest, OneReportOfThreeSamplesPerHang) {
    struct Case {
        const char* name;
        std::vector<uint32_t> frames;  // the frame count seen at each second
        int headers;
        int samples;
    };
    std::vector<uint32_t> running;
    for (uint32_t i = 1; i <= 12; ++i) running.push_back(i);
    const Case cases[] = {
        {"a frame counter that keeps running", running, 0, 0},
        {"nothing presented yet", std::vector<uint32_t>(12, 0), 0, 0},
        {"three seconds frozen are no hang", {5, 5, 5, 5, 6}, 0, 0},
        {"frozen for 10 s: one header, three samples", std::vector<uint32_t>(11, 5), 1, 3},
        {"frames again, then a second hang",
         {5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7}, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/hang.log");
        HangWatchdogState state;
        state.thread = static_cast<uint64_t>(thread_.native_handle());
        for (uint32_t frame : c.frames) HangWatchdog_Tick(&state, frame);
        std::vector<std::string> lines = Lines(ReadFile(dir_ + "/hang.log"));
        EXPECT_EQ(CountPrefix(lines, "==== "), c.headers);
        EXPECT_EQ(CountPrefix(lines, "sample "), c.samples);
        if (c.headers == 0) {
            EXPECT_FALSE(fs::exists(dir_ + "/hang.log"));
            continue;
        }
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "");
        EXPECT_NE(lines[1].find(" no frame for 4 s ===="), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2].rfind("sample 1: main thread at ", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find("SpinUntilStopped"), std::string::npos) << lines[2];
        // Each sample is followed by the walk of the sampled thread's stack.
        EXPECT_EQ(lines[3].rfind("   0  ", 0), 0u) << lines[3];
        EXPECT_NE(lines[3].find("SpinUntilStopped"), std::string::npos) << lines[3];
        EXPECT_TRUE(HasLine(lines, "sample 3: main thread at "));
        EXPECT_FALSE(HasLine(lines, "sample 4"));
    }
}

// Seconds the main thread spends in a marked wait (a message box waiting for
// the player, a display mode switch waiting for the window system) are no
// hang, up to the wait's limit; a loop stuck before, after or past a wait
// is still reported, with the whole time without a frame in its header.
TEST_F(HangWatchdogTest, MarkedWaitsAreNoHang) {
    constexpr uint32_t kBox = kOsWaitUnbounded, kSwitch = 20;
    struct Second {
        uint32_t frame, wait;
    };
    auto frozen = [](uint32_t seconds, uint32_t wait) { return std::vector<Second>(seconds, Second{5, wait}); };
    auto join = [](std::vector<std::vector<Second>> parts) {
        std::vector<Second> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<Second> seconds;
        const char* header;  // the hang's header, or null for no report
    };
    const Case cases[] = {
        {"a message box waits a minute for the player", frozen(60, kBox), nullptr},
        {"a mode switch waits 12 s", frozen(12, kSwitch), nullptr},
        {"two mode switches and a box one after another",
         join({frozen(10, kSwitch), frozen(30, kBox), frozen(10, kSwitch)}), nullptr},
        {"a box inside a mode switch", join({frozen(2, kSwitch), frozen(40, kBox), frozen(2, kSwitch)}), nullptr},
        {"a loop stuck without a wait", frozen(8, 0), " no frame for 4 s ===="},
        {"a loop stuck after a box closed", join({frozen(30, kBox), frozen(8, 0)}), " no frame for 34 s ===="},
        {"a loop stuck on the way to a mode switch", join({frozen(2, 0), frozen(6, kSwitch), frozen(5, 0)}),
         " no frame for 10 s ===="},
        {"a mode switch stuck past its limit", frozen(30, kSwitch), " no frame for 24 s ===="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "/hang.log");
        HangWatchdogState state;
        state.thread = static_cast<uint64_t>(thread_.native_handle());
        HangWatchdog_Tick(&state, 5, 0);  // frames were presented before
        for (const Second& second : c.seconds) HangWatchdog_Tick(&state, second.frame, second.wait);
        const std::vector<std::string> lines = Lines(ReadFile(dir_ + "/hang.log"));
        if (c.header == nullptr) {
            EXPECT_FALSE(fs::exists(dir_ + "/hang.log"));
            continue;
        }
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(CountPrefix(lines, "==== "), 1);
        EXPECT_NE(lines[1].find(c.header), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2].rfind("sample 1: main thread at ", 0), 0u) << lines[2];
    }
}

}  // namespace
