// The water-wave oscillators.
#include "terrain/field_waves.h"

#include "core/fixedmath.h"

// Each step turns every record's two phase angles into an x/y offset and a height through polar
// conversions that pack x in the low word, y in the high.
FieldWave FieldWaves[kFieldWaveCount];

void FieldWaves_Step() {
    for (FieldWave& wave : FieldWaves) {
        const uint32_t old = wave.phase;
        // With speed 1, phase 0x0000FFFF becomes 0x00010000: the low angle wraps to 0 and the high
        // one gains 1.
        wave.phase = old + wave.speed;
        const uint64_t low = FixedMath_PolarToXY(old & 0xFFFF, wave.amplitude1);
        wave.offsetX = static_cast<int32_t>(static_cast<uint32_t>(low));
        wave.offsetY = static_cast<int32_t>(static_cast<uint32_t>(low >> 32));
        const uint64_t high = FixedMath_PolarToXY(old >> 16, wave.amplitude2);
        wave.height = static_cast<int32_t>(static_cast<uint32_t>(high));
    }
}
