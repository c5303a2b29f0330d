// Engine error numbers, the detail texts of the fatal message, and the two
// error slots.
//
// Engine functions return 0 or an engine error number; numbers below 256 have
// texts in "texte\error.str". Before returning an error, code writes what it
// was working on into ErrorDetailText, which the fatal message fills in.
#pragma once

#include <cstdint>

enum EngineError : uint32_t {
    kErrorNone = 0,
    kErrorFileOpen = 1,
    kErrorArenaTooSmallForFile = 5,
    kErrorShortRead = 6,
    kErrorShortWrite = 7,
    kErrorWriteFailed = 8,
    kErrorSeekFailed = 9,
    kErrorCurrentDirectory = 10,
    kErrorImportModuleNotLoaded = 15,
    kErrorImportFunctionMissing = 16,
    kErrorImportModuleNotLoadable = 17,
    kErrorArenaFull = 18,
    kErrorArenaHeaderDamaged = 19,
    kErrorRejected = 20,
    kErrorNoRenderer = 27,
    kErrorSocket = 42,
    kErrorNoTransport = 43,
    kErrorNoCursorFrame = 45,
};

// Four UTF-16 detail texts of 256 units (detail 0 is the last file path, a
// missing id, a module name, the largest free arena block).
inline constexpr int kErrorDetailCount = 4;
inline constexpr int kErrorDetailUnits = 256;
extern char16_t ErrorDetailText[kErrorDetailCount][kErrorDetailUnits];

// Copies an 8-bit text into detail text `index`, widened, truncated to fit.
void ErrorDetail_SetAscii(int index, const char* text);
// Copies a UTF-16 text into detail text `index`, truncated to fit.
void ErrorDetail_SetWide(int index, const char16_t* text);
// The detail text narrowed to its low bytes (for logs and tests).
const char* ErrorDetail_Narrow(int index);

// Error argument: 0..255 is an engine error number, a larger value the address
// of a UTF-16 message text. With `fatal` set the program ends through the
// fatal-error path; without it the error comes back unchanged.
using ErrorHookFn = uintptr_t (*)(uintptr_t error, uint32_t fatal);
extern ErrorHookFn ErrorHook_Report;
extern ErrorHookFn ErrorHook_Fatal;

// The text of an engine error number (0..255): string `error` of text page 0
// ("texte\error.str") in the language in force, or null when the page is not
// loaded or has no such string. The text resources install it; empty before.
using ErrorTextLookupFn = const char16_t* (*)(uint32_t error);
extern ErrorTextLookupFn ErrorTextHook_Lookup;
