// Camera flights: a two-keyframe flight from rest (half-way at t = 96, exact
// at its end), the yaw unwrapping, the slopes a restarted flight keeps, the
// fitted system of several keyframes checked in double precision against
// the conditions it stands for, eleven keyframes, and the mends (counts 0
// and 1, times that do not rise, the saturating value, the missing blocks).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/startup.h"
#include "render/camera.h"
#include "render/camera_flight.h"
#include "tests/fixtures/log_capture.h"

namespace {

CameraKeyframe Key(int32_t x, int32_t y, int32_t z, int32_t focal, int32_t yaw, int32_t pitch, uint32_t time) {
    return {x, y, z, focal, yaw, pitch, time, 0};
}

class CameraFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FixedMath_BuildSineTable();
        // The two blocks Game_LoadCoreAssets takes, once per run.
        if (CoreBlocks.cameraFlightBuffers == nullptr) {
            ASSERT_EQ(MemoryArena_Alloc(0x6000, &CoreBlocks.cameraFlightBuffers), 0u);
            ASSERT_EQ(MemoryArena_Alloc(0x300, &CoreBlocks.cameraFlightHeaders), 0u);
        }
        CameraFlight_ResetMessages();
        Camera_ResetFlight();
        Camera_Of(node_.data())->pitchMin = -0x4000;
        Camera_Of(node_.data())->pitchMax = 0x4000;
        Camera_Of(node_.data())->distanceMin = 1024;
        Camera_Of(node_.data())->distanceMax = 0x7F000;
        Camera_Of(node_.data())->projectionShift = 3;
    }
    CameraRecord* View() { return Camera_Of(node_.data()); }
    uint32_t Fly(std::vector<CameraKeyframe>& keys, uint32_t t) {
        return Camera_FlyKeyframes(static_cast<uint32_t>(keys.size()), keys.data(), t, node_.data());
    }
    // eye x, y, z, focal length, yaw, pitch of the view.
    std::vector<int32_t> Camera() {
        return {View()->eyeX, View()->eyeY, View()->eyeZ, View()->focalLength, static_cast<int32_t>(View()->yaw),
                View()->pitch};
    }
    static std::vector<int32_t> Values(const CameraKeyframe& k) {
        return {k.x, k.y, k.z, k.focalLength, static_cast<int32_t>(static_cast<uint32_t>(k.yaw) & 0xFFFF), k.pitch};
    }
    static std::vector<float> Slopes() {
        std::vector<float> out;
        for (const CameraFlightChannel& ch : CameraFlightChannels) out.push_back(ch.startSlope);
        return out;
    }

    std::vector<uint32_t> node_ = std::vector<uint32_t>(104, 0);
};

TEST_F(CameraFlightTest, TwoKeyframesFromRestPassHalfWayAndEndExactly) {
    std::vector<CameraKeyframe> keys = {Key(0, 100, 5000, 2048, 0x1000, -0x800, 0),
                                        Key(10001, -900, 1000, 4096, 0x3000, -0x1800, 192)};
    Camera_PrepareKeyframeFlight(2, keys.data());
    for (const CameraFlightChannel& ch : CameraFlightChannels) EXPECT_EQ(ch.unknownCount, 4);
    EXPECT_EQ(Fly(keys, 0), 1u);
    std::vector<int32_t> start = Camera();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(start[i], Values(keys[0])[i], 1) << i;
    for (float slope : Slopes()) EXPECT_NEAR(slope, 0.0f, 1e-3f) << "from rest";
    EXPECT_EQ(Fly(keys, 96), 1u);
    const std::vector<int32_t> half = {5000, -400, 3000, 3072, 0x2000, -0x1000};
    std::vector<int32_t> middle = Camera();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(middle[i], half[i], 1) << i;
    EXPECT_EQ(View()->projectionShift, 3) << "the view's own shift";
    // Moving fastest half-way: the slope of x is 1.5 x the mean.
    EXPECT_NEAR(CameraFlightChannels[0].startSlope, 1.5f * 10001.0f / 192.0f, 0.01f);
    // Every step moves the same way, never past the end.
    int32_t previous = Camera()[0];
    for (uint32_t t = 97; t < 192; ++t) {
        EXPECT_EQ(Fly(keys, t), 1u);
        EXPECT_GE(Camera()[0], previous) << t;
        EXPECT_LE(Camera()[0], 10001) << t;
        previous = Camera()[0];
    }
    EXPECT_EQ(Fly(keys, 192), 0u);
    EXPECT_EQ(Camera(), Values(keys[1]));
    EXPECT_EQ(Slopes(), std::vector<float>(6, 0.0f));
    EXPECT_EQ(Fly(keys, 5000), 0u);
    EXPECT_EQ(Camera(), Values(keys[1]));
    // The camera obeys Camera_SetAngles's limits in flight: pitch within the
    // record's limits, focal length at least 1024.
    View()->pitchMax = -0x1200;
    keys = {Key(0, 0, 0, 0, 0, -0x1000, 0), Key(0, 0, 0, 0, 0, -0x1000, 64)};
    Camera_PrepareKeyframeFlight(2, keys.data());
    EXPECT_EQ(Fly(keys, 32), 1u);
    EXPECT_EQ(View()->pitch, -0x1200);
    EXPECT_EQ(View()->focalLength, 1024);
}

TEST_F(CameraFlightTest, YawsUnwrapToTheShorterTurn) {
    std::vector<CameraKeyframe> keys = {Key(0, 0, 0, 2048, 0xF000, 0, 0), Key(0, 0, 0, 2048, 0x1000, 0, 192)};
    Camera_PrepareKeyframeFlight(2, keys.data());
    EXPECT_EQ(keys[0].yaw, 0xF000);
    EXPECT_EQ(keys[1].yaw, 0x11000);
    EXPECT_EQ(Fly(keys, 96), 1u);
    int32_t turn = static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(View()->yaw)));
    EXPECT_LE(std::abs(turn), 1) << "half-way through 0x10000, not 0x8000";
    EXPECT_EQ(Fly(keys, 192), 0u);
    EXPECT_EQ(View()->yaw, 0x1000u);
    // Backwards, and a chain whose later steps compare with the stored yaws:
    // 0x1000 -> 0xF000 -> 0x7000 -> 0x6000 -> 0xE800 (a half turn exactly
    // keeps its sign; a stored yaw outside 16 bits counts by its low half).
    keys = {Key(0, 0, 0, 0, 0x1000, 0, 0), Key(0, 0, 0, 0, 0xF000, 0, 10), Key(0, 0, 0, 0, 0x7000, 0, 20),
            Key(0, 0, 0, 0, 0x36000, 0, 30), Key(0, 0, 0, 0, 0xE800, 0, 40)};
    Camera_PrepareKeyframeFlight(5, keys.data());
    EXPECT_EQ(keys[1].yaw, -0x1000);
    EXPECT_EQ(keys[2].yaw, -0x9000);
    EXPECT_EQ(keys[3].yaw, -0xA000);
    EXPECT_EQ(keys[4].yaw, -0x11800);
    // A second preparation of the rewritten keyframes changes nothing.
    Camera_PrepareKeyframeFlight(5, keys.data());
    EXPECT_EQ(keys[4].yaw, -0x11800);
}

TEST_F(CameraFlightTest, AFlightPreparedInFlightStartsWithTheOldSlopes) {
    std::vector<CameraKeyframe> first = {Key(0, 0, 0, 2048, 0, 0, 0), Key(40000, -8000, 3000, 2048, 0x2000, -0x800, 192)};
    Camera_PrepareKeyframeFlight(2, first.data());
    EXPECT_EQ(Fly(first, 60), 1u);
    std::vector<float> carried = Slopes();
    for (size_t i : {0u, 1u, 2u, 4u, 5u}) EXPECT_NE(carried[i], 0.0f) << i;
    // From where the camera is to elsewhere: the new curve leaves with the old slopes.
    std::vector<int32_t> here = Camera();
    std::vector<CameraKeyframe> second = {Key(here[0], here[1], here[2], here[3], here[4], here[5], 0),
                                          Key(-5000, 9000, 100, 4096, 0x9000, -0x2000, 192)};
    Camera_PrepareKeyframeFlight(2, second.data());
    for (uint32_t i = 0; i < kCameraFlightChannels; ++i) {
        float slope = Spline_SlopeAt(0, 0, CameraFlightChannels[i].coefficients);
        EXPECT_NEAR(slope, carried[i], 1e-3f + std::fabs(carried[i]) * 1e-4f) << i;
    }
    // After a flight's end, or a reset, the next one starts from rest.
    EXPECT_EQ(Fly(second, 192), 0u);
    Camera_PrepareKeyframeFlight(2, first.data());
    EXPECT_NEAR(Spline_SlopeAt(0, 0, CameraFlightChannels[0].coefficients), 0.0f, 1e-3f);
    EXPECT_EQ(Fly(first, 60), 1u);
    Camera_ResetFlight();
    EXPECT_EQ(Slopes(), std::vector<float>(6, 0.0f));
}

// The fitted polynomials, evaluated in double precision, meet their
// conditions: each segment starts and ends on its keyframes, slopes and
// curvatures agree at the inner keyframes, the first slope is the start
// slope and the last is zero.
TEST_F(CameraFlightTest, TheFitMeetsItsConditionsAtEveryKeyframe) {
    std::vector<CameraKeyframe> keys;
    const int32_t xs[] = {0, 30000, 25000, -10000, 12000, 500, 70000, 69000, 1000};
    const uint32_t times[] = {0, 100, 180, 300, 350, 500, 640, 700, 900};
    for (uint32_t count = 2; count <= 9; ++count) {
        SCOPED_TRACE(count);
        keys.clear();
        for (uint32_t k = 0; k < count; ++k) keys.push_back(Key(xs[k], -xs[k] / 2, k * 1000, 2048, 0, 0, times[k]));
        float coefficients[32], matrix[32 * 32];
        int32_t unknowns = 0;
        const float startSlope = 3.5f;
        Spline_Setup(startSlope, &unknowns, coefficients, matrix, count, 0, keys.data());
        ASSERT_EQ(unknowns, static_cast<int32_t>(4 * (count - 1)));
        Spline_SolveSystem(unknowns, coefficients, matrix);
        auto p = [&](uint32_t s, double t, int derivative) {
            const float* c = coefficients + 4 * s;
            if (derivative == 0) return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
            if (derivative == 1) return c[1] + t * (2.0 * c[2] + 3.0 * t * c[3]);
            return 2.0 * c[2] + 6.0 * t * c[3];
        };
        const double scale = 70000.0 / 4096;  // the values' size in scaled units
        for (uint32_t s = 0; s + 1 < count; ++s) {
            double t0 = times[s] / 4096.0, t1 = times[s + 1] / 4096.0;
            EXPECT_NEAR(p(s, t0, 0), xs[s] / 4096.0, scale * 1e-3) << s;
            EXPECT_NEAR(p(s, t1, 0), xs[s + 1] / 4096.0, scale * 1e-3) << s;
            if (s + 2 < count) {
                EXPECT_NEAR(p(s, t1, 1), p(s + 1, t1, 1), scale * 40 * 1e-3) << s;
                EXPECT_NEAR(p(s, t1, 2), p(s + 1, t1, 2), scale * 2000 * 1e-3) << s;
            }
        }
        EXPECT_NEAR(p(0, 0, 1), startSlope, scale * 40 * 1e-3);
        EXPECT_NEAR(p(count - 2, times[count - 1] / 4096.0, 1), 0.0, scale * 40 * 1e-3);
        // The integer values at the keyframes, as the camera sees them.
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t segment = k == 0 ? 0 : k - 1;
            EXPECT_NEAR(Spline_ValueAt(times[k], segment, coefficients), xs[k], 2) << k;
        }
    }
}

TEST_F(CameraFlightTest, ElevenKeyframesFitNineAndAreLoggedOnce) {
    LogCapture log;
    std::vector<CameraKeyframe> keys;
    for (uint32_t k = 0; k < 11; ++k) {
        keys.push_back(Key(static_cast<int32_t>(k * 1000), 0, 0, 2048, 0, 0, k * 50));
    }
    Camera_PrepareKeyframeFlight(11, keys.data());
    Camera_PrepareKeyframeFlight(11, keys.data());
    EXPECT_EQ(log.CountStartingWith("spline:"), 1u);
    EXPECT_TRUE(log.Has("spline: keyframe count 11 out of 2..9, clamped"));
    for (const CameraFlightChannel& ch : CameraFlightChannels) EXPECT_EQ(ch.unknownCount, 32);
    // Through the fitted part: on keyframe 5 at its time.
    EXPECT_EQ(Fly(keys, 250), 1u);
    EXPECT_NEAR(View()->eyeX, 5000, 1);
    EXPECT_EQ(Fly(keys, 399), 1u);
    // At the ninth keyframe's time the fit is over: the last keyframe.
    EXPECT_EQ(Fly(keys, 400), 0u);
    EXPECT_EQ(Camera(), Values(keys[10]));
    EXPECT_EQ(Slopes(), std::vector<float>(6, 0.0f));
}

TEST_F(CameraFlightTest, MendedCountsTimesAndValues) {
    LogCapture log;
    // Count 0: nothing, the slopes from rest.
    std::vector<CameraKeyframe> two = {Key(0, 0, 0, 2048, 0, 0, 0), Key(9000, 0, 0, 2048, 0, 0, 100)};
    Camera_PrepareKeyframeFlight(2, two.data());
    EXPECT_EQ(Fly(two, 50), 1u);
    EXPECT_NE(Slopes()[0], 0.0f);
    EXPECT_EQ(Camera_FlyKeyframes(0, two.data(), 50, node_.data()), 0u);
    EXPECT_EQ(Slopes(), std::vector<float>(6, 0.0f));

    // Count 1: nothing prepared, the camera lands on the one keyframe (a
    // vector of exactly one, so that a read of a second shows).
    std::vector<CameraKeyframe> one = {Key(123, 456, 789, 3000, 0x1234, -0x100, 0)};
    Camera_PrepareKeyframeFlight(1, one.data());
    Camera_PrepareKeyframeFlight(1, one.data());
    EXPECT_EQ(log.CountStartingWith("Camera_PrepareKeyframeFlight: keyframe count 1 below 2"), 1u);
    EXPECT_EQ(Fly(one, 0), 0u);
    EXPECT_EQ(Camera(), Values(one[0]));

    // Times that do not rise: logged once, the flight lands on its last keyframe.
    for (uint32_t repeat : {50u, 30u}) {
        std::vector<CameraKeyframe> keys = {Key(0, 0, 0, 2048, 0, 0, 0), Key(1000, 0, 0, 2048, 0, 0, 50),
                                            Key(2000, 0, 0, 2048, 0x4000, 0, repeat)};
        Camera_PrepareKeyframeFlight(3, keys.data());
        EXPECT_EQ(Fly(keys, 10), 0u) << repeat;
        EXPECT_EQ(Camera(), Values(keys[2])) << repeat;
    }
    EXPECT_EQ(log.CountStartingWith("Camera_PrepareKeyframeFlight: keyframe 2 time"), 1u);
    EXPECT_TRUE(log.Has("Camera_PrepareKeyframeFlight: keyframe 2 time 50 does not rise after 50; the flight lands on "
                        "its last keyframe"));
    // A good flight afterwards flies again.
    Camera_PrepareKeyframeFlight(2, two.data());
    EXPECT_EQ(Fly(two, 50), 1u);

    // Values saturate to 32 bits; NaN gives 0; halves round to even.
    struct Case {
        float c0, c1;
        uint32_t t;
        int32_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1e6f, 0, 0, INT32_MAX},       {-1e6f, 0, 0, INT32_MIN},      {524288.0f, 0, 0, INT32_MAX},
        {-524288.0f, 0, 0, INT32_MIN}, {nan, 0, 0, 0},                {0.5f / 4096, 0, 0, 0},
        {1.5f / 4096, 0, 0, 2},        {-2.5f / 4096, 0, 0, -2},      {0, 1.0f, 0xFFFFF000u, -4096},
        {0, std::numeric_limits<float>::infinity(), 4096, INT32_MAX},
    };
    for (const Case& c : cases) {
        const float coefficients[32] = {c.c0, c.c1};
        EXPECT_EQ(Spline_ValueAt(c.t, 0, coefficients), c.expected) << c.c0 << " " << c.c1;
    }
    // A segment past the eighth reads the eighth's coefficients.
    float coefficients[32] = {};
    coefficients[28] = 1.0f;
    EXPECT_EQ(Spline_ValueAt(0, 8, coefficients), 4096);
    EXPECT_EQ(Spline_ValueAt(0, 0xFFFFFFFFu, coefficients), 4096);
}

TEST_F(CameraFlightTest, WithoutItsBlocksAFlightLandsOnItsLastKeyframe) {
    LogCapture log;
    void* buffers = CoreBlocks.cameraFlightBuffers;
    CoreBlocks.cameraFlightBuffers = nullptr;
    std::vector<CameraKeyframe> keys = {Key(0, 0, 0, 2048, 0, 0, 0), Key(9000, 1, 2, 3000, 0x100, -0x100, 100)};
    Camera_PrepareKeyframeFlight(2, keys.data());
    CoreBlocks.cameraFlightBuffers = buffers;
    EXPECT_EQ(Fly(keys, 50), 0u);
    EXPECT_EQ(Camera(), Values(keys[1]));
    EXPECT_TRUE(log.Has("Camera_PrepareKeyframeFlight: the flight blocks are not allocated; the flight lands on its "
                        "last keyframe"));
}

}  // namespace
