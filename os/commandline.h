// The raw command-line text, rebuilt from argv as Windows would pass it.
#pragma once

// Builds the text from argv, quoting arguments that hold blanks or quotes and
// restoring the quotes of option values (NAME="...") that the shell removed.
void OsCommandLine_Build(int argc, char** argv);
// The text (GetCommandLineA); empty before OsCommandLine_Build.
const char* OsCommandLine_Get();
