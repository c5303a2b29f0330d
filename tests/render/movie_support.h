// Shared set-up of the movie player tests: file services and a temporary data
// root, a sound driver that records what the player asks of it, a read hook
// that records the sizes read (from any thread), and movies built by the FLM
// writer, loose or in "filme.pck".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/random.h"
#include "core/startup.h"
#include "data/package.h"
#include "render/movie_decoder.h"
#include "render/movie_player.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/flm_writer.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/temp_data_root.h"

// What the player asked of the sound driver.
struct SoundCall {
    std::string what;  // "load", "prepare", "play", "stop", "release"
    uint64_t handle;
    uint32_t first, second;
    Bytes data;        // load: the bytes handed over
};

struct MovieSound {
    static inline std::vector<SoundCall> calls;
    static inline uint64_t nextSample = 0x5000;
    static inline uint64_t nextVoice = 7;

    static void Install() {
        calls.clear();
        SoundDriver_InstallSilent();
        SoundDriverTable.LoadSample = [](const void* data, uint32_t size, uint64_t* sample) -> uint32_t {
            *sample = nextSample++;
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            calls.push_back({"load", *sample, 0, 0, Bytes(bytes, bytes + size)});
            return 0;
        };
        SoundDriverTable.PrepareMovieSoundtrack = [](uint64_t sample) { calls.push_back({"prepare", sample, 0, 0, {}}); };
        SoundDriverTable.Play = [](uint32_t first, uint32_t second, uint64_t sample, uint64_t* voice) {
            if (voice != nullptr) *voice = nextVoice;
            calls.push_back({"play", sample, first, second, {}});
            return true;
        };
        SoundDriverTable.StopVoice = [](uint64_t voice) { calls.push_back({"stop", voice, 0, 0, {}}); };
        SoundDriverTable.ReleaseSample = [](uint64_t sample) { calls.push_back({"release", sample, 0, 0, {}}); };
    }
    static size_t Count(const std::string& what) {
        size_t n = 0;
        for (const SoundCall& c : calls) n += c.what == what ? 1 : 0;
        return n;
    }
};

// Records every read's size (the refill thread reads too).
struct ReadRecorder {
    static inline std::mutex lock;
    static inline std::vector<uint32_t> sizes;
    static inline uint32_t (*real)(uint32_t, void*, FileHandle) = nullptr;
    static void Install() {
        std::lock_guard<std::mutex> hold(lock);
        sizes.clear();
        real = FileHook_Read;
        FileHook_Read = [](uint32_t count, void* buffer, FileHandle file) {
            {
                std::lock_guard<std::mutex> hold(lock);
                sizes.push_back(count);
            }
            return real(count, buffer, file);
        };
    }
    static std::vector<uint32_t> Sizes() {
        std::lock_guard<std::mutex> hold(lock);
        return sizes;
    }
};

struct MovieFixture : ::testing::Test {
    TempDataRoot root;

    void SetUp() override {
        FileServices_Ready();
        Packages_UnmountAll();
        ASSERT_TRUE(root.Enter("movie"));
        MovieCdPath[0] = 0;
        Movie_InitColourTable();
        MovieSound::Install();
        MovieSoundVolume = 0x6000;
    }
    void TearDown() override {
        Movie_Close();
        Packages_UnmountAll();
        FileSystem_InstallSlots();
        SoundDriver_InstallSilent();
    }

    std::string Under(const std::string& relative) const { return root.path() + "/" + relative; }
    // Writes a loose file under the data root.
    void WriteLoose(const std::string& relative, const Bytes& bytes) {
        ASSERT_TRUE(Bytes_WriteFile(Under(relative), bytes));
    }
    // Writes "filme.pck" (stored entries) under the data root and mounts it.
    FileHandle WritePackage(const std::vector<PackageEntrySpec>& entries, const std::string& name = "filme.pck") {
        PackageSpec spec;
        spec.entries = entries;
        EXPECT_TRUE(Bytes_WriteFile(Under(name), PackageFile_Build(spec)));
        uint64_t handle = 0;
        EXPECT_TRUE(Package_MountFirstFree(EnginePath(Under(name)).c_str(), &handle)) << handle;
        return handle;
    }
};

// A movie whose frames paint every block with random colours (width x
// height, `frames` frames); the frames' decoded pictures follow from the
// decoder alone.
inline FlmSpec RandomMovie(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed) {
    FlmSpec spec;
    spec.width = width;
    spec.height = height;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (uint32_t f = 0; f < frames; ++f) {
        Bytes frame;
        frame.reserve(width / 4 * height / 4 * 8);
        for (uint32_t b = 0; b < width / 4 * height / 4; ++b) {
            uint32_t w = next(), w2 = next();
            w = (w & ~0x1Fu) | (w % 25);
            for (int n = 0; n < 4; ++n) frame.push_back(static_cast<uint8_t>(w >> (8 * n)));
            for (int n = 0; n < 4; ++n) frame.push_back(static_cast<uint8_t>(w2 >> (8 * n)));
        }
        spec.frames.push_back(std::move(frame));
    }
    return spec;
}

// FNV-1a of a frame's pixels.
inline uint64_t FrameHash(const void* record) {
    const MovieRecord* movie = static_cast<const MovieRecord*>(record);
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(movie) + kMovieRecordHeaderBytes;
    const size_t bytes = static_cast<size_t>(movie->image.frameWidth) * movie->image.frameHeight * 4;
    uint64_t hash = 1469598103934665603ull;
    for (size_t n = 0; n < bytes; ++n) hash = (hash ^ pixels[n]) * 1099511628211ull;
    return hash;
}
