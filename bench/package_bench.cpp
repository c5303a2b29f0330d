// The package hot paths: decoding method-0 entries of 1 KiB to 8 MiB, side
// by side with zlib's inflate of the same data and with memcpy (the ceiling),
// and looking an entry up in a mount table of 1,024 packages. Each run
// makes its own data and checks what it decoded or found.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "tests/fixtures/package_file.h"

namespace {

// Game-like data: stretches of text, runs, small-alphabet records and a few
// noisy bytes, mixed in blocks of 64 bytes.
Bytes AssetLikeData(size_t size) {
    Bytes data(size);
    std::mt19937 random(42);
    const char* text = "gfx\\panel\\stat.gfx sound\\button0.sam texte\\menue.str ";
    for (size_t block = 0; block < size; block += 64) {
        uint32_t kind = random() % 4;
        for (size_t i = block; i < size && i < block + 64; ++i) {
            switch (kind) {
                case 0: data[i] = static_cast<uint8_t>(text[i % 52]); break;
                case 1: data[i] = static_cast<uint8_t>(block / 64); break;
                case 2: data[i] = static_cast<uint8_t>(i % 4 == 0 ? random() % 16 : 0); break;
                default: data[i] = static_cast<uint8_t>(random()); break;
            }
        }
    }
    return data;
}

// The data of one size, its method-0 stream and its zlib stream.
struct Sample {
    Bytes data;
    Bytes method0;
    Bytes deflated;

    explicit Sample(size_t size) : data(AssetLikeData(size)) {
        method0 = PckStream_EncodeHuffmanRle(data);
        uLongf bound = compressBound(size);
        deflated.resize(bound);
        compress2(deflated.data(), &bound, data.data(), size, Z_DEFAULT_COMPRESSION);
        deflated.resize(bound);
    }
};

void Report(benchmark::State& state, const Sample& sample, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sample.data.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(sample.data.size());
}

void BM_DecodeMethod0(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Sample sample(static_cast<size_t>(state.range(0)));
    Bytes out(sample.data.size());
    for (auto _ : state) {
        bool ok = PckCodec_DecodeHuffmanRle(static_cast<uint32_t>(out.size()), out.data(),
                                            static_cast<uint32_t>(sample.method0.size()), sample.method0.data(),
                                            nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    if (out != sample.data) run.Fail("decoded bytes differ");
    Report(state, sample, sample.method0.size());
}

void BM_ZlibInflate(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Sample sample(static_cast<size_t>(state.range(0)));
    Bytes out(sample.data.size());
    for (auto _ : state) {
        uLongf length = out.size();
        int result = uncompress(out.data(), &length, sample.deflated.data(), sample.deflated.size());
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (out != sample.data) run.Fail("inflated bytes differ");
    Report(state, sample, sample.deflated.size());
}

void BM_Memcpy(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Bytes data = AssetLikeData(static_cast<size_t>(state.range(0)));
    Bytes out(data.size());
    for (auto _ : state) {
        memcpy(out.data(), data.data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["ratio"] = 1.0;
    if (out != data) run.Fail("the copy differs");
}

BENCHMARK(BM_DecodeMethod0)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);
BENCHMARK(BM_ZlibInflate)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);
BENCHMARK(BM_Memcpy)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);

// A mount table of 1,024 packages of `entries` entries each; the directories
// live in one vector (a lookup reads only the rows). The run puts the mount
// table back.
std::vector<PackageEntryHeader> FillMountTable(uint32_t entries) {
    std::vector<PackageEntryHeader> rows(kPackageMountSlots * entries);
    for (uint32_t slot = 0; slot < kPackageMountSlots; ++slot) {
        for (uint32_t i = 0; i < entries; ++i) {
            std::string path = "level" + std::to_string(slot) + "\\asset" + std::to_string(i) + ".gfx";
            PackageEntryHeader& row = rows[slot * entries + i];
            memset(&row, 0, sizeof row);
            for (size_t u = 0; u < path.size(); ++u) row.path[u] = static_cast<char16_t>(path[u]);
        }
        PackageMountTable[slot] = {slot + 1, &rows[slot * entries], entries};
    }
    return rows;
}

void BM_FindEntry(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    uint32_t entries = static_cast<uint32_t>(state.range(0));
    std::vector<PackageEntryHeader> rows = FillMountTable(entries);
    // The worst cases: the last entry of the last package, and a miss.
    std::string last = "level1023\\asset" + std::to_string(entries - 1) + ".gfx";
    std::u16string path = state.range(1) != 0 ? std::u16string(last.begin(), last.end()) : u"level\\missing.gfx";
    for (auto _ : state) {
        FileHandle package = 0;
        const PackageEntryHeader* entry = Package_FindEntry(path.c_str(), &package);
        benchmark::DoNotOptimize(entry);
    }
    state.counters["rows"] = static_cast<double>(kPackageMountSlots) * entries;
    FileHandle package = 0;
    const PackageEntryHeader* entry = Package_FindEntry(path.c_str(), &package);
    const bool wanted = state.range(1) != 0;
    if (wanted ? entry != &rows.back() || package != kPackageMountSlots : entry != nullptr) {
        run.Fail(wanted ? "the last entry was not found in the last package" : "a missing path was found");
    }
}

BENCHMARK(BM_FindEntry)->ArgsProduct({{1, 16, 64}, {1, 0}})->ArgNames({"entries", "found"});

}  // namespace
