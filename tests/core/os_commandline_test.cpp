// The command-line text rebuilt from argv, and the engine's parser reading it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commandline.h"
#include "os/commandline.h"

namespace {

// Turns a list of arguments into one command-line text and checks both the text and what the
// engine's parser makes of it. The build helper lays the strings out as a null-terminated argv,
// passes them to OsCommandLine_Build and reads the result back through OsCommandLine_Get. One test
// compares that text with a table. The other leaves it in place for CommandLine_Parse and inspects
// the parser's globals, so build has to run first; it ends by building an empty text, since the
// built one outlives the call.
std::string build(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    OsCommandLine_Build(static_cast<int>(arguments.size()), argv.data());
    return OsCommandLine_Get();
}

struct BuildCase {
    std::vector<std::string> argv;
    const char* text;
};

TEST(OsCommandLine, RebuildsTheTextAsWindowsPassesIt) {
    const std::vector<BuildCase> cases = {
        {{}, ""},
        {{"/opt/q/qorvane"}, "/opt/q/qorvane"},
        {{""}, "\"\""},
        {{"/opt/my games/qorvane", "-nointro"}, "\"/opt/my games/qorvane\" -nointro"},
        {{"./q\"x"}, "./qx"},
        // Option values get the quotes the shell removed.
        {{"q", "-name=Red Team"}, "q -name=\"Red Team\""},
        {{"q", "-IP=10.0.0.7"}, "q -IP=\"10.0.0.7\""},
        {{"q", "/KARTE=Level 1", "-client=host"}, "q /KARTE=\"Level 1\" -client=\"host\""},
        {{"q", "-REPLAY=/tmp/run 1.rec"}, "q -REPLAY=\"/tmp/run 1.rec\""},
        {{"q", "-name="}, "q -name=\"\""},
        {{"q", "-SPIELER=\"4\""}, "q -SPIELER=\"4\""},
        {{"q", "-spiel=a\"b", "-netzwerk=\"x"}, "q -spiel=\"ab\" -netzwerk=\"x\""},
        // Switches and plain words stay as they are.
        {{"q", "-SOFTWARE", "-GPU", "/nointro", "save1"}, "q -SOFTWARE -GPU /nointro save1"},
        // Other parts are quoted the Windows way.
        {{"q", "save game", ""}, "q \"save game\" \"\""},
        {{"q", "-foo bar", "-a b=c", "=x"}, "q \"-foo bar\" \"-a b=c\" =x"},
        {{"q", "say \"hi\"", "a b\\", "a\\\"b", "back\\slash"},
         "q \"say \\\"hi\\\"\" \"a b\\\\\" \"a\\\\\\\"b\" back\\slash"},
    };
    // The brackets around each argument make empty ones visible on failure: {"q", ""} prints as
    // [q][].
    for (const BuildCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.argv) joined += "[" + a + "]";
        EXPECT_EQ(build(c.argv), c.text) << joined;
    }
}

TEST(OsCommandLine, EngineParserReadsTheOptionsAsOnWindows) {
    build({"/opt/my games/qorvane", "-name=Red Team", "-IP=10.0.0.7", "-nointro", "-karte=Level 07", "my save", "x"});
    CommandLine_Parse();
    EXPECT_STREQ(CommandLineProgramPath, "/opt/my games/qorvane");
    // The count covers the option name with its equals sign and opening quote, six characters
    // here. Names are found in upper case while quoted values keep their case.
    EXPECT_STREQ(CommandLineHook_FindOption(6, "NAME=\""), "NAME=\"Red Team\"");
    EXPECT_STREQ(CommandLineHook_FindOption(3, "IP="), "IP=\"10.0.0.7\"");
    EXPECT_STREQ(CommandLineHook_FindOption(7, "KARTE=\""), "KARTE=\"Level 07\"");
    // NOINTRO has seven letters, so a count of 8 takes in the terminating NUL.
    EXPECT_NE(CommandLineHook_FindOption(8, "NOINTRO"), nullptr);
    EXPECT_STREQ(CommandLineArguments[0], "my save");
    EXPECT_STREQ(CommandLineArguments[1], "X");
    EXPECT_EQ(CommandLineTruncated, 0);
    build({});
}

}  // namespace
