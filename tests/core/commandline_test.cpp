// The command-line parser: options, plain arguments, the program path and
// truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/log.h"

namespace {

// Shared at namespace scope because the hook is a plain function pointer and can carry no state of
// its own. Each CaptureLog empties it on construction, so the lines can still be read after the
// guard is gone.
std::vector<std::string> logLines;
void captureLine(const char* line) { logLines.push_back(line); }

// Scoped guard: messages are collected from construction to the end of the enclosing block. The
// destructor sets the hook to null rather than to its previous value, so guards must not overlap.
struct CaptureLog {
    CaptureLog() {
        logLines.clear();
        LogHook_Capture = captureLine;
    }
    ~CaptureLog() { LogHook_Capture = nullptr; }
};

// The option list's entries in order.
std::vector<std::string> optionEntries() {
    // The list is a run of NUL-terminated strings closed by an empty one, so "A\0B\0\0" yields A
    // and B. The bounds test comes before the read of *p, which stops the walk at the buffer's end
    // if the closing NUL is absent.
    std::vector<std::string> entries;
    const char* p = CommandLineOptionList;
    while (p < CommandLineOptionList + sizeof CommandLineOptionList && *p != '\0') {
        entries.emplace_back(p);
        p += strlen(p) + 1;
    }
    return entries;
}

struct Lookup {
    // Bytes to compare. Counting the NUL asks for the whole word (8 for "NOINTRO"); leaving it out
    // asks for a prefix (3 for "IP="), which finds an entry with its value attached.
    uint32_t length;
    const char* name;
    const char* entry;  // the entry found, or null
};

struct OptionCase {
    const char* commandLine;
    std::vector<Lookup> lookups;
};

TEST(CommandLineFindOption, LooksOptionsUpByLength) {
    const std::vector<OptionCase> cases = {
        {"qorvane.exe -nointro", {{8, "NOINTRO", "NOINTRO"}, {6, "SOUND", nullptr}}},
        {"qorvane.exe /NOINTRO -sound", {{8, "NOINTRO", "NOINTRO"}, {6, "SOUND", "SOUND"}}},
        // Whole-word lookups include the NUL, so a longer option does not match.
        {"qorvane.exe -NOINTROX -HOSTED", {{8, "NOINTRO", nullptr}, {5, "HOST", nullptr}}},
        {"qorvane.exe -IP=10.0.0.7", {{3, "IP=", "IP=10.0.0.7"}}},
        {"qorvane.exe -ip=\"10.0.0.7\" -host", {{3, "IP=", "IP=\"10.0.0.7\""}, {5, "HOST", "HOST"}}},
        // A quoted value keeps its case and blanks, the quotes included.
        {"qorvane.exe -name=\"Red Team\" -karte=\"Level 07\"",
         {{6, "NAME=\"", "NAME=\"Red Team\""}, {7, "KARTE=\"", "KARTE=\"Level 07\""}, {9, "SPIELER=\"", nullptr}}},
        {"\"C:\\Games\\Q V\\qorvane.exe\" -client=\"a b\" -spiel=\"x\"",
         {{8, "CLIENT=\"", "CLIENT=\"a b\""}, {7, "SPIEL=\"", "SPIEL=\"x\""}}},
        // The first matching entry wins.
        {"q -sound -SOUND", {{6, "SOUND", "SOUND"}}},
        // Plain arguments never enter the option list.
        {"q nointro \"-sound\"", {{8, "NOINTRO", nullptr}, {6, "SOUND", nullptr}}},
        // A lone sign makes no entry, so the options after it are still found.
        {"q - / -nointro", {{8, "NOINTRO", "NOINTRO"}}},
        {"", {{8, "NOINTRO", nullptr}}},
    };
    for (const OptionCase& c : cases) {
        CommandLine_ParseText(c.commandLine);
        // The lookups below go through this pointer, so the test stops here unless it refers to
        // the expected function after a parse.
        ASSERT_EQ(CommandLineHook_FindOption, &CommandLine_FindOption);
        for (const Lookup& lookup : c.lookups) {
            const char* found = CommandLineHook_FindOption(lookup.length, lookup.name);
            if (lookup.entry == nullptr) {
                EXPECT_EQ(found, nullptr) << c.commandLine << " / " << lookup.name;
            } else {
                ASSERT_NE(found, nullptr) << c.commandLine << " / " << lookup.name;
                EXPECT_STREQ(found, lookup.entry) << c.commandLine;
            }
        }
    }
}

struct PartsCase {
    const char* commandLine;
    const char* programPath;
    // Always three strings, since the test indexes 0 to 2 unchecked; an unused buffer is expected
    // as "". Arguments lose their enclosing quotes, while options keep theirs.
    std::vector<std::string> arguments;  // the three buffers
    std::vector<std::string> options;
};

TEST(CommandLineParse, SplitsProgramPathArgumentsAndOptions) {
    const std::vector<PartsCase> cases = {
        {"\"C:\\Program Files\\Q\\qorvane.exe\" -nointro", "C:\\Program Files\\Q\\qorvane.exe", {"", "", ""}, {"NOINTRO"}},
        {"/opt/q/qorvane   -nointro   save1", "/opt/q/qorvane", {"SAVE1", "", ""}, {"NOINTRO"}},
        {"q one \"Two Words\" three four five", "q", {"ONE", "Two Words", "THREE"}, {}},
        {"q -a=\"x\"y -b\"c D\"e", "q", {"", "", ""}, {"A=\"x\"Y", "B\"c D\"E"}},
        // An unterminated quote runs to the end of the text.
        {"q -name=\"Open end", "q", {"", "", ""}, {"NAME=\"Open end"}},
        {"", "", {"", "", ""}, {}},
        {"   ", "", {"", "", ""}, {}},
    };
    CaptureLog capture;
    for (const PartsCase& c : cases) {
        CommandLine_ParseText(c.commandLine);
        EXPECT_STREQ(CommandLineProgramPath, c.programPath) << c.commandLine;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(CommandLineArguments[i], c.arguments[i]) << c.commandLine;
        EXPECT_EQ(optionEntries(), c.options) << c.commandLine;
        // Holds for the five-argument case too: "four" and "five" are dropped without counting as
        // truncation.
        EXPECT_EQ(CommandLineTruncated, 0) << c.commandLine;
    }
    // One capture spans the whole loop, so a message from any of the cases would still be here.
    EXPECT_TRUE(logLines.empty());
}

const char kTruncatedLine[] = "CommandLine_Parse: a part longer than its 256-byte buffer was truncated";

TEST(CommandLineParse, LongOptionsKeepWhatFitsAndLogOnce) {
    // Twenty options of 19 bytes (18 letters and the NUL) need 380 bytes.
    std::string text = "qorvane.exe";
    // Each word ends in a minus sign, which must stay part of the option because only a leading
    // sign introduces one.
    for (int i = 0; i < 20; ++i) text += " -option" + std::string(1, static_cast<char>('a' + i)) + "xxxxxxxxxx" + "-";
    CaptureLog capture;
    CommandLine_ParseText(text.c_str());

    EXPECT_EQ(CommandLineTruncated, 1);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], kTruncatedLine);
    // The last byte stays NUL even when the list overflows, so a reader walking it finds an end.
    EXPECT_EQ(CommandLineOptionList[255], '\0');
    std::vector<std::string> entries = optionEntries();
    // 13 whole entries fill 247 bytes; the 14th keeps 7 bytes and its NUL.
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries[0], "OPTIONAXXXXXXXXXX-");
    EXPECT_EQ(entries[12], "OPTIONMXXXXXXXXXX-");
    // The letters occupy bytes 247 to 253 and their NUL byte 254, which leaves byte 255 to close
    // the list.
    EXPECT_EQ(entries[13], "OPTIONN");
    EXPECT_NE(CommandLine_FindOption(19, "OPTIONMXXXXXXXXXX-"), nullptr);
    EXPECT_EQ(CommandLine_FindOption(8, "OPTIONO"), nullptr);

    // A new parse starts clean.
    logLines.clear();
    // The short text follows an overflowing one, so a leftover flag or stale entries behind
    // NOINTRO would show up.
    CommandLine_ParseText("q -nointro");
    EXPECT_EQ(CommandLineTruncated, 0);
    EXPECT_TRUE(logLines.empty());
    EXPECT_EQ(optionEntries(), std::vector<std::string>{"NOINTRO"});
}

TEST(CommandLineParse, LongPathAndArgumentsAreTruncatedToTheirBuffers) {
    struct Case {
        std::string commandLine;
        size_t pathLength;
        size_t argumentLength;
    };
    // 300 characters exceed the 255 that fit beside the NUL in a 256-byte buffer.
    const std::string longWord(300, 'p');
    const std::vector<Case> cases = {
        {longWord + " arg", 255, 3},
        {"\"" + longWord + "\" arg", 255, 3},
        {"q " + longWord, 1, 255},
        {"q \"" + longWord + "\"", 1, 255},
    };
    for (const Case& c : cases) {
        CaptureLog capture;
        CommandLine_ParseText(c.commandLine.c_str());
        EXPECT_EQ(strlen(CommandLineProgramPath), c.pathLength);
        // In the long-path cases this is 3, for "ARG": the cut-off rest of the path must not spill
        // into the first argument.
        EXPECT_EQ(strlen(CommandLineArguments[0]), c.argumentLength);
        EXPECT_EQ(CommandLineTruncated, 1);
        EXPECT_EQ(logLines, std::vector<std::string>{kTruncatedLine});
    }
    // A fourth argument is skipped, not truncated.
    CaptureLog capture;
    CommandLine_ParseText(("q a b c " + longWord).c_str());
    EXPECT_EQ(CommandLineTruncated, 0);
    EXPECT_TRUE(logLines.empty());
}

}  // namespace
