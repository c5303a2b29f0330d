// Stack dumps, the crash handler and the hang watchdog.
#pragma once

#include <cstdint>

// Appends "title 0x%08X" and a stack dump of the calling thread to the log.
void Diagnostics_LogStackDump(const char* title, uint32_t code);
// WinMain's first step: symbol file, crash handler, hang watchdog.
void Qorvane_InstallCrashHandler();
// Asks for a fine timer resolution (best effort).
void Process_HonourTimerResolution();
