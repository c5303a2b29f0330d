// The autosave: while a local game runs, the whole game is written to
// save\autosave.sve after every 60 seconds of counted play, without changing
// the running game; and the titles under which autosaves are listed.
//
// The timer counts only frames of local, running play (no network game, no
// pause or sync wait, no terrain editor), at most a quarter of a second per
// frame, so a stalled frame cannot make a save due at once. A due save waits
// while a window is open, a movie plays or a placement is pending. The save
// itself holds the tick lock, copies the eight game-state blocks, writes
// through the savegame writer and puts the copies back, so the game goes on
// from exactly the bytes it had, whatever the writer did to the blocks.
#pragma once

#include <cstddef>
#include <cstdint>

// The timer (one instance, all zero at program start).
struct AutosaveTimer {
    bool counting;        // the previous frame took part in the timing and left lastStamp
    int64_t lastStamp;    // ns: clock reading of the last frame that passed the activity checks
    int64_t accumulated;  // ns: counted play since the last save attempt
    bool waitLogged;      // the "due, waits" line was written for this due period
    bool lockLogged;      // the "tick lock is held" line was written for this due period
};
extern AutosaveTimer AutosaveTimerState;

// The copies of the game-state blocks an autosave takes. Each slot's buffer
// keeps its storage from one autosave to the next (grown when a block is
// larger); the count is 0 outside Autosave_Run.
struct AutosaveCopySlot {
    void* source;       // the block
    uint32_t size;      // bytes copied
    uint8_t* buffer;    // the copy
    size_t capacity;    // bytes the buffer holds
};
inline constexpr uint32_t kAutosaveCopySlots = 8;
struct AutosaveCopyList {
    AutosaveCopySlot slots[kAutosaveCopySlots];
    uint32_t count;
};
extern AutosaveCopyList AutosaveCopies;

// What the autosave reads and calls that tests replace.
struct AutosaveSlotTable {
    // A monotonic clock in nanoseconds (SDL's by default).
    int64_t (*Clock_NowNs)();
    // Writes the savegame (path, autosave flag 1): 0 or an engine error
    // number (Savegame_Save by default).
    uint32_t (*Savegame_Save)(const char16_t* path, uint32_t autosave);
    // Grows a copy buffer with LowMemory_Realloc's contract: null when there
    // is no memory (the old block stays), else the block holding `size` bytes.
    void* (*Buffer_Resize)(void* block, size_t size);
};
extern AutosaveSlotTable AutosaveSlots;

// Played time after which a save is due (it is due above this many ns).
inline constexpr int64_t kAutosaveDueNs = 59999999999;
// The most one frame adds to the played time.
inline constexpr int64_t kAutosaveFrameLimitNs = 250000000;
// GameFlagWord bits during which play does not count (no input, editor, sync
// wait, level end, leaving, ...).
inline constexpr uint32_t kAutosavePausedFlags = 0x3591D;
// The game view's option bit while the terrain editor has the view.
inline constexpr uint32_t kAutosaveEditorViewBit = 0x400000;
// The built-in text of the notice ("Game saved automatically").
inline constexpr uint32_t kAutosaveNoticeText = 0x7F007A;

// Clears the timer (every session start, new or loaded).
void Autosave_Reset();
// The per-frame timer; writes the autosave when it is due and nothing waits.
void Autosave_Tick();
// Takes the copies, writes save\autosave.sve and puts the copies back;
// called by Autosave_Tick when the save is due and nothing waits.
void Autosave_Run();
// True unless the [game] autosave setting is 1 ("off").
bool Autosave_IsEnabled();
// Adds one block to AutosaveCopies: a null source or size 0 succeeds and
// takes no slot; false when all slots are used or the buffer cannot grow
// (the count is then unchanged).
bool AutosaveCopy_Add(void* source, uint32_t size);
// Frees the copy buffers (at program exit; tests).
void AutosaveCopies_Release();

// Catalog rows (the 256-byte second half of the SaveHeader): title at 0 (56
// units), level title text id at 112, the marker "OQAS" at 116, the
// alternate title at 148 (22 units).
inline constexpr uint32_t kSaveRowTitleUnits = 56;
inline constexpr uint32_t kSaveRowTextId = 112;
inline constexpr uint32_t kSaveRowMarker = 116;
inline constexpr uint32_t kSaveRowAlternateTitle = 148;
inline constexpr uint32_t kSaveRowAlternateUnits = 22;
// A display title holds at most this many units (and its NUL).
inline constexpr uint32_t kAutosaveTitleUnits = 55;
// The widest display title in pixels (font 0).
inline constexpr uint32_t kAutosaveTitleWidth = 248;

// Replaces an autosave catalog row's title by its display title, in place,
// keeping the stored title as the alternate title; a row without the autosave
// marker is left as it is.
void Autosave_FormatTitle(uint8_t* row);
// Appends `source` to a title buffer of 56 units holding *length units: a
// leading rich-text command unit is skipped, so are leading spaces when the
// buffer ends with one; copying stops at the NUL, at a command unit or at 55
// units. The buffer is terminated and *length updated.
void AutosaveTitle_Append(char16_t* buffer, uint32_t* length, const char16_t* source);
// The title under which a listed save's file is stored (callers load,
// overwrite or delete save\ + title + .sve): the alternate title of an
// autosave row when it has one, else the title. A title that is no plain
// file name (a path separator, a drive colon, a wildcard, a control or
// command unit, a leading dot, no NUL within its field) gives an empty text.
const char16_t* SaveHeader_FileTitle(const uint8_t* row);
