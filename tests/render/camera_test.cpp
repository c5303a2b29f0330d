// The camera of a scene view node: the limit modes as one table (with a
// minimum above its maximum), every operation against values worked out by
// hand on right-angle views and against the eye-target invariant, which
// operations invalidate the view, the update against a ridge-and-water
// fixture field (ground against surface, the surface-only flag, a level view,
// no grid) and the ground-plane step's arithmetic at its extremes, and the
// callers' fixed patterns.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "render/camera.h"
#include "terrain/field_ray.h"
#include "tests/fixtures/field_file.h"

namespace {

// A scene view node's 416 bytes with its camera fields set up as the
// scene view's relocation leaves them.
struct Node {
    std::vector<uint32_t> words = std::vector<uint32_t>(104, 0);
    CameraRecord* operator->() { return Camera_Of(words.data()); }
    void* get() { return words.data(); }
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedMath_BuildSineTable();
        node->pitchMin = -0x4000;
        node->pitchMax = 0x4000;
        node->distanceMin = 1024;
        node->distanceMax = 0x7F000;
    }
    // The camera looking along +x (yaw 0, pitch 0) from (1000, 2000, 3000)
    // at the target 4096 ahead.
    void LookAlongX() {
        node->eyeX = 1000;
        node->eyeY = 2000;
        node->eyeZ = 3000;
        node->yaw = 0;
        node->pitch = 0;
        node->focalLength = 4096;
        node->targetX = 1000 + 4096;
        node->targetY = 2000;
        node->targetZ = 3000;
        node->targetDistance = node->orbitDistance = 4096;
    }
    std::vector<int32_t> Eye() { return {node->eyeX, node->eyeY, node->eyeZ}; }
    std::vector<int32_t> Target() { return {node->targetX, node->targetY, node->targetZ}; }
    // target - eye against the view direction times the target distance.
    void ExpectInvariant(int32_t slack = 0) {
        FixedVector d{};
        FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(node->pitch), node->yaw, node->targetDistance);
        EXPECT_LE(std::abs(node->targetX - node->eyeX - d.x), slack);
        EXPECT_LE(std::abs(node->targetY - node->eyeY - d.y), slack);
        EXPECT_LE(std::abs(node->targetZ - node->eyeZ - d.z), slack);
    }

    Node node;
};

TEST_F(CameraTest, LimitModesOfPitchDistanceAndFocalLength) {
    enum Op { kOrbitPitch, kTiltInPlace, kAnglesPitch, kChangeDistance, kZoom, kAnglesFocal };
    const char* names[] = {"OrbitPitch", "TiltInPlace", "SetAngles pitch", "ChangeDistance", "Zoom", "SetAngles focal"};
    struct Case {
        uint32_t flags;
        int32_t minimum, maximum;  // the record's pitch or distance limits
        Op op;
        int32_t start, argument, expected;
    };
    constexpr uint32_t kRecord = 0, kFree = kCameraFreeLimits, kGame = kCameraFreeLimits | kCameraGameLimits;
    const Case cases[] = {
        // Record limits, then the absolute range.
        {kRecord, -0x3000, 0x1000, kOrbitPitch, 0, 0x100, 0x1000},
        {kRecord, -0x3000, 0x1000, kOrbitPitch, -0x2000, -0x200, -0x3000},
        {kRecord, -0x6000, 0x6000, kOrbitPitch, 0x3F00, 0x100, 0x4000},
        {kRecord, -0x6000, 0x6000, kTiltInPlace, -0x3F00, 0x100, -0x4000},
        {kRecord, -0x3000, 0x1000, kTiltInPlace, 0, -0x100, 0x1000},
        {kRecord, -0x3000, 0x1000, kAnglesPitch, 0, 0x2000, 0x1000},
        {kRecord, -0x6000, 0x6000, kAnglesPitch, 0, 0x5000, 0x4000},
        // The map mode bit alone keeps the record's limits.
        {kGame & ~kCameraFreeLimits, -0x3000, 0x1000, kOrbitPitch, 0, 0x100, 0x1000},
        // Minimum above maximum: a value ends at the maximum or the minimum.
        {kRecord, 0x1000, -0x1000, kAnglesPitch, 0, 0, -0x1000},
        {kRecord, 0x1000, -0x1000, kAnglesPitch, 0, -0x2000, 0x1000},
        {kRecord, 0x1000, -0x1000, kOrbitPitch, 0, -0x40, -0x1000},
        // Free: the absolute range only.
        {kFree, -0x100, 0x100, kOrbitPitch, 0, 0x300, 0x3000},
        {kFree, -0x100, 0x100, kAnglesPitch, 0, 0x5000, 0x4000},
        {kFree, -0x100, 0x100, kTiltInPlace, 0, -0x500, 0x4000},
        // Free with the map bit: the game view's pitch for the steps only.
        {kGame, -0x4000, 0x4000, kOrbitPitch, -2600, 3, -2560},
        {kGame, -0x4000, 0x4000, kTiltInPlace, -15000, 100, -15360},
        {kGame, -0x4000, 0x4000, kAnglesPitch, 0, -0x3800, -0x3800},
        {kGame, -0x4000, 0x4000, kAnglesPitch, 0, 0x5000, 0x4000},
        // Distance: record limits, then at least 1024.
        {kRecord, 2000, 0x10000, kChangeDistance, 0x8000, 0x400, 0x10000},
        {kRecord, 2000, 0x10000, kChangeDistance, 0x8000, -0x400, 2000},
        {kRecord, -5000, 0x10000, kChangeDistance, 0x8000, -0x400, 1024},
        {kRecord, 1024, 0x7F000, kZoom, 0x7E000, -0x200, 0x7F000},
        {kRecord, 1024, 0x7F000, kZoom, 2000, 0x100, 1024},
        {kRecord, 0x10000, 2000, kZoom, 0x8000, 0, 2000},
        {kFree, 0x10000, 0x20000, kChangeDistance, 0x8000, -0x400, 1024},
        {kFree, 0x10000, 0x20000, kZoom, 0x8000, -0x10000, 0x8000 + 0x100000},
        {kGame, 1024, 0x7F000, kChangeDistance, 0x9000, -0x400, 0x8000},
        {kGame, 1024, 0x7F000, kChangeDistance, 0x1F000, 0x400, 0x20000},
        {kGame, 1024, 0x7F000, kZoom, 0x1F000, -0x1000, 0x20000},
        {kGame, 1024, 0x7F000, kZoom, 0x9000, 0x1000, 0x8000},
        // Camera_SetAngles keeps the focal length at least 1024 in every mode.
        {kRecord, 2000, 0x10000, kAnglesFocal, 0, 0, 1024},
        {kGame, 1024, 0x7F000, kAnglesFocal, 0, 0x40000, 0x40000},
        {kFree, 1024, 0x7F000, kAnglesFocal, 0, -5, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[c.op]) + " flags " + std::to_string(c.flags) + " start " +
                     std::to_string(c.start) + " argument " + std::to_string(c.argument));
        Node n;
        n->flags = c.flags;
        n->pitchMin = n->distanceMin = c.minimum;
        n->pitchMax = n->distanceMax = c.maximum;
        switch (c.op) {
        case kOrbitPitch: n->pitch = c.start, Camera_OrbitPitch(c.argument, n.get()); break;
        case kTiltInPlace: n->pitch = c.start, Camera_TiltInPlace(c.argument, n.get()); break;
        case kAnglesPitch: Camera_SetAngles(2, c.argument, 0, 4096, n.get()); break;
        case kChangeDistance: n->orbitDistance = c.start, Camera_ChangeDistance(c.argument, n.get()); break;
        case kZoom: n->focalLength = c.start, Camera_Zoom(c.argument, n.get()); break;
        case kAnglesFocal: Camera_SetAngles(2, 0, 0, c.argument, n.get()); break;
        }
        int32_t result = c.op <= kAnglesPitch ? n->pitch : (c.op == kChangeDistance ? n->orbitDistance : n->focalLength);
        EXPECT_EQ(result, c.expected);
        if (c.op == kChangeDistance) {
            EXPECT_EQ(n->targetDistance, c.expected);
        }
    }
}

TEST_F(CameraTest, OperationsOnRightAngleViewsAndTheInvariant) {
    // Position: the distance to the target that stays.
    node->targetX = 100;
    node->targetY = 200;
    node->targetZ = 300;
    EXPECT_EQ(Camera_SetPosition(300 + 400, 200 + 300, 100, node.get()), 500);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{100, 500, 700}));
    EXPECT_EQ(node->targetDistance, 500);
    EXPECT_EQ(node->orbitDistance, 500);
    EXPECT_EQ(Target(), (std::vector<int32_t>{100, 200, 300}));

    // Angles: yaw masked, shift stored, eye and target kept.
    Camera_SetAngles(3, -0x800, 0x12345, 2048, node.get());
    EXPECT_EQ(node->yaw, 0x2345u);
    EXPECT_EQ(node->pitch, -0x800);
    EXPECT_EQ(node->focalLength, 2048);
    EXPECT_EQ(node->projectionShift, 3);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{100, 500, 700}));

    // Orbit: looking along +y at the target, the eye 1000 before it; pitch
    // and yaw as passed, also outside every limit.
    Camera_SetOrbit(0, 0x4000, 1000, 50, 20, 10, node.get());
    EXPECT_EQ(Target(), (std::vector<int32_t>{10, 20, 50}));
    EXPECT_EQ(Eye(), (std::vector<int32_t>{10, -980, 50}));
    EXPECT_EQ(node->targetDistance, 1000);
    EXPECT_EQ(node->orbitDistance, 1000);
    ExpectInvariant();
    Camera_SetOrbit(0x6000, 0x1C000, 4096, 0, 0, 0, node.get());
    EXPECT_EQ(node->pitch, 0x6000);
    EXPECT_EQ(node->yaw, 0x1C000u);
    Camera_SetOrbit(-0x1800, 0x2345, 0x9000, 7, 8, 9, node.get());
    ExpectInvariant(1);

    // Getters.
    LookAlongX();
    int32_t out[3];
    Camera_GetPosition(out, node.get());
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{1000, 2000, 3000}));
    Camera_GetAngles(out, node.get());
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{4096, 0, 0}));

    // Pans and dolly: eye and target together, by amount x 32.
    Camera_PanSideways(0, 10, node.get());  // yaw - 0x4000: along -y
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000 - 320, 3000}));
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000 + 4096, 2000 - 320, 3000}));
    LookAlongX();
    Camera_PanSideways(0x4000, 10, node.get());  // the elevation passed: straight up
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000, 3000 + 320}));
    LookAlongX();
    Camera_PanUpDown(10, node.get());  // pitch 0: elevation -0x4000, down
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000, 3000 - 320}));
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000 + 4096, 2000, 3000 - 320}));
    LookAlongX();
    node->pitch = -0x4000;  // looking down: the second form, along -x
    Camera_PanUpDown(10, node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 - 320, 2000, 3000}));
    LookAlongX();
    Camera_Dolly(10, node.get());  // backwards
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 - 320, 2000, 3000}));
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000 - 320 + 4096, 2000, 3000}));
    // Both up-down forms move across the view at any pitch.
    for (int32_t pitch : {-0x3000, -0x1234, 0x800, 0x3FFF}) {
        LookAlongX();
        node->pitch = pitch;
        node->yaw = 0x2222;
        Camera_PanUpDown(1000, node.get());
        FixedVector view{}, move{int32_t(node->eyeX - 1000), int32_t(node->eyeY - 2000), int32_t(node->eyeZ - 3000)};
        FixedMath_VectorFromAngles(&view, static_cast<uint32_t>(pitch), node->yaw, 0x10000000);
        EXPECT_LE(std::abs(FixedMath_Dot(&view, &move)), 2) << pitch;
        EXPECT_NEAR(static_cast<double>(FixedMath_VectorLength(&move)), 32000.0, 2.0) << pitch;
    }

    // Turning: about the target, or in place in the other sense.
    LookAlongX();
    Camera_OrbitYaw(0x400, node.get());  // + 0x4000: the eye 4096 before the target along +y
    EXPECT_EQ(node->yaw, 0x4000u);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 + 4096, 2000 - 4096, 3000}));
    ExpectInvariant();
    LookAlongX();
    Camera_OrbitYaw(1, node.get());
    EXPECT_EQ(node->yaw, 16u);
    ExpectInvariant();
    LookAlongX();
    Camera_TurnInPlace(1, node.get());
    EXPECT_EQ(node->yaw, 0xFFF0u);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000, 3000}));
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000 + 4096, 2000, 3000}));
    LookAlongX();
    Camera_OrbitPitch(-0x400, node.get());  // - 0x4000: the eye 4096 above the target
    EXPECT_EQ(node->pitch, -0x4000);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 + 4096, 2000, 3000 + 4096}));
    ExpectInvariant();
    LookAlongX();
    Camera_TiltInPlace(0x100, node.get());
    EXPECT_EQ(node->pitch, -0x1000);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000, 3000}));

    // Distance and zoom.
    LookAlongX();
    Camera_ChangeDistance(10, node.get());
    EXPECT_EQ(node->orbitDistance, 4096 + 640);
    EXPECT_EQ(node->targetDistance, 4096 + 640);
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 - 640, 2000, 3000}));
    ExpectInvariant();
    Camera_Zoom(10, node.get());
    EXPECT_EQ(node->focalLength, 4096 - 160);

    // Ground scroll: s = (targetDistance x 32) >> 16; dx along the view,
    // dy along yaw + 0x4000, each against its direction; heights stay.
    LookAlongX();
    node->targetDistance = 0x10000;  // s = 32
    Camera_ScrollGround(10, 0, node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 - 320, 2000, 3000}));
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000 + 4096 - 320, 2000, 3000}));
    LookAlongX();
    node->targetDistance = 0x10000;
    Camera_ScrollGround(0, -10, node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000 + 320, 3000}));
    LookAlongX();
    node->targetDistance = -0x10000;  // arithmetic shift: s = -32
    Camera_ScrollGround(10, 0, node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000 + 320, 2000, 3000}));

    // Saved copy and distance reset.
    LookAlongX();
    node->orbitDistance = 7000;
    Camera_SaveState(node.get());
    EXPECT_EQ(node->savedEyeX, 1000);
    EXPECT_EQ(node->savedEyeZ, 3000);
    EXPECT_EQ(node->savedFocalLength, 4096);
    EXPECT_EQ(node->savedDistance, 7000);
    node->targetDistance = 1234;
    Camera_ResetDistance(node.get());
    EXPECT_EQ(node->orbitDistance, 1234);
}

TEST_F(CameraTest, WhichOperationsInvalidateTheView) {
    const std::vector<std::pair<const char*, std::function<void(void*)>>> invalidating = {
        {"SetPosition", [](void* n) { Camera_SetPosition(1, 2, 3, n); }},
        {"SetAngles", [](void* n) { Camera_SetAngles(2, 0, 0, 4096, n); }},
        {"SetOrbit", [](void* n) { Camera_SetOrbit(0, 0, 4096, 0, 0, 0, n); }},
        {"RestoreState", [](void* n) { Camera_RestoreState(n); }},
        {"Update", [](void* n) { Camera_Update(n); }},
        {"Invalidate", [](void* n) { Camera_Invalidate(n); }},
        {"PanSideways", [](void* n) { Camera_PanSideways(0, 1, n); }},
        {"PanUpDown", [](void* n) { Camera_PanUpDown(1, n); }},
        {"Dolly", [](void* n) { Camera_Dolly(1, n); }},
        {"OrbitYaw", [](void* n) { Camera_OrbitYaw(1, n); }},
        {"TurnInPlace", [](void* n) { Camera_TurnInPlace(1, n); }},
        {"ChangeDistance", [](void* n) { Camera_ChangeDistance(1, n); }},
        {"Zoom", [](void* n) { Camera_Zoom(1, n); }},
        {"OrbitPitch", [](void* n) { Camera_OrbitPitch(1, n); }},
        {"TiltInPlace", [](void* n) { Camera_TiltInPlace(1, n); }},
        {"ScrollGround", [](void* n) { Camera_ScrollGround(1, 1, n); }},
    };
    const std::vector<std::pair<const char*, std::function<void(void*)>>> keeping = {
        {"SaveState", [](void* n) { Camera_SaveState(n); }},
        {"ResetDistance", [](void* n) { Camera_ResetDistance(n); }},
        {"GetPosition", [](void* n) { int32_t out[3]; Camera_GetPosition(out, n); }},
        {"GetAngles", [](void* n) { int32_t out[3]; Camera_GetAngles(out, n); }},
    };
    for (const auto& [name, op] : invalidating) {
        LookAlongX();
        node->flags = 0xFFFFFFFFu;
        op(node.get());
        EXPECT_EQ(node->flags, ~kCameraViewValid) << name;
    }
    for (const auto& [name, op] : keeping) {
        LookAlongX();
        node->flags = kCameraViewValid | 0x5;
        op(node.get());
        EXPECT_EQ(node->flags, kCameraViewValid | 0x5) << name;
    }
}

// Coordinates, angles and step products wrap as unsigned 32-bit values:
// stored values at the ends of the range give defined results (the
// sanitizer watches every operation).
TEST_F(CameraTest, ExtremeValuesWrap) {
    const int32_t extremes[] = {INT32_MIN, -1, INT32_MAX};
    for (int32_t a : extremes) {
        const int32_t minusA = static_cast<int32_t>(0u - static_cast<uint32_t>(a));
        for (uint32_t flags : {0u, kCameraFreeLimits, kCameraFreeLimits | kCameraGameLimits}) {
            Node n;
            n->flags = flags;
            n->eyeX = n->eyeY = n->eyeZ = a;
            n->targetX = n->targetY = n->targetZ = minusA;
            n->focalLength = n->orbitDistance = n->targetDistance = a;
            n->pitch = a;
            n->yaw = static_cast<uint32_t>(a);
            n->pitchMin = n->distanceMin = INT32_MIN;
            n->pitchMax = n->distanceMax = a;
            Camera_SetPosition(a, minusA, a, n.get());
            Camera_PanSideways(a, a, n.get());
            Camera_PanUpDown(a, n.get());
            Camera_Dolly(a, n.get());
            Camera_OrbitYaw(a, n.get());
            Camera_TurnInPlace(a, n.get());
            Camera_ChangeDistance(a, n.get());
            Camera_Zoom(a, n.get());
            n->pitch = a;
            Camera_OrbitPitch(a, n.get());
            Camera_TiltInPlace(a, n.get());
            n->targetDistance = a;
            Camera_ScrollGround(a, a, n.get());
            Camera_Update(n.get());
            Camera_SetOrbit(a, static_cast<uint32_t>(a), a, a, a, a, n.get());
            Camera_SetAngles(a, a, static_cast<uint32_t>(a), a, n.get());
            EXPECT_LE(n->yaw, 0xFFFFu);
            EXPECT_GE(n->focalLength, 1024);
        }
    }
    // The step products wrap: INT32_MAX x 16 is -16.
    LookAlongX();
    Camera_OrbitYaw(INT32_MAX, node.get());
    EXPECT_EQ(node->yaw, 0xFFF0u);
    LookAlongX();
    Camera_PanSideways(0, INT32_MAX, node.get());  // x 32: -32 along -y
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000 + 32, 3000}));
    // The eye and target pass the range's end and come round.
    LookAlongX();
    node->eyeX = INT32_MAX - 100;
    node->targetX = INT32_MAX;
    Camera_Dolly(-10, node.get());
    EXPECT_EQ(node->eyeX, INT32_MIN + 219);
    EXPECT_EQ(node->targetX, INT32_MIN + 319);
}

// --- the update ---------------------------------------------------------------------------

// A ridge across the field at columns 9 and 10 (ground 4000), a pond at
// columns 4 and 5 (ground 0, water 1500) and, with `sunkRidge`, water that
// lowers the ridge's surface to 500. The camera stands over column 1 of row
// 7 looking along +x, across the pond to the ridge.
Bytes RidgeField(bool sunkRidge) {
    FieldFileSpec spec;
    spec.width = 16;
    spec.height = 15;
    spec.ground = [](const FieldCellPlace& p) { return p.column == 9 || p.column == 10 ? 4000 : 0; };
    spec.water = [sunkRidge](const FieldCellPlace& p) {
        if (p.column == 4 || p.column == 5) return 1500;
        return sunkRidge && (p.column == 9 || p.column == 10) ? -3500 : 0;
    };
    return FieldFile_Build(spec);
}

TEST_F(CameraTest, UpdateTakesTheNearerOfGroundAndSurfaceOrTheGroundPlane) {
    Bytes ridge = RidgeField(false), sunk = RidgeField(true);
    auto* ridgeGrid = reinterpret_cast<FieldGridHeader*>(ridge.data());
    auto* sunkGrid = reinterpret_cast<FieldGridHeader*>(sunk.data());
    const int32_t eyeX = FieldLattice_X(7, 1) + 300, eyeY = FieldLattice_Y(7) - 100;
    const int32_t length = 4 * 0x7F000;
    enum Expect { kGround, kSurface, kKept };
    struct Case {
        const char* name;
        FieldGridHeader* grid;
        uint32_t flags;
        int32_t eyeZ;
        int32_t pitch;
        Expect expect;
    };
    const Case cases[] = {
        {"the pond's surface before the ridge", ridgeGrid, 0, 1000, 0, kSurface},
        {"above the pond: surface and ground meet the ridge alike", ridgeGrid, 0, 2000, 0, kGround},
        {"above the pond, the sunk ridge's surface below the ray", sunkGrid, 0, 2000, 0, kGround},
        {"surface only: the pond", ridgeGrid, kCameraSurfaceOnly, 1000, 0, kSurface},
        {"surface only, sunk ridge above the pond: no hit, level view kept", sunkGrid, kCameraSurfaceOnly, 2000, 0,
         kKept},
        {"over everything, level: kept", ridgeGrid, 0, 9000, 0, kKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node n;
        n->fieldGrid = Ptr32_FromPointer(c.grid);
        n->flags = c.flags | kCameraViewValid;
        n->distanceMax = 0x7F000;
        n->eyeX = eyeX;
        n->eyeY = eyeY;
        n->eyeZ = c.eyeZ;
        n->pitch = c.pitch;
        n->yaw = 0;
        n->targetX = 11;
        n->targetY = 22;
        n->targetZ = 33;
        n->targetDistance = 44;
        n->orbitDistance = 55;
        int32_t ground = 0, surface = 0;
        bool groundHit = FieldGrid_RayHitGround(0, 0, length, c.eyeZ, eyeY, eyeX, c.grid, &ground, nullptr);
        bool surfaceHit = FieldGrid_RayHitSurface(0, 0, length, c.eyeZ, eyeY, eyeX, c.grid, &surface);
        Camera_Update(n.get());
        EXPECT_EQ(n->flags & kCameraViewValid, 0u);
        EXPECT_EQ(n->orbitDistance, 55);
        if (c.expect == kKept) {
            EXPECT_EQ(n->targetX, 11);
            EXPECT_EQ(n->targetZ, 33);
            EXPECT_EQ(n->targetDistance, 44);
            continue;
        }
        ASSERT_TRUE(c.expect == kGround ? groundHit : surfaceHit);
        int32_t d = c.expect == kGround ? ground : surface;
        if (c.expect == kSurface && c.flags == 0) {
            ASSERT_LT(surface, ground);
        }
        if (c.expect == kGround && surfaceHit) {
            ASSERT_LE(ground, surface);
        }
        EXPECT_EQ(n->targetDistance, d);
        EXPECT_EQ(n->targetX, eyeX + d);
        EXPECT_EQ(n->targetY, eyeY);
        EXPECT_EQ(n->targetZ, c.eyeZ);
    }
    // The hits lie where the field says: the pond's edge between columns 3
    // and 4 (its surface rising to 1500), the ridge's face between 8 and 9.
    Node n;
    n->fieldGrid = Ptr32_FromPointer(ridgeGrid);
    n->distanceMax = 0x7F000;
    n->eyeX = eyeX, n->eyeY = eyeY, n->eyeZ = 1000;
    Camera_Update(n.get());
    EXPECT_GT(n->targetX, FieldLattice_X(7, 3));
    EXPECT_LT(n->targetX, FieldLattice_X(7, 4));
    n->eyeZ = 2000;
    Camera_Update(n.get());
    EXPECT_GT(n->targetX, FieldLattice_X(7, 8));
    EXPECT_LT(n->targetX, FieldLattice_X(7, 9));
}

TEST_F(CameraTest, UpdateWithoutAGridMeetsTheGroundPlane) {
    struct Case {
        int32_t pitch;
        uint32_t yaw;
        int32_t eyeZ;
        std::vector<int32_t> target;
        int32_t distance;
    };
    const Case cases[] = {
        {-0x2000, 0, 1000, {1000 + 1000, 2000, 0}, 1414},         // 45 degrees down along +x
        {-0x2000, 0x4000, 1000, {1000, 2000 + 1000, 0}, 1414},    // along +y
        {-0x4000, 0x1234, 1000, {1000, 2000, 0}, 1000},           // straight down
        {-0x2000, 0x8000, -1000, {1000 + 1000, 2000, 0}, 1414},   // below the plane: the ray's line behind it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        Node n;
        n->flags = kCameraViewValid;
        n->distanceMax = 0x7F000;
        n->eyeX = 1000;
        n->eyeY = 2000;
        n->eyeZ = c.eyeZ;
        n->pitch = c.pitch;
        n->yaw = c.yaw;
        Camera_Update(n.get());
        EXPECT_EQ((std::vector<int32_t>{n->targetX, n->targetY, n->targetZ}), c.target);
        EXPECT_EQ(n->targetDistance, c.distance);
        EXPECT_EQ(n->flags, 0u);
    }
    // Level: nothing met, the target kept.
    Node n;
    n->eyeZ = 1000;
    n->targetX = 5;
    n->targetDistance = 6;
    n->flags = kCameraViewValid;
    Camera_Update(n.get());
    EXPECT_EQ(n->targetX, 5);
    EXPECT_EQ(n->targetDistance, 6);
    EXPECT_EQ(n->flags, 0u);
    // A nearly level ray from high up: the run is far beyond 32 bits and
    // wraps; every step stays defined (the sanitizer watches).
    n->pitch = -1;
    n->eyeZ = 0x7FFFFFFF;
    n->distanceMax = 0x7FFFFFFF;
    Camera_Update(n.get());
    const int64_t run = int64_t{FixedMath_Cos(0xFFFF)} * 0x7FFFFFFF / -int64_t{FixedMath_Sin(0xFFFF)};
    ASSERT_GT(run, int64_t{1} << 40);
    EXPECT_EQ(n->targetX, static_cast<int32_t>(static_cast<uint32_t>(
                              FixedMath_Mul28(static_cast<int32_t>(static_cast<uint32_t>(run)), 0x10000000))));
    EXPECT_EQ(n->targetZ, 0);
}

TEST_F(CameraTest, RestoreStateRederivesTheTarget) {
    LookAlongX();
    node->pitch = -0x4000;
    node->focalLength = 3000;
    node->orbitDistance = 2500;
    Camera_SaveState(node.get());
    Camera_SetPosition(1, 2, 3, node.get());
    Camera_SetAngles(2, 0, 0x1000, 5000, node.get());
    Camera_RestoreState(node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{1000, 2000, 3000}));
    EXPECT_EQ(node->pitch, -0x4000);
    EXPECT_EQ(node->yaw, 0u);
    EXPECT_EQ(node->focalLength, 3000);
    EXPECT_EQ(node->orbitDistance, 2500);
    // Looking straight down over no grid: the target below the eye.
    EXPECT_EQ(Target(), (std::vector<int32_t>{1000, 2000, 0}));
    EXPECT_EQ(node->targetDistance, 3000);
}

TEST_F(CameraTest, LevelStartAndControlGroupPatterns) {
    node->flags = kCameraViewValid;
    node->projectionShift = 7;
    Camera_PlaceForLevel(1000, 2000, 3000, -0x4000, 0x10000 | 0x4000, 0, node.get());
    EXPECT_EQ(Eye(), (std::vector<int32_t>{3000, 2000, 1000}));
    EXPECT_EQ(node->projectionShift, 2);
    EXPECT_EQ(node->pitch, -0x4000);
    EXPECT_EQ(node->yaw, 0x4000u);
    EXPECT_EQ(node->focalLength, 1024);
    EXPECT_EQ(Target(), (std::vector<int32_t>{3000, 2000, 0}));
    EXPECT_EQ(node->targetDistance, 1000);
    EXPECT_EQ(node->orbitDistance, 1000);
    EXPECT_EQ(node->flags, 0u);

    // The recall keeps pitch, yaw and the current distance.
    LookAlongX();
    node->orbitDistance = 9999;
    Camera_OrbitToPoint(-500, 600, 70, node.get());
    EXPECT_EQ(Target(), (std::vector<int32_t>{-500, 600, 70}));
    EXPECT_EQ(Eye(), (std::vector<int32_t>{-500 - 4096, 600, 70}));
    EXPECT_EQ(node->yaw, 0u);
    EXPECT_EQ(node->pitch, 0);
    EXPECT_EQ(node->orbitDistance, 4096);
}

}  // namespace
