// The fatal-error path as a whole, in child processes: its log lines and
// stack dump, the message with the detail texts in its placeholders, the
// orderly shutdown, exit code 1, numbers of 256 and more, and a fatal error
// raised inside the fatal path.
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "tests/core/startup_support.h"
#include "tests/fixtures/guarded_bytes.h"
#include "tests/fixtures/saved_state.h"

namespace {

using Lines = std::vector<std::string>;

void InstallShutdownTrace() {
    StartupHooks.Ui_Shutdown = [] { TraceCall("Ui_Shutdown"); };
    StartupHooks.SdlInput_Shutdown = [] { TraceCall("SdlInput_Shutdown"); };
    StartupHooks.Display_Shutdown = [] { TraceCall("Display_Shutdown"); };
    StartupHooks.SdlWindow_Quit = [] { TraceCall("SdlWindow_Quit"); };
}

// A rich text's insert command (code 24): a 32-bit stream address, then the
// placeholder id, each as two 16-bit units.
std::u16string Insert(uint32_t placeholder) {
    return std::u16string{char16_t(0x8018), 0, 0, char16_t(placeholder & 0xFFFF), char16_t(placeholder >> 16)};
}

const std::u16string kArenaFullText = u"The arena is full (largest free block: " + Insert(0) + u" bytes).";

const char16_t* FakeErrorText(uint32_t id) { return id == 18 ? kArenaFullText.c_str() : nullptr; }

class FatalPathTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The fatal line names the last path a file service kept: none here.
        keptDetail_.Keep(ErrorDetailText);
        memset(ErrorDetailText, 0, sizeof ErrorDetailText);
        savedText_ = ErrorTextHook_Lookup;
        ErrorText_Init();  // no page loader installed: only the slots
    }
    void TearDown() override {
        ErrorTextHook_Lookup = savedText_;
        keptDetail_.Restore();
        StartupTest::TearDown();
    }
    // Runs `raise` in a child with the shutdown traced into the log.
    template <typename Raise>
    void RunChild(Raise raise) {
        TraceToLog = true;
        InstallShutdownTrace();
        raise();
        _exit(99);  // not reached
    }
    Lines LinesWithout(const std::string& prefix) const {
        Lines out;
        for (const std::string& line : NewLogLines()) {
            if (line.rfind(prefix, 0) != 0) out.push_back(line);
        }
        return out;
    }
    ErrorTextLookupFn savedText_ = nullptr;
    SavedState keptDetail_;
};

TEST_F(FatalPathTest, NonFatalCallsReturnTheirValueAndWriteNothing) {
    ASSERT_EQ(ErrorHook_Fatal, &FatalError_RaiseIfFatal);
    ASSERT_EQ(ErrorHook_Report, &FatalError_RaiseIfFatal);
    EXPECT_EQ(ErrorHook_Fatal(0, 0), 0u);
    EXPECT_EQ(ErrorHook_Fatal(18, 0), 18u);
    EXPECT_EQ(ErrorHook_Report(300, 0), 300u);
    EXPECT_EQ(NewLogLines(), Lines{});
    EXPECT_FALSE(FatalError_WasRaised());
}

// ErrorHook_Fatal(18, true): the fatal line with detail text 0, a stack
// dump, the shutdown in order, the text of id 18 with the detail in its
// placeholder shown, exit code 1.
TEST_F(FatalPathTest, FatalErrorLogsDumpsShutsDownAndShowsItsText) {
    EXPECT_EXIT(RunChild([] {
                    ErrorTextHook_Lookup = FakeErrorText;
                    ErrorDetail_SetAscii(0, "1048576");
                    ErrorHook_Fatal(18, 1);
                }),
                ::testing::ExitedWithCode(1), "The arena is full \\(largest free block: 1048576 bytes\\)\\.");
    Lines lines = NewLogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "fatal error 0x00000012, last path \"1048576\"");
    EXPECT_EQ(lines[1], "fatal error stack 0x00000012");
    EXPECT_EQ(lines[2].rfind("   0  ", 0), 0u) << lines[2];
    Lines rest;
    for (const std::string& line : lines) {
        if (line.rfind("fake: ", 0) == 0) rest.push_back(line);
    }
    EXPECT_EQ(rest, (Lines{"fake: Ui_Shutdown", "fake: SdlInput_Shutdown", "fake: Display_Shutdown",
                           "fake: SdlWindow_Quit"}));
}

TEST_F(FatalPathTest, MessagesAndNumbers) {
    struct Case {
        const char* name;
        uintptr_t (*error)();  // run in the child: sets up and gives the error value
        const char* logLine;   // the first log line, up to the last path
        const char* shown;     // a regular expression for the message on standard error
    };
    const Case cases[] = {
        {"a message text given by its address is shown with its placeholders bound",
         [] {
             ErrorDetail_SetAscii(1, "D:\\save");
             static const std::u16string text =
                 u"disk full:" + std::u16string{char16_t(0x8010)} + Insert(1) + std::u16string{char16_t(0x8012)} +
                 u"try again" + std::u16string{char16_t(0x8014), 7, 7} + u"!";
             return reinterpret_cast<uintptr_t>(text.c_str());
         },
         "fatal error 0x", "disk full: D:.save\r\ntry again!"},
        {"a message that continues into itself, writing nothing, ends",
         [] {
             static std::u16string text = {char16_t(0x8019), 0, 0, 9, 0};
             uint32_t self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text.data()));
             text[1] = static_cast<char16_t>(self & 0xFFFF);
             text[2] = static_cast<char16_t>(self >> 16);
             return reinterpret_cast<uintptr_t>(text.c_str());
         },
         "fatal error 0x", ""},
        // Texts that end where readable memory ends, as a damaged page could.
        {"a text whose last command's data pass the readable memory ends before it",
         [] {
             static GuardedBytes text(u"cut short" + std::u16string{char16_t(0x8014)});
             static const char16_t* at = text.As<const char16_t>();
             ErrorTextHook_Lookup = [](uint32_t) { return at; };
             return uintptr_t{19};
         },
         "fatal error 0x00000013,", "cut short"},
        {"a text without its NUL ends where the readable memory ends",
         [] {
             static GuardedBytes text(std::u16string(u"no end"));
             return reinterpret_cast<uintptr_t>(text.data());
         },
         "fatal error 0x", "no end"},
        {"an insert whose address leads nowhere is an empty stream",
         [] {
             static const std::u16string text =
                 u"before" + std::u16string{char16_t(0x8018), 0x1000, 0, 9, 0} + u"after";  // 0x1000, placeholder 9
             return reinterpret_cast<uintptr_t>(text.c_str());
         },
         "fatal error 0x", "beforeafter"},
        {"a number without a loaded text names the number", [] { return uintptr_t{45}; }, "fatal error 0x0000002D,",
         "error 45"},
        {"a number of 256 or more is no address", [] { return uintptr_t{300}; }, "fatal error 0x0000012C,",
         "error 300"},
        // Nothing is mapped below the program's image at 4 MiB; a value such as
        // 0x12345678 may lie in the arena, whose free space is readable.
        {"a large number that is no readable address", [] { return uintptr_t{0x345678}; },
         "fatal error 0x00345678,", "error 3430008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logStart_ = LogSize();
        auto error = c.error;
        EXPECT_EXIT(RunChild([error] { FatalError_Raise(error()); }), ::testing::ExitedWithCode(1), c.shown);
        Lines lines = NewLogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(c.logLine, 0), 0u) << lines[0];
        EXPECT_TRUE(LogHas("fake: SdlWindow_Quit"));
    }
}

// A fatal error inside the fatal path (here during the shutdown) ends the
// process at once after one line, still with exit code 1.
TEST_F(FatalPathTest, FatalErrorInsideTheFatalPathExitsAtOnce) {
    EXPECT_EXIT(RunChild([] {
                    StartupHooks.Ui_Shutdown = [] {
                        TraceCall("Ui_Shutdown");
                        FatalError_Raise(9);
                    };
                    FatalError_Raise(7);
                }),
                ::testing::ExitedWithCode(1), "");
    Lines lines = LinesWithout("  ");
    Lines expected = {"fatal error 0x00000007, last path \"\"", "fatal error stack 0x00000007", "fake: Ui_Shutdown",
                      "fatal error 0x00000009 during the fatal-error path, exiting at once"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
