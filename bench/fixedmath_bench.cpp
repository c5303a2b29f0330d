// The simulation's hot maths: transforming points by a rigid transform, the
// integer arctangent, the integer square root and the random generator.
// Inputs come from fixed tables of seeded values, made for each run, so that
// every run measures the same work; each run checks its last answers
// against plain arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_run.h"
#include "core/fixedmath.h"
#include "core/random.h"

namespace {

constexpr size_t kInputs = 4096;  // a power of two: the index wraps with a mask

struct Inputs {
    std::vector<FixedVector> points;
    std::vector<int32_t> ys, xs;
    std::vector<uint64_t> squares;
    FixedMatrix matrix;

    Inputs() {
        FixedMath_BuildSineTable();
        std::mt19937_64 random(2024);
        for (size_t i = 0; i < kInputs; ++i) {
            // World coordinates: 20.12 fixed point within a few hundred cells.
            points.push_back({static_cast<int32_t>(random() % (1u << 22)) - (1 << 21),
                              static_cast<int32_t>(random() % (1u << 22)) - (1 << 21),
                              static_cast<int32_t>(random() % (1u << 20))});
            ys.push_back(static_cast<int32_t>(random() % (1u << 24)) - (1 << 23));
            xs.push_back(static_cast<int32_t>(random() % (1u << 24)) - (1 << 23));
            uint64_t a = random() % (1u << 24), b = random() % (1u << 24);
            squares.push_back(a * a + b * b);  // sums of squares, as lengths take them
        }
        matrix = {};
        FixedMath_MatrixFromAngles(&matrix, 0x1234, 0x0567, 0x2345);
        matrix.m[9] = 1000, matrix.m[10] = -2000, matrix.m[11] = 300;
    }
};

// The point carried back by the inverse transform lands within a few units
// of where it started.
bool TransformAgrees(const FixedVector& out, const FixedVector& p, const FixedMatrix& m) {
    FixedMatrix inverse;
    FixedMath_InvertMatrix(&inverse, &m);
    FixedVector back;
    FixedMath_TransformPoint(&back, &out, &inverse);
    return std::abs(back.x - p.x) <= 4 && std::abs(back.y - p.y) <= 4 && std::abs(back.z - p.z) <= 4;
}

void BM_TransformPoint(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Inputs in;
    size_t i = 0;
    FixedVector out{};
    for (auto _ : state) {
        FixedMath_TransformPoint(&out, &in.points[i++ & (kInputs - 1)], &in.matrix);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    if (!TransformAgrees(out, in.points[(i - 1) & (kInputs - 1)], in.matrix)) run.Fail("the transform is wrong");
}
BENCHMARK(BM_TransformPoint);

void BM_Atan2(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Inputs in;
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & (kInputs - 1);
        benchmark::DoNotOptimize(FixedMath_Atan2(in.ys[k], in.xs[k]));
    }
    state.SetItemsProcessed(state.iterations());
    // Angles in 65,536ths of a turn, within the 11 units the engine keeps.
    for (size_t k = 0; k < kInputs; ++k) {
        const double turn = std::atan2(in.ys[k], in.xs[k]) / (2 * M_PI) * 65536.0;
        const int64_t expected = (static_cast<int64_t>(std::lround(turn)) + 65536) & 0xFFFF;
        const int64_t got = FixedMath_Atan2(in.ys[k], in.xs[k]) & 0xFFFF;
        const int64_t apart = std::abs(got - expected);
        if (std::min(apart, 65536 - apart) > 11) {
            run.Fail("the arctangent is wrong");
            break;
        }
    }
}
BENCHMARK(BM_Atan2);

void BM_Sqrt64(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Inputs in;
    size_t i = 0;
    for (auto _ : state) {
        uint64_t v = in.squares[i++ & (kInputs - 1)];
        benchmark::DoNotOptimize(FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)));
    }
    state.SetItemsProcessed(state.iterations());
    // Three Newton steps: within one of the root, and a relative 2^-18 above 2^16.
    for (uint64_t v : in.squares) {
        const uint64_t root = FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
        const double exact = std::sqrt(static_cast<double>(v));
        if (std::abs(static_cast<double>(root) - exact) > 1.5 + exact / 262144.0) {
            run.Fail("the square root is wrong");
            break;
        }
    }
}
BENCHMARK(BM_Sqrt64);

// The generator's state is the run's own: seeded here, put back at the end.
struct SeededGenerators {
    uint32_t primary = RandomPrimaryState, secondary = RandomSecondaryState;
    SeededGenerators() { Random_Seed(12345); }
    ~SeededGenerators() {
        RandomPrimaryState = primary;
        RandomSecondaryState = secondary;
    }
};

// A run that draws nothing but the same number over and over measures nothing.
template <typename Draw>
void RunDraws(benchmark::State& state, BenchRun& run, Draw draw) {
    SeededGenerators seeded;
    uint32_t first = draw(), changes = 0, last = first;
    for (auto _ : state) {
        const uint32_t value = draw();
        changes += value != last ? 1 : 0;
        last = value;
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.iterations() > 16 && changes < state.iterations() / 2) run.Fail("the generator repeats itself");
}

void BM_RandomNext(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    RunDraws(state, run, [] { return Random_Next(); });
}
BENCHMARK(BM_RandomNext);

// Through the hook, as the simulation draws.
void BM_RandomHookNext(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Random_UsePrimary();
    RunDraws(state, run, [] { return RandomHook_Next(); });
}
BENCHMARK(BM_RandomHookNext);

}  // namespace
