// The package hot paths: decoding method-0 entries of 1 KiB to 8 MiB, side
// by side with zlib's inflate of the same data and with memcpy (the ceiling),
// encoding a pool image and random-ish bytes with method 0, and looking an
// entry up in a mount table of 1,024 packages. Each run makes its own data
// and checks what it decoded, encoded or found.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "data/package.h"
#include "data/package_path_index.h"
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

// The encoder's inputs: 0, a 4 MiB pool image (mostly zero, records of a
// few set fields every 96 to 352 bytes); 1, 1 MiB of random-ish bytes (a
// small skewed alphabet mixed with noise). The capacity is the package
// writer's.
Bytes EncoderInput(int64_t kind) {
    std::mt19937 random(7);
    if (kind == 0) {
        Bytes data(4 << 20, 0);
        for (size_t at = 0; at + 64 < data.size(); at += 96 + random() % 257) {
            for (size_t i = 0; i < 64; i += 4) {
                if (random() % 3 == 0) data[at + i] = static_cast<uint8_t>(random());
            }
        }
        return data;
    }
    Bytes data(1 << 20);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 23);
    return data;
}

void BM_EncodeMethod0(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Bytes data = EncoderInput(state.range(0));
    Bytes out(kPackageMaxPackedBytes - 1024);
    uint32_t packed = 0;
    for (auto _ : state) {
        uint32_t error = 0;
        bool ok = PckCodec_EncodeHuffmanRle(static_cast<uint32_t>(out.size()), out.data(),
                                            static_cast<uint32_t>(data.size()), data.data(), &packed, &error);
        if (!ok) {
            run.Fail("the encode failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    Bytes decoded(data.size());
    if (!PckCodec_DecodeHuffmanRle(static_cast<uint32_t>(decoded.size()), decoded.data(), packed, out.data(), nullptr,
                                   nullptr) ||
        decoded != data) {
        run.Fail("the packed bytes do not decode to the input");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
}

BENCHMARK(BM_DecodeMethod0)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);
BENCHMARK(BM_EncodeMethod0)->Arg(0)->Arg(1)->ArgName("random");
BENCHMARK(BM_ZlibInflate)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);
BENCHMARK(BM_Memcpy)->RangeMultiplier(8)->Range(1 << 10, 8 << 20);

// A mount table of 1,024 packages of `entries` entries each; the directories
// live in one vector (a lookup reads only the rows), entered into the path
// index as a mount would. EmptyMountTable clears it again before the run
// puts its copy of the table back.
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
    PackagePathIndex_Rebuild();
    return rows;
}

void EmptyMountTable() {
    for (PackageMount& mount : PackageMountTable) mount = {};
    PackagePathIndex_Rebuild();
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
    EmptyMountTable();
}

BENCHMARK(BM_FindEntry)->ArgsProduct({{1, 16, 64}, {1, 0}})->ArgNames({"entries", "found"});

}  // namespace
