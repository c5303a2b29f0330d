// The autosave, in the order a frame meets it: the timer that counts local
// play (Autosave_Tick), the wait reasons of a due save, the save itself with
// the copies that keep the running game untouched (Autosave_Run,
// AutosaveCopy_Add), and the titles under which saves are listed
// (Autosave_FormatTitle, AutosaveTitle_Append, SaveHeader_FileTitle).
//
// Invariants: the tick lock is held from before the first copy until the
// copies are back, so the saved bytes, the copies and the restored state are
// one tick's; every save attempt (written, failed, skipped) restarts the
// timer; each "waits" and "lock held" line is written once per due period.
#include "session/autosave.h"

#include <SDL3/SDL_timer.h>

#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/net_mode.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/text_resource.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/shots.h"
#include "world/world_object.h"

AutosaveTimer AutosaveTimerState;
AutosaveCopyList AutosaveCopies;

// The dynamic light table: 256 records of 64 bytes.
inline constexpr uint32_t kDynamicLightTableBytes = 0x4000;

static int64_t sdlNowNs() { return static_cast<int64_t>(SDL_GetTicksNS()); }

AutosaveSlotTable AutosaveSlots = {sdlNowNs, Savegame_Save, LowMemory_Realloc};

// ---- The timer ----

void Autosave_Reset() { AutosaveTimerState = {}; }

bool Autosave_IsEnabled() { return Settings_GetU32(0, kSettingsAutosave) != 1; }

// Off, original mode, a replay, or no session: the autosave is inactive.
static bool isActive() {
    if (!Autosave_IsEnabled() || !OriginalMode_IsOff() || InGamePageRoot == nullptr) return false;
    return SessionHooks.Recorder_AllowsAutosave == nullptr || SessionHooks.Recorder_AllowsAutosave();
}

// Local, running play with the game view its own.
static bool playCounts() {
    uint32_t net = SessionHooks.NetModeFlags != nullptr ? SessionHooks.NetModeFlags() : 0;
    if (NetMode_Networked(net) || (GameFlagWord & kAutosavePausedFlags) != 0) return false;
    const WorldContext* world = Session_World();
    return world == nullptr || (world->optionWord & kAutosaveEditorViewBit) == 0;
}

static bool placementPending() {
    if ((GameFlagWord & 0x20) != 0) return true;
    uint32_t players = LobbyPlayers_Used();
    for (uint32_t i = 0; i < players; ++i) {
        const PlayerSelectionBlock* block = SelectionBlock_Of(LobbyPlayers[i].playerId);
        if (block != nullptr && block->pendingPlacement != 0) return true;
    }
    return false;
}

// The first reason a due save has to wait, or null.
static const char* waitReason() {
    if (SessionHooks.UiPageStack_CurrentPage != nullptr) {
        uint32_t page = SessionHooks.UiPageStack_CurrentPage(InGamePageRoot + kInGameWindowStack);
        if (page >= 3 && page <= 8) return "a window is open";
    }
    for (uint32_t offset : kRootMovieFrameWords) {
        uint32_t word;
        std::memcpy(&word, InGamePageRoot + offset, 4);
        if (word != 0) return "a movie plays";
    }
    if (placementPending()) return "a placement is pending";
    return nullptr;
}

void Autosave_Tick() {
    AutosaveTimer& timer = AutosaveTimerState;
    const int64_t now = AutosaveSlots.Clock_NowNs();
    if (!isActive()) {
        timer.counting = false;
        return;
    }
    if (!playCounts()) {
        // The interval that ends in the first counted frame after a pause is counted.
        timer.counting = true;
        timer.lastStamp = now;
        return;
    }
    if (timer.counting) {
        int64_t elapsed = now - timer.lastStamp;
        if (elapsed < 0) elapsed = 0;
        timer.accumulated += elapsed < kAutosaveFrameLimitNs ? elapsed : kAutosaveFrameLimitNs;
    }
    timer.counting = true;
    timer.lastStamp = now;
    if (timer.accumulated <= kAutosaveDueNs) return;
    if (const char* reason = waitReason()) {
        if (!timer.waitLogged) {
            timer.waitLogged = true;
            Log_Write("autosave: due, waits (%s)", reason);
        }
        return;
    }
    Autosave_Run();
}

// ---- The save ----

static void releaseAtExit() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(AutosaveCopies_Release);
    }
}

bool AutosaveCopy_Add(void* source, uint32_t size) {
    if (source == nullptr || size == 0) return true;
    AutosaveCopyList& list = AutosaveCopies;
    if (list.count >= kAutosaveCopySlots) return false;
    AutosaveCopySlot& slot = list.slots[list.count];
    if (slot.capacity < size) {
        void* grown = AutosaveSlots.Buffer_Resize(slot.buffer, size);
        if (grown == nullptr) return false;
        slot.buffer = static_cast<uint8_t*>(grown);
        slot.capacity = size;
        releaseAtExit();
    }
    slot.source = source;
    slot.size = size;
    std::memcpy(slot.buffer, source, size);
    ++list.count;
    return true;
}

void AutosaveCopies_Release() {
    for (AutosaveCopySlot& slot : AutosaveCopies.slots) {
        LowMemory_Free(slot.buffer);
        slot = {};
    }
    AutosaveCopies.count = 0;
}

// The game-state blocks in their fixed order; false when one cannot be copied.
static bool copyGameState() {
    void* lights = SessionHooks.DynamicLights_Table != nullptr ? SessionHooks.DynamicLights_Table() : nullptr;
    const struct {
        void* source;
        uint32_t size;
    } blocks[] = {
        {ArmyPool, kArmyPoolBytes},
        {ModelRuntimePoolBase, kModelRuntimePoolCount * static_cast<uint32_t>(sizeof(ModelRuntime))},
        {ShotPool, kShotPoolBytes},
        {EffectPool, kEffectPoolBytes},
        {WorldObjectPoolBlock, kWorldObjectPoolCount * static_cast<uint32_t>(sizeof(WorldObject))},
        {&Factions, kSaveFactionEntryBytes},
        {lights, kDynamicLightTableBytes},
        {LevelRecord, LevelRecord != nullptr ? LevelRecord->prefixSize : 0},
    };
    for (const auto& block : blocks) {
        if (!AutosaveCopy_Add(block.source, block.size)) return false;
    }
    return true;
}

// Empties the list; the buffers stay, no slot keeps a block's address.
static void emptyList() {
    for (AutosaveCopySlot& slot : AutosaveCopies.slots) {
        slot.source = nullptr;
        slot.size = 0;
    }
    AutosaveCopies.count = 0;
}

// Puts every copy back over its block, in list order, and empties the list.
static void restoreGameState() {
    AutosaveCopyList& list = AutosaveCopies;
    for (uint32_t i = 0; i < list.count; ++i) {
        std::memcpy(list.slots[i].source, list.slots[i].buffer, list.slots[i].size);
    }
    emptyList();
}

// Ends a due period: the next save comes after another 60 s of counted play.
static void restartTimer() {
    AutosaveTimerState.accumulated = 0;
    AutosaveTimerState.waitLogged = false;
    AutosaveTimerState.lockLogged = false;
}

void Autosave_Run() {
    AutosaveTimer& timer = AutosaveTimerState;
    if (SpinLockTable.TryLock(&TickLock)) {
        // Held by the UI frame or a tick: the next frame is due again and retries.
        if (!timer.lockLogged) {
            timer.lockLogged = true;
            Log_Write("autosave: the tick lock is held, the save waits for the next frame");
        }
        return;
    }
    char16_t folder[1024];
    char16_t path[1024];
    Path_Combine(folder, 1024, u"save", DataRoot);
    Path_Combine(path, 1024, u"autosave", folder);
    Path_ReplaceExtension('s' | 'v' << 8 | 'e' << 16, path, 1024);
    const int64_t start = AutosaveSlots.Clock_NowNs();
    emptyList();
    if (!copyGameState()) {
        emptyList();
        SpinLockTable.Unlock(&TickLock);
        restartTimer();
        Log_Write("autosave: no memory for the copy of the game state, skipped");
        return;
    }
    const uint32_t error = AutosaveSlots.Savegame_Save(path, 1);
    restoreGameState();
    const long long ms = (AutosaveSlots.Clock_NowNs() - start) / 1000000;
    SpinLockTable.Unlock(&TickLock);
    restartTimer();
    if (error != 0) {
        Log_Write("autosave: failed (error 0x%X) after %lld ms, the game goes on", error, ms);
        return;
    }
    Log_Write("autosave: save\\autosave.sve written in %lld ms (step %u)", ms, Tick_Number());
    if (SessionHooks.ObjectivesOverlay_ShowAutosaveNotice != nullptr) {
        SessionHooks.ObjectivesOverlay_ShowAutosaveNotice(kAutosaveNoticeText);
    }
}

// ---- Titles ----

static bool fontHasGlyph(char16_t character) {
    return SessionHooks.Font_GlyphMetricsForFlags != nullptr &&
           SessionHooks.Font_GlyphMetricsForFlags(0, character, nullptr) != 0;
}

static uint32_t titleWidth(const char16_t* text) {
    return SessionHooks.RichText_Measure != nullptr ? static_cast<uint32_t>(SessionHooks.RichText_Measure(0, text))
                                                    : 0;
}

void AutosaveTitle_Append(char16_t* buffer, uint32_t* length, const char16_t* source) {
    uint32_t n = *length < kAutosaveTitleUnits ? *length : kAutosaveTitleUnits;
    if (source != nullptr) {
        if ((*source & 0x8000) != 0) ++source;
        if (n > 0 && buffer[n - 1] == u' ') {
            while (*source == u' ') ++source;
        }
        while (*source != 0 && (*source & 0x8000) == 0 && n < kAutosaveTitleUnits) buffer[n++] = *source++;
    }
    buffer[n] = 0;
    *length = n;
}

// The word that leads an autosave's display title, in the language shown.
static const char16_t* autosaveWord() { return TextLanguage_IsGerman() ? u"Autospeicherung" : u"Autosave"; }

// Cuts a display title wider than the limit back, unit by unit, and ends it
// with an ellipsis; never into the leading word (kept units), which then
// stands alone.
static void shortenTitle(char16_t* work, uint32_t* length, uint32_t kept) {
    char16_t ellipsis[4] = {u'.', u'.', u'.', 0};
    uint32_t ellipsisUnits = 3;
    if (fontHasGlyph(0x2026) || fontHasGlyph(0x85)) {
        ellipsis[0] = fontHasGlyph(0x2026) ? 0x2026 : 0x85;
        ellipsis[1] = 0;
        ellipsisUnits = 1;
    }
    uint32_t n = *length;
    for (;;) {
        if (n > kept) --n;
        while (n > kept && work[n - 1] == u' ') --n;
        if (n <= kept) {
            work[kept] = 0;
            *length = kept;
            return;
        }
        if (n + ellipsisUnits > kAutosaveTitleUnits) continue;
        std::memcpy(work + n, ellipsis, (ellipsisUnits + 1) * 2);
        if (titleWidth(work) <= kAutosaveTitleWidth) {
            *length = n + ellipsisUnits;
            return;
        }
    }
}

void Autosave_FormatTitle(uint8_t* row) {
    if (row == nullptr) return;
    uint32_t marker;
    std::memcpy(&marker, row + kSaveRowMarker, 4);
    if (marker != kAutosaveMarker) return;
    const char16_t none = 0;
    std::memcpy(row + kSaveRowAlternateTitle, &none, 2);
    char16_t title[kSaveRowTitleUnits];
    std::memcpy(title, row, sizeof title);
    uint32_t length = 0;
    while (length < kSaveRowTitleUnits && title[length] != 0) ++length;
    // No NUL, empty, or too long for the alternate title: the stored title stays.
    if (length == kSaveRowTitleUnits || length == 0 || length >= kSaveRowAlternateUnits) return;
    std::memcpy(row + kSaveRowAlternateTitle, title, (length + 1) * 2);

    char16_t work[kAutosaveTitleUnits + 1];
    uint32_t n = 0;
    AutosaveTitle_Append(work, &n, autosaveWord());
    const uint32_t kept = n;
    uint32_t textId;
    std::memcpy(&textId, row + kSaveRowTextId, 4);
    char16_t* levelTitle = nullptr;
    if (textId <= 0xFFFF && TextResource_Lookup(textId, &levelTitle) && levelTitle != nullptr) {
        const char16_t dash = fontHasGlyph(0x2013) ? char16_t{0x2013} : fontHasGlyph(0x96) ? char16_t{0x96} : u'-';
        const char16_t separator[4] = {u' ', dash, u' ', 0};
        AutosaveTitle_Append(work, &n, separator);
        AutosaveTitle_Append(work, &n, levelTitle);
    }
    if (titleWidth(work) > kAutosaveTitleWidth) shortenTitle(work, &n, kept);
    std::memcpy(row, work, (n + 1) * 2);
}

// A text of at most `units` units with its NUL that names a file in the save
// folder and nothing else.
static bool isPlainFileName(const uint8_t* text, uint32_t units) {
    static const char16_t kReserved[] = u"\\/:*?\"<>|";
    for (uint32_t i = 0; i < units; ++i) {
        char16_t unit;
        std::memcpy(&unit, text + 2 * i, 2);
        if (unit == 0) return i > 0;
        if (unit < 0x20 || unit == 0x7F || (unit & 0x8000) != 0) return false;
        if (i == 0 && unit == u'.') return false;
        for (const char16_t* r = kReserved; *r != 0; ++r) {
            if (unit == *r) return false;
        }
    }
    return false;
}

const char16_t* SaveHeader_FileTitle(const uint8_t* row) {
    static const char16_t kEmpty[1] = {0};
    if (row == nullptr) return kEmpty;
    const uint8_t* text = row;
    uint32_t units = kSaveRowTitleUnits;
    uint32_t marker;
    char16_t alternate;
    std::memcpy(&marker, row + kSaveRowMarker, 4);
    std::memcpy(&alternate, row + kSaveRowAlternateTitle, 2);
    if (marker == kAutosaveMarker && alternate != 0) {
        text = row + kSaveRowAlternateTitle;
        units = kSaveRowAlternateUnits;
    }
    return isPlainFileName(text, units) ? reinterpret_cast<const char16_t*>(text) : kEmpty;
}
