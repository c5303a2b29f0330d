// The error slots and the fatal-error path.
//
// A fatal error logs the error with the last path and a stack dump, shows its
// message, runs the orderly shutdown and ends the process with exit code 1,
// so that scripts can tell a failed run from a normal end.
#include "core/fatal.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/startup.h"
#include "os/process.h"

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

// The data units that follow a command unit.
static uint32_t commandDataUnits(char16_t unit) {
    uint32_t code = unit & 0x1F;
    if (code == 6) return 8;
    if (code >= 20 && code <= 22) return 2;
    if (code >= 24 && code <= 26) return 4;
    return 0;
}

// The least of rich-text flattening that the message needs: characters below
// 256 as bytes (others dropped), command 16 a blank, 18 CR LF, the data of
// commands 6, 20 to 22 and 26 skipped, inserts (24) and continues (25)
// followed, placeholders 0 to 3 filled from the detail texts, 64 levels deep
// and 1,024 streams at most (texts that continue into each other end); the
// output is cut to fit with its NUL.
//
// The text may be damaged (it is shown because something failed): every unit
// is read only where memory can be read, checked a page at a time. A stream
// ends at its NUL, or where its next unit or the data of its next command
// cannot be read: an unterminated or cut text, or an insert whose address
// (read from the text) leads nowhere, ends there instead of the fatal path
// crashing.
static void flattenMessage(const char16_t* text, char* out, size_t capacity) {
    struct Position {
        const char16_t* at;
    };
    Position stack[64];
    int depth = 0;
    int follows = 0;
    size_t used = 0;
    const char16_t* p = text;
    auto put = [&](char c) {
        if (used + 1 >= capacity) return false;
        out[used++] = c;
        return true;
    };
    // The pages last found readable.
    constexpr uintptr_t kPage = 4096;
    uintptr_t readableFrom = 0, readableTo = 0;
    auto readable = [&](const char16_t* at, uint32_t units) {
        uintptr_t from = reinterpret_cast<uintptr_t>(at);
        uintptr_t to = from + 2 * uintptr_t{units};
        if (to < from || to > UINTPTR_MAX - kPage) return false;
        if (from >= readableFrom && to <= readableTo) return true;
        uintptr_t pageFrom = from & ~(kPage - 1);
        uintptr_t pageTo = (to + kPage - 1) & ~(kPage - 1);
        if (!Diagnostics_IsMemoryCommitted(reinterpret_cast<const void*>(pageFrom), pageTo - pageFrom)) return false;
        readableFrom = pageFrom;
        readableTo = pageTo;
        return true;
    };
    for (;;) {
        bool ends = !readable(p, 1) || *p == 0;
        if (!ends && (*p & 0x8000) != 0) ends = !readable(p, 1 + commandDataUnits(*p));
        if (ends) {
            if (depth == 0) break;
            p = stack[--depth].at;
            continue;
        }
        char16_t unit = *p++;
        if ((unit & 0x8000) == 0) {
            if (unit < 256 && !put(static_cast<char>(unit))) break;
            continue;
        }
        uint32_t code = unit & 0x1F;
        // Data units are read whatever their value (0 is a valid address
        // half or placeholder id).
        const char16_t* data = p;
        p += commandDataUnits(unit);
        if (code == 16) {
            if (!put(' ')) break;
        } else if (code == 18) {
            if (used + 2 >= capacity) break;
            put('\r');
            put('\n');
        } else if (code == 24 || code == 25) {
            uint32_t address = data[0] | static_cast<uint32_t>(data[1]) << 16;
            uint32_t placeholder = data[2] | static_cast<uint32_t>(data[3]) << 16;
            const char16_t* inserted = placeholder < kErrorDetailCount
                                           ? ErrorDetailText[placeholder]
                                           : reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(address));
            if (inserted == nullptr) continue;
            if (++follows > 1024) break;
            if (code == 25) {
                p = inserted;
                continue;
            }
            if (depth == 64) break;
            stack[depth++] = {p};
            p = inserted;
        }
    }
    out[used] = '\0';
}

// A value that names a message text directly: the address of readable memory
// above the first 64 KiB. Any other value, also one of 256 or more, is an
// error number and is reported as such instead of being read as an address.
static bool isMessageAddress(uintptr_t error) {
    return error >= 0x10000 && Diagnostics_IsMemoryCommitted(reinterpret_cast<const void*>(error), 2);
}

// The message of an error: the text of its number from the error-text page
// (through ErrorTextHook_Lookup), or the text at the given address, with the
// detail texts in its placeholders 0 to 3.
static void buildMessage(uintptr_t error) {
    const char16_t* text = nullptr;
    if (error > 255 && isMessageAddress(error)) {
        text = reinterpret_cast<const char16_t*>(error);
    } else if (error <= 255 && ErrorTextHook_Lookup != nullptr) {
        text = ErrorTextHook_Lookup(static_cast<uint32_t>(error));
    }
    if (text == nullptr || text[0] == 0) {
        snprintf(fatalMessage, sizeof fatalMessage, "error %llu", static_cast<unsigned long long>(error));
        return;
    }
    flattenMessage(text, fatalMessage, sizeof fatalMessage);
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
    // An error slot may be asked to raise what was meant as a number of 256
    // or more: it is logged above and shown as a number, never read as text.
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
