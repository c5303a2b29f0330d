// Fixed-point maths of the simulation (see fixedmath.h for the number forms).
//
// All 64-bit intermediate sums that can leave the signed range are formed in
// unsigned arithmetic and read back as signed, which gives the two's
// complement wrap the results are defined with; right shifts of signed values
// are arithmetic.
#include "core/fixedmath.h"

#include <cmath>

// Turns 16-bit angles into Q4.28 vectors and rotation matrices through a sine table, and turns
// vectors and matrices back into angles with an integer arctangent and square root.
// FixedMath_BuildSineTable must run before any function that takes a sine or cosine; the
// arctangent, the square root and the plain vector and matrix products work without the table.
// Functions that combine or apply angle triples build their matrices in one shared scratch matrix,
// so they must not run at the same time on two threads. Vector and matrix results are collected in
// a local and stored last.
int32_t SineTable[kSineTableEntries];
// Starts as zeros like every global, and FixedMath_MatrixFromAngles writes only m[0..8], so
// nothing here disturbs the zero translation.
FixedMatrix FixedMath_ScratchMatrix;

// The table covers one and a half turns, from minus a quarter turn on. Sine reads entries 0x4000
// to 0x13FFF and cosine 0x8000 to 0x17FFF, the last entry, so neither has to wrap its index.
// Adding 0.5 before floor rounds to the nearest integer for negative values too.
void FixedMath_BuildSineTable() {
    // pi to nine decimals; the division by a power of two is exact.
    const double step = 3.141592654 / 32768.0;
    SineTable[0] = static_cast<int32_t>(0xF0000000u);
    for (uint32_t k = 1; k < kSineTableEntries; ++k) {
        double angle = (static_cast<double>(k) - 16384.0) * step;
        SineTable[k] = static_cast<int32_t>(std::floor(std::sin(angle) * 268435456.0 + 0.5));
    }
}

static inline int64_t product(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// Wrapping 64-bit sum of three products.
static inline int64_t sum3(int64_t a, int64_t b, int64_t c) {
    // Each product can reach 2^62, so three of them can pass the signed limit of 2^63; a signed
    // sum would then be undefined behaviour.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + static_cast<uint64_t>(c));
}

static inline int64_t sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

static inline int64_t add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Wrapping 32-bit arithmetic.
static inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static inline int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
static inline int32_t neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
static inline int32_t twice(int32_t a) { return static_cast<int32_t>(static_cast<uint32_t>(a) << 1); }

// The wrapped 32-bit sum shifted right arithmetically by one.
static inline int32_t halve(int32_t wrappedSum) { return wrappedSum >> 1; }

// Rounds towards minus infinity, not towards zero: -1 becomes -1, while 1 becomes 0. Bits above
// the low 32 are dropped after the shift.
static inline int32_t shift28(int64_t value) { return static_cast<int32_t>(value >> 28); }

static inline int32_t sn(uint32_t angle) { return FixedMath_Sin(angle); }
static inline int32_t cs(uint32_t angle) { return FixedMath_Cos(angle); }

void FixedMath_RotateVector(FixedVector* out, const FixedVector* v, const FixedMatrix* matrix) {
    const int32_t* m = matrix->m;
    FixedVector r;
    r.x = shift28(sum3(product(m[0], v->x), product(m[1], v->y), product(m[2], v->z)));
    r.y = shift28(sum3(product(m[3], v->x), product(m[4], v->y), product(m[5], v->z)));
    r.z = shift28(sum3(product(m[6], v->x), product(m[7], v->y), product(m[8], v->z)));
    *out = r;
}

// Multiplies by the columns where FixedMath_RotateVector uses the rows. For a rotation the
// transpose is the inverse, so this undoes that function up to rounding.
void FixedMath_RotateVectorTransposed(FixedVector* out, const FixedMatrix* matrix, const FixedVector* v) {
    const int32_t* m = matrix->m;
    FixedVector r;
    r.x = shift28(sum3(product(m[0], v->x), product(m[3], v->y), product(m[6], v->z)));
    r.y = shift28(sum3(product(m[1], v->x), product(m[4], v->y), product(m[7], v->z)));
    r.z = shift28(sum3(product(m[2], v->x), product(m[5], v->y), product(m[8], v->z)));
    *out = r;
}

// The translation is added after the shift, so m[9..11] are in the units of the point and not in
// Q4.28.
void FixedMath_TransformPoint(FixedVector* out, const FixedVector* p, const FixedMatrix* matrix) {
    const int32_t* m = matrix->m;
    FixedVector r;
    r.x = add32(shift28(sum3(product(m[0], p->x), product(m[1], p->y), product(m[2], p->z))), m[9]);
    r.y = add32(shift28(sum3(product(m[3], p->x), product(m[4], p->y), product(m[5], p->z))), m[10]);
    r.z = add32(shift28(sum3(product(m[6], p->x), product(m[7], p->y), product(m[8], p->z))), m[11]);
    *out = r;
}

// Forms the product second x first. The translation of the first transform is itself rotated by
// the second before the second's own translation is added.
void FixedMath_MultiplyMatrices(FixedMatrix* out, const FixedMatrix* first, const FixedMatrix* second) {
    const int32_t* a = first->m;
    const int32_t* b = second->m;
    FixedMatrix r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            r.m[row * 3 + column] = shift28(sum3(product(b[row * 3 + 0], a[0 + column]),
                                                 product(b[row * 3 + 1], a[3 + column]),
                                                 product(b[row * 3 + 2], a[6 + column])));
        }
        r.m[9 + row] = add32(
            shift28(sum3(product(b[row * 3 + 0], a[9]), product(b[row * 3 + 1], a[10]), product(b[row * 3 + 2], a[11]))),
            b[9 + row]);
    }
    *out = r;
}

// (a d - b c) >> 28.
static inline int32_t determinant2(int32_t a, int32_t d, int32_t b, int32_t c) {
    return shift28(sub64(product(a, d), product(b, c)));
}

void FixedMath_InvertMatrix(FixedMatrix* out, const FixedMatrix* matrix) {
    const int32_t* m = matrix->m;
    FixedMatrix r;
    r.m[0] = determinant2(m[4], m[8], m[5], m[7]);
    r.m[1] = determinant2(m[2], m[7], m[8], m[1]);
    r.m[2] = determinant2(m[1], m[5], m[2], m[4]);
    r.m[3] = determinant2(m[5], m[6], m[3], m[8]);
    r.m[4] = determinant2(m[0], m[8], m[6], m[2]);
    r.m[5] = determinant2(m[2], m[3], m[0], m[5]);
    r.m[6] = determinant2(m[3], m[7], m[4], m[6]);
    r.m[7] = determinant2(m[1], m[6], m[7], m[0]);
    r.m[8] = determinant2(m[0], m[4], m[3], m[1]);
    for (int row = 0; row < 3; ++row) {
        int64_t s = sum3(product(r.m[row * 3 + 0], m[9]), product(r.m[row * 3 + 1], m[10]),
                         product(r.m[row * 3 + 2], m[11]));
        // The new translation is minus the inverse rotation applied to the old one. Negating
        // before the shift matters for the last bit: a sum of 1 gives -1 here, whereas shifting
        // first would give 0.
        r.m[9 + row] = shift28(sub64(0, s));
    }
    *out = r;
}

int32_t FixedMath_Dot(const FixedVector* u, const FixedVector* v) {
    return shift28(sum3(product(u->x, v->x), product(u->y, v->y), product(u->z, v->z)));
}

int32_t FixedMath_DotShift12(const FixedVector* u, const FixedVector* v) {
    return static_cast<int32_t>(sum3(product(u->x, v->x), product(u->y, v->y), product(u->z, v->z)) >> 12);
}

// With u = (4096, 0, 0) and v = (0, 4096, 0) the result is (0, 0, -4096), so swapping the
// arguments flips the sign.
void FixedMath_Cross(FixedVector* out, const FixedVector* u, const FixedVector* v) {
    FixedVector r;
    r.x = static_cast<int32_t>(sub64(product(u->z, v->y), product(u->y, v->z)) >> 12);
    r.y = static_cast<int32_t>(sub64(product(u->x, v->z), product(u->z, v->x)) >> 12);
    r.z = static_cast<int32_t>(sub64(product(u->y, v->x), product(u->x, v->y)) >> 12);
    *out = r;
}

// The low half goes through uint32_t so that a negative value does not spread its sign into the
// high half: pack(1, -1) is 0x1FFFFFFFF.
static inline uint64_t pack(int32_t high, int32_t low) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
}

uint64_t FixedMath_PolarToXY(uint32_t angle, int32_t length) {
    return pack(FixedMath_Mul28(length, sn(angle)), FixedMath_Mul28(length, cs(angle)));
}

uint64_t FixedMath_OffsetByPolar(int32_t x, int32_t y, int32_t length, uint32_t angle) {
    return pack(add32(y, FixedMath_Mul28(length, sn(angle))), add32(x, FixedMath_Mul28(length, cs(angle))));
}

// Uses cos a cos b = (cos(b - a) + cos(b + a)) / 2, and the like for cos a sin b, so x and y need
// only additions and a shift. The angle sums may wrap in 32 bits because the table lookup keeps
// only the low 16.
void FixedMath_UnitVectorFromAngles(FixedVector* out, uint32_t a, uint32_t b) {
    FixedVector r;
    r.x = halve(add32(cs(b - a), cs(b + a)));
    r.y = halve(add32(sn(b - a), sn(b + a)));
    r.z = sn(a);
    *out = r;
}

void FixedMath_DirectionFromAngles(FixedVector* out, uint32_t a, uint32_t b) { FixedMath_UnitVectorFromAngles(out, a, b); }

void FixedMath_VectorFromAngles(FixedVector* out, uint32_t a, uint32_t b, int32_t length) {
    FixedVector r;
    // The shift of 29 is 28 for the Q4.28 factor plus one for the halving. Halving after the
    // multiplication keeps a bit that FixedMath_UnitVectorFromAngles drops, so scaling that unit
    // vector may give a different last bit.
    r.x = static_cast<int32_t>(product(add32(cs(b - a), cs(b + a)), length) >> 29);
    r.y = static_cast<int32_t>(product(add32(sn(b - a), sn(b + a)), length) >> 29);
    r.z = FixedMath_Mul28(sn(a), length);
    *out = r;
}

int32_t FixedMath_ScaledDirection(FixedVector* out, uint32_t a, uint32_t b, int32_t length) {
    FixedMath_VectorFromAngles(out, a, b, length);
    return static_cast<int32_t>(product(sn(a), length) >> 32);
}

// The third column is the unit vector of elevation angleB and heading angleG; angleA turns about
// it. All angles zero do not give the identity: m[2] and m[4] are 1.0, m[6] is -1.0 and the rest
// of the rotation is 0.
void FixedMath_MatrixFromAngles(FixedMatrix* matrix, uint32_t angleA, uint32_t angleB, uint32_t angleG) {
    int32_t* m = matrix->m;
    FixedVector column;
    FixedMath_UnitVectorFromAngles(&column, angleB, angleG);
    m[2] = column.x;
    m[5] = column.y;
    m[8] = column.z;
    FixedVector row;
    FixedMath_UnitVectorFromAngles(&row, angleB, angleA - angleG);
    m[6] = neg32(row.x);
    m[7] = row.y;
    // With d = A - G, p is d + G and q is d - G. The half sums and differences below are therefore
    // products: c = -sin d sin G, f = cos d cos G, g = sin d cos G and h = -cos d sin G. The
    // remaining four entries combine these with e = sin B.
    uint32_t p = angleA;
    uint32_t q = angleA - 2 * angleG;
    int32_t e = sn(angleB);
    int32_t c = halve(sub32(cs(p), cs(q)));
    int32_t f = halve(add32(cs(q), cs(p)));
    m[4] = add32(FixedMath_Mul28(e, c), f);
    m[0] = add32(FixedMath_Mul28(f, e), c);
    int32_t g = halve(add32(sn(q), sn(p)));
    int32_t h = halve(sub32(sn(q), sn(p)));
    m[1] = sub32(h, FixedMath_Mul28(g, e));
    m[3] = sub32(g, FixedMath_Mul28(h, e));
}

// Undoes FixedMath_MatrixFromAngles; out receives A, G, B in that order.
void FixedMath_MatrixToAngles(int32_t out[3], const FixedMatrix* matrix) {
    const int32_t* m = matrix->m;
    uint64_t angles = FixedMath_AnglesOfComponents(m[8], m[5], m[2]);
    int32_t low = static_cast<int32_t>(angles & 0xFFFF);
    int32_t high = static_cast<int32_t>(static_cast<uint32_t>(angles >> 32));
    out[1] = low;
    out[2] = high;
    // m[3] - m[1] is sin A (1 + sin B) and m[4] + m[0] is cos A (1 + sin B). The common factor is
    // at least 1 when B is not negative, so the arctangent keeps its precision; with B near minus
    // a quarter turn it would vanish.
    if (high >= 0) {
        out[0] = FixedMath_Atan2(sub32(m[3], m[1]), add32(m[4], m[0]));
    } else {
        // For negative B the other combinations carry the factor 1 - sin B, which is above 1, but
        // they yield the angle A - 2G. Adding twice G gives A back.
        out[0] = add32(FixedMath_Atan2(add32(m[3], m[1]), sub32(m[4], m[0])), twice(low)) & 0xFFFF;
    }
}

void FixedMath_CombineAngles(int32_t out[3], uint32_t a1, uint32_t b1, uint32_t g1, uint32_t a2, uint32_t b2,
                             uint32_t g2) {
    // The copy supplies the zero translation, since FixedMath_MatrixFromAngles fills in only the
    // rotation.
    FixedMatrix second = FixedMath_ScratchMatrix;
    FixedMath_MatrixFromAngles(&FixedMath_ScratchMatrix, a1, b1, g1);
    FixedMath_MatrixFromAngles(&second, a2, b2, g2);
    FixedMatrix combined;
    FixedMath_MultiplyMatrices(&combined, &FixedMath_ScratchMatrix, &second);
    int32_t t[3];
    FixedMath_MatrixToAngles(t, &combined);
    // The order is the reverse of the inputs: out is G, B, A of the combined rotation.
    out[0] = t[1];
    out[1] = t[2];
    out[2] = t[0];
}

void FixedMath_RotatePointByAngles(FixedVector* out, int32_t x, int32_t y, int32_t z, uint32_t angleA,
                                   uint32_t angleB, uint32_t angleG) {
    FixedMath_MatrixFromAngles(&FixedMath_ScratchMatrix, angleA, angleB, angleG);
    FixedVector p = {x, y, z};
    FixedMath_RotateVector(out, &p, &FixedMath_ScratchMatrix);
}

void FixedMath_RotatePolarByAngles(FixedVector* out, int32_t length, uint32_t a, uint32_t b, uint32_t angleA,
                                   uint32_t angleB, uint32_t angleG) {
    FixedVector v;
    FixedMath_ScaledDirection(&v, a, b, length);
    FixedMath_MatrixFromAngles(&FixedMath_ScratchMatrix, angleA, angleB, angleG);
    FixedMath_RotateVector(out, &v, &FixedMath_ScratchMatrix);
}

// Divides the plane into eight sectors, centred on the axes and diagonals and split at slopes 1/2
// and 2. Each takes the angle from its own centre, base, so the ratio r = 2n / d stays within 1/2,
// where a short series is enough. The comparisons double the coordinates in 32 bits, so |x| + |y|
// must stay below 2^30. Atan2(1, 1) has n = 0 and returns base 0x2000, an eighth of a turn.
int32_t FixedMath_Atan2(int32_t y, int32_t x) {
    const int32_t x2 = twice(x);
    const int32_t y2 = twice(y);
    int32_t n, d, base;
    if (x >= y2 && x2 < neg32(y)) {
        if (y < x2) {
            n = x, d = neg32(y2), base = -0x4000;
        } else {
            n = sub32(x, y), d = neg32(twice(add32(x, y))), base = -0x6000;
        }
    } else if (x >= y2) {
        if (y2 < neg32(x)) {
            n = add32(x, y), d = twice(sub32(x, y)), base = -0x2000;
        } else {
            n = y, d = x2, base = 0;
        }
    } else if (x2 >= neg32(y)) {
        if (y < x2) {
            n = sub32(y, x), d = twice(add32(x, y)), base = 0x2000;
        } else {
            n = neg32(x), d = y2, base = 0x4000;
        }
    } else {
        if (y2 >= neg32(x)) {
            n = neg32(add32(x, y)), d = twice(sub32(y, x)), base = 0x6000;
        } else {
            // Around the negative x axis the base follows the sign of y, which keeps the result
            // between -0x8000 and 0x8000; y = 0 gives 0x8000.
            n = neg32(y), d = neg32(x2), base = y < 0 ? -0x8000 : 0x8000;
        }
    }
    if (d == 0) return 0;
    // t is r x 2^31 and s is r^2 x 2^30. The constants are the series r - r^3/3 + r^5/5 scaled to
    // 0x8000 per half turn. For y = 1, x = 2, t is 2^30, s is 2^28, p becomes -23642 and then
    // 19383, and the result is 4845; the exact angle is about 4836.
    const int64_t numerator = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(n)) << 32);
    const int32_t t = static_cast<int32_t>(numerator / d);
    const int32_t s = static_cast<int32_t>(product(t, t) >> 32);
    int32_t p = sub32(static_cast<int32_t>(product(s, 66754) >> 32), 27814);
    p = add32(static_cast<int32_t>(product(p, s) >> 32), 20861);
    return add32(static_cast<int32_t>(product(p, t) >> 32), base);
}

// __builtin_clz is undefined for 0, hence the separate case.
static inline uint32_t bitLength(uint32_t value) { return value == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(value)); }

uint64_t FixedMath_Sqrt64(uint32_t high, uint32_t low) {
    const uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
    // For 0 the first step would give g1 = 0 and the next would divide by it.
    if (v == 0) return 0;
    // k is half the bit length of v, so 2^k starts close to the root. Three steps can end one
    // above the floor: 8 gives k = 2, then 3, 2 and finally 3.
    const uint32_t k = high == 0 ? bitLength(low) / 2 : (bitLength(high) + 32) >> 1;
    // Up to k = 30, v is below 2^61, so 2^k + (v >> k) stays below 2^32. From k = 31 that sum can
    // overflow 32 bits.
    if (k <= 30) {
        // Small values: additions and shifts in 32 bits, the quotients' low
        // 32 bits added.
        uint32_t g1 = ((uint32_t{1} << k) + static_cast<uint32_t>(v >> k)) >> 1;
        uint32_t g2 = (g1 + static_cast<uint32_t>(v / g1)) >> 1;
        return (g2 + static_cast<uint32_t>(v / g2)) >> 1;
    }
    uint64_t g1 = ((uint64_t{1} << k) + (v >> k)) >> 1;
    uint64_t g2 = (g1 + v / g1) >> 1;
    return (g2 + v / g2) >> 1;
}

// A square is at most 2^62, so even the sum of three fits in unsigned 64 bits without wrapping.
static inline uint64_t square(int32_t a) { return static_cast<uint64_t>(product(a, a)); }

static inline uint64_t sqrtOf(uint64_t v) {
    return FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
}

uint64_t FixedMath_Length2(int32_t a, int32_t b) { return sqrtOf(square(a) + square(b)); }

uint64_t FixedMath_Length3(int32_t a, int32_t b, int32_t c) { return sqrtOf(square(a) + square(b) + square(c)); }

uint64_t FixedMath_VectorLength(const FixedVector* v) { return FixedMath_Length3(v->x, v->y, v->z); }

// Reverses FixedMath_PolarToXY up to rounding: y = 3, x = 4 gives length 5.
uint64_t FixedMath_PolarFromXY(int32_t y, int32_t x) {
    uint32_t length = static_cast<uint32_t>(FixedMath_Length2(y, x));
    uint32_t angle = static_cast<uint32_t>(FixedMath_Atan2(y, x)) & 0xFFFF;
    return (static_cast<uint64_t>(angle) << 32) | length;
}

// Takes the components as z, y, x. The elevation keeps its sign in the high half, which
// FixedMath_MatrixToAngles tests.
uint64_t FixedMath_AnglesOfComponents(int32_t a, int32_t b, int32_t c) {
    uint32_t heading = static_cast<uint32_t>(FixedMath_Atan2(b, c)) & 0xFFFF;
    int32_t elevation = FixedMath_Atan2(a, static_cast<int32_t>(FixedMath_Length2(b, c)));
    return (static_cast<uint64_t>(static_cast<uint32_t>(elevation)) << 32) | heading;
}

// The halves are the other way round from FixedMath_AnglesOfComponents: here the heading is high
// and the signed elevation low.
uint64_t FixedMath_AnglesOfVector(const FixedVector* v) {
    int32_t elevation = FixedMath_Atan2(v->z, static_cast<int32_t>(FixedMath_Length2(v->x, v->y)));
    uint32_t heading = static_cast<uint32_t>(FixedMath_Atan2(v->y, v->x)) & 0xFFFF;
    return (static_cast<uint64_t>(heading) << 32) | static_cast<uint32_t>(elevation);
}

void FixedMath_SphericalFromComponents(int32_t out[3], int32_t a, int32_t b, int32_t c) {
    out[0] = static_cast<int32_t>(FixedMath_Length3(a, b, c));
    out[1] = FixedMath_Atan2(b, c) & 0xFFFF;
    out[2] = FixedMath_Atan2(a, static_cast<int32_t>(FixedMath_Length2(b, c)));
}

void FixedMath_SphericalFromVector(int32_t out[3], const FixedVector* v) {
    out[0] = static_cast<int32_t>(FixedMath_Length3(v->x, v->y, v->z));
    out[1] = FixedMath_Atan2(v->y, v->x) & 0xFFFF;
    out[2] = FixedMath_Atan2(v->z, static_cast<int32_t>(FixedMath_Length2(v->x, v->y)));
}

// Divides once and multiplies three times. (3, 0, 4) has length 5, f is 858993459, and x becomes
// 161061273, which is 0.6 in Q4.28. No component is much longer than the vector, so the products
// stay near 2^32.
void FixedMath_Normalize(FixedVector* out, const FixedVector* v) {
    uint32_t length = static_cast<uint32_t>(FixedMath_VectorLength(v));
    if (length < 2) {
        *out = {0, 0, 0};
        return;
    }
    const int64_t f = static_cast<int64_t>((uint64_t{1} << 32) / length);
    FixedVector r;
    r.x = static_cast<int32_t>((v->x * f) >> 4);
    r.y = static_cast<int32_t>((v->y * f) >> 4);
    r.z = static_cast<int32_t>((v->z * f) >> 4);
    *out = r;
}

// Half a turn in both halves.
static constexpr uint64_t kApexFlat = 0x800000008000ull;

uint64_t FixedMath_TriangleApex(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return kApexFlat;
    const int64_t squareA = product(a, a);
    const int64_t squareB = product(b, b);
    const int64_t squareC = product(c, c);
    const int32_t q = static_cast<int32_t>(sub64(squareA, squareB) / c);
    // g is four times the squared height over the base, hence the halved root below. Sides 30 and
    // 40 on base 50 give q = -14, g = 2304 and h = 24.
    const int64_t g = sub64(sub64(add64(add64(squareA, squareB), add64(squareA, squareB)), squareC), product(q, q));
    // A negative g means the sides cannot meet over the base. That case, and bases up to 16, give
    // a fixed answer: flat when a is at least c, otherwise 0. The comparison is unsigned, so a
    // negative c counts as very large.
    if (g < 0 || c <= 16) return static_cast<uint32_t>(a) >= static_cast<uint32_t>(c) ? kApexFlat : 0;
    const int32_t h = static_cast<int32_t>(sqrtOf(static_cast<uint64_t>(g))) >> 1;
    // Distances from the two ends of the base to the foot of the height, 18 and 32 in the same
    // example. One is negative when the foot lies outside the base, and the arctangent then gives
    // an obtuse angle.
    const int32_t nearA = static_cast<int32_t>(add64(sub64(squareA, squareB), squareC) / c) >> 1;
    const int32_t nearB = static_cast<int32_t>(sub64(add64(squareB, squareC), squareA) / c) >> 1;
    const int32_t u = FixedMath_Atan2(h, nearA);
    const int32_t w = FixedMath_Atan2(h, nearB);
    return pack(add32(u, w), w);
}
