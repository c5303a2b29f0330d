// Shared pieces of the audio tests: the arena and sine table every test
// needs, a capture of the log lines, a mixer without a device, and helpers
// that build .sam files with the fixture writer.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/sample_codec.h"
#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "tests/fixtures/sam_writer.h"

inline std::mutex CapturedLinesLock;
inline std::vector<std::string> CapturedLines;

inline void CaptureLine(const char* line) {
    std::lock_guard<std::mutex> guard(CapturedLinesLock);
    CapturedLines.emplace_back(line);
}

// Each test binary process runs one test (CTest), but a whole run of the
// binary runs them all in one process: set-up is idempotent.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        static bool sineBuilt = [] {
            FixedMath_BuildSineTable();
            return true;
        }();
        (void)sineBuilt;
        savedArena_ = ArenaHooks;
        CapturedLines.clear();
        LogHook_Capture = CaptureLine;
    }
    void TearDown() override {
        SdlAudio_Shutdown();
        ArenaHooks = savedArena_;
        LogHook_Capture = nullptr;
    }
    static bool Logged(const std::string& line) {
        std::lock_guard<std::mutex> guard(CapturedLinesLock);
        for (const std::string& l : CapturedLines) {
            if (l == line) return true;
        }
        return false;
    }
    static bool LoggedPrefix(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(CapturedLinesLock);
        for (const std::string& l : CapturedLines) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    ArenaHookTable savedArena_{};
};

// A mixer without a device, mixed by the test through SdlAudio_MixRequest.
class MixerTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_EQ(SdlAudio_InitWithoutDevice(), 0u);
        ASSERT_TRUE(SdlAudio_HasMixer());
    }
};

// A .sam file whose decoded frames are `frames` copies of one constant value
// (X[0] alone, so every frame of a block is equal): block b holds dc[b].
inline std::vector<uint8_t> ConstantSam(const std::vector<int16_t>& dc) {
    std::vector<SamBlock> blocks(dc.size());
    for (size_t b = 0; b < dc.size(); ++b) {
        blocks[b].fill(0);
        blocks[b][0] = dc[b];
    }
    return SamWriter_Build(blocks);
}

// The decoded value of a block holding only X[0] = x (y = 2 x ((x x 11585) >> 11) as 16 bits, clamped).
inline int16_t ConstantValue(int16_t x) {
    uint32_t s = static_cast<uint32_t>(int32_t{x} * 11585);
    int32_t v = static_cast<int16_t>(static_cast<uint16_t>(s >> 11));
    int32_t y = v + v;
    return static_cast<int16_t>(y > 32767 ? 32767 : y < -32768 ? -32768 : y);
}

// Loads a .sam through the installed driver; ASSERT-friendly.
inline uint64_t LoadSam(const std::vector<uint8_t>& bytes) {
    uint64_t handle = 0;
    EXPECT_EQ(SoundDriver_LoadSample(bytes.data(), static_cast<uint32_t>(bytes.size()), &handle), 0u);
    return handle;
}

// Mixes `frames` frames through the mixing step, in requests of `request` frames.
inline std::vector<int16_t> Mix(uint32_t frames, uint32_t request = 0) {
    if (request == 0) request = frames;
    std::vector<int16_t> out;
    while (out.size() < size_t{frames} * 2) {
        uint32_t want = std::min<uint32_t>(request, frames - static_cast<uint32_t>(out.size() / 2));
        uint32_t got = 0;
        const int16_t* data = SdlAudio_MixRequest(static_cast<int32_t>(want * 4), &got);
        EXPECT_EQ(got, want);
        if (data == nullptr || got == 0) break;
        out.insert(out.end(), data, data + size_t{got} * 2);
    }
    return out;
}
