// Fixed-point maths: Q4.28 values (1.0 = 0x10000000) and 16-bit angles
// (0x10000 a full turn).
#pragma once

#include <cstdint>

inline constexpr uint32_t kSineTableEntries = 0x10000;
// Sine of every 16-bit angle in Q4.28; cosine is the sine 0x4000 further on.
extern int32_t SineTable[kSineTableEntries];

// Fills SineTable; run once by WinMain before the engine starts.
void FixedMath_BuildSineTable();

// Q4.28 vectors and rigid transforms (stand-in: the operations positional
// sound needs, computed as the simulation's maths defines them).
struct FixedVector {
    int32_t x, y, z;
};
// A 3 x 3 Q4.28 rotation m0..m8 in rows, then a translation t0, t1, t2.
struct FixedMatrix {
    int32_t m[9];
    int32_t t[3];
};
static_assert(sizeof(FixedMatrix) == 48);
// Length, 16-bit heading and elevation of a vector.
struct FixedSpherical {
    uint32_t length;
    uint32_t heading;
    int32_t elevation;
};

// Fills the rotation from three 16-bit angles; the translation is not changed.
void FixedMath_MatrixFromAngles(FixedMatrix* out, uint32_t a, uint32_t b, uint32_t g);
// out = B applied after A.
void FixedMath_MultiplyMatrices(FixedMatrix* out, const FixedMatrix* a, const FixedMatrix* b);
// out = rotation x p + translation.
void FixedMath_TransformPoint(FixedVector* out, const FixedVector* p, const FixedMatrix* m);
// The angle of (x, y): 0 along +x, 0x4000 along +y, -0x8000..0x8000.
int32_t FixedMath_Atan2(int32_t y, int32_t x);
// Integer square root of high:low (three Newton steps; may be one off).
uint32_t FixedMath_Sqrt64(uint32_t high, uint32_t low);
// {Sqrt64(a^2 + b^2 + c^2), Atan2(b, c) mod 0x10000, Atan2(a, Sqrt64(b^2 + c^2))}.
void FixedMath_SphericalFromComponents(FixedSpherical* out, int32_t a, int32_t b, int32_t c);
