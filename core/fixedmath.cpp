// Stand-in of the fixed-point maths: the sine table from the C library's sine,
// rounded to Q4.28. The simulation's own table and generators replace it.
#include "core/fixedmath.h"

#include <cmath>

int32_t SineTable[kSineTableEntries];

void FixedMath_BuildSineTable() {
    for (uint32_t angle = 0; angle < kSineTableEntries; ++angle) {
        double radians = static_cast<double>(angle) * (2.0 * M_PI / 65536.0);
        SineTable[angle] = static_cast<int32_t>(std::lround(std::sin(radians) * 268435456.0));
    }
}

static int32_t Sn(uint32_t angle) { return FixedMath_Sin(angle); }
static int32_t Cs(uint32_t angle) { return FixedMath_Cos(angle); }
static int32_t Halve(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) >> 1;
}
static int32_t Mul28(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} * b) >> 28); }

// (elevation a, heading b) to a unit vector.
static FixedVector UnitVectorFromAngles(uint32_t a, uint32_t b) {
    return {Halve(Cs(b - a), Cs(b + a)), Halve(Sn(b - a), Sn(b + a)), Sn(a)};
}

void FixedMath_MatrixFromAngles(FixedMatrix* out, uint32_t a, uint32_t b, uint32_t g) {
    FixedVector first = UnitVectorFromAngles(b, g);
    out->m[2] = first.x;
    out->m[5] = first.y;
    out->m[8] = first.z;
    FixedVector second = UnitVectorFromAngles(b, a - g);
    out->m[6] = -second.x;
    out->m[7] = second.y;
    const uint32_t p = a, q = a - 2 * g;
    const int32_t e = Sn(b);
    const int32_t c = Halve(Cs(p), -Cs(q));
    const int32_t f = Halve(Cs(q), Cs(p));
    out->m[4] = Mul28(e, c) + f;
    out->m[0] = Mul28(f, e) + c;
    const int32_t gg = Halve(Sn(q), Sn(p));
    const int32_t h = Halve(Sn(q), -Sn(p));
    out->m[1] = h - Mul28(gg, e);
    out->m[3] = gg - Mul28(h, e);
}

void FixedMath_MultiplyMatrices(FixedMatrix* out, const FixedMatrix* first, const FixedMatrix* second) {
    FixedMatrix r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) sum += int64_t{second->m[row * 3 + k]} * first->m[k * 3 + column];
            r.m[row * 3 + column] = static_cast<int32_t>(sum >> 28);
        }
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += int64_t{second->m[row * 3 + k]} * first->m[9 + k];
        r.m[9 + row] = static_cast<int32_t>(sum >> 28) + second->m[9 + row];
    }
    *out = r;
}

void FixedMath_TransformPoint(FixedVector* out, const FixedVector* p, const FixedMatrix* matrix) {
    const int32_t v[3] = {p->x, p->y, p->z};
    int32_t r[3];
    for (int row = 0; row < 3; ++row) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += int64_t{matrix->m[row * 3 + k]} * v[k];
        r[row] = static_cast<int32_t>(sum >> 28) + matrix->m[9 + row];
    }
    *out = {r[0], r[1], r[2]};
}
int32_t FixedMath_Atan2(int32_t y, int32_t x) {
    const int32_t x2 = static_cast<int32_t>(static_cast<uint32_t>(x) * 2);
    const int32_t y2 = static_cast<int32_t>(static_cast<uint32_t>(y) * 2);
    int64_t n, d;
    int32_t base;
    if (x >= y2 && x2 < -y) {
        if (y < x2) { n = x; d = -int64_t{y2}; base = -0x4000; }
        else { n = int64_t{x} - y; d = -2 * (int64_t{x} + y); base = -0x6000; }
    } else if (x >= y2) {
        if (y2 < -x) { n = int64_t{x} + y; d = 2 * (int64_t{x} - y); base = -0x2000; }
        else { n = y; d = x2; base = 0; }
    } else if (x2 >= -y) {
        if (y < x2) { n = int64_t{y} - x; d = 2 * (int64_t{x} + y); base = 0x2000; }
        else { n = -int64_t{x}; d = y2; base = 0x4000; }
    } else {
        if (y2 >= -x) { n = -(int64_t{x} + y); d = 2 * (int64_t{y} - x); base = 0x6000; }
        else { n = -int64_t{y}; d = -int64_t{x2}; base = y < 0 ? -0x8000 : 0x8000; }
    }
    d = static_cast<int32_t>(d);
    if (d == 0) return 0;
    const int32_t t = static_cast<int32_t>(static_cast<int64_t>(static_cast<uint64_t>(n) << 32) / d);
    const int32_t s = static_cast<int32_t>((int64_t{t} * t) >> 32);
    int32_t p = static_cast<int32_t>((int64_t{s} * 66754) >> 32) - 27814;
    p = static_cast<int32_t>((int64_t{p} * s) >> 32) + 20861;
    return static_cast<int32_t>((int64_t{p} * t) >> 32) + base;
}

uint64_t FixedMath_Sqrt64(uint32_t high, uint32_t low) {
    const uint64_t v = (uint64_t{high} << 32) | low;
    if (v == 0) return 0;
    uint32_t k;
    if (high == 0) k = (32 - __builtin_clz(low)) / 2;
    else k = ((32 - __builtin_clz(high)) + 32) >> 1;
    const uint64_t g1 = ((uint64_t{1} << k) + (v >> k)) >> 1;
    const uint64_t g2 = (g1 + v / g1) >> 1;
    return (g2 + v / g2) >> 1;
}

static uint32_t Sqrt64Of(uint64_t v) {
    return static_cast<uint32_t>(FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)));
}

void FixedMath_SphericalFromComponents(int32_t out[3], int32_t a, int32_t b, int32_t c) {
    const uint64_t bc = static_cast<uint64_t>(int64_t{b} * b) + static_cast<uint64_t>(int64_t{c} * c);
    out[0] = static_cast<int32_t>(Sqrt64Of(bc + static_cast<uint64_t>(int64_t{a} * a)));
    out[1] = FixedMath_Atan2(b, c) & 0xFFFF;
    out[2] = FixedMath_Atan2(a, static_cast<int32_t>(Sqrt64Of(bc)));
}
