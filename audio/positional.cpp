// Positional sound from the listener, the looping-sound table and its pass,
// and the loader of .sam files.
#include "audio/positional.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/sound_driver.h"
#include "core/arena.h"
#include "data/package.h"

// Turns world positions into right and left volumes relative to a listener matrix, and keeps a
// table of loops whose voices follow those volumes. One-shot sounds go straight to the driver; a
// loop only has volumes stored in its row, and a later update starts, adjusts or stops its voice.
// A pass therefore mutes all rows, stores volumes for the loops heard now, then updates. The
// matrix must be set before positions are computed, and the table allocated before rows can be
// taken.
FixedMatrix SoundListenerMatrix;
LoopingSoundRow* LoopingSoundTable;

void PositionalSound_SetListener(uint32_t pitch, uint32_t yaw, int32_t z, int32_t y, int32_t x) {
    FixedMatrix rotation{};
    // The yaw is taken from a quarter turn and wrapped to 16 bits: yaw 0x5000 gives 0xF000.
    FixedMath_MatrixFromAngles(&rotation, (0x4000 - yaw) & 0xFFFF, pitch, 0xC000);
    FixedMatrix translation{};
    // 0x10000000 is 1.0 with 28 fraction bits, so this is an identity matrix whose last row moves
    // the listener to the origin.
    translation.m[0] = translation.m[4] = translation.m[8] = 0x10000000;
    translation.m[9] = -x;
    translation.m[10] = -y;
    translation.m[11] = -z;
    FixedMath_MultiplyMatrices(&SoundListenerMatrix, &translation, &rotation);
}

bool PositionalSound_Compute(uint32_t range, uint32_t volume, const FixedVector* position, uint32_t* first,
                             uint32_t* second) {
    FixedVector v;
    FixedMath_TransformPoint(&v, position, &SoundListenerMatrix);
    int32_t polar[3];  // length, heading, elevation
    FixedMath_SphericalFromComponents(polar, v.y, v.x, v.z);
    const uint32_t distance = static_cast<uint32_t>(polar[0]);
    const uint32_t heading = static_cast<uint32_t>(polar[1]) & 0xFFFF;
    // Also rules out a zero range before the division, since every unsigned distance is at least
    // 0.
    if (distance >= range) return false;
    // Maps the distance onto a quarter turn so that the cosine fades the sound out: at half the
    // range the angle is 0x2000 and volume 0x8000 drops to about 23,170.
    const uint32_t falloffAngle = static_cast<uint32_t>(uint64_t{distance} * 0x4000 / range);
    const int32_t g = static_cast<int32_t>((int64_t{volume} * FixedMath_Cos(falloffAngle)) >> 28);
    if (g <= 256) return false;
    const int64_t c2 = FixedMath_Cos((2 * heading) & 0xFFFF);
    // Uses cos^2(h) = (cos(2h) + 1) / 2; the shift drops 28 fraction bits and halves. With g at
    // 0x8000, heading 0x2000 gives 0x4000 and heading 0x4000 gives 0.
    const int32_t far = static_cast<int32_t>((int64_t{g} * (c2 + 0x10000000)) >> 29);
    // The channel on the far side is lowered to g cos^2(h); with reverse
    // stereo off a sound on the listener's +x side (h below 0x8000) is
    // lowered in the first (right) channel and so heard on the left.
    int32_t right = heading < 0x8000 ? far : g;
    int32_t left = heading < 0x8000 ? g : far;
    if (SoundReverseStereo != 0) std::swap(right, left);
    *first = static_cast<uint32_t>(std::min(right, 0x8000));
    *second = static_cast<uint32_t>(std::min(left, 0x8000));
    return true;
}

void PositionalSound_Play(uint32_t range, uint32_t volume, const FixedVector* position, const uint64_t* sample) {
    // Both factors count 0x8000 as full: volume 0x8000 at effects volume 0x4000 gives 0x4000.
    const uint32_t scaled = (volume * SoundEffectsVolume) >> 15;
    if (sample == nullptr || scaled == 0) return;
    uint32_t first, second;
    if (PositionalSound_Compute(range, scaled, position, &first, &second)) {
        SoundDriver_Play(first, second, *sample, nullptr);
    }
}

// Starts and stops nothing. An inaudible sound keeps the row's old volumes, so the loop falls
// silent only if LoopingSounds_MuteAll ran earlier in the pass.
void PositionalSound_SetLoopingVolumes(uint32_t range, uint32_t volume, const FixedVector* position,
                                       LoopingSoundRow* row) {
    const uint32_t scaled = (volume * SoundEffectsVolume) >> 15;
    if (row == nullptr || scaled == 0) return;
    uint32_t first, second;
    if (PositionalSound_Compute(range, scaled, position, &first, &second)) {
        row->firstVolume = first;
        row->secondVolume = second;
    }
}

bool LoopingSounds_AllocateTable(uint32_t* error) {
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(kLoopingSoundRows * sizeof(LoopingSoundRow), &block); result != 0) {
        *error = result;
        return false;
    }
    // A zero sample handle marks a free row, so the block must be cleared before the table is
    // used.
    memset(block, 0, kLoopingSoundRows * sizeof(LoopingSoundRow));
    LoopingSoundTable = static_cast<LoopingSoundRow*>(block);
    return true;
}

LoopingSoundRow* LoopingSound_Create(const void* data, uint32_t size) {
    uint64_t sample = 0;
    if (SoundDriver_LoadSample(data, size, &sample) != 0) return nullptr;
    if (LoopingSoundTable != nullptr) {
        for (uint32_t i = 0; i < kLoopingSoundRows; ++i) {
            LoopingSoundRow* row = &LoopingSoundTable[i];
            if (row->sample == 0) {
                // The new row is silent; LoopingSounds_Update leaves it alone until volumes are
                // stored.
                row->voice = 0;
                row->firstVolume = row->secondVolume = 0;
                row->sample = sample;
                return row;
            }
        }
    }
    SoundDriver_ReleaseSample(sample);
    return nullptr;
}

void LoopingSound_Destroy(LoopingSoundRow* row) {
    if (row == nullptr) return;
    SoundDriver_ReleaseSample(row->sample);
    memset(row, 0, sizeof(*row));
}

void LoopingSounds_MuteAll() {
    if (LoopingSoundTable == nullptr) return;
    for (uint32_t i = 0; i < kLoopingSoundRows; ++i) {
        LoopingSoundRow* row = &LoopingSoundTable[i];
        if (row->sample != 0) row->firstVolume = row->secondVolume = 0;
    }
}

void LoopingSounds_Update() {
    if (LoopingSoundTable == nullptr) return;
    for (uint32_t i = 0; i < kLoopingSoundRows; ++i) {
        LoopingSoundRow* row = &LoopingSoundTable[i];
        if (row->sample == 0) continue;
        // One channel can be 0 for a sound directly to one side, so either volume keeps the loop
        // going.
        const bool audible = row->firstVolume != 0 || row->secondVolume != 0;
        if (row->voice != 0) {
            if (audible) {
                SoundDriver_SetVolume(row->firstVolume, row->secondVolume, row->voice);
            } else {
                SoundDriver_StopVoice(row->voice);
                row->voice = 0;
            }
        } else if (audible) {
            // The handle goes into the row, so the next pass adjusts this voice; while it stays 0,
            // the next pass tries to start one again.
            SoundDriver_PlayLooped(row->firstVolume, row->secondVolume, row->sample, &row->voice);
        }
    }
}

bool SoundSample_LoadFile(const char16_t* path, uint64_t* handle, uint32_t* error) {
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!Package_TryLoadEntry(path, &buffer, &size, error)) return false;
    const uint32_t result = SoundDriver_LoadSample(buffer, size, handle);
    // Freed before the result is checked, so neither outcome leaks the file buffer.
    Package_FreeEntry(buffer);
    if (result != 0) {
        *error = result;
        return false;
    }
    return true;
}
