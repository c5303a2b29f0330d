// The settings block and its life: load, checks after loading, the
// accessors, saving and the original-mode switch.
//
// Invariants: a word is read back only while its present bit is set; the
// writer writes the keys whose words are present or written; the change
// counter is nonzero exactly when the file on disk may be older than the
// block. A failed save keeps the old file and is reported once per process.
#include "core/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings_internal.h"
#include "core/text.h"

PathingModeState PathingMode = {kPathingImproved, kPathingOriginal};

SettingsExtensionSection SettingsExtensions[kSettingsMaxSections];
uint32_t SettingsExtensionCount;

static uint32_t blockField;  // 32-bit address of the block; 0 = none
static uint64_t presentMask;
static uint64_t writtenMask;
static uint32_t loadedSize;
static uint32_t changeCounter;
static uint32_t requestedLanguage;
static char16_t settingsPath[kSettingsPathUnits] = u"qorvane.ini";
static SettingsKeptKeys* keptKeys;
static OriginalModeListener listeners[kOriginalModeMaxListeners];
static uint32_t listenerCount;
static bool saveFailureReported;

// The kept keys live on the heap; they are freed at exit.
static SettingsKeptKeys& kept() {
    if (keptKeys == nullptr) keptKeys = new SettingsKeptKeys;
    return *keptKeys;
}
[[maybe_unused]] static const int keptKeysCleanup = atexit([] {
    delete keptKeys;
    keptKeys = nullptr;
});

static SettingsBlock* block() { return Ptr32_ToPointer<SettingsBlock>(blockField); }

static uint8_t* blockBytes() { return reinterpret_cast<uint8_t*>(block()->words); }

void Settings_ResetExtensions() {
    for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
        if (SettingsExtensions[i].reset != nullptr) SettingsExtensions[i].reset();
    }
}

void Settings_FinishExtensions() {
    for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
        if (SettingsExtensions[i].finish != nullptr) SettingsExtensions[i].finish();
    }
}

// ---------------------------------------------------------------------------
// Files. Stand-ins for the file slots and the atomic writer of the file
// services, which are not in place yet: the same contracts on the system's
// own calls.

static FILE* openForReading(const char16_t* path) {
    char native[4096];
    FileSystem_NativePath(path, native, sizeof native);
    return fopen(native, "rb");
}

// Writes the text to path + ".tmp", flushes it to disk and moves it over the
// target; 0, or an engine error number with the old file left as it was.
static uint32_t writeFileAtomic(uint32_t size, const void* data, const char16_t* path) {
    char native[4096];
    FileSystem_NativePath(path, native, sizeof native);
    std::string target = native;
    std::string temporary = target + ".tmp";
    int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return kErrorFileOpen;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t written = 0;
    uint32_t error = 0;
    while (written < size) {
        ssize_t n = write(file, bytes + written, size - written);
        if (n < 0) {
            error = kErrorWriteFailed;
            break;
        }
        if (n == 0) {
            error = kErrorShortWrite;
            break;
        }
        written += static_cast<uint32_t>(n);
    }
    if (error == 0 && fsync(file) != 0) error = kErrorWriteFailed;
    if (close(file) != 0 && error == 0) error = kErrorWriteFailed;
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = kErrorFileOpen;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

// Reads an open file whole when it is at most `limit` bytes; false when it is
// larger or a read fails.
static bool readWhole(FILE* file, uint32_t limit, std::vector<char>* out) {
    if (fseek(file, 0, SEEK_END) != 0) return false;
    long size = ftell(file);
    if (size < 0 || static_cast<unsigned long>(size) > limit || fseek(file, 0, SEEK_SET) != 0) return false;
    out->assign(static_cast<size_t>(size) + 1, 0);
    return size == 0 || fread(out->data(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
}

// ---------------------------------------------------------------------------
// Loading

static void checkAfterLoading() {
    SettingsBlock* b = block();
    if ((presentMask & Settings_WordBits(kSettingsBitsPerPixel, 4)) != 0 && b->words[kSettingsBitsPerPixel / 4] != 32) {
        b->words[kSettingsBitsPerPixel / 4] = 32;
        writtenMask |= Settings_WordBits(kSettingsBitsPerPixel, 4);
        ++changeCounter;
    }
    const uint64_t halfBit = Settings_WordBits(kSettingsShadingGridHalfSize, 4);
    const uint64_t textureBit = Settings_WordBits(kSettingsShadingTextureSize, 4);
    const uint64_t depthBit = Settings_WordBits(kSettingsShadingDepth, 4);
    uint32_t half = (presentMask & halfBit) != 0 ? b->words[kSettingsShadingGridHalfSize / 4] : 32;
    uint32_t texture = (presentMask & textureBit) != 0 ? b->words[kSettingsShadingTextureSize / 4] : 64;
    if (!((half == 32 && texture == 64) || (half == 64 && texture == 128) || (half == 128 && texture == 256))) {
        Log_Write("settings: shading_grid_half_size %u / shading_texture_size %u not 32/64, 64/128 or 128/256, "
                  "defaults used",
                  half, texture);
        presentMask &= ~(halfBit | textureBit);
    }
    if ((presentMask & depthBit) != 0) {
        uint32_t depth = b->words[kSettingsShadingDepth / 4];
        if (depth < 1 || depth > 32) {
            Log_Write("settings: shading_depth %u not 1..%u, default used", depth, 32u);
            presentMask &= ~depthBit;
        }
    }
    const bool original = (presentMask & Settings_WordBits(kSettingsPathing, 4)) != 0 && b->words[kSettingsPathing / 4] == 1;
    PathingMode.mode = original ? kPathingOriginal : kPathingImproved;
}

// The older binary file: its bytes are the block's layout.
static void migrate(FILE* file) {
    SettingsBlock* b = block();
    uint32_t read = 0;
    if (fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        uint32_t wanted = size < 0 ? 0 : static_cast<uint32_t>(size < 200 ? size : 200);
        if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && fread(b->words, 1, wanted, file) == wanted) {
            read = wanted;
        } else {
            memset(b->words, 0, kSettingsBlockBytes);
            return;  // a read error: defaults
        }
    }
    presentMask = read / 4 == 0 ? 0 : (read / 4 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (read / 4)) - 1);
    if (read >= 60) requestedLanguage = b->words[kSettingsLanguage / 4];
    for (uint32_t offset : {kSettingsPathing, kSettingsObjectiveOverlay, kSettingsAutosave}) {
        b->words[offset / 4] = 0;
        presentMask &= ~Settings_WordBits(offset, 4);
    }
    bool sizeFailed = false;
    for (const SettingsKeyRow& row : SettingsKeyTable) {
        if (row.type == SettingsValueType::BitSet || row.type == SettingsValueType::BoolBit ||
            row.type == SettingsValueType::Text) {
            continue;
        }
        uint64_t bits = Settings_WordBits(row.offset, 4);
        if ((presentMask & bits) != bits) continue;
        uint32_t value = b->words[row.offset / 4];
        int64_t checked = row.type == SettingsValueType::Signed ? static_cast<int32_t>(value) : int64_t{value};
        if (!SettingsKeyRow_CheckRange(&row, checked)) {
            presentMask &= ~bits;
            if (row.offset == kSettingsWidth || row.offset == kSettingsHeight) sizeFailed = true;
        }
    }
    if (sizeFailed) presentMask &= ~(Settings_WordBits(kSettingsWidth, 4) | Settings_WordBits(kSettingsHeight, 4));
    loadedSize = read;
    changeCounter = 1;  // so that "qorvane.ini" is written at the next save
    Log_Write("settings: migrated %u bytes of qorvane.dat, qorvane.ini follows on the next save", read);
}

void Settings_Load() {
    if (blockField != 0 && ArenaHooks.Free != nullptr) ArenaHooks.Free(block());
    kept().sections.clear();
    kept().bytes = 0;
    blockField = 0;
    presentMask = 0;
    writtenMask = 0;
    loadedSize = 0;
    changeCounter = 0;
    Text_CopyWide(settingsPath, u"qorvane.ini");

    void* memory = nullptr;
    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(kSettingsBlockBytes, &memory) != 0 || memory == nullptr) {
        return;  // no block: every read gives its default
    }
    memset(memory, 0, kSettingsBlockBytes);
    SettingsBlock* fresh = static_cast<SettingsBlock*>(memory);

    FILE* file = openForReading(settingsPath);
    if (file == nullptr) {
        char16_t full[kSettingsPathUnits];
        Path_Combine(full, kSettingsPathUnits, u"qorvane.ini", DataRoot);
        file = openForReading(full);
        if (file != nullptr) Text_CopyWide(settingsPath, full);
    }
    std::vector<char> text;
    if (file != nullptr && readWhole(file, kSettingsFileLimit, &text)) {
        fclose(file);
        presentMask = Settings_ParseIni(text.data(), static_cast<uint32_t>(text.size() - 1), fresh, &kept());
        if ((presentMask & Settings_WordBits(kSettingsLanguage, 4)) != 0) {
            requestedLanguage = fresh->words[kSettingsLanguage / 4];
        }
        blockField = Ptr32_FromPointer(fresh);
        loadedSize = kSettingsBlockBytes;
        changeCounter = 0;
        Log_Write("settings: loaded qorvane.ini");
    } else {
        if (file != nullptr) fclose(file);
        Settings_ResetExtensions();
        Settings_FinishExtensions();
        blockField = Ptr32_FromPointer(fresh);
        loadedSize = 0;
        changeCounter = 0;
        FILE* older = openForReading(u"qorvane.dat");
        if (older == nullptr) {
            char16_t full[kSettingsPathUnits];
            Path_Combine(full, kSettingsPathUnits, u"qorvane.dat", DataRoot);
            older = openForReading(full);
        }
        if (older == nullptr) {
            Log_Write("settings: no qorvane.ini or qorvane.dat, defaults");
        } else {
            migrate(older);
            fclose(older);
        }
    }
    checkAfterLoading();
}

// ---------------------------------------------------------------------------
// Saving

static void reportSaveFailureOnce(const std::string& line) {
    if (saveFailureReported) return;
    saveFailureReported = true;
    Log_Write("%s", line.c_str());
}

void Settings_Save() {
    if (blockField == 0) return;
    SettingsBlock* b = block();
    writtenMask |= Settings_WordBits(kSettingsLanguage, 4);
    if (b->words[kSettingsLanguage / 4] != requestedLanguage) {
        b->words[kSettingsLanguage / 4] = requestedLanguage;
        ++changeCounter;
    }
    if (changeCounter == 0) return;
    std::unique_ptr<char[]> text(new char[kSettingsTextCapacity]);
    uint32_t length = Settings_FormatIni(b, presentMask | writtenMask, &kept(), text.get(), kSettingsTextCapacity);
    if (length >= kSettingsTextCapacity - 1) {
        reportSaveFailureOnce(Log_Format("settings: qorvane.ini text does not fit %u bytes, not written",
                                         kSettingsTextCapacity));
        return;
    }
    uint32_t error = writeFileAtomic(length, text.get(), settingsPath);
    if (error == 0) {
        changeCounter = 0;
        return;
    }
    reportSaveFailureOnce(Log_Format("settings: writing qorvane.ini failed (error 0x%08X), the old file is kept", error));
}

// ---------------------------------------------------------------------------
// Accessors

static bool fitsBlock(uint32_t offset, uint32_t size) {
    return static_cast<uint64_t>(offset) + size <= kSettingsBlockBytes;
}

uint32_t Settings_GetU32(uint32_t fallback, uint32_t offset) {
    if (blockField == 0 || !fitsBlock(offset, 4)) return fallback;
    uint64_t bits = Settings_WordBits(offset, 4);
    if ((presentMask & bits) != bits) return fallback;
    uint32_t value;
    memcpy(&value, blockBytes() + offset, 4);
    return value;
}

const void* Settings_GetBytes(uint32_t size, const void* fallback, uint32_t offset) {
    if (blockField == 0 || size == 0 || !fitsBlock(offset, size)) return fallback;
    uint64_t bits = Settings_WordBits(offset, size);
    if ((presentMask & bits) != bits) return fallback;
    return blockBytes() + offset;
}

// Stores a word; marks it written and present; counts a change when it differs.
static void storeWord(uint32_t value, uint32_t offset) {
    if (blockField == 0 || !fitsBlock(offset, 4)) return;
    uint64_t bits = Settings_WordBits(offset, 4);
    uint32_t old;
    memcpy(&old, blockBytes() + offset, 4);
    memcpy(blockBytes() + offset, &value, 4);
    writtenMask |= bits;
    presentMask |= bits;
    if (old != value) ++changeCounter;
}

// Readers take a setting back at each use, so a value set before any file
// existed must read back at once: the word becomes present.
void Settings_SetU32(uint32_t value, uint32_t offset) { storeWord(value, offset); }

void Settings_SetU32Present(uint32_t value, uint32_t offset) { storeWord(value, offset); }

void Settings_SetBytes(uint32_t size, const void* source, uint32_t offset) {
    if (blockField == 0 || size < 4 || !fitsBlock(offset, size)) return;
    uint32_t whole = size / 4 * 4;
    memcpy(blockBytes() + offset, source, whole);
    uint64_t bits = Settings_WordBits(offset, whole);
    writtenMask |= bits;
    // Read back through Settings_GetBytes at once, as Settings_SetU32 is.
    presentMask |= bits;
    ++changeCounter;
}

void Settings_SetLanguage(uint32_t code) {
    requestedLanguage = code;
    storeWord(code, kSettingsLanguage);
}

void Settings_SetImprovedPathing(bool on) {
    storeWord(on ? 0 : 1, kSettingsPathing);
    PathingMode.mode = on ? kPathingImproved : kPathingOriginal;
}

void Settings_SetObjectiveOverlay(bool on) { storeWord(on ? 0 : 1, kSettingsObjectiveOverlay); }

void Settings_SetAutosave(bool on) { storeWord(on ? 0 : 1, kSettingsAutosave); }

void Settings_SetOriginalMode(bool on) {
    if (blockField == 0) return;
    uint32_t word = block()->words[kSettingsOriginalMode / 4];
    storeWord((word & ~0xFFu) | (on ? 1u : 0u), kSettingsOriginalMode);
}

void Settings_SetRecordGames(bool on) { storeWord(on ? 1 : 0, kSettingsRecordGames); }

void Settings_SetHdFont(bool on) { storeWord(on ? 1 : 0, kSettingsHdFont); }

void Settings_MarkChanged() {
    if (blockField != 0) ++changeCounter;
}

const char16_t* Settings_FilePath() { return settingsPath; }

bool Settings_RegisterSection(const char* name, SettingsReadFn read, SettingsWriteFn write, SettingsNotifyFn reset,
                              SettingsNotifyFn finish) {
    if (name == nullptr || read == nullptr || write == nullptr) return false;
    if (strlen(name) >= sizeof SettingsExtensions[0].name) return false;
    for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
        SettingsExtensionSection& section = SettingsExtensions[i];
        if (Settings_SameName(section.name, name)) {
            section.read = read, section.write = write, section.reset = reset, section.finish = finish;
            return true;
        }
    }
    if (SettingsExtensionCount == kSettingsMaxSections) return false;
    SettingsExtensionSection& section = SettingsExtensions[SettingsExtensionCount++];
    snprintf(section.name, sizeof section.name, "%s", name);
    section.read = read, section.write = write, section.reset = reset, section.finish = finish;
    return true;
}

SettingsBlock* Settings_Block() { return blockField != 0 ? block() : nullptr; }
uint64_t Settings_PresentMask() { return presentMask; }
uint64_t Settings_WrittenMask() { return writtenMask; }
uint32_t Settings_ChangeCount() { return changeCounter; }
uint32_t Settings_LoadedSize() { return loadedSize; }
uint32_t Settings_RequestedLanguage() { return requestedLanguage; }

void Settings_ResetRegistrations() {
    SettingsExtensionCount = 0;
    listenerCount = 0;
    saveFailureReported = false;
}

// ---------------------------------------------------------------------------
// Original mode

bool OriginalMode_IsOn() { return Settings_GetU32(0, kSettingsOriginalMode) == 1; }

bool OriginalMode_IsOff() { return !OriginalMode_IsOn(); }

void OriginalMode_Apply(bool on) {
    const bool was = OriginalMode_IsOn();
    Settings_SetOriginalMode(on);
    const bool now = OriginalMode_IsOn();
    Log_Write("original mode: [game] original_qorvane = %s%s", now ? "on" : "off",
              now != on ? " (overridden by OPEN_QORVANE_ORIGINAL)" : "");
    if (now == was) return;
    for (uint32_t i = 0; i < listenerCount; ++i) listeners[i](now);
}

void OriginalMode_AddListener(OriginalModeListener listener) {
    if (listener == nullptr) return;
    for (uint32_t i = 0; i < listenerCount; ++i) {
        if (listeners[i] == listener) return;
    }
    if (listenerCount == kOriginalModeMaxListeners) {
        Log_Write("original mode: listener table full, a listener is not called");
        return;
    }
    listeners[listenerCount++] = listener;
}
