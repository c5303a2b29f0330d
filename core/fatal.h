// The fatal-error path and the error texts.
#pragma once

#include <cstdint>

// Installs FatalError_RaiseIfFatal into both error slots and loads the error
// texts; ends the program when they cannot be loaded.
void ErrorText_Init();
// The default of both error slots: with `fatal` set, FatalError_Raise(error);
// else the error comes back unchanged.
uintptr_t FatalError_RaiseIfFatal(uintptr_t error, uint32_t fatal);
// Logs the error with the last path and a stack dump, shows the message and
// ends the program through FatalError_Exit with exit code 1.
[[noreturn]] void FatalError_Raise(uintptr_t error);
// The same with an 8-bit message text in place of an error number.
[[noreturn]] void FatalError_RaiseMessage(const char* message);
// True once the fatal-error path has been entered (the exit code becomes 1).
bool FatalError_WasRaised();
