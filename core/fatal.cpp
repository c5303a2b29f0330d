// The error slots and the fatal-error path.
//
// A fatal error logs the error with the last path and a stack dump, shows its
// message, runs the orderly shutdown and ends the process with exit code 1,
// so that scripts can tell a failed run from a normal end.
#include "core/fatal.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/startup.h"

static std::atomic<uint8_t> fatalGuard{0};
static std::atomic<bool> fatalRaised{false};
static char fatalMessage[1024];

void ErrorText_Init() {
    ErrorHook_Fatal = FatalError_RaiseIfFatal;
    ErrorHook_Report = FatalError_RaiseIfFatal;
    if (StartupHooks.TextPage_Load != nullptr && StartupHooks.TextPage_Load(0, u"texte\\error.str") != 0) {
        FatalError_RaiseMessage("error: IO: initialization failed!");
    }
}

uintptr_t FatalError_RaiseIfFatal(uintptr_t error, uint32_t fatal) {
    if (fatal != 0) FatalError_Raise(error);
    return error;
}

bool FatalError_WasRaised() { return fatalRaised.load(); }

// The message of an error: the error-text page is not loaded yet, so an error
// number shows as its number; a larger value is a UTF-16 message text.
static void buildMessage(uintptr_t error) {
    if (error <= 255) {
        snprintf(fatalMessage, sizeof fatalMessage, "error %u", static_cast<unsigned>(error));
        return;
    }
    const char16_t* text = reinterpret_cast<const char16_t*>(error);
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < sizeof fatalMessage; ++n) fatalMessage[n] = static_cast<char>(text[n] & 0xFF);
    fatalMessage[n] = '\0';
}

static void enterFatalPath(uintptr_t error) {
    if (fatalGuard.exchange(1) != 0) {
        Log_Write("fatal error 0x%08IX during the fatal-error path, exiting at once", error);
        Process_Exit();
    }
    fatalRaised.store(true);
    Log_Write("fatal error 0x%08IX, last path \"%ls\"", error, ErrorDetailText[0]);
    Diagnostics_LogStackDump("fatal error stack", static_cast<uint32_t>(error));
}

void FatalError_Raise(uintptr_t error) {
    enterFatalPath(error);
    buildMessage(error);
    FatalError_Exit(fatalMessage);
}

void FatalError_RaiseMessage(const char* message) {
    std::u16string wide;
    for (const char* p = message; *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
    uintptr_t error = reinterpret_cast<uintptr_t>(wide.c_str());
    enterFatalPath(error);
    snprintf(fatalMessage, sizeof fatalMessage, "%s", message);
    FatalError_Exit(fatalMessage);
}
