// Screenshots and the single-image gfx header.
#include "data/screenshot.h"

#include <cstring>
#include <ctime>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/pcx.h"
#include "data/standins.h"

static void putWord(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

// The local time as hour << 16 | minute << 8 | second, and the date as
// year << 16 | month << 8 | day.
static void localTimeAndDate(uint32_t* time, uint32_t* date) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        *time = *date = 0;
        return;
    }
    *time = static_cast<uint32_t>(local.tm_hour) << 16 | static_cast<uint32_t>(local.tm_min) << 8 |
            static_cast<uint32_t>(local.tm_sec);
    *date = static_cast<uint32_t>(local.tm_year + 1900) << 16 | static_cast<uint32_t>(local.tm_mon + 1) << 8 |
            static_cast<uint32_t>(local.tm_mday);
}

void GfxImage_InitSingleImageHeader(void* buffer, uint32_t size, uint32_t width, uint32_t height) {
    auto* header = static_cast<uint8_t*>(buffer);
    memset(header, 0, kSingleImageHeaderBytes);
    putWord(header, kGfxMagic);
    putWord(header + 4, size);
    putWord(header + 8, 1);
    putWord(header + 12, 0);
    uint32_t time = 0, date = 0;
    localTimeAndDate(&time, &date);
    for (uint32_t at : {16u, 24u, 32u}) putWord(header + at, time);
    for (uint32_t at : {20u, 28u, 36u}) putWord(header + at, date);
    memcpy(header + 48, ComputerNameText, 64);
    memcpy(header + 112, ComputerNameText, 64);
    putWord(header + kGfxImageCountOffset, 1);
    putWord(header + kGfxBankCountOffset, 0);
    putWord(header + kGfxTableOffsetOffset, kImageAssetHeaderBytes);
    const int32_t row[8] = {static_cast<int32_t>(width), static_cast<int32_t>(height), -1,
                            static_cast<int32_t>(kSingleImageHeaderBytes), 0, 0, static_cast<int32_t>(width),
                            static_cast<int32_t>(height)};
    memcpy(header + kImageAssetHeaderBytes, row, sizeof row);
}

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
