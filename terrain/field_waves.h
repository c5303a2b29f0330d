// The water-wave oscillators the terrain renderer draws: 256 records whose
// phase word holds two 16-bit angles that advance by a 32-bit speed (a carry
// out of the low angle moves the high one). The terrain visual resources
// seed them at level start; the in-game page steps them every frame outside
// the terrain editor. One machine's view: no simulation read depends on them.
#pragma once

#include <cstddef>
#include <cstdint>

struct FieldWave {
    int32_t offsetX;     // 0: polar offset of the low angle and the first amplitude
    int32_t offsetY;     // 4
    int32_t height;      // 8: x part of the polar offset of the high angle and the second amplitude
    uint32_t phase;      // 12: low angle in bits 0..15, high angle in 16..31
    int32_t amplitude1;  // 16
    int32_t amplitude2;  // 20
    uint32_t speed;      // 24: added to the phase every step
    uint32_t reserved;   // 28
};
static_assert(sizeof(FieldWave) == 32);
static_assert(offsetof(FieldWave, height) == 8 && offsetof(FieldWave, phase) == 12);
static_assert(offsetof(FieldWave, amplitude1) == 16 && offsetof(FieldWave, speed) == 24);

inline constexpr uint32_t kFieldWaveCount = 256;
extern FieldWave FieldWaves[kFieldWaveCount];

// Advances every oscillator once: the outputs from the phase before the step,
// then phase += speed (wrapping).
void FieldWaves_Step();
