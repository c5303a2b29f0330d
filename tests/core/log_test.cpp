// The log formatter's Windows forms and printf conversions, and the log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "os/process.h"
#include "tests/fixtures/guarded_bytes.h"

namespace {

// The call is stored as a function and runs only when the test loop reaches it, so a case can keep
// local buffers alive around its own Log_Format call.
struct FormatCase {
    const char* what;
    std::function<std::string()> format;
    std::string expected;
};

TEST(LogFormat, ConversionsGiveTheExpectedText) {
    const std::vector<FormatCase> cases = {
        {"integers", [] { return Log_Format("%d %i %u %o %x %X", -5, 7, 4000000000u, 8, 255, 255); },
         "-5 7 4000000000 10 ff FF"},
        {"flags and width", [] { return Log_Format("[%5d|%-5d|%05d|%+d|% d|%#x]", 42, 42, 42, 42, 42, 42); },
         "[   42|42   |00042|+42| 42|0x2a]"},
        {"star width and precision", [] { return Log_Format("[%*d|%*d|%.*f|%.*f]", 4, 1, -4, 2, 2, 3.14159, -1, 1.5); },
         "[   1|2   |3.14|1.500000]"},
        {"pointer-sized %I",
         [] { return Log_Format("0x%08IX 0x%08IX %Id", uintptr_t{0xAB}, uintptr_t{0x123456789A}, intptr_t{-3}); },
         "0x000000AB 0x123456789A -3"},
        {"%I64 and %I32",
         [] { return Log_Format("%I64d %I64X %I32u", INT64_MIN, UINT64_C(0xFEDCBA9876543210), 0xFFFFFFFFu); },
         "-9223372036854775808 FEDCBA9876543210 4294967295"},
        {"'l' is 32 bits", [] { return Log_Format("%lu %08lX %ld", 0xFFFFFFFFu, 0xBEEFu, -7); },
         "4294967295 0000BEEF -7"},
        {"'l' values past the register arguments",
         [] { return Log_Format("%d %d %d %d %d %d %08lX %lu", 1, 2, 3, 4, 5, 6, 0xC0000005u, 9u); },
         "1 2 3 4 5 6 C0000005 9"},
        {"64-bit lengths",
         [] { return Log_Format("%llX %zu %td %jd", 0x1122334455667788ULL, size_t{1} << 40, ptrdiff_t{-9}, intmax_t{5}); },
         "1122334455667788 1099511627776 -9 5"},
        {"short lengths", [] { return Log_Format("%hhd %hu %hhx", 300, 70000, 0x1FF); }, "44 4464 ff"},
        {"floats", [] { return Log_Format("%5.2f|%e|%g|%Lf", 3.14159, 1.5, 0.0001, 2.5L); },
         " 3.14|1.500000e+00|0.0001|2.500000"},
        {"narrow text", [] { return Log_Format("[%s|%.3s|%-6s|%6s|%c]", "abc", "abcdef", "ab", "ab", 'z'); },
         "[abc|abc|ab    |    ab|z]"},
        {"narrow null text", [] { return Log_Format("%s", static_cast<const char*>(nullptr)); }, "(null)"},
        {"%hs stays narrow", [] { return Log_Format("%hs", "x"); }, "x"},
        {"UTF-16 text as UTF-8", [] { return Log_Format("\"%ls\"", u"texte\\error.str \u00E9\u20AC"); },
         "\"texte\\error.str \xC3\xA9\xE2\x82\xAC\""},
        {"surrogate pair joined", [] { return Log_Format("%ls", u"a\U0001F600b"); }, "a\xF0\x9F\x98\x80" "b"},
        {"lone surrogates become U+FFFD",
         [] {
             // Spelled out unit by unit because a literal cannot hold unpaired surrogates. D800 is
             // followed by 'b', DC00 has no high half before it and D83D meets the terminator, so
             // three replacement characters are expected.
             const char16_t text[] = {u'a', 0xD800, u'b', 0xDC00, 0xD83D, 0};
             return Log_Format("%ls", text);
         },
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"UTF-16 null text", [] { return Log_Format("%ls|%S", static_cast<const char16_t*>(nullptr), static_cast<const char16_t*>(nullptr)); },
         "(null)|(null)"},
        {"UTF-16 precision counts units, never halves a pair",
         [] { return Log_Format("[%.2ls|%.1ls|%.2ls]", u"abc", u"\U0001F600", u"\U0001F600"); },
         "[ab||\xF0\x9F\x98\x80]"},
        {"a field that ends on a high surrogate reads no unit past it",
         [] {
             // Precision 2 ends the field exactly on the high surrogate. Its low half could only
             // lie past the limit, so the expected text drops the unit instead of showing U+FFFD,
             // and the formatter must not look further to decide.
             GuardedBytes field(std::u16string{u'a', char16_t(0xD83D)});
             return Log_Format("[%.2ls]", field.As<const char16_t>());
         },
         "[a]"},
        {"UTF-16 width counts characters", [] { return Log_Format("[%4ls|%-4ls]", u"\u00E9", u"\u00E9"); },
         "[   \xC3\xA9|\xC3\xA9   ]"},
        {"%S and %C are UTF-16", [] { return Log_Format("%S %C %lc", u"ok", u'\u00FC', u'x'); }, "ok \xC3\xBC x"},
        {"%p in the Windows form", [] { return Log_Format("0x%p|%20p", reinterpret_cast<void*>(0x1234), nullptr); },
         "0x0000000000001234|    0000000000000000"},
        {"%n writes nothing",
         [] {
             // The pointer must still be consumed as an argument, or the last %d would not print
             // 2. A store through it changes 77 and adds "!", which breaks the comparison with
             // "12".
             int untouched = 77;
             std::string s = Log_Format("%d%n%d", 1, &untouched, 2);
             return s + (untouched == 77 ? "" : "!");
         },
         "12"},
        {"percent and unknown forms", [] { return Log_Format("100%% %y %"); }, "100% %y %"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(c.format(), c.expected) << c.what;
    }
}

TEST(LogFormat, WidthFromArgumentsIsCapped) {
    // A stray '*' argument must not make a line of gigabytes.
    std::string s = Log_Format("%*d", 2000000000, 1);
    // The requested width of two billion is cut to 65536: 65535 spaces, then the right-aligned
    // digit.
    EXPECT_EQ(s.size(), 65536u);
    EXPECT_EQ(s.back(), '1');
}

// At namespace scope because captureLine is a plain function with nowhere else to keep its lines.
// There is no lock, so the hook is set only while a single thread logs.
std::vector<std::string> capturedLines;
void captureLine(const char* line) { capturedLines.push_back(line); }

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed search
// in the caller.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogWrite, AppendsTheLineBesideTheProgram) {
    char exe[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    // Keeps the trailing slash: "/a/b/test" becomes "/a/b/".
    folder.resize(folder.rfind('/') + 1);
    EXPECT_EQ(Log_Path(), folder + "qorvane.log");

    capturedLines.clear();
    LogHook_Capture = captureLine;
    // The process id sets this run's line apart from those that other runs may have left in the
    // same log.
    std::string marker = "log test " + std::to_string(getpid());
    Log_Write("%s: %ls 0x%08IX", marker.c_str(), u"\u00E9", uintptr_t{0x2A});
    LogHook_Capture = nullptr;

    std::string expected = marker + ": \xC3\xA9 0x0000002A";
    ASSERT_EQ(capturedLines.size(), 1u);
    EXPECT_EQ(capturedLines[0], expected);
    // The newline belongs to the file only: the captured line above is compared without one.
    EXPECT_NE(readFile(Log_Path()).find(expected + "\n"), std::string::npos);
}

// Eight threads log at once, with lines of many lengths (some longer than a
// stdio buffer): the file holds every line whole, none mixed into another.
TEST(LogWrite, LinesOfEightThreadsStayWhole) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qorvane-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/qorvane") << "";
    // Moves the log into the temporary folder, as the next check confirms. It comes before any
    // thread starts, so all of them write to the same file.
    OsProcess_SetArgv0((dir + "/qorvane").c_str());
    ASSERT_EQ(Log_Path(), dir + "/qorvane.log");

    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    // Line n of thread t: "t=<t> n=<n> " and (n * 37 % 9000) letters of thread t.
    auto length = [](int n) { return static_cast<size_t>(n * 37 % 9000); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([t, length] {
            for (int n = 0; n < kLines; ++n) {
                std::string body(length(n), static_cast<char>('a' + t));
                Log_Write("t=%d n=%d %s", t, n, body.c_str());
            }
        });
    }
    // All writers must be done before the file is read and counted.
    for (std::thread& thread : threads) thread.join();

    std::ifstream in(Log_Path(), std::ios::binary);
    std::map<int, int> next;  // each thread's lines arrive in its own order
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        int t = -1, n = -1, used = 0;
        // %n stores the characters consumed and is not counted in the result, hence 2. For "t=0
        // n=0 " used is 8, the whole line, and substr then gives the expected empty body.
        ASSERT_EQ(sscanf(line.c_str(), "t=%d n=%d %n", &t, &n, &used), 2) << "line " << lines;
        ASSERT_TRUE(t >= 0 && t < kThreads && n >= 0 && n < kLines) << "line " << lines;
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), std::string(length(n), static_cast<char>('a' + t)))
            << "line " << lines << " is not whole";
        // A thread's counter starts at 0 on first use, so a lost, repeated or reordered line shows
        // here.
        EXPECT_EQ(n, next[t]++) << "thread " << t;
    }
    // Catches lines missing from a thread's end, which the per-thread counters cannot notice.
    EXPECT_EQ(lines, kThreads * kLines);
    OsProcess_SetArgv0(nullptr);
    std::error_code ignored;
    // The error_code overload does not throw, so a failed clean-up leaves the test result alone.
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
