// The process: exit, priority, program path, single instance, message box.
#pragma once

#include <cstddef>
#include <cstdint>

[[noreturn]] void OsProcess_Exit(int code);

// Best effort, silent on failure.
void OsProcess_RaisePriority();
void OsProcess_RestorePriority();
void OsProcess_HonourTimerResolution();

// Remembers argv[0] so that the program path is the path as it was started
// (made absolute, links not resolved); call first in main.
void OsProcess_SetArgv0(const char* argv0);
// The program file's path with backslashes as separators (the engine's form);
// returns its length, 0 with an empty text when it fails or does not fit.
size_t OsProcess_ModulePath(char* buffer, size_t size);

// Takes the single-instance lock named after the window title for the life of
// the process; false when another process holds it.
bool OsProcess_AcquireSingleInstance(const char* title);

// Shows a warning box (SDL), or writes the text to standard error without a
// display.
void OsProcess_MessageBox(const char* text);
