// The simulation's hot maths: transforming points by a rigid transform, the
// integer arctangent, the integer square root and the random generator.
// Inputs come from fixed tables of seeded values so that every run measures
// the same work.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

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

const Inputs& TheInputs() {
    static const Inputs inputs;
    return inputs;
}

void BM_TransformPoint(benchmark::State& state) {
    const Inputs& in = TheInputs();
    size_t i = 0;
    for (auto _ : state) {
        FixedVector out;
        FixedMath_TransformPoint(&out, &in.points[i++ & (kInputs - 1)], &in.matrix);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformPoint);

void BM_Atan2(benchmark::State& state) {
    const Inputs& in = TheInputs();
    size_t i = 0;
    for (auto _ : state) {
        size_t k = i++ & (kInputs - 1);
        benchmark::DoNotOptimize(FixedMath_Atan2(in.ys[k], in.xs[k]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Atan2);

void BM_Sqrt64(benchmark::State& state) {
    const Inputs& in = TheInputs();
    size_t i = 0;
    for (auto _ : state) {
        uint64_t v = in.squares[i++ & (kInputs - 1)];
        benchmark::DoNotOptimize(FixedMath_Sqrt64(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sqrt64);

void BM_RandomNext(benchmark::State& state) {
    Random_Seed(12345);
    for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomNext);

// Through the hook, as the simulation draws.
void BM_RandomHookNext(benchmark::State& state) {
    Random_Seed(12345);
    Random_UsePrimary();
    for (auto _ : state) benchmark::DoNotOptimize(RandomHook_Next());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomHookNext);

}  // namespace
