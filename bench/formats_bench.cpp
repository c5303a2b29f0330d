// The format library's readers on large inputs: a 32 MiB map project read
// through MapProject_ReadArchive (deflated and stored) beside libzip's own
// extraction of the same archive into ready buffers and a plain copy of the
// decoded bytes; and the method-0 decoder on 8 MiB. Each run makes its own
// inputs and checks the bytes it decoded or copied against them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include <zip.h>

#include "bench/bench_run.h"
#include "formats/file_io.h"
#include "formats/map_project.h"
#include "data/pckcodec.h"
#include "formats/pck_archive.h"
#include "tests/fixtures/huffman_stream.h"
#include "tests/fixtures/zip_writer.h"

namespace {

constexpr size_t kEntries = 4;
// Four entries whose stored archive is exactly 32 MiB with its headers.
constexpr size_t kEntryBytes = (8u << 20) - 256;

// Game-like data: a small alphabet with runs, compressing about 3:1.
std::vector<uint8_t> Content(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    data.reserve(size);
    while (data.size() < size) {
        uint8_t value = static_cast<uint8_t>(random() % 9 == 0 ? random() : random() % 24);
        size_t run = random() % 6 == 0 ? 1 + random() % 30 : 1;
        data.insert(data.end(), std::min(run, size - data.size()), value);
    }
    return data;
}

// The project's files and, when asked for, its archive as the writer makes
// it (deflated) and as a stored ZIP of the same entries.
struct Project {
    std::vector<MapProjectFile> files;
    std::vector<uint8_t> deflated, stored;
    uint64_t decodedBytes = 0;

    enum Archives { kNone, kDeflated, kStored };
    explicit Project(Archives archives = kNone) {
        for (size_t i = 0; i < kEntries; ++i) {
            files.push_back({"maps/part" + std::to_string(i) + ".bin", Content(static_cast<uint32_t>(i + 1), kEntryBytes)});
            decodedBytes += kEntryBytes;
        }
        if (archives == kDeflated) {
            std::string folder = (std::filesystem::temp_directory_path() / "qorvane-bench-project-XXXXXX").string();
            if (mkdtemp(folder.data()) == nullptr) return;
            const std::filesystem::path path = std::filesystem::path(folder) / "project.qvmap";
            MapProject_WriteArchive(path, files);
            deflated = File_ReadAll(path);
            std::filesystem::remove_all(folder);
        } else if (archives == kStored) {
            std::vector<ZipFixtureEntry> entries(kEntries);
            for (size_t i = 0; i < kEntries; ++i) {
                entries[i].name = files[i].path;
                entries[i].data = files[i].bytes;
            }
            stored = ZipFixture_Build(entries);
        }
    }
    const std::vector<uint8_t>& Archive() const { return stored.empty() ? deflated : stored; }
    // Whether `bytes` are entry i's.
    bool Holds(size_t i, const uint8_t* bytes, size_t size) const {
        return size == files[i].bytes.size() && memcmp(bytes, files[i].bytes.data(), size) == 0;
    }
};

Project::Archives ArchiveOf(const benchmark::State& state) {
    return state.range(0) != 0 ? Project::kStored : Project::kDeflated;
}

void BM_MapProjectReadArchive(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Project project(ArchiveOf(state));
    const std::vector<uint8_t>& archive = project.Archive();
    state.SetLabel(state.range(0) ? "stored" : "deflated");
    for (auto _ : state) {
        state.PauseTiming();
        ByteVector bytes(archive);  // taken over by the reader
        state.ResumeTiming();
        MapProject read = MapProject_ReadArchive(std::move(bytes));
        benchmark::DoNotOptimize(read.entries.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
    const MapProject read = MapProject_ReadArchive(ByteVector(archive));
    bool same = read.entries.size() == kEntries;
    for (size_t i = 0; same && i < kEntries; ++i) {
        const auto entry = read.entries.find(project.files[i].path);
        same = entry != read.entries.end() && project.Holds(i, entry->second.data(), entry->second.size());
    }
    if (!same) run.Fail("the project read back differs from its files");
}
BENCHMARK(BM_MapProjectReadArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// libzip alone: the archive opened from memory and every entry read into a
// buffer allocated beforehand.
void BM_LibzipExtract(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Project project(ArchiveOf(state));
    const std::vector<uint8_t>& archive = project.Archive();
    state.SetLabel(state.range(0) ? "stored" : "deflated");
    std::vector<std::vector<uint8_t>> buffers(kEntries, std::vector<uint8_t>(kEntryBytes));
    std::vector<zip_int64_t> got(kEntries, -1);
    for (auto _ : state) {
        zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, nullptr);
        zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, nullptr);
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0) && i < static_cast<zip_int64_t>(kEntries); ++i) {
            zip_file_t* file = zip_fopen_index(zip, i, 0);
            got[i] = zip_fread(file, buffers[i].data(), buffers[i].size());
            zip_fclose(file);
            benchmark::DoNotOptimize(std::as_const(got[i]));
        }
        zip_discard(zip);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
    for (size_t i = 0; i < kEntries; ++i) {
        if (got[i] != static_cast<zip_int64_t>(kEntryBytes) || !project.Holds(i, buffers[i].data(), kEntryBytes)) {
            run.Fail("libzip read an entry wrong");
            break;
        }
    }
}
BENCHMARK(BM_LibzipExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemcpyDecodedBytes(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Project project;
    std::vector<std::vector<uint8_t>> buffers(kEntries, std::vector<uint8_t>(kEntryBytes));
    for (auto _ : state) {
        for (size_t i = 0; i < kEntries; ++i) std::memcpy(buffers[i].data(), project.files[i].bytes.data(), kEntryBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
    if (!project.Holds(kEntries - 1, buffers.back().data(), kEntryBytes)) run.Fail("the copy differs");
}
BENCHMARK(BM_MemcpyDecodedBytes)->Unit(benchmark::kMillisecond);

// The same copy into buffers allocated (zero-filled) in each round, as the
// reader's are: the cost of fresh memory apart from any decoding.
void BM_MemcpyIntoFreshBuffers(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Project project;
    bool same = true;
    for (auto _ : state) {
        std::vector<ByteVector> buffers;
        for (size_t i = 0; i < kEntries; ++i) {
            buffers.emplace_back(kEntryBytes);
            std::memcpy(buffers.back().data(), project.files[i].bytes.data(), kEntryBytes);
        }
        benchmark::DoNotOptimize(buffers.data());
        same = same && buffers.back()[kEntryBytes - 1] == project.files.back().bytes[kEntryBytes - 1];
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
    if (!same) run.Fail("the copy differs");
}
BENCHMARK(BM_MemcpyIntoFreshBuffers)->Unit(benchmark::kMillisecond);

// Method 0 on 8 MiB: a stored-entry archive whose one entry is patched to
// method 0 with the tests' own encoder's stream (byte for byte the engine
// encoder's), decoded here and by the engine's codec.
struct Method0 {
    std::vector<uint8_t> data = Content(99, 8u << 20);
    PckArchiveView view;

    Method0() {
        std::vector<uint8_t> stream = HuffmanStream_Encode(data.data(), data.size());
        ByteVector archive = PckArchive_Build({{"big.bin", {}, 0}});
        BinaryWriteView out = BinaryWriteView_Of(archive);
        BinaryView_WriteU32(out, 512 + 496, static_cast<uint32_t>(data.size()));
        BinaryView_WriteU32(out, 512 + 504, static_cast<uint32_t>(stream.size()));
        BinaryView_WriteU32(out, 512 + 508, 0);
        archive.insert(archive.end(), stream.begin(), stream.end());
        BinaryView_WriteU32(BinaryWriteView_Of(archive), 4, static_cast<uint32_t>(archive.size()));
        view = PckArchive_Parse(std::move(archive), "bench");
    }
    bool Holds(const uint8_t* bytes, size_t size) const {
        return size == data.size() && memcmp(bytes, data.data(), size) == 0;
    }
};

void BM_PckDecodeEntryMethod0(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Method0 method0;
    const PckArchiveView& view = method0.view;
    for (auto _ : state) {
        ByteVector decoded = PckArchive_DecodeEntry(view, view.entries[0]);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * method0.data.size()));
    const ByteVector decoded = PckArchive_DecodeEntry(view, view.entries[0]);
    if (!method0.Holds(decoded.data(), decoded.size())) run.Fail("the decoded entry differs");
}
BENCHMARK(BM_PckDecodeEntryMethod0)->Unit(benchmark::kMillisecond);

// The engine's decoder on the same stream: into a buffer allocated in each
// round (as the library's result is), and into a ready buffer.
void BM_PckCodecDecodeHuffmanRle(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const Method0 method0;
    const PckArchiveView& view = method0.view;
    const PckEntry& entry = view.entries[0];
    const uint8_t* payload = view.bytes.data() + entry.payloadOffset;
    const bool fresh = state.range(0) == 0;
    state.SetLabel(fresh ? "fresh buffer" : "ready buffer");
    ByteVector ready(entry.unpackedSize);
    for (auto _ : state) {
        ByteVector local;
        uint8_t* out = ready.data();
        if (fresh) {
            local.resize(entry.unpackedSize);
            out = local.data();
        }
        uint32_t length = 0, error = 0;
        bool ok = PckCodec_DecodeHuffmanRle(entry.unpackedSize, out, entry.packedSize, payload, &length, &error);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * method0.data.size()));
    uint32_t length = 0, error = 0;
    std::fill(ready.begin(), ready.end(), 0);
    if (!PckCodec_DecodeHuffmanRle(entry.unpackedSize, ready.data(), entry.packedSize, payload, &length, &error) ||
        !method0.Holds(ready.data(), length)) {
        run.Fail("the decoded entry differs");
    }
}
BENCHMARK(BM_PckCodecDecodeHuffmanRle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
