// The format library's readers on large inputs: a 32 MiB map project read
// through MapProject_ReadArchive (deflated and stored) beside libzip's own
// extraction of the same archive into ready buffers and a plain copy of the
// decoded bytes; and the method-0 decoder on 8 MiB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include <zip.h>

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

struct Project {
    std::vector<MapProjectFile> files;
    std::vector<uint8_t> deflated, stored;
    uint64_t decodedBytes = 0;
};

const Project& SharedProject() {
    static Project project = [] {
        Project p;
        for (size_t i = 0; i < kEntries; ++i) {
            p.files.push_back({"maps/part" + std::to_string(i) + ".bin", Content(static_cast<uint32_t>(i + 1), kEntryBytes)});
            p.decodedBytes += kEntryBytes;
        }
        std::filesystem::path path = std::filesystem::temp_directory_path() / "qorvane-bench-project.qvmap";
        MapProject_WriteArchive(path, p.files);
        p.deflated = File_ReadAll(path);
        std::filesystem::remove(path);
        std::vector<ZipFixtureEntry> entries(kEntries);
        for (size_t i = 0; i < kEntries; ++i) {
            entries[i].name = p.files[i].path;
            entries[i].data = p.files[i].bytes;
        }
        p.stored = ZipFixture_Build(entries);
        return p;
    }();
    return project;
}

const std::vector<uint8_t>& Archive(int64_t stored) {
    return stored ? SharedProject().stored : SharedProject().deflated;
}

void BM_MapProjectReadArchive(benchmark::State& state) {
    const std::vector<uint8_t>& archive = Archive(state.range(0));
    state.SetLabel(state.range(0) ? "stored" : "deflated");
    for (auto _ : state) {
        state.PauseTiming();
        ByteVector bytes(archive);  // taken over by the reader
        state.ResumeTiming();
        MapProject project = MapProject_ReadArchive(std::move(bytes));
        benchmark::DoNotOptimize(project.entries.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SharedProject().decodedBytes));
}
BENCHMARK(BM_MapProjectReadArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// libzip alone: the archive opened from memory and every entry read into a
// buffer allocated beforehand.
void BM_LibzipExtract(benchmark::State& state) {
    const std::vector<uint8_t>& archive = Archive(state.range(0));
    state.SetLabel(state.range(0) ? "stored" : "deflated");
    std::vector<std::vector<uint8_t>> buffers(kEntries, std::vector<uint8_t>(kEntryBytes));
    for (auto _ : state) {
        zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, nullptr);
        zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, nullptr);
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            zip_file_t* file = zip_fopen_index(zip, i, 0);
            zip_int64_t n = zip_fread(file, buffers[i].data(), buffers[i].size());
            zip_fclose(file);
            benchmark::DoNotOptimize(n);
        }
        zip_discard(zip);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SharedProject().decodedBytes));
}
BENCHMARK(BM_LibzipExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MemcpyDecodedBytes(benchmark::State& state) {
    const Project& project = SharedProject();
    std::vector<std::vector<uint8_t>> buffers(kEntries, std::vector<uint8_t>(kEntryBytes));
    for (auto _ : state) {
        for (size_t i = 0; i < kEntries; ++i) std::memcpy(buffers[i].data(), project.files[i].bytes.data(), kEntryBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
}
BENCHMARK(BM_MemcpyDecodedBytes)->Unit(benchmark::kMillisecond);

// The same copy into buffers allocated (zero-filled) in each round, as the
// reader's are: the cost of fresh memory apart from any decoding.
void BM_MemcpyIntoFreshBuffers(benchmark::State& state) {
    const Project& project = SharedProject();
    for (auto _ : state) {
        std::vector<ByteVector> buffers;
        for (size_t i = 0; i < kEntries; ++i) {
            buffers.emplace_back(kEntryBytes);
            std::memcpy(buffers.back().data(), project.files[i].bytes.data(), kEntryBytes);
        }
        benchmark::DoNotOptimize(buffers.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * project.decodedBytes));
}
BENCHMARK(BM_MemcpyIntoFreshBuffers)->Unit(benchmark::kMillisecond);

// Method 0 on 8 MiB: a stored-entry archive whose one entry is patched to
// method 0 with the tests' own encoder's stream (byte for byte the engine
// encoder's), decoded here and by the engine's codec.
const std::vector<uint8_t>& Method0Data() {
    static const std::vector<uint8_t> data = Content(99, 8u << 20);
    return data;
}

const PckArchiveView& Method0Archive() {
    static const PckArchiveView view = [] {
        const std::vector<uint8_t>& data = Method0Data();
        std::vector<uint8_t> stream = HuffmanStream_Encode(data.data(), data.size());
        ByteVector archive = PckArchive_Build({{"big.bin", {}, 0}});
        BinaryWriteView out = BinaryWriteView_Of(archive);
        BinaryView_WriteU32(out, 512 + 496, static_cast<uint32_t>(data.size()));
        BinaryView_WriteU32(out, 512 + 504, static_cast<uint32_t>(stream.size()));
        BinaryView_WriteU32(out, 512 + 508, 0);
        archive.insert(archive.end(), stream.begin(), stream.end());
        BinaryView_WriteU32(BinaryWriteView_Of(archive), 4, static_cast<uint32_t>(archive.size()));
        return PckArchive_Parse(std::move(archive), "bench");
    }();
    return view;
}

void BM_PckDecodeEntryMethod0(benchmark::State& state) {
    const PckArchiveView& view = Method0Archive();
    for (auto _ : state) {
        ByteVector decoded = PckArchive_DecodeEntry(view, view.entries[0]);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Method0Data().size()));
}
BENCHMARK(BM_PckDecodeEntryMethod0)->Unit(benchmark::kMillisecond);

// The engine's decoder on the same stream: into a buffer allocated in each
// round (as the library's result is), and into a ready buffer.
void BM_PckCodecDecodeHuffmanRle(benchmark::State& state) {
    const PckArchiveView& view = Method0Archive();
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Method0Data().size()));
}
BENCHMARK(BM_PckCodecDecodeHuffmanRle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
