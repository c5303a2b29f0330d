// Fixed-point maths of the simulation: Q4.28 numbers (1.0 = 0x10000000),
// vectors and rigid transforms, 16-bit angles (0x10000 a full turn), the sine
// table, an integer arctangent and an integer square root.
//
// Every peer of a network game and every replay must compute the same
// numbers, so the shifts, truncations and evaluation orders here are part of
// the results: a sum of three products is formed in 64 bits and shifted once,
// a single product is shifted and truncated to 32 bits (mul28). No floating
// point is used once the sine table is built.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kFixedOne = 0x10000000;  // 1.0 in Q4.28

struct FixedVector {
    int32_t x, y, z;
};
static_assert(sizeof(FixedVector) == 12);

// A 3 x 3 Q4.28 rotation in rows (m[0..2] is row 0) and a translation m[9..11].
// Applied to a point p it gives M p + t.
struct FixedMatrix {
    int32_t m[12];
};
static_assert(sizeof(FixedMatrix) == 48);

// Sine table: entry k = round(sin((k - 0x4000) x step) x 2^28) with step the
// double nearest to 3.141592654 / 32768. sn(a) is entry (a & 0xFFFF) + 0x4000,
// cs(a) entry (a & 0xFFFF) + 0x8000.
inline constexpr uint32_t kSineTableEntries = 98304;
extern int32_t SineTable[kSineTableEntries];

// Fills SineTable from the C library's sine; run once at start before
// anything reads the table.
void FixedMath_BuildSineTable();

// Sine and cosine of a 16-bit angle (taken modulo 0x10000), in Q4.28.
inline int32_t FixedMath_Sin(uint32_t angle) { return SineTable[(angle & 0xFFFF) + 0x4000]; }
inline int32_t FixedMath_Cos(uint32_t angle) { return SineTable[(angle & 0xFFFF) + 0x8000]; }

// (a x b) >> 28 in 64 bits, truncated to 32 bits.
inline int32_t FixedMath_Mul28(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 28);
}

// Vectors and matrices (out first, then the inputs).
void FixedMath_RotateVector(FixedVector* out, const FixedVector* v, const FixedMatrix* matrix);
void FixedMath_RotateVectorTransposed(FixedVector* out, const FixedMatrix* matrix, const FixedVector* v);
void FixedMath_TransformPoint(FixedVector* out, const FixedVector* p, const FixedMatrix* matrix);
// out = second applied after first; out may be neither input.
void FixedMath_MultiplyMatrices(FixedMatrix* out, const FixedMatrix* first, const FixedMatrix* second);
// The inverse of a rigid transform (the adjugate of the rotation, so only for
// rotations of determinant 1); out may not be the input.
void FixedMath_InvertMatrix(FixedMatrix* out, const FixedMatrix* matrix);
int32_t FixedMath_Dot(const FixedVector* u, const FixedVector* v);
int32_t FixedMath_DotShift12(const FixedVector* u, const FixedVector* v);
// out.x = (u.z v.y - u.y v.z) >> 12 and so on: v x u in the usual orientation.
void FixedMath_Cross(FixedVector* out, const FixedVector* u, const FixedVector* v);

// Angles. Packed pairs hold y in the high and x in the low 32 bits.
uint64_t FixedMath_PolarToXY(uint32_t angle, int32_t length);
uint64_t FixedMath_OffsetByPolar(int32_t x, int32_t y, int32_t length, uint32_t angle);
// Unit vector of elevation a and heading b.
void FixedMath_UnitVectorFromAngles(FixedVector* out, uint32_t a, uint32_t b);
void FixedMath_DirectionFromAngles(FixedVector* out, uint32_t a, uint32_t b);
// Vector of elevation a, heading b and the given length.
void FixedMath_VectorFromAngles(FixedVector* out, uint32_t a, uint32_t b, int32_t length);
// As FixedMath_VectorFromAngles; also returns (sn(a) x length) >> 32.
int32_t FixedMath_ScaledDirection(FixedVector* out, uint32_t a, uint32_t b, int32_t length);
// Fills the rotation of the matrix; the translation is left as it was.
void FixedMath_MatrixFromAngles(FixedMatrix* matrix, uint32_t angleA, uint32_t angleB, uint32_t angleG);
void FixedMath_MatrixToAngles(int32_t out[3], const FixedMatrix* matrix);
void FixedMath_CombineAngles(int32_t out[3], uint32_t a1, uint32_t b1, uint32_t g1, uint32_t a2, uint32_t b2,
                             uint32_t g2);
void FixedMath_RotatePointByAngles(FixedVector* out, int32_t x, int32_t y, int32_t z, uint32_t angleA,
                                   uint32_t angleB, uint32_t angleG);
void FixedMath_RotatePolarByAngles(FixedVector* out, int32_t length, uint32_t a, uint32_t b, uint32_t angleA,
                                   uint32_t angleB, uint32_t angleG);
// The scratch matrix of the three functions above; its translation is zero
// whenever they run (code that borrows it puts the translation back to zero).
extern FixedMatrix FixedMath_ScratchMatrix;

// Inverses and lengths.
// Angle of (x, y) in -0x8000..0x8000; callers use its low 16 bits. (0, 0) gives 0.
int32_t FixedMath_Atan2(int32_t y, int32_t x);
// Integer square root of high:low by three Newton steps from a power of two
// (not always the exact floor).
uint64_t FixedMath_Sqrt64(uint32_t high, uint32_t low);
uint64_t FixedMath_Length2(int32_t a, int32_t b);
uint64_t FixedMath_Length3(int32_t a, int32_t b, int32_t c);
uint64_t FixedMath_VectorLength(const FixedVector* v);
// Length in the low 32 bits, the 16-bit Atan2(y, x) in the high 32 bits.
uint64_t FixedMath_PolarFromXY(int32_t y, int32_t x);
// Low 16 bits Atan2(b, c); high 32 bits Atan2(a, Sqrt64(b^2 + c^2)).
uint64_t FixedMath_AnglesOfComponents(int32_t a, int32_t b, int32_t c);
// Low 32 bits Atan2(z, Sqrt64(x^2 + y^2)); high 32 bits the 16-bit Atan2(y, x).
uint64_t FixedMath_AnglesOfVector(const FixedVector* v);
// out = {length, 16-bit Atan2(b, c), Atan2(a, Sqrt64(b^2 + c^2))}.
void FixedMath_SphericalFromComponents(int32_t out[3], int32_t a, int32_t b, int32_t c);
// out = {length, 16-bit Atan2(y, x), Atan2(z, Sqrt64(x^2 + y^2))}.
void FixedMath_SphericalFromVector(int32_t out[3], const FixedVector* v);
// v scaled to a length of about 1.0; the zero vector when v is shorter than 2.
void FixedMath_Normalize(FixedVector* out, const FixedVector* v);
// Apex of the triangle with base c and sides a and b: low 32 bits the angle at
// the end of b, high 32 bits the sum of both base angles.
uint64_t FixedMath_TriangleApex(int32_t a, int32_t b, int32_t c);
