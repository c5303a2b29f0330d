// The GPU renderer's rules that need no device: the diagnostics switch and
// report bound, the failure log's bound, the allocation brackets, transfer
// buffer sizing and trimming, the start marker, the present-mode choice,
// swapchain recovery, the descriptor budget, the raster choice and the
// capture's bounds.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files.h"
#include "gpu/diagnostics.h"
#include "gpu/renderer.h"
#include "gpu/shaders.h"
#include "gpu/start_marker.h"
#include "os/address_space.h"
#include "os/display_adapters.h"
#include "tests/fixtures/log_capture.h"
#include "tests/gpu/gpu_device_support.h"

namespace {

// Counting by opening words lets a test demand an exact number of lines, zero included, while the
// tail of a line, such as a free byte count, may vary from run to run.
size_t countPrefix(const LogCapture& log, const std::string& prefix) { return log.CountStartingWith(prefix); }

// Each byte becomes one UTF-16 unit with no decoding, so this is right for ASCII text only. The
// paths built from the working directory rely on that.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

// Only the first character counts: "0x" is off because it starts with 0, while " 0" is on because
// it starts with a space. Unset and empty are both off.
TEST(GpuDiagTest, SwitchFollowsTheVariablesFirstCharacter) {
    struct Row {
        const char* value;
        bool on;
    } rows[] = {{nullptr, false}, {"", false}, {"0", false}, {"0x", false}, {"1", true}, {"yes", true}, {" 0", true}};
    for (const Row& row : rows) EXPECT_EQ(GpuDiag_SwitchFrom(row.value), row.on) << (row.value ? row.value : "unset");
    // The switch is read through SDL's copy of the environment.
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "OPEN_QORVANE_GPU_DIAG", "yes", true);
    // The reset with -1 follows each change of the variable, so that the query below answers for
    // the new value. Later tests pass 1 or 0 to set the switch themselves, whatever the
    // environment holds.
    GpuDiagTest_Reset(-1);
    EXPECT_TRUE(GpuDiag_IsEnabled());
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "OPEN_QORVANE_GPU_DIAG", "0x", true);
    GpuDiagTest_Reset(-1);
    EXPECT_FALSE(GpuDiag_IsEnabled());
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "OPEN_QORVANE_GPU_DIAG");
    GpuDiagTest_Reset(0);
}

// All callers share one allowance of 80 lines. The loop uses 78 and the next call the 79th, so the
// bracketed texture gets its "before" line as the 80th and its "after" line is dropped.
TEST(GpuDiagTest, TheEightyFirstReportWritesNothingWhoeverAsks) {
    GpuDiagTest_Reset(1);
    LogCapture log;
    for (int i = 0; i < 78; ++i) GpuDiag_Report("fixed point");
    GpuDiag_ReportIfEnabled("after the GPU device");
    // A bracketed allocation asks twice: the 80th report is written, the 81st is not.
    SDL_GPUTextureCreateInfo info{};
    info.format = SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
    info.width = info.height = 1024;
    info.layer_count_or_depth = 1;
    // 1024 x 1024 x 4 bytes is exactly 4 MiB, just enough for a bracket. The null device makes the
    // creation fail, which needs no GPU and still runs both halves of the bracket.
    GpuLogged_CreateTexture(nullptr, &info, "big");
    EXPECT_EQ(countPrefix(log, "address space "), 80u);
    EXPECT_EQ(countPrefix(log, "address space before texture big 1024x1024: user limit 0x7FFFFFFFEFFF, free "), 1u);
    EXPECT_EQ(countPrefix(log, "address space after texture big"), 0u);
    // Both entry points are tried once more past the bound, since either one could have kept a
    // count of its own.
    GpuDiag_Report("after the first frame");
    GpuDiag_ReportIfEnabled("after the window claim");
    EXPECT_EQ(countPrefix(log, "address space "), 80u);
    GpuDiagTest_Reset(0);
}

TEST(GpuDiagTest, FailureLineFortyCarriesTheSuffixAndTheFortyFirstIsSilent) {
    // The reset also restarts the failure numbering. Without it, failures logged by an earlier
    // test would shift "failure 1" and use up part of the 40 lines.
    GpuDiagTest_Reset(0);
    LogCapture log;
    for (int i = 1; i <= 41; ++i) GpuFailure_Log("step %d", i);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[0].rfind("SDL_GPU failure 1: step 1: ", 0), 0u);
    EXPECT_EQ(lines[39].rfind("SDL_GPU failure 40: step 40: ", 0), 0u);
    EXPECT_NE(lines[39].find(" (further failures are not logged)"), std::string::npos);
    // Index 38 is the 39th failure: the suffix belongs to the last written line alone, not to
    // those before it.
    EXPECT_EQ(lines[38].find("further"), std::string::npos);
    GpuDiagTest_Reset(0);
}

// The size is width x height x bytes per pixel, and 4194304 is the first that counts. 2048 x 2048
// x 1 and 2048 x 1024 x 2 reach it exactly, while 2047 x 2048 x 1 gives 4192256 and stays
// unbracketed.
TEST(GpuDiagTest, LargeAllocationsAreBracketedFromFourMiB) {
    struct Row {
        SDL_GPUTextureFormat format;
        uint32_t width, height;
        bool bracketed;
    } rows[] = {{SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, 1024, 1024, true},
                {SDL_GPU_TEXTUREFORMAT_R8_UNORM, 2048, 2048, true},
                {SDL_GPU_TEXTUREFORMAT_R8_UNORM, 2047, 2048, false},
                {SDL_GPU_TEXTUREFORMAT_D16_UNORM, 2048, 1024, true}};
    for (const Row& row : rows) {
        // Resetting for each row gives it a full report allowance and makes its failure number 1
        // again, which the last check of the loop expects.
        GpuDiagTest_Reset(1);
        LogCapture log;
        SDL_GPUTextureCreateInfo info{};
        info.format = row.format;
        info.width = row.width;
        info.height = row.height;
        info.layer_count_or_depth = 1;
        EXPECT_EQ(GpuLogged_CreateTexture(nullptr, &info, "t"), nullptr);
        std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        EXPECT_EQ(countPrefix(log, "address space before texture t " + size + ":"), row.bracketed ? 1u : 0u) << size;
        EXPECT_EQ(countPrefix(log, "address space after texture t " + size + " (failed):"), row.bracketed ? 1u : 0u);
        // The failure line does not depend on the bracket: the row below 4 MiB must log it too.
        EXPECT_EQ(countPrefix(log, "SDL_GPU failure 1: SDL_CreateGPUTexture t " + size + " format "), 1u);
    }
    // Diagnostics off: no bracket at all.
    GpuDiagTest_Reset(0);
    LogCapture log;
    // 0x800000 is 8388608 bytes, twice the size that brackets a texture, so the buffer's size is
    // no reason for the missing bracket.
    SDL_GPUBufferCreateInfo buffer{SDL_GPU_BUFFERUSAGE_VERTEX, 0x800000, 0};
    GpuLogged_CreateBuffer(nullptr, &buffer, "vertices");
    EXPECT_EQ(countPrefix(log, "address space"), 0u);
    // SDL keeps the error text until another call replaces it, so the text read here must still be
    // the one the failure line was written with.
    EXPECT_TRUE(log.Has("SDL_GPU failure 1: SDL_CreateGPUBuffer vertices of 8388608 bytes: " + std::string(SDL_GetError())));
    // The estimate is made in 64 bits: a 65536 x 65536 x 4 texture does not wrap to 0.
    SDL_GPUTextureCreateInfo huge{};
    huge.format = SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
    huge.width = huge.height = 65536;
    huge.layer_count_or_depth = 1;
    // 65536 x 65536 x 4 is 2^34, or 0x400000000, whose low 32 bits are all zero. A 32-bit estimate
    // would therefore take this texture for an empty one.
    EXPECT_EQ(GpuLogged_TextureBytes(&huge), 0x400000000ull);
    GpuDiagTest_Reset(0);
}

TEST(GpuDiagTest, AddressSpaceWalkSortsTheMapsByState) {
    // Three readable mappings count as committed and the "---p" one, which allows no access, as
    // reserved. The [vsyscall] line lies above the highest user address, so its 0x1000 bytes must
    // appear in none of the sums below.
    const char* maps =
        "00400000-00500000 r-xp 00000000 08:01 1 /prog\n"
        "10000000-50000000 ---p 00000000 00:00 0\n"
        "50000000-50100000 rw-p 00000000 00:00 0\n"
        "7ff000000000-7ff000200000 rw-p 00000000 00:00 0 [heap]\n"
        "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0 [vsyscall]\n";
    std::vector<OsAddressRegion> regions;
    OsAddressSpace_ParseMaps(maps, &regions);
    GpuAddressSpaceSums s = GpuDiag_SumRegions(regions, OsAddressSpace_Lowest(), OsAddressSpace_Highest());
    EXPECT_EQ(s.committed, 0x100000ull + 0x100000 + 0x200000);
    EXPECT_EQ(s.reserved, 0x40000000ull);
    // Three gaps add up here: from the lowest address 0x10000 to 0x400000, from 0x500000 to
    // 0x10000000, and from 0x50100000 up to 2 GiB. The last gap really runs on to 0x7ff000000000,
    // but only its part below 0x80000000 counts.
    EXPECT_EQ(s.freeBelow2G, 0x400000ull - 0x10000 + (0x10000000 - 0x500000) + (0x80000000 - 0x50100000));
    EXPECT_EQ(s.largestFreeBelow2G, 0x80000000ull - 0x50100000);
    // The highest address is itself part of the range, hence the + 1. The equality shows that no
    // byte is counted twice or left out between the three states.
    EXPECT_EQ(s.freeBytes + s.committed + s.reserved, OsAddressSpace_Highest() + 1 - OsAddressSpace_Lowest());
    // The process's own walk covers the whole range too.
    ASSERT_TRUE(OsAddressSpace_Regions(&regions));
    s = GpuDiag_SumRegions(regions, OsAddressSpace_Lowest(), OsAddressSpace_Highest());
    EXPECT_EQ(s.freeBytes + s.committed + s.reserved, OsAddressSpace_Highest() + 1 - OsAddressSpace_Lowest());
    EXPECT_GT(s.committed, 0u);
}

// A need raised by a quarter and rounded up to a whole MiB gives each expected value: 0x100000
// becomes 0x140000, then 0x200000, and 0x400000 becomes 0x500000. The second argument is the least
// size, which a need of 100 or 0 ends up with.
TEST(GpuTransferBufferTest, SizeForRaisesToWholeMiBAndClamps) {
    EXPECT_EQ(GpuTransferBuffer_SizeFor(100, 0x100000), 0x100000u);
    EXPECT_EQ(GpuTransferBuffer_SizeFor(0x100000, 0x100000), 0x200000u);
    EXPECT_EQ(GpuTransferBuffer_SizeFor(0x400000, 0x100000), 0x500000u);
    // The need itself fits in 32 bits, but the raised size does not. It has to stop at the largest
    // 32-bit value, as a wrapped size would be far smaller than the need.
    EXPECT_EQ(GpuTransferBuffer_SizeFor(0xF0000000ull, 0x100000), 0xFFFFFFFFu);
    EXPECT_EQ(GpuTransferBuffer_SizeFor(0, 0x400000), 0x400000u);
}

// Half of 0x400000 is 0x200000: a largest need one byte below it releases the buffer, and exactly
// half keeps it. The third row was never used, yet it stays because its size is already the
// minimum passed as the last argument.
TEST(GpuTransferBufferTest, TrimAtTheSixHundredthFrameOnlyBelowHalf) {
    struct Row {
        uint32_t largestNeed;
        uint32_t size;
        bool released;
    } rows[] = {{0x1FFFFF, 0x400000, true}, {0x200000, 0x400000, false}, {0, 0x100000, false}};
    for (const Row& row : rows) {
        // An invented non-null handle. The test only compares it and passes a null device along
        // with it, so nothing may look inside the buffer.
        auto* fake = reinterpret_cast<SDL_GPUTransferBuffer*>(uintptr_t{0x1000});
        SDL_GPUTransferBuffer* buffer = fake;
        uint32_t size = row.size;
        GpuTransferUsage usage{row.largestNeed, 0};
        // 599 calls must leave the buffer alone and only count frames; the decision falls in the
        // single call after the loop.
        for (int frame = 1; frame < 600; ++frame) GpuTransferBuffer_TrimIfIdle(nullptr, &buffer, &size, &usage, 0x100000);
        EXPECT_EQ(buffer, fake);
        EXPECT_EQ(usage.frames, 599u);
        GpuTransferBuffer_TrimIfIdle(nullptr, &buffer, &size, &usage, 0x100000);
        EXPECT_EQ(buffer == nullptr, row.released) << row.largestNeed;
        EXPECT_EQ(size, row.released ? 0u : row.size);
        // The frame count and the largest need start afresh whether or not the buffer was
        // released, so an old peak cannot keep a buffer alive in the next 600 frames.
        EXPECT_EQ(usage.frames, 0u);
        EXPECT_EQ(usage.largestNeed, 0u);
    }
}

// Gives each test a folder under the working directory and a settings path inside it. The marker
// functions receive only the settings path and must place the marker beside that file.
class GpuStartMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::current_path().string() + "/marker";
        std::filesystem::create_directories(dir_);
        settings_ = widen(dir_ + "/qorvane.ini");
        marker_ = dir_ + "/qorvane-gpu-start.txt";
        // A marker left by an earlier test or run would otherwise be taken for one of this test's
        // own.
        std::filesystem::remove(marker_);
    }
    // Binary mode keeps \r\n as given. The temporary stream closes at the end of the statement, so
    // the text is on disk before the test reads it.
    void WriteMarker(const std::string& text) { std::ofstream(marker_, std::ios::binary) << text; }

    std::string dir_, marker_;
    // The settings path is UTF-16, as the marker functions take it, while the narrow paths above
    // serve the file checks.
    std::u16string settings_;
};

TEST_F(GpuStartMarkerTest, RoundTripAndRemovalAfterTheFirstFrame) {
    GpuDiagTest_Reset(0);
    GpuStartMarker_Write(settings_.c_str(), 0, "Vulkan");
    std::ifstream in(marker_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "renderer=0\r\nname=Vulkan\r\n");
    int32_t renderer = -1;
    LogCapture log;
    GpuStartMarker_RemoveAfterFirstFrame(true);
    EXPECT_FALSE(exists(marker_));
    EXPECT_TRUE(log.Has("SDL_GPU: first frame presented, start marker removed"));
    // Both reports are expected although the switch was set to off at the top: the first frame's
    // figures do not depend on it.
    EXPECT_EQ(countPrefix(log, "low memory after the first frame: "), 1u);
    EXPECT_EQ(countPrefix(log, "address space after the first frame: "), 1u);
    EXPECT_FALSE(GpuStartMarker_ReadAndDelete(settings_.c_str(), &renderer));

    // Without a swapchain the marker goes at the 120th submitted frame.
    GpuStartMarker_Write(settings_.c_str(), 1, "DirectX 12");
    // One call short of the limit the marker must still be there; the 120th call removes it. The
    // removal under "Vulkan" above must not stop this second marker from being counted and removed
    // in its turn.
    for (int i = 0; i < 119; ++i) GpuStartMarker_RemoveAfterFirstFrame(false);
    EXPECT_TRUE(exists(marker_));
    GpuStartMarker_RemoveAfterFirstFrame(false);
    EXPECT_FALSE(exists(marker_));
    EXPECT_TRUE(log.Has("SDL_GPU: first frame submitted (no swapchain yet), start marker removed"));

    // A marker this run wrote is read back by the next start and deleted.
    GpuStartMarker_Write(settings_.c_str(), 1, "DirectX 12");
    EXPECT_TRUE(GpuStartMarker_ReadAndDelete(settings_.c_str(), &renderer));
    EXPECT_EQ(renderer, 1);
    EXPECT_FALSE(exists(marker_));
    // The file is already gone at this point, so the call also has to cope with having nothing to
    // delete.
    GpuStartMarker_Delete();
}

// The number must have digits and fit in 32 bits. 4294967295 is the largest that does and comes
// back as -1 in the signed result, while 4294967296 is refused. A missing line end is accepted, a
// missing renderer line is not.
TEST_F(GpuStartMarkerTest, MarkersThatCannotBeReadAreDeletedAndLogged) {
    struct Row {
        const char* text;
        bool read;
        int32_t renderer;
    } rows[] = {{"renderer=7\r\nname=Other\r\n", true, 7},
                {"name=Vulkan\r\n", false, 0},
                {"renderer=1234567890123456789012345678901234567890\r\n", false, 0},
                {"renderer=4294967296\r\n", false, 0},
                {"renderer=4294967295", true, -1},
                {"renderer=\r\n", false, 0},
                {"", false, 0}};
    for (const Row& row : rows) {
        WriteMarker(row.text);
        LogCapture log;
        int32_t renderer = 0;
        EXPECT_EQ(GpuStartMarker_ReadAndDelete(settings_.c_str(), &renderer), row.read) << row.text;
        if (row.read) { EXPECT_EQ(renderer, row.renderer); }
        // The log line appears exactly when the read fails, but the file is deleted in both cases,
        // so a bad marker is met only once.
        EXPECT_EQ(log.Has("GPU start marker found but not readable, ignored"), !row.read) << row.text;
        EXPECT_FALSE(exists(marker_));
    }
    // 127 bytes at most are read, and the text stays terminated.
    WriteMarker("renderer=1" + std::string(300, '9'));
    int32_t renderer = 0;
    // After "renderer=" the 127 bytes still hold 118 digits, far beyond 32 bits, so the cut text
    // is refused like the long number above instead of being read as a shorter one.
    EXPECT_FALSE(GpuStartMarker_ReadAndDelete(settings_.c_str(), &renderer));
}

TEST_F(GpuStartMarkerTest, TooDeepAFolderHasNoMarker) {
    // The marker's name has 21 characters. A folder of 238 units gives 259, or 260 with the
    // terminator, and is accepted; one unit more is refused.
    char16_t path[kGpuMarkerPathUnits];
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    std::u16string deep238 = u"/" + std::u16string(236, u'a') + u"/";  // 238 units of folder
    std::u16string deep239 = u"/" + std::u16string(237, u'a') + u"/";  // 239 units
#pragma GCC diagnostic pop
    EXPECT_TRUE(GpuStartMarker_Path((deep238 + u"qorvane.ini").c_str(), path));
    EXPECT_EQ(std::u16string(path), deep238 + u"qorvane-gpu-start.txt");
    EXPECT_FALSE(GpuStartMarker_Path((deep239 + u"qorvane.ini").c_str(), path));
    // With no settings path, or one without a folder, the marker is the bare file name and so is
    // relative to the working directory.
    EXPECT_TRUE(GpuStartMarker_Path(nullptr, path));
    EXPECT_EQ(std::u16string(path), u"qorvane-gpu-start.txt");
    EXPECT_TRUE(GpuStartMarker_Path(u"qorvane.ini", path));
    EXPECT_EQ(std::u16string(path), u"qorvane-gpu-start.txt");

    // A real folder 239 units deep: nothing is written, nothing read.
    std::string folder = dir_ + "/";
    while (folder.size() < 239) folder += std::string(std::min<size_t>(200, 238 - folder.size()), 'b') + "/";
    // Parts of at most 200 characters stay within the usual limit on a single file name, and the
    // last part is cut so that its slash is character 239. A working directory too long for this
    // stops the test here.
    ASSERT_EQ(folder.size(), 239u);
    std::filesystem::create_directories(folder);
    std::u16string settings = widen(folder + "qorvane.ini");
    LogCapture log;
    GpuStartMarker_Write(settings.c_str(), 0, "Vulkan");
    EXPECT_FALSE(exists(folder + "qorvane-gpu-start.txt"));
    EXPECT_FALSE(GpuStartMarker_WrittenByThisRun());
    std::ofstream(folder + "qorvane-gpu-start.txt") << "renderer=0\r\n";
    int32_t renderer = -1;
    // A marker is really on disk by now, so the refusal comes from the length of the path and not
    // from a missing file. The file also has to stay, unlike an unreadable marker at a path that
    // fits.
    EXPECT_FALSE(GpuStartMarker_ReadAndDelete(settings.c_str(), &renderer));
    EXPECT_TRUE(exists(folder + "qorvane-gpu-start.txt"));
    // A folder too deep is passed over in silence, by the write as well as by the read.
    EXPECT_TRUE(log.Lines().empty());
}

namespace {
// One bit for each present mode, at the position of the mode's enum value. The rows pass a null
// user pointer, so this variable is what carries the answer and must be set before each choice.
uint32_t supportedModes = 0;
bool fakeSupports(SDL_GPUPresentMode mode, void*) { return (supportedModes & (1u << mode)) != 0; }
}  // namespace

// A wish for vsync is final even where every mode is supported. Without it mailbox comes before
// immediate, and vsync is the fallback when neither is supported.
TEST(GpuRulesTest, PresentModeFromWhatTheWindowSupports) {
    struct Row {
        bool vsync;
        uint32_t supported;
        const char* mode;
    } rows[] = {
        {true, ~0u, "vsync"},
        {false, ~0u, "mailbox"},
        {false, 1u << SDL_GPU_PRESENTMODE_IMMEDIATE, "immediate"},
        {false, 0, "vsync"},
        {false, 1u << SDL_GPU_PRESENTMODE_MAILBOX, "mailbox"},
    };
    for (const Row& row : rows) {
        supportedModes = row.supported;
        EXPECT_STREQ(GpuRenderer_PresentModeName(GpuRenderer_ChoosePresentMode(row.vsync, fakeSupports, nullptr)),
                     row.mode);
    }
}

// The count starts again after each claim, which is why 240 calls give two claims, at 120 and 240,
// and not one for every call from the 120th on.
TEST(GpuRulesTest, ClaimWithoutSwapchainEvery120FramesOrOnRequest) {
    GpuSwapchainTracking t{};
    int claims = 0;
    for (int frame = 1; frame <= 240; ++frame) {
        if (GpuSwapchain_ClaimDue(&t)) {
            ++claims;
            EXPECT_TRUE(frame == 120 || frame == 240) << frame;
        }
    }
    EXPECT_EQ(claims, 2);
    t.claimRequested = true;
    // A request is answered at once without waiting for the count and is used up by the answer, so
    // the next call claims nothing.
    EXPECT_TRUE(GpuSwapchain_ClaimDue(&t));
    EXPECT_FALSE(t.claimRequested);
    EXPECT_FALSE(GpuSwapchain_ClaimDue(&t));
}

// A difference in size must last 30 frames in a row before it claims, so that a resize in progress
// does not claim on every frame.
TEST(GpuRulesTest, ASwapchainThatKeepsItsSizeIsClaimedOncePerWindowSize) {
    GpuSwapchainTracking t{};
    t.lastWidth = 1280;
    t.lastHeight = 720;
    int claims = 0;
    // The bool result adds 0 or 1, so claims counts the calls that returned true.
    for (int frame = 1; frame <= 29; ++frame) claims += GpuSwapchain_WindowMismatch(&t, false, true, 1920, 1080);
    EXPECT_EQ(claims, 0);
    EXPECT_TRUE(GpuSwapchain_WindowMismatch(&t, false, true, 1920, 1080));
    // The swapchain keeps 1280 x 720: the same window size does not claim again.
    for (int frame = 0; frame < 100; ++frame) claims += GpuSwapchain_WindowMismatch(&t, false, true, 1920, 1080);
    EXPECT_EQ(claims, 0);
    // A following frame resets the count; minimised or unknown sizes follow too.
    GpuSwapchainTracking u{};
    u.lastWidth = 640;
    u.lastHeight = 480;
    for (int frame = 0; frame < 29; ++frame) GpuSwapchain_WindowMismatch(&u, false, true, 800, 600);
    EXPECT_FALSE(GpuSwapchain_WindowMismatch(&u, true, true, 800, 600));
    // Without the reset by the frame before, the first of these calls would be the 30th difference
    // and would claim.
    for (int frame = 0; frame < 29; ++frame) EXPECT_FALSE(GpuSwapchain_WindowMismatch(&u, false, true, 800, 600));
    // This would be the 30th difference in a row if an unknown size counted as one.
    EXPECT_FALSE(GpuSwapchain_WindowMismatch(&u, false, false, 0, 0));
    EXPECT_FALSE(GpuSwapchain_WindowMismatch(&u, false, true, 640, 480));
}

// The limit applies to the sum of what is used and what is asked for: 1900 still fits and 1901
// does not. 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a plain 32-bit sum would let the last case
// through.
TEST(GpuRulesTest, DescriptorBudgetSplitsAbove1900) {
    EXPECT_FALSE(GpuRenderer_BudgetExceeded(1899, 1));
    EXPECT_TRUE(GpuRenderer_BudgetExceeded(1900, 1));
    EXPECT_FALSE(GpuRenderer_BudgetExceeded(1898, 2));
    EXPECT_TRUE(GpuRenderer_BudgetExceeded(1899, 2));
    EXPECT_TRUE(GpuRenderer_BudgetExceeded(0xFFFFFFFFu, 2));
}

// The variable wins over the setting and ignores case. An unknown word is logged and leaves the
// choice to the setting, where 1 is exact and an unknown value such as 2 falls back to smooth, 0.
TEST(GpuRulesTest, RasterFromTheVariableOrTheSetting) {
    struct Row {
        const char* value;
        uint32_t setting;
        uint32_t raster;
        bool logged;
    } rows[] = {{"EXACT", 0, 1, false}, {"smooth", 1, 0, false}, {"fast", 1, 1, true},
                {"fast", 0, 0, true},   {nullptr, 1, 1, false},  {nullptr, 2, 0, false}};
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_EQ(GpuRenderer_ChooseRaster(row.value, row.setting), row.raster);
        EXPECT_EQ(log.Has("SDL_GPU renderer: OPEN_QORVANE_GPU_RASTER=fast ignored (smooth or exact)"), row.logged);
    }
}

TEST(GpuRulesTest, CaptureBoundsAreCheckedIn64Bits) {
    uint32_t pitch = 0, bytes = 0;
    // Offset and size are scaled together: (2 + 10) x 3 = 36 fits in 120 and (3 + 10) x 3 = 39
    // fits in 90.
    EXPECT_TRUE(GpuRenderer_CaptureFits(2, 3, 10, 10, 3, 120, 90, &pitch, &bytes));
    // The scaled width of 30 pixels is raised to a row of 64. The pitch is in pixels, so 30 rows
    // of 4-byte pixels need 64 x 30 x 4 = 7680 bytes.
    EXPECT_EQ(pitch, 64u);
    EXPECT_EQ(bytes, 64u * 30 * 4);
    // (31 + 10) x 3 = 123, three pixels past the right edge of 120. The two rows below refuse a
    // negative offset and an empty width.
    EXPECT_FALSE(GpuRenderer_CaptureFits(31, 0, 10, 10, 3, 120, 90, &pitch, &bytes));
    EXPECT_FALSE(GpuRenderer_CaptureFits(-1, 0, 1, 1, 1, 120, 90, &pitch, &bytes));
    EXPECT_FALSE(GpuRenderer_CaptureFits(0, 0, 0, 1, 1, 120, 90, &pitch, &bytes));
    // (x + width) x scale wraps to 0 in 32 bits: refused, not passed.
    EXPECT_FALSE(GpuRenderer_CaptureFits(0, 0, 0x80000000u, 1, 2, 16384, 16384, &pitch, &bytes));
    // Here the sum alone wraps: 0x7FFFFFFF + 0x80000001 is 2^32 even at scale 1, so widening only
    // the multiplication would not be enough.
    EXPECT_FALSE(GpuRenderer_CaptureFits(0x7FFFFFFF, 0, 0x80000001u, 1, 1, 16384, 16384, &pitch, &bytes));
    // The download's bytes past 32 bits fail even where the target were that large.
    EXPECT_FALSE(GpuRenderer_CaptureFits(0, 0, 0x8000, 0x8000, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, &pitch, &bytes));
    // One row fewer gives 0xFFFE0000 bytes, which still fits in 32 bits, while the 0x8000 rows
    // above come to exactly 2^32.
    EXPECT_TRUE(GpuRenderer_CaptureFits(0, 0, 0x8000, 0x7FFF, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, &pitch, &bytes));
    EXPECT_EQ(bytes, 0x8000u * 0x7FFF * 4);
}

// Renderer 1 is the number the marker tests write with the name "DirectX 12". The other checks
// hold only while no renderer is running in this process.
TEST(GpuRulesTest, WithoutADeviceNothingRunsAndDirect3D12IsNeverOffered) {
    EXPECT_FALSE(GpuRenderer_IsSupported(1));
    EXPECT_FALSE(GpuRenderer_IsActive());
    EXPECT_FALSE(GpuRenderer_IsFailing());
    EXPECT_FALSE(GpuRenderer_DrawsScenes());
    uint32_t pixel = 0;
    // The pixel is real and its pitch of 4 bytes matches a 1 x 1 frame, so the refusal is not owed
    // to bad arguments.
    EXPECT_FALSE(GpuRenderer_UploadSoftwareFrame(&pixel, 4, 1, 1));
    EXPECT_FALSE(GpuRenderer_Frame(nullptr));
    EXPECT_FALSE(GpuRenderer_CaptureFrame(0, 0, 1, 1, &pixel));
    GpuRenderer_SetUiScale(0);
    // The scale is held between 1 and 8 even without a device. It lives in the global renderer
    // state, so the test sets it back to 1 for those that follow.
    EXPECT_EQ(GpuRenderer.uiScale, 1);
    GpuRenderer_SetUiScale(12);
    EXPECT_EQ(GpuRenderer.uiScale, 8);
    GpuRenderer_SetUiScale(1);
    LogCapture log;
    GpuRenderer_SetExactRaster(true);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(GpuShaderTest, BlobsByTheDevicesFormat) {
    const GpuShaderEntry* shader = GpuShader_Find("FragmentTestMain");
    ASSERT_NE(shader, nullptr);
    uint32_t size = 0;
    const uint8_t* blob = GpuShader_Blob(shader, SDL_GPU_SHADERFORMAT_SPIRV, &size);
    ASSERT_NE(blob, nullptr);
    // A SPIR-V module starts with a header of five 32-bit words, so anything shorter than 20 bytes
    // cannot be one. The first word is the magic number checked below, copied out because a byte
    // pointer promises no alignment.
    ASSERT_GE(size, 20u);
    uint32_t magic;
    memcpy(&magic, blob, 4);
    EXPECT_EQ(magic, 0x07230203u);
    EXPECT_EQ(GpuShader_Blob(shader, SDL_GPU_SHADERFORMAT_DXBC, &size), nullptr);
    // size still held the SPIR-V length, so a failed lookup has to clear it and not just return
    // null.
    EXPECT_EQ(size, 0u);
    // The device is null as well, yet the error must name the missing shader: the lookup comes
    // before any use of the device.
    EXPECT_EQ(GpuShader_Create(nullptr, SDL_GPU_SHADERFORMAT_DXBC, "FragmentTestMain"), nullptr);
    EXPECT_STREQ(SDL_GetError(), "no DXBC shader for FragmentTestMain");
    EXPECT_EQ(GpuShader_Create(nullptr, SDL_GPU_SHADERFORMAT_SPIRV, "Missing"), nullptr);
    EXPECT_STREQ(SDL_GetError(), "no SPIR-V shader for Missing");
}

// SDL's offscreen driver needs a headless surface to present a Vulkan window;
// where the loader lacks it, Vulkan is not offered (so a start cannot create a
// device only to fail its window claim).
TEST(GpuRulesTest, VulkanIsOfferedOnlyWhereTheWindowsCanPresent) {
    // The offscreen driver whatever SDL_VIDEO_DRIVER says, and SDL's video of
    // the device tests back as it was afterwards.
    SdlVideoSetAside aside;
    // Override priority is needed because a hint set at normal priority gives way to an
    // environment variable of the same name.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("offscreen", 64, 48, SDL_WINDOW_HIDDEN | SDL_WINDOW_VULKAN);
    // Where no such window can be made, only the extension check at the end runs. A loader that
    // has the headless extension gets no check either, since support then depends on the machine.
    if (window != nullptr) {
        const char* headless[] = {"VK_EXT_headless_surface"};
        if (!OsVulkan_HasInstanceExtensions(headless, 1)) {
            EXPECT_FALSE(GpuRenderer_IsSupported(0));
            EXPECT_STREQ(SDL_GetError(), "the Vulkan loader lacks the surface extensions of the offscreen video driver");
        }
        SDL_DestroyWindow(window);
    }
    // One name that a loader may well have beside one that none has: the answer must be true only
    // if all names are found, not if some are.
    const char* missing[] = {"VK_KHR_surface", "VK_QORVANE_no_such_extension"};
    EXPECT_FALSE(OsVulkan_HasInstanceExtensions(missing, 2));
}
