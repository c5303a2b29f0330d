// The settings block and its life: load, checks after loading, the
// accessors, saving and the original-mode switch.
//
// Invariants: a word is read back only while its present bit is set; the
// writer writes the keys whose words are present or written; the change
// counter is nonzero exactly when the file on disk may be older than the
// block. A failed save keeps the old file and is reported once per process.
#include "core/settings.h"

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

// Original until the settings or a session set it.
PathingModeState PathingMode = {kPathingOriginal, kPathingOriginal};

// Entries 0 to SettingsExtensionCount - 1 are in use, in the order of their registration.
SettingsExtensionSection SettingsExtensions[kSettingsMaxSections];
uint32_t SettingsExtensionCount;

static uint32_t blockField;  // 32-bit address of the block; 0 = none
// Bit n stands for the block's word at byte offset 4n. A clear bit makes the getters return the
// caller's fallback, whatever the word holds.
static uint64_t presentMask;
// Words stored since the last load. Settings_Save writes the union of this mask and presentMask.
static uint64_t writtenMask;
// The whole block size after an ini file, the bytes taken after a migration, 0 when the defaults
// hold.
static uint32_t loadedSize;
static uint32_t changeCounter;
// Kept apart from the block's language word. Settings_Load changes it only when a file supplies a
// language, so one set before loading survives until Settings_Save copies it into the block.
static uint32_t requestedLanguage;
static char16_t settingsPath[kSettingsPathUnits] = u"qorvane.ini";
static SettingsKeptKeys* keptKeys;
static OriginalModeListener listeners[kOriginalModeMaxListeners];
static uint32_t listenerCount;
static bool saveFailureReported;
// A settings file that exists but could not be read stays as it is: nothing
// is written over it until a setting changes, and then it is set aside first.
static bool unreadFileKept;

// The kept keys live on the heap; they are freed at exit.
static SettingsKeptKeys& kept() {
    // Created on first use. The exit handler below sets the pointer back to null, so a later call
    // would build a new object instead of touching freed memory.
    if (keptKeys == nullptr) keptKeys = new SettingsKeptKeys;
    return *keptKeys;
}
[[maybe_unused]] static const int keptKeysCleanup = atexit([] {
    delete keptKeys;
    keptKeys = nullptr;
});

// A field of 0 becomes a null pointer here without any check, so callers test blockField first.
static SettingsBlock* block() { return Ptr32_ToPointer<SettingsBlock>(blockField); }

static uint8_t* blockBytes() { return reinterpret_cast<uint8_t*>(block()->words); }

// Settings_RegisterSection accepts a section without reset or finish, hence the null tests here
// and in Settings_FinishExtensions. Settings_Load calls the two in this order when it has no
// usable ini text.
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
// Files, through the file slots.

static bool openForReading(const char16_t* path, FileHandle* file) {
    *file = 0;
    // A hook that is not installed and an open that fails both look like a missing file to
    // Settings_Load, which then tries the next place.
    return FileHook_Open != nullptr && FileHook_Open(kFileOpenRead, path, file) == 0;
}

// Reads an open file whole when it is at most `limit` bytes, into a zeroed
// buffer one byte longer; false when it is larger or cannot be read, with
// the reason in `why`.
static bool readWhole(FileHandle file, uint32_t limit, std::vector<char>* out, std::string* why) {
    uint32_t size = 0;
    // The two hooks report in opposite ways: FileHook_Size returns 0 on failure, FileHook_Read
    // returns 0 on success.
    if (FileHook_Size(file, &size) == 0) {
        *why = "its size cannot be read";
        return false;
    }
    // Tested before the buffer is sized, so a huge file costs no memory.
    if (size > limit) {
        *why = Log_Format("it holds %u bytes, more than %u", size, limit);
        return false;
    }
    // The extra zero byte terminates the text; Settings_Load subtracts it again when it passes the
    // length on. An empty file therefore succeeds with a buffer of one byte and a length of 0.
    out->assign(static_cast<size_t>(size) + 1, 0);
    if (size == 0) return true;
    if (uint32_t error = FileHook_Read(size, out->data(), file); error != 0) {
        *why = Log_Format("reading it failed (error 0x%08X)", error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Loading

static void checkAfterLoading() {
    // Bad values are handled in two ways. A wrong colour depth is corrected in the block and
    // counted as a change, so the next save writes 32. A bad shading value only loses its present
    // bit: readers get their fallback, and no save is triggered for it.
    SettingsBlock* b = block();
    if ((presentMask & Settings_WordBits(kSettingsBitsPerPixel, 4)) != 0 && b->words[kSettingsBitsPerPixel / 4] != 32) {
        b->words[kSettingsBitsPerPixel / 4] = 32;
        writtenMask |= Settings_WordBits(kSettingsBitsPerPixel, 4);
        ++changeCounter;
    }
    const uint64_t halfBit = Settings_WordBits(kSettingsShadingGridHalfSize, 4);
    const uint64_t textureBit = Settings_WordBits(kSettingsShadingTextureSize, 4);
    const uint64_t depthBit = Settings_WordBits(kSettingsShadingDepth, 4);
    // A missing half of the pair counts as its default, 32 or 64. A file that gives only a half
    // size of 64 is thus tested as 64/64 and refused, while a lone 32 passes.
    uint32_t half = (presentMask & halfBit) != 0 ? b->words[kSettingsShadingGridHalfSize / 4] : 32;
    uint32_t texture = (presentMask & textureBit) != 0 ? b->words[kSettingsShadingTextureSize / 4] : 64;
    if (!((half == 32 && texture == 64) || (half == 64 && texture == 128) || (half == 128 && texture == 256))) {
        Log_Write("settings: shading_grid_half_size %u / shading_texture_size %u not 32/64, 64/128 or 128/256, "
                  "defaults used",
                  half, texture);
        // Both bits go together, so a reader cannot combine one value from the file with a default
        // that does not match it.
        presentMask &= ~(halfBit | textureBit);
    }
    if ((presentMask & depthBit) != 0) {
        uint32_t depth = b->words[kSettingsShadingDepth / 4];
        if (depth < 1 || depth > 32) {
            Log_Write("settings: shading_depth %u not 1..%u, default used", depth, 32u);
            presentMask &= ~depthBit;
        }
    }
    // Only a present word holding exactly 1 selects original pathing; a missing word, 0 or 2 gives
    // improved pathing.
    const bool original = (presentMask & Settings_WordBits(kSettingsPathing, 4)) != 0 && b->words[kSettingsPathing / 4] == 1;
    PathingMode.mode = original ? kPathingOriginal : kPathingImproved;
}

// The older binary file: its bytes are the block's layout.
static void migrate(FileHandle file) {
    SettingsBlock* b = block();
    uint32_t size = 0;
    FileHook_Size(file, &size);
    // At most 200 bytes, or 50 words, are taken; the rest of a longer file is ignored.
    const uint32_t read = size < 200 ? size : 200;
    if (read > 0 && FileHook_Read(read, b->words, file) != 0) {
        // A failed read may have filled part of the block, so it is zeroed again. The mask, loaded
        // size and change counter are still 0 at this point, so the migration leaves no trace.
        memset(b->words, 0, kSettingsBlockBytes);
        return;  // a read error: defaults
    }
    // One bit for each complete word: 62 bytes give 15 words and the mask 0x7FFF, and the last two
    // bytes are not marked present. Shifting a 64-bit value by 64 is undefined, hence the separate
    // case.
    presentMask = read / 4 == 0 ? 0 : (read / 4 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (read / 4)) - 1);
    if (read >= 60) requestedLanguage = b->words[kSettingsLanguage / 4];
    // Whatever the older file holds in these three words is discarded. With the pathing word
    // absent, checkAfterLoading selects improved pathing after a migration.
    for (uint32_t offset : {kSettingsPathing, kSettingsObjectiveOverlay, kSettingsAutosave}) {
        b->words[offset / 4] = 0;
        presentMask &= ~Settings_WordBits(offset, 4);
    }
    bool sizeFailed = false;
    for (const SettingsKeyRow& row : SettingsKeyTable) {
        // Only rows that hold one whole number can be range-checked as a word; the other kinds
        // pass unchecked.
        if (row.type == SettingsValueType::BitSet || row.type == SettingsValueType::BoolBit ||
            row.type == SettingsValueType::Text) {
            continue;
        }
        uint64_t bits = Settings_WordBits(row.offset, 4);
        if ((presentMask & bits) != bits) continue;
        uint32_t value = b->words[row.offset / 4];
        // The word 0xFFFFFFFF is checked as -1 in a signed row and as 4294967295 in the others; 64
        // bits hold both.
        int64_t checked = row.type == SettingsValueType::Signed ? static_cast<int32_t>(value) : int64_t{value};
        if (!SettingsKeyRow_CheckRange(&row, checked)) {
            presentMask &= ~bits;
            if (row.offset == kSettingsWidth || row.offset == kSettingsHeight) sizeFailed = true;
        }
    }
    // Width and height stand or fall together: a valid width beside a bad height would form a size
    // nobody chose.
    if (sizeFailed) presentMask &= ~(Settings_WordBits(kSettingsWidth, 4) | Settings_WordBits(kSettingsHeight, 4));
    loadedSize = read;
    changeCounter = 1;  // so that "qorvane.ini" is written at the next save
    Log_Write("settings: migrated %u bytes of qorvane.dat, qorvane.ini follows on the next save", read);
}

void Settings_Load() {
    if (blockField != 0 && ArenaHooks.Free != nullptr) ArenaHooks.Free(block());
    // These keys belong to the file read before; left here, they would be passed to
    // Settings_FormatIni with the new block.
    kept().sections.clear();
    kept().bytes = 0;
    blockField = 0;
    // All of this is cleared before the allocation, so the early return below leaves a consistent
    // state without a block.
    presentMask = 0;
    writtenMask = 0;
    loadedSize = 0;
    changeCounter = 0;
    unreadFileKept = false;
    Text_CopyWide(settingsPath, u"qorvane.ini");

    void* memory = nullptr;
    // On this path PathingMode and the extension sections also keep the values they had, since
    // neither the callbacks nor checkAfterLoading run.
    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(kSettingsBlockBytes, &memory) != 0 || memory == nullptr) {
        return;  // no block: every read gives its default
    }
    memset(memory, 0, kSettingsBlockBytes);
    SettingsBlock* fresh = static_cast<SettingsBlock*>(memory);

    FileHandle file = 0;
    bool open = openForReading(settingsPath, &file);
    // The second place is the data root. If the file opens there, settingsPath takes that path so
    // that a save goes back to the same file; otherwise a new file is written under the plain
    // name.
    if (!open) {
        char16_t full[kSettingsPathUnits];
        Path_Combine(full, kSettingsPathUnits, u"qorvane.ini", DataRoot);
        open = openForReading(full, &file);
        if (open) Text_CopyWide(settingsPath, full);
    }
    std::vector<char> text;
    std::string why;
    if (open && readWhole(file, kSettingsFileLimit, &text, &why)) {
        FileHook_Close(file);
        presentMask = Settings_ParseIni(text.data(), static_cast<uint32_t>(text.size() - 1), fresh, &kept());
        if ((presentMask & Settings_WordBits(kSettingsLanguage, 4)) != 0) {
            requestedLanguage = fresh->words[kSettingsLanguage / 4];
        }
        // Ptr32_FromPointer ends the program if the block lies at or above 0x80000000.
        blockField = Ptr32_FromPointer(fresh);
        loadedSize = kSettingsBlockBytes;
        changeCounter = 0;
        Log_Write("settings: loaded qorvane.ini");
    } else if (open) {
        // Too large or unreadable: the defaults hold, but the file is the
        // player's and is not written over (nor is the older file migrated).
        FileHook_Close(file);
        // The callbacks run while blockField is still 0: a setting they read gives its fallback
        // and a word they store is dropped. The same holds in the branch below.
        Settings_ResetExtensions();
        Settings_FinishExtensions();
        blockField = Ptr32_FromPointer(fresh);
        loadedSize = 0;
        changeCounter = 0;
        unreadFileKept = true;
        Log_Write("settings: \"%ls\" cannot be used (%s); it is kept, defaults hold, and it is set aside as "
                  "qorvane.ini.bad when a setting changes",
                  settingsPath, why.c_str());
    } else {
        Settings_ResetExtensions();
        Settings_FinishExtensions();
        blockField = Ptr32_FromPointer(fresh);
        loadedSize = 0;
        changeCounter = 0;
        FileHandle older = 0;
        bool olderOpen = openForReading(u"qorvane.dat", &older);
        if (!olderOpen) {
            char16_t full[kSettingsPathUnits];
            Path_Combine(full, kSettingsPathUnits, u"qorvane.dat", DataRoot);
            olderOpen = openForReading(full, &older);
        }
        if (!olderOpen) {
            Log_Write("settings: no qorvane.ini or qorvane.dat, defaults");
        } else {
            migrate(older);
            FileHook_Close(older);
        }
    }
    // Must come last: it may raise the change counter, which the branches above set outright, and
    // it needs blockField to be set.
    checkAfterLoading();
}

// ---------------------------------------------------------------------------
// Saving

static void reportSaveFailureOnce(const std::string& line) {
    // One flag serves every kind of save failure, so the first one silences the others until
    // Settings_ResetRegistrations clears it.
    if (saveFailureReported) return;
    saveFailureReported = true;
    Log_Write("%s", line.c_str());
}

// Moves the settings file that could not be read to "<path>.bad" (an older
// one of that name is replaced); false when it stays where it is.
static bool setUnreadFileAside() {
    std::u16string bad(settingsPath);
    bad += u".bad";
    // The destination comes first, then the source.
    uint32_t error = FileSystem_MoveFile(bad.c_str(), settingsPath);
    if (error != 0 && error != kErrorWriteFailed) {
        reportSaveFailureOnce(Log_Format("settings: setting \"%ls\" aside failed (error 0x%08X); not written",
                                         settingsPath, error));
        // Settings_Save then returns with unreadFileKept still set, so the next save tries the
        // move again.
        return false;
    }
    Log_Write("settings: \"%ls\" set aside as \"%ls\"", settingsPath, bad.c_str());
    return true;
}

void Settings_Save() {
    if (blockField == 0) return;
    // Only a change the player made replaces a file that could not be read.
    if (unreadFileKept && (changeCounter == 0 || !setUnreadFileAside())) return;
    // Cleared before the write, so that a retry after a failed write does not try to move the file
    // a second time.
    unreadFileKept = false;
    SettingsBlock* b = block();
    // Puts the language into each text written, even if it was never set. Only the written bit is
    // set, so Settings_GetU32 still returns the fallback for an absent language.
    writtenMask |= Settings_WordBits(kSettingsLanguage, 4);
    // The requested language wins over the block's word, and a difference alone is enough to cause
    // a write.
    if (b->words[kSettingsLanguage / 4] != requestedLanguage) {
        b->words[kSettingsLanguage / 4] = requestedLanguage;
        ++changeCounter;
    }
    if (changeCounter == 0) return;
    std::unique_ptr<char[]> text(new char[kSettingsTextCapacity]);
    uint32_t length = Settings_FormatIni(b, presentMask | writtenMask, &kept(), text.get(), kSettingsTextCapacity);
    // A text that reaches the end of the buffer cannot be told from one that was cut off, so it is
    // refused and the file on disk stays whole.
    if (length >= kSettingsTextCapacity - 1) {
        reportSaveFailureOnce(Log_Format("settings: qorvane.ini text does not fit %u bytes, not written",
                                         kSettingsTextCapacity));
        return;
    }
    uint32_t error = FileSystem_WriteFileAtomic(length, text.get(), settingsPath);
    // Only success clears the counter; after a failure it stays nonzero and the next save tries
    // again.
    if (error == 0) {
        changeCounter = 0;
        return;
    }
    reportSaveFailureOnce(Log_Format("settings: writing qorvane.ini failed (error 0x%08X), the old file is kept", error));
}

// ---------------------------------------------------------------------------
// Accessors

static bool fitsBlock(uint32_t offset, uint32_t size) {
    // Added in 64 bits, because an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and
    // pass.
    return static_cast<uint64_t>(offset) + size <= kSettingsBlockBytes;
}

uint32_t Settings_GetU32(uint32_t fallback, uint32_t offset) {
    if (blockField == 0 || !fitsBlock(offset, 4)) return fallback;
    uint64_t bits = Settings_WordBits(offset, 4);
    // Every word the value touches must be present; one missing word gives the fallback.
    if ((presentMask & bits) != bits) return fallback;
    uint32_t value;
    // Copied bytewise because the offset need not be a multiple of 4.
    memcpy(&value, blockBytes() + offset, 4);
    return value;
}

// The result points into the block itself or is the caller's own fallback. A pointer into the
// block sees later stores and must not be used after the next Settings_Load, which frees the
// block.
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
    // The old value is fetched before it is overwritten, so storing the same value again counts no
    // change.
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
    // Only whole words are stored, as the masks have one bit per word: a size of 10 copies 8 bytes
    // and ignores the last two.
    uint32_t whole = size / 4 * 4;
    memcpy(blockBytes() + offset, source, whole);
    uint64_t bits = Settings_WordBits(offset, whole);
    writtenMask |= bits;
    // Read back through Settings_GetBytes at once, as Settings_SetU32 is.
    presentMask |= bits;
    // Counted without comparing, unlike storeWord: equal bytes also cause a write at the next
    // save.
    ++changeCounter;
}

void Settings_SetLanguage(uint32_t code) {
    // Remembered even without a block, where storeWord does nothing.
    requestedLanguage = code;
    storeWord(code, kSettingsLanguage);
}

void Settings_SetImprovedPathing(bool on) {
    // Stored inverted: 1 means original pathing, matching the test in checkAfterLoading.
    // PathingMode follows at once, even when there is no block to store into.
    storeWord(on ? 0 : 1, kSettingsPathing);
    PathingMode.mode = on ? kPathingImproved : kPathingOriginal;
}

// Inverted as well, like autosave below: on stores 0 and off stores 1. The record and font
// settings further down store the flag directly.
void Settings_SetObjectiveOverlay(bool on) { storeWord(on ? 0 : 1, kSettingsObjectiveOverlay); }

void Settings_SetAutosave(bool on) { storeWord(on ? 0 : 1, kSettingsAutosave); }

void Settings_SetOriginalMode(bool on) {
    // The word is read directly on the next line, before storeWord could make its own test for a
    // block.
    if (blockField == 0) return;
    uint32_t word = block()->words[kSettingsOriginalMode / 4];
    storeWord((word & ~0xFFu) | (on ? 1u : 0u), kSettingsOriginalMode);
}

void Settings_SetRecordGames(bool on) { storeWord(on ? 1 : 0, kSettingsRecordGames); }

void Settings_SetHdFont(bool on) { storeWord(on ? 1 : 0, kSettingsHdFont); }

// Makes the next save write the file although no word of the block differs.
void Settings_MarkChanged() {
    if (blockField != 0) ++changeCounter;
}

void Settings_Release() {
    // The block is forgotten here, not freed. Until the next load the getters return fallbacks and
    // stores are ignored.
    blockField = 0;
    presentMask = 0;
    writtenMask = 0;
    changeCounter = 0;
    // The language asked for and the file's size went with the block: a
    // later load starts from the defaults, not from a language set before.
    loadedSize = 0;
    requestedLanguage = 0;
    unreadFileKept = false;
}

// Points at the static buffer, which Settings_Load rewrites.
const char16_t* Settings_FilePath() { return settingsPath; }

bool Settings_RegisterSection(const char* name, SettingsReadFn read, SettingsWriteFn write, SettingsNotifyFn reset,
                              SettingsNotifyFn finish) {
    if (name == nullptr || read == nullptr || write == nullptr) return false;
    // The name must fit with its terminator; snprintf below would otherwise shorten it, and a
    // later registration would no longer match.
    if (strlen(name) >= sizeof SettingsExtensions[0].name) return false;
    for (uint32_t i = 0; i < SettingsExtensionCount; ++i) {
        SettingsExtensionSection& section = SettingsExtensions[i];
        // Registering a name again replaces all four callbacks, also with null ones, and keeps the
        // section's place in the order.
        if (Settings_SameName(section.name, name)) {
            section.read = read, section.write = write, section.reset = reset, section.finish = finish;
            return true;
        }
    }
    // Tested after the search, so a known section can still be replaced when the table is full.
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

// Without a block the snapshot holds zeroed words. The requested language, the kept keys and
// PathingMode are not part of it, so restoring leaves them as they are.
SettingsSnapshot Settings_TakeSnapshot() {
    SettingsSnapshot snapshot{};
    if (blockField != 0) snapshot.block = *block();
    snapshot.present = presentMask;
    snapshot.written = writtenMask;
    snapshot.changes = changeCounter;
    return snapshot;
}

void Settings_RestoreSnapshot(const SettingsSnapshot& snapshot) {
    if (blockField == 0) return;
    *block() = snapshot.block;
    presentMask = snapshot.present;
    writtenMask = snapshot.written;
    changeCounter = snapshot.changes;
}

// Only the counts are reset; the old entries stay in the arrays but are not read again.
void Settings_ResetRegistrations() {
    SettingsExtensionCount = 0;
    listenerCount = 0;
    saveFailureReported = false;
}

// ---------------------------------------------------------------------------
// Slider scales

const SettingsSliderScale SettingsSliderScales[kSettingsSliderCount] = {
    {kSettingsScrollStep, 8, 128, 1},
    {kSettingsModelDetail, 16384, 262144, 4096},
    {kSettingsEffectsVolume, 0, 32768, 2048},
    {kSettingsMovieVolume, 0, 32768, 2048},
    {kSettingsMusicVolume, 0, 32768, 2048},
    {kSettingsMovieAlternateVolume, 0, 32768, 2048},
};

const SettingsSliderScale* Settings_SliderScale(uint32_t offset) {
    for (const SettingsSliderScale& scale : SettingsSliderScales) {
        if (scale.offset == offset) return &scale;
    }
    return nullptr;
}

// Limits a stored value to its slider's range without rounding it to a step. For the scroll step,
// 3 gives 8 and 200 gives 128. The comparison is unsigned, so 0xFFFFFFFF gives the maximum. An
// offset without a slider passes unchanged.
int32_t Settings_SliderValue(uint32_t value, uint32_t offset) {
    const SettingsSliderScale* scale = Settings_SliderScale(offset);
    if (scale == nullptr) return static_cast<int32_t>(value);
    if (value < static_cast<uint32_t>(scale->minimum)) return scale->minimum;
    if (value > static_cast<uint32_t>(scale->maximum)) return scale->maximum;
    return static_cast<int32_t>(value);
}

// A box is disabled only when the other link is set and its own is not. With links 0x1, box 0x1 is
// enabled and box 0x2 is not; with 0 or 0x3 both are enabled.
bool Settings_LinkBoxEnabled(uint32_t links, uint32_t bit) {
    const uint32_t other = (bit == 0x1 ? 0x2u : 0x1u);
    return (links & other) == 0 || (links & bit) != 0;
}

// ---------------------------------------------------------------------------
// Original mode

bool OriginalMode_IsOn() { return Settings_GetU32(0, kSettingsOriginalMode) == 1; }

bool OriginalMode_IsOff() { return !OriginalMode_IsOn(); }

void OriginalMode_Apply(bool on) {
    const bool was = OriginalMode_IsOn();
    Settings_SetOriginalMode(on);
    // Read back rather than taken from the argument: without a block nothing is stored, the mode
    // stays off and no listener runs.
    const bool now = OriginalMode_IsOn();
    Log_Write("original mode: [game] original_qorvane = %s%s", now ? "on" : "off",
              now != on ? " (overridden by OPEN_QORVANE_ORIGINAL)" : "");
    if (now == was) return;
    // Listeners run after the store, so they already read the new mode. The count is read on every
    // pass, so a listener added by another one is called in the same round.
    for (uint32_t i = 0; i < listenerCount; ++i) listeners[i](now);
}

void OriginalMode_AddListener(OriginalModeListener listener) {
    if (listener == nullptr) return;
    for (uint32_t i = 0; i < listenerCount; ++i) {
        // A second registration is ignored, so a listener runs once per change.
        if (listeners[i] == listener) return;
    }
    if (listenerCount == kOriginalModeMaxListeners) {
        Log_Write("original mode: listener table full, a listener is not called");
        return;
    }
    listeners[listenerCount++] = listener;
}
