// The raw command-line text, rebuilt from argv as Windows would pass it.
//
// The parts are joined by one blank. argv[0] is quoted when it holds a blank
// (a quote in it is dropped: the engine ends the quoted program path at the
// next quote). An option of the form -KEY=value or /KEY=value (KEY without
// blanks or quotes) gets its value in double quotes, as the engine's option
// parsers expect them (NAME=", CLIENT=", KARTE=", IP=, -REPLAY=", ...) and as
// the shell removed them: `-name=Red Team` becomes `-name="Red Team"`, a value
// already in quotes stays, quotes inside a value are dropped. Any other part
// that is empty or holds a blank or a quote is quoted the Windows way (quotes
// escaped with a backslash, backslashes before them doubled).
#pragma once

#include <string>

// Builds the text from argv.
void OsCommandLine_Build(int argc, char** argv);
// The text (GetCommandLineA); empty before OsCommandLine_Build.
const char* OsCommandLine_Get();
// One part of the text for argument `index` of argv (0: the program path).
std::string OsCommandLine_QuotePart(const char* argument, int index);
