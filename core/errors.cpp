// Detail texts of the fatal message and the two error slots.
#include "core/errors.h"

#include <cstddef>

// Keeps what failed as short texts, so an error number can travel alone and the fatal path still
// names the file or module. Writers overwrite a whole text each time; the hook pointers stay null
// until start-up code sets them.
char16_t ErrorDetailText[kErrorDetailCount][kErrorDetailUnits];
ErrorHookFn ErrorHook_Report = nullptr;
ErrorHookFn ErrorHook_Fatal = nullptr;
ErrorTextLookupFn ErrorTextHook_Lookup = nullptr;

void ErrorDetail_SetAscii(int index, const char* text) {
    if (index < 0 || index >= kErrorDetailCount) return;
    char16_t* out = ErrorDetailText[index];
    size_t n = 0;
    if (text != nullptr) {
        // One unit stays free for the NUL: a 300-byte text is cut to 255 units. Null gives an
        // empty text.
        for (; text[n] != '\0' && n + 1 < kErrorDetailUnits; ++n) {
            out[n] = static_cast<unsigned char>(text[n]);
        }
    }
    out[n] = 0;
}

void ErrorDetail_SetWide(int index, const char16_t* text) {
    if (index < 0 || index >= kErrorDetailCount) return;
    char16_t* out = ErrorDetailText[index];
    size_t n = 0;
    if (text != nullptr) {
        for (; text[n] != 0 && n + 1 < kErrorDetailUnits; ++n) out[n] = text[n];
    }
    out[n] = 0;
}

const char* ErrorDetail_Narrow(int index) {
    // The next call on the same thread overwrites this buffer.
    static thread_local char narrow[kErrorDetailUnits];
    narrow[0] = '\0';
    if (index < 0 || index >= kErrorDetailCount) return narrow;
    size_t n = 0;
    for (; ErrorDetailText[index][n] != 0 && n + 1 < kErrorDetailUnits; ++n) {
        narrow[n] = static_cast<char>(ErrorDetailText[index][n] & 0xFF);
    }
    narrow[n] = '\0';
    return narrow;
}
