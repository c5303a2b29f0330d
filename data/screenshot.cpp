// Screenshots and the single-image gfx header.
#include "data/screenshot.h"

#include <cstring>

#include "core/arena.h"
#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/pcx.h"
#include "platform/present.h"

// Writes the current frame to a PCX file under a numbered name, and separately fills the header
// that turns a block of pixels into a one-image gfx asset. Saving first moves ScreenshotName on to
// a number no file opens under, then captures, encodes and writes in that order, leaving at the
// first failure. The name outlives the call, so the next save starts its search from there.
static void putWord(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

// Clears the first 544 bytes before filling them, so fields not set here read as 0; the buffer
// must hold at least that much, whatever size says.
void GfxImage_InitSingleImageHeader(void* buffer, uint32_t size, uint32_t width, uint32_t height) {
    auto* header = static_cast<uint8_t*>(buffer);
    memset(header, 0, kSingleImageHeaderBytes);
    putWord(header, kGfxMagic);
    putWord(header + 4, size);
    putWord(header + 8, 1);
    putWord(header + 12, 0);
    uint32_t time = LocaleHook_CurrentTime != nullptr ? LocaleHook_CurrentTime() : Locale_CurrentTime();
    uint32_t date = LocaleHook_CurrentDate != nullptr ? LocaleHook_CurrentDate() : Locale_CurrentDate();
    // Time and date go in as three pairs, at 16/20, 24/28 and 32/36, from one reading, so the
    // three stamps agree.
    for (uint32_t at : {16u, 24u, 32u}) putWord(header + at, time);
    for (uint32_t at : {20u, 28u, 36u}) putWord(header + at, date);
    char16_t name[kComputerNameUnits] = {};
    if (LocaleHook_ComputerName != nullptr) {
        LocaleHook_ComputerName(name);
    } else {
        Locale_ComputerName(name);
    }
    memcpy(header + 48, name, sizeof name);
    memcpy(header + 112, name, sizeof name);
    putWord(header + kGfxImageCountOffset, 1);
    putWord(header + kGfxBankCountOffset, 0);
    putWord(header + kGfxTableOffsetOffset, kImageAssetHeaderBytes);
    const int32_t row[8] = {static_cast<int32_t>(width), static_cast<int32_t>(height), -1,
                            static_cast<int32_t>(kSingleImageHeaderBytes), 0, 0, static_cast<int32_t>(width),
                            static_cast<int32_t>(height)};
    memcpy(header + kImageAssetHeaderBytes, row, sizeof row);
}

// Counts the digits at positions 6 and 7 of screenNN.pcx as a decimal number: 09 becomes 10, and
// 99 becomes 00.
static void advanceName() {
    char16_t& tens = ScreenshotName[6];
    char16_t& units = ScreenshotName[7];
    if (units < u'9') {
        ++units;
        return;
    }
    units = u'0';
    tens = tens < u'9' ? static_cast<char16_t>(tens + 1) : u'0';
}

// A name counts as taken when it opens for reading; an open error or an absent open hook counts as
// free.
static bool nameTaken() {
    FileHandle file = 0;
    if (FileHook_Open == nullptr || FileHook_Open(kFileOpenRead, ScreenshotName, &file) != 0) return false;
    if (FileHook_Close != nullptr) FileHook_Close(file);
    return true;
}

void Screenshot_Save() {
    // The next name no file has yet: after screen99.pcx the count wraps, but
    // an existing screenshot is never overwritten.
    int tries = 0;
    // A hundred steps bring the digits back to where they began, so no name is probed twice.
    for (; tries < 100 && nameTaken(); ++tries) advanceName();
    if (tries == 100) {
        Log_Write("Screenshot_Save: screen00.pcx to screen99.pcx all exist, screenshot not saved");
        return;
    }
    if (CaptureHook == nullptr) return;
    void* image = CaptureHook(ScreenHeight, ScreenWidth, 0, 0);
    if (image == nullptr) {
        Log_Write("Screenshot_Save: the frame could not be read back, screenshot not saved");
        return;
    }
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    if (!Pcx_EncodeImage(image, &data, &size, &error)) {
        ArenaHooks.Free(image);
        Log_Write("Screenshot_Save: encoding failed (error %u), screenshot not saved", error);
        return;
    }
    error = FileSystem_WriteFileAtomic(size, data, ScreenshotName);
    ArenaHooks.Free(data);
    ArenaHooks.Free(image);
    if (error != 0) {
        Log_Write("Screenshot_Save: writing \"%ls\" failed (error %u), screenshot not saved", ScreenshotName, error);
        return;
    }
    Log_Write("Screenshot_Save: \"%ls\" saved", ScreenshotName);
    advanceName();
}
