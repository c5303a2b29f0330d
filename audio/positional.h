// Positional and looping sound: world sounds heard from the camera, the table
// of looping sounds whose voices a periodic pass starts, adjusts and stops,
// and the common loader of .sam files from the game data. Main thread only;
// the driver slots do their own locking.
//
// Channel order throughout: the first volume is the right output channel, the
// second the left (a row keeps secondVolume at +16, firstVolume at +20).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"
#include "core/service_slots.h"

// Turns a world point into listener space: z along the camera's view, x
// horizontal across it. Set by every draw of a 3D scene view.
extern FixedMatrix SoundListenerMatrix;

// The effects volume (0..0x8000) that scales positional sounds, and the
// reverse-stereo word (0 or 0xFFFFFFFF): the words of SoundVolumes under the
// names positional sound uses.
inline uint32_t& SoundEffectsVolume = SoundVolumes.effects;
inline uint32_t& SoundReverseStereo = SoundVolumes.reverseStereoMask;

struct LoopingSoundRow {
    uint64_t sample;        // sample handle; 0 = row free
    uint64_t voice;         // voice handle while the loop plays, else 0
    uint32_t secondVolume;  // the driver's second (left) channel, 0..0x8000
    uint32_t firstVolume;   // the driver's first (right) channel, 0..0x8000
};
static_assert(sizeof(LoopingSoundRow) == 24);
static_assert(offsetof(LoopingSoundRow, sample) == 0);
static_assert(offsetof(LoopingSoundRow, voice) == 8);
static_assert(offsetof(LoopingSoundRow, secondVolume) == 16);
static_assert(offsetof(LoopingSoundRow, firstVolume) == 20);

inline constexpr uint32_t kLoopingSoundRows = 256;
// 256 rows (6,144 bytes) in the arena; null until LoopingSounds_AllocateTable.
extern LoopingSoundRow* LoopingSoundTable;

// Builds SoundListenerMatrix for a listener at world point (x, y, z) looking
// along the camera's pitch and yaw (16-bit angles).
void PositionalSound_SetListener(uint32_t pitch, uint32_t yaw, int32_t z, int32_t y, int32_t x);
// True with the two channel volumes when a sound of `volume` at `position`
// is audible within `range` world units.
bool PositionalSound_Compute(uint32_t range, uint32_t volume, const FixedVector* position, uint32_t* first,
                             uint32_t* second);
// Plays the stored sample once from `position`, scaled by SoundEffectsVolume.
void PositionalSound_Play(uint32_t range, uint32_t volume, const FixedVector* position, const uint64_t* sample);
// Stores the current volumes of a loop from `position` into its row; an
// inaudible sound leaves the row as it is.
void PositionalSound_SetLoopingVolumes(uint32_t range, uint32_t volume, const FixedVector* position,
                                       LoopingSoundRow* row);

// Takes and zeroes the table; false with the arena's error number.
bool LoopingSounds_AllocateTable(uint32_t* error);
// Loads the sample and takes the first free row; null when the sample does
// not load or all 256 rows are used (the sample is released again). The
// caller keeps and frees `data`.
LoopingSoundRow* LoopingSound_Create(const void* data, uint32_t size);
// Releases the row's sample (ending its voice) and frees the row; null: nothing.
void LoopingSound_Destroy(LoopingSoundRow* row);
// Sets both volumes of every used row to 0 (the start of a pass).
void LoopingSounds_MuteAll();
// Starts, re-volumes or stops each used row's voice after its volumes.
void LoopingSounds_Update();

// Loads a .sam file of the game data into a sample handle through the driver;
// false with the engine error number.
bool SoundSample_LoadFile(const char16_t* path, uint64_t* handle, uint32_t* error);
