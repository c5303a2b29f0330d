// The scene view kind: relocation defaults, the secondary drag (motion bits,
// camera operations, warp back, saved state, hook 44), the camera-drag
// cursors, picking, the secondary click's hold limit, the wheel, the easing
// tick and the draw's rules (0x2000, partial clip, ground hides the model).
//
// The drag and the wheel are checked against the camera operations run by
// hand on a copy of the node: the camera words must come out the same.
#include <cstring>
#include <functional>
#include <map>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "frontend/frontend_statistics.h"
#include "frontend/frontend.h"
#include "platform/input.h"
#include "render/camera.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "render/model_pick.h"
#include "world/world_object.h"

namespace {

// Drives one loose scene view node through press, drag, release, wheel, tick, pointer, pick and
// draw calls, then checks the node's words, its flags and the hook calls. Input comes from
// globals, so a test sets MouseState, KeyModifierState and kindFlags before it makes the call.
// Expected camera words come from ByHand, which has to run while the view still holds the state
// from before the call under test. The hooks are plain function pointers without captures, so what
// they record or answer sits in statics that SetUp or the test itself must reset.
class SceneViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The arena outlives a test: TearDown frees blocks but leaves the arena standing, so a
        // later test in the same process finds it already there.
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FixedMath_BuildSineTable();
        view.Make();
        KeyModifierState = 0;
        MouseState = {};
        CameraDragCount = 0;
        savedWarp = InputHook_WarpMouse;
        // The hook receives y before x, and the recorded pairs keep that order.
        InputHook_WarpMouse = [](int32_t y, int32_t x) { warps.push_back({y, x}); };
        warps.clear();
        hookCalls.clear();
    }
    void TearDown() override {
        InputHook_WarpMouse = savedWarp;
        ModelHitTestHook = nullptr;
        SceneViewHook_ModelClass = nullptr;
        // Null when the test never called ByHand, which allocates the block on first use.
        if (reference_ != nullptr) MemoryArena_Free(reference_);
        view.Free();
    }
    // A camera away from every limit, its target off the view ray's end.
    void SetCamera() {
        view->eye[0] = 1000;
        view->eye[1] = -2000;
        view->eye[2] = 0x6000;
        view->focalLength = 4000;
        view->yaw = 0x1234;
        view->pitch = -0x900;
        view->projectionShift = 2;
        // Differs from targetDistance below (0x9000 against 0x8800), so a mix-up of the two
        // distances shows in the compared words.
        view->orbitDistance = 0x9000;
        view->target[0] = 5000;
        view->target[1] = 6000;
        view->target[2] = 300;
        view->targetDistance = 0x8800;
    }
    // The camera words: 96..160 and the saved copy at 320..348.
    static std::vector<int32_t> CameraWords(const UiNode* node) {
        const int32_t* w = reinterpret_cast<const int32_t*>(node);
        // Indices count 4-byte words: 24 x 4 = 96 and 80 x 4 = 320. The result holds 16 live
        // camera words followed by the 7 words of the saved copy, 23 in all; the drag test relies
        // on that split.
        std::vector<int32_t> out(w + 24, w + 40);
        out.insert(out.end(), w + 80, w + 87);
        return out;
    }
    // The camera words after `operations` and Camera_SaveState on a copy of
    // the view as it is now.
    std::vector<int32_t> ByHand(const std::function<void(UiNode*)>& operations) {
        if (reference_ == nullptr) {
            // A non-fatal check, because ASSERT macros need a function that returns void. The
            // block is allocated once and reused by later calls in the same test.
            EXPECT_EQ(MemoryArena_Alloc(sizeof(SceneViewNode), &reference_), 0u);
        }
        // Overwrites the whole node on every call, so nothing from an earlier case carries over
        // into the next expectation.
        std::memcpy(reference_, view.node, sizeof(SceneViewNode));
        UiNode* copy = static_cast<UiNode*>(reference_);
        operations(copy);
        Camera_SaveState(copy);
        return CameraWords(copy);
    }
    WorldObject* AddObject(uint32_t flags) {
        WorldObject* o = WorldObject_Allocate(reinterpret_cast<WorldContext*>(view.node));
        // Adds to the flags the allocation set instead of replacing them.
        o->flags |= flags;
        // A nonzero top byte; the draw test sets this word to 0x00FFFFFF to get an object that the
        // draw does not mark as drawn.
        o->tint = 0x01000000;
        WorldObject_LinkIntoList(o);
        return o;
    }

    LooseView view;
    void* reference_ = nullptr;
    decltype(InputHook_WarpMouse) savedWarp{};
    // Static because the warp hook is a captureless lambda and cannot reach the fixture's members.
    static inline std::vector<std::pair<int32_t, int32_t>> warps;
    static inline std::vector<std::string> hookCalls;
};

TEST_F(SceneViewTest, RelocationClearsTheViewWordsAndFillsTheCameraLimits) {
    // Zero stands for a limit not set, which relocation replaces with its default; the nonzero
    // pitchMax below has to survive.
    view->pitchMin = 0;
    view->pitchMax = 0x1000;
    view->distanceMin = 0;
    view->distanceMax = 0;
    view->target[0] = 5;
    view->objects = 77;
    view->highlighted = 3;
    // Nonzero filler, so that the zeros checked after relocation prove the words were cleared.
    view->word88 = view->word172 = 9;
    SceneView_Relocate(0, view.node);
    EXPECT_EQ(view->pitchMin, -0x4000);
    EXPECT_EQ(view->pitchMax, 0x1000);  // kept: not zero
    EXPECT_EQ(view->distanceMin, 1024);
    EXPECT_EQ(view->distanceMax, 0x7F000);
    EXPECT_EQ(view->target[0], 0);
    EXPECT_EQ(view->objects, 0u);
    EXPECT_EQ(view->highlighted, 0u);
    EXPECT_EQ(view->word88, 0u);
    EXPECT_EQ(view->word172, 0u);
}

// Runs each table row as a full press, drag and release. The motion bits in the rows are 0x1 for
// panning or scrolling, 0x2 for yaw, 0x4 for distance or zoom and 0x8 for pitch, so 0xA is a turn
// with a tilt and 0x6 a turn with a distance change.
TEST_F(SceneViewTest, SecondaryDragMapsModeButtonAndModifiersToMotionAndCamera) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t button;
        uint32_t modifiers;
        uint32_t motion;
        std::function<void(UiNode*)> operations;
    };
    // Press at (y 100, x 200), drag to (y 130, x 190): dx -10, dy 30.
    const std::vector<Case> cases = {
        {"orbit B1", kViewOrbitMode, 1, 0, 0x4, [](UiNode* n) { Camera_ChangeDistance(30, n); }},
        {"orbit B0", kViewOrbitMode, 0, 0, 0xA, [](UiNode* n) { Camera_OrbitYaw(-10, n), Camera_OrbitPitch(30, n); }},
        {"free B1 ctrl", kViewFreeMode, 1, kModCtrl, 0x4, [](UiNode* n) { Camera_Zoom(30, n); }},
        {"free B1", kViewFreeMode, 1, 0, 0x1, [](UiNode* n) { Camera_PanUpDown(30, n); }},
        {"free B0 ctrl", kViewFreeMode, 0, kModCtrl, 0xA,
         [](UiNode* n) { Camera_TurnInPlace(-10, n), Camera_TiltInPlace(30, n); }},
        {"free B0", kViewFreeMode, 0, 0, 0x1, [](UiNode* n) { Camera_PanSideways(30, -10, n), Camera_Dolly(30, n); }},
        {"map ctrl", kViewMapMode, 0, kModCtrl, 0x8, [](UiNode* n) { Camera_OrbitPitch(30, n); }},
        {"map alt", kViewMapMode, 0, kModAlt, 0x4, [](UiNode* n) { Camera_ChangeDistance(30, n); }},
        {"map shift only turns", kViewMapMode, 0, kModShift, 0x2, [](UiNode* n) { Camera_OrbitYaw(-10, n); }},
        {"map plain scrolls", kViewMapMode, 0, 0, 0x1,
         [](UiNode* n) { Camera_ScrollGround(30, -10, n), Camera_Update(n); }},
        {"map A B1 choice B", kViewMapMode | kViewMapChoiceA | kViewMapChoiceB, 1, 0, 0x8,
         [](UiNode* n) { Camera_OrbitPitch(30, n); }},
        {"map A B1 choice C", kViewMapMode | kViewMapChoiceA | kViewMapChoiceC, 1, 0, 0x4,
         [](UiNode* n) { Camera_ChangeDistance(30, n); }},
        {"map A B1 no choice", kViewMapMode | kViewMapChoiceA, 1, 0, 0x0, [](UiNode*) {}},
        {"map B1 choice B", kViewMapMode | kViewMapChoiceB, 1, 0, 0x6,
         [](UiNode* n) { Camera_OrbitYaw(-10, n), Camera_ChangeDistance(30, n); }},
        {"map A B0 choice C", kViewMapMode | kViewMapChoiceA | kViewMapChoiceC, 0, 0, 0xA,
         [](UiNode* n) { Camera_OrbitYaw(-10, n), Camera_OrbitPitch(30, n); }},
    };
    // The first of the ten slots is hook 44; the nulls leave the other slots empty.
    SceneView_StoreHooks(view.node, {[](UiNode*) { hookCalls.push_back("44"); }, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.node->kindFlags = c.flags | 0xF;  // stale motion bits are replaced
        MouseState.buttons = c.button;
        KeyModifierState = c.modifiers;
        // Coordinates go y first. The press sets the point that the drag measures from and that
        // the pointer is warped back to.
        SceneView_SecondaryPress(5, 100, 200, view.node);
        // Cleared after the press, so the counts below belong to the drag alone.
        warps.clear();
        hookCalls.clear();
        SetCamera();
        // Both values are read before the drag and from the same camera: the initialisers of one
        // declaration run left to right, and ByHand changes only its copy.
        std::vector<int32_t> before = CameraWords(view.node), expected = ByHand(c.operations);
        SceneView_SecondaryDrag(0, 130, 190, view.node);
        EXPECT_EQ(view.node->kindFlags & 0xF, c.motion);
        EXPECT_EQ(CameraWords(view.node), expected);
        // Each operation moves the camera (the saved copy aside).
        if (c.motion != 0) {
            // Guards the table itself: a row whose operations did nothing would match a drag that
            // did nothing. Only the first 16 words count, since Camera_SaveState alone can change
            // the 7 saved ones.
            EXPECT_NE(std::vector<int32_t>(expected.begin(), expected.begin() + 16),
                      std::vector<int32_t>(before.begin(), before.begin() + 16));
        }
        // Fatal, because the next line reads warps[0].
        ASSERT_EQ(warps.size(), 1u);
        // The pointer goes back to the press point (y 100, x 200), not to where the drag ended.
        EXPECT_EQ(warps[0], std::make_pair(100, 200));
        EXPECT_EQ(hookCalls, std::vector<std::string>{"44"});
        // Ends the drag before the next row presses again; a press raises CameraDragCount and the
        // release brings it down.
        SceneView_SecondaryRelease(0, 130, 190, view.node);
    }
    // No camera mode, or the camera locked: nothing at all.
    for (uint32_t flags : {0u, kViewOrbitMode | kViewCameraLocked}) {
        // The stale bits 0x3 must still be there afterwards, which shows that the drag returned
        // before it touched the motion bits.
        view.node->kindFlags = flags | 0x3;
        SceneView_SecondaryPress(0, 100, 200, view.node);
        warps.clear();
        hookCalls.clear();
        SetCamera();
        std::vector<int32_t> before = CameraWords(view.node);
        SceneView_SecondaryDrag(0, 130, 190, view.node);
        EXPECT_EQ(view.node->kindFlags & 0xF, 0x3u);
        EXPECT_EQ(CameraWords(view.node), before);
        EXPECT_TRUE(warps.empty());
        EXPECT_TRUE(hookCalls.empty());
    }
}

TEST_F(SceneViewTest, SavedStateCopiesTheCameraAfterADrag) {
    view.node->kindFlags = kViewOrbitMode;
    view->eye[0] = 11;
    view->eye[1] = 12;
    view->eye[2] = 13;
    view->focalLength = 2048;
    view->yaw = 0x1234;
    view->pitch = -0x500;
    // Both distances are equal, so the last saved word is 9000 whichever of the two is stored.
    view->orbitDistance = view->targetDistance = 9000;
    SceneView_SecondaryPress(0, 10, 10, view.node);
    // SetUp left the buttons at 0, so this takes the orbit path for yaw and pitch. With dx 0 and
    // dy 2 the yaw stays at 0x1234 and only the pitch changes.
    SceneView_SecondaryDrag(0, 12, 10, view.node);
    // The pitch moved by 2 x 16 about the target, the eye with it.
    EXPECT_EQ(view->pitch, -0x500 + 32);
    // The order of the saved words: eye x, y and z, focal length, yaw, pitch, distance. The eye is
    // read back after the drag because the pitch change moved it.
    const int32_t expected[7] = {view->eye[0], view->eye[1], view->eye[2], 2048, 0x1234, -0x500 + 32, 9000};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(view->savedCamera[i], expected[i]) << i;
}

TEST_F(SceneViewTest, PointerOverGivesTheCameraDragCursorWhileTheSecondaryButtonIsHeld) {
    struct Case {
        uint32_t flags;
        uint32_t button;
        uint32_t modifiers;
        uint32_t cursor;
    };
    // In the orbit and map rows the cursor follows the motion a drag would make: 17 goes with a
    // distance change (0x4), 15 with pitch (0x8), 14 with yaw and distance (0x6) and 16 with yaw
    // and pitch (0xA). The locked row comes first and gives 0 although the button is held.
    const Case cases[] = {
        {kViewSecondaryHeld | kViewCameraLocked | kViewOrbitMode, 0, 0, 0},
        {kViewSecondaryHeld | kViewOrbitMode, 0, 0, 16},
        {kViewSecondaryHeld | kViewOrbitMode, 1, 0, 17},
        {kViewSecondaryHeld | kViewFreeMode, 1, kModCtrl, 17},
        {kViewSecondaryHeld | kViewFreeMode, 0, kModCtrl, 18},
        {kViewSecondaryHeld | kViewFreeMode, 1, 0, 20},
        {kViewSecondaryHeld, 0, 0, 0},
        {kViewSecondaryHeld | kViewMapMode, 0, kModCtrl, 15},
        {kViewSecondaryHeld | kViewMapMode, 0, kModAlt, 17},
        {kViewSecondaryHeld | kViewMapMode, 0, kModShift, 37},
        {kViewSecondaryHeld | kViewMapMode, 0, 0, 1},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceB, 1, 0, 14},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceC, 1, 0, 16},
        {kViewSecondaryHeld | kViewMapMode, 1, 0, 37},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA | kViewMapChoiceB, 1, 0, 15},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA | kViewMapChoiceC, 1, 0, 17},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA, 1, 0, 0},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA | kViewMapChoiceB, 0, 0, 14},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA | kViewMapChoiceC, 0, 0, 16},
        {kViewSecondaryHeld | kViewMapMode | kViewMapChoiceA, 0, 0, 37},
    };
    for (const Case& c : cases) {
        // The held flag is set directly, without a press, so no drag has to be ended after a row.
        view.node->kindFlags = c.flags;
        MouseState.buttons = c.button;
        KeyModifierState = c.modifiers;
        EXPECT_EQ(SceneView_PointerOver(10, 10, view.node), c.cursor) << std::hex << c.flags << " " << c.button;
    }
    // Without the secondary button the hooks answer: 65 free, 66 while the
    // primary button is held; none set answers 0.
    view.node->kindFlags = 0;
    EXPECT_EQ(SceneView_PointerOver(10, 10, view.node), 0u);
    // The fifth slot is hook 65 and the sixth hook 66; the different answers 7 and 9 tell which of
    // them ran.
    SceneView_StoreHooks(view.node,
                         {nullptr, nullptr, nullptr, nullptr,
                          [](int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*) -> uint32_t { return 7; },
                          [](int32_t, int32_t, int32_t, int32_t, uint32_t, UiNode*) -> uint32_t { return 9; }, nullptr,
                          nullptr, nullptr, nullptr});
    EXPECT_EQ(SceneView_PointerOver(10, 10, view.node), 7u);
    view.node->kindFlags = kViewPrimaryHeld;
    EXPECT_EQ(SceneView_PointerOver(10, 10, view.node), 9u);
}

// Picking: the fake hit test reports a depth per object.
static std::map<const WorldObject*, int32_t> depths;
// Class id per object for the model class hook; an object missing from the map answers 0.
static std::map<const WorldObject*, int32_t> classes;

TEST_F(SceneViewTest, PickingTakesPriorityThenDepthAndTheNearestWithFlag1000) {
    depths.clear();
    classes.clear();
    // An object without an entry in depths is a miss, and its depth word is left unwritten.
    ModelHitTestHook = [](int32_t, int32_t, const WorldObject* o, const void*, int32_t* depth) {
        auto it = depths.find(o);
        if (it == depths.end()) return false;
        *depth = it->second;
        return true;
    };
    SceneViewHook_ModelClass = [](const WorldObject* o) { return classes.count(o) ? classes[o] : 0; };
    WorldObject* farHigh = AddObject(0x22);   // class 1: priority 2
    WorldObject* nearLow = AddObject(0x22);   // class 11: priority 1
    WorldObject* nearHigh = AddObject(0x22);  // class 2: priority 2
    // Bit 0x2 marks an object as drawn and bit 0x20 as pickable; by default a pick needs both, so
    // this object and the next one each lack one.
    WorldObject* hidden = AddObject(0x20);    // not drawn
    WorldObject* unpickable = AddObject(0x2); // no 0x20
    classes = {{farHigh, 1}, {nearLow, 11}, {nearHigh, 2}};
    // The two excluded objects get the smallest depths, 1 and 2, so if the pick wrongly let either
    // in, the nearest-wins checks would return it.
    depths = {{farHigh, 900}, {nearLow, 100}, {nearHigh, 500}, {hidden, 1}, {unpickable, 2}};
    uint64_t context = FrontendModelPointerContext(5, 5, view.node);
    // The result packs the object's 32-bit pointer in the high half and its depth in the low half.
    // Here nearLow at 100 loses on priority 1, and of the two objects with priority 2 the depth
    // 500 beats 900.
    EXPECT_EQ(context >> 32, Ptr32_FromPointer(nearHigh)) << "equal priority: the nearer one";
    EXPECT_EQ(static_cast<uint32_t>(context), 500u);
    view.node->kindFlags = kViewNearestWins;
    context = FrontendModelPointerContext(5, 5, view.node);
    EXPECT_EQ(context >> 32, Ptr32_FromPointer(nearLow)) << "0x1000: the nearest whatever its class";
    view.node->kindFlags = kViewAllPickable | kViewNearestWins;
    // Lifting the 0x20 requirement lets in the object at depth 2, while the one at depth 1 stays
    // out because it is not drawn.
    EXPECT_EQ(FrontendModelPointerContext(5, 5, view.node) >> 32, Ptr32_FromPointer(unpickable));
    depths.clear();
    // No hit gives a null object and the largest positive depth.
    EXPECT_EQ(FrontendModelPointerContext(5, 5, view.node), 0x7FFFFFFFu);

    // A class outside the table counts as priority 0, logged once.
    SceneView_ResetMessages();
    view.node->kindFlags = 0;
    // Ids on both sides of the table. Both objects fall to priority 0, so the depth decides and
    // 100 beats 900.
    classes = {{farHigh, 30}, {nearLow, -1}};
    depths = {{farHigh, 900}, {nearLow, 100}};
    LogCapture log;
    context = FrontendModelPointerContext(5, 5, view.node);
    EXPECT_EQ(context >> 32, Ptr32_FromPointer(nearLow));
    // The first visited (the list is newest first) is the one logged.
    EXPECT_TRUE(log.Has("FrontendModelPointerContext: model class id -1 outside the priority table, taken as low"));
    // A second pick meets the same bad ids; the count of one below covers both ids and both picks.
    FrontendModelPointerContext(5, 5, view.node);
    EXPECT_EQ(log.CountStartingWith("FrontendModelPointerContext:"), 1u);
}

TEST_F(SceneViewTest, ASecondaryReleaseIsAClickOnlyWithinSixTicks) {
    static int clicks;
    // The static keeps its value if the test is repeated in one process, so it is set here and not
    // in an initialiser.
    clicks = 0;
    SceneView_StoreHooks(view.node, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     [](UiNode*) { ++clicks; }});
    for (int ticks : {0, 6, 7, 20}) {
        // The low bits 0x5 are stale motion bits; the exact comparison after the release shows
        // that it clears them together with the held flag.
        view.node->kindFlags = kViewOrbitMode | 0x5;
        SceneView_SecondaryPress(0, 1, 1, view.node);
        EXPECT_EQ(CameraDragCount, 1u);
        // The hold time is counted by the view's own ticks: 6 of them still make a click, 7 do
        // not.
        for (int i = 0; i < ticks; ++i) SceneView_Tick(view.node);
        SceneView_SecondaryRelease(0, 1, 1, view.node);
        EXPECT_EQ(view.node->kindFlags, kViewOrbitMode);
        EXPECT_EQ(CameraDragCount, 0u);
        EXPECT_EQ(clicks, ticks <= 6 ? 1 : 0) << ticks;
        clicks = 0;
    }
}

TEST_F(SceneViewTest, WheelChangesDistanceOrPitchInCameraModesOnly) {
    view.node->kindFlags = kViewMapMode;
    SetCamera();
    // One wheel step acts like 64 pixels of drag with the sign turned: 2 steps give -128, and at
    // 64 distance units a pixel that is -8192, or 2 x 4096.
    std::vector<int32_t> expected = ByHand([](UiNode* n) { Camera_ChangeDistance(-128, n); });
    Camera_WheelStep(2, 0, 0, view.node);
    EXPECT_EQ(CameraWords(view.node), expected);
    EXPECT_EQ(view->orbitDistance, 0x9000 - 2 * 4096);
    EXPECT_EQ(view.node->kindFlags & 0xF, 0x4u);
    KeyModifierState = kModCtrl;
    // Taken anew because the first wheel step moved the view. One step back gives +64, and at 16
    // pitch units a pixel the pitch rises by 1024, from -0x900 to -0x500.
    expected = ByHand([](UiNode* n) { Camera_OrbitPitch(64, n); });
    Camera_WheelStep(-1, 0, 0, view.node);
    EXPECT_EQ(CameraWords(view.node), expected);
    EXPECT_EQ(view->pitch, -0x900 + 1024);
    EXPECT_EQ(view.node->kindFlags & 0xF, 0x8u);
    for (uint32_t flags : {0u, kViewMapMode | kViewCameraLocked}) {
        view.node->kindFlags = flags;
        std::vector<int32_t> before = CameraWords(view.node);
        Camera_WheelStep(1, 0, 0, view.node);
        EXPECT_EQ(CameraWords(view.node), before);
    }
}

TEST_F(SceneViewTest, TickEasesTheDistanceTowardsTheClampedGoal) {
    view.node->kindFlags = kViewValid;
    view->orbitDistance = 0x100000;  // above the maximum 0x7F000
    // This is 0x6F000, or 454656. The goal is clamped to 0x7F000 (520192), whose 15/16 is 487680,
    // so the distance lies below the band and one tick adds 512.
    view->targetDistance = 0x7F000 - 0x10000;
    SceneView_Tick(view.node);
    EXPECT_EQ(view->targetDistance, 0x7F000 - 0x10000 + 512);
    // A tick that moves the distance clears the flag, which a draw of the whole node sets again.
    EXPECT_EQ(view.node->kindFlags & kViewValid, 0u);
    view->targetDistance = 0x7F000;  // inside 15/16 .. 17/16
    view.node->kindFlags = kViewValid;
    SceneView_Tick(view.node);
    EXPECT_EQ(view->targetDistance, 0x7F000);
    EXPECT_EQ(view.node->kindFlags, kViewValid);
    view->orbitDistance = 0;  // below the minimum 1024
    // The goal is clamped up to 1024 and 17/16 of it is 1088, so 4096 lies above the band and the
    // tick takes off 512, leaving 3584.
    view->targetDistance = 4096;
    SceneView_Tick(view.node);
    EXPECT_EQ(view->targetDistance, 4096 - 512);
    // Free mode does not ease: the distance stays at 3584 although it is still outside the band.
    view.node->kindFlags = kViewFreeMode;
    SceneView_Tick(view.node);
    EXPECT_EQ(view->targetDistance, 4096 - 512);
}

// A child that notes its draws.
static int childDraws;
static UiNodeClass childClass;
// Runs the fill during static initialisation, before any test; the bool exists only to give that
// call a place.
static const bool childClassReady = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = [](int32_t, int32_t, int32_t, int32_t, UiNode*) { ++childDraws; };
    UiNodeClass_Fill(&childClass, r);
    return true;
}();

TEST_F(SceneViewTest, DrawRulesOfNotDrawnPartialClipAndTheGroundHidingTheModel) {
    void* block = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(sizeof(UiNode), &block), 0u);
    UiNode& child = *static_cast<UiNode*>(block);
    // Gives every field a defined value before the links and bounds are set; kUiNone then ends
    // both the sibling and the child chain.
    child = UiNode{};
    child.nextSibling = child.firstChild = kUiNone;
    child.parent = Ptr32_FromPointer(view.node);
    child.classTable = Ptr32_FromPointer(&childClass);
    // The child covers the full 640 x 480, so the half-height clip of 240 used below still reaches
    // it.
    child.right = 640;
    child.bottom = 480;
    view.node->firstChild = Ptr32_FromPointer(&child);
    // The counter is global and other tests may have raised it, so the checks compare against this
    // starting value.
    uint32_t scenes = FrontendStatisticsSceneCount;

    childDraws = 0;
    view.node->kindFlags = kViewNotDrawn;
    UiNode_CallDraw(480, 640, 0, 0, view.node);
    EXPECT_EQ(childDraws, 0) << "0x2000 draws nothing, not even the children";
    EXPECT_EQ(FrontendStatisticsSceneCount, scenes);

    view.node->kindFlags = 0;
    UiNode_CallDraw(240, 640, 0, 0, view.node);
    EXPECT_EQ(view.node->kindFlags & kViewValid, 0u) << "a partial clip leaves the flag as it was";
    view.node->kindFlags = kViewValid;
    UiNode_CallDraw(240, 640, 0, 0, view.node);
    EXPECT_NE(view.node->kindFlags & kViewValid, 0u);
    view.node->kindFlags = 0;
    UiNode_CallDraw(480, 640, 0, 0, view.node);
    EXPECT_NE(view.node->kindFlags & kViewValid, 0u) << "the whole node sets it";
    // The two half-height draws and the whole one each reached the child; the 0x2000 draw added
    // nothing.
    EXPECT_EQ(childDraws, 3);
    EXPECT_EQ(FrontendStatisticsSceneCount, scenes + 3);

    // The model-pass hook stands in for the passes that find the model and
    // the ground under the pointer.
    static SceneViewNode* drawn;
    static int32_t groundDepth;
    drawn = SceneView_Of(view.node);
    // The unary plus turns the lambda into a plain function pointer, whose address can be stored
    // as a 32-bit word. The hook receives only the phase, hence the statics for the node and the
    // ground depth.
    view->modelPassHook = Ptr32_FromPointer(reinterpret_cast<const void*>(+[](uint32_t phase) {
        if (phase != 1) return;
        drawn->pointerModel = 0x1234;
        drawn->pointerModelDepth = 500;
        drawn->groundDepth = groundDepth;
    }));
    // The model is at depth 500: ground at 400 lies in front and clears pointerModel, ground at
    // 600 lies behind and leaves it.
    groundDepth = 400;
    UiNode_CallDraw(480, 640, 0, 0, view.node);
    EXPECT_EQ(view->pointerModel, 0u) << "the ground in front hides the model";
    groundDepth = 600;
    UiNode_CallDraw(480, 640, 0, 0, view.node);
    EXPECT_EQ(view->pointerModel, 0x1234u);
    // Unlinked before the block is freed, so the view does not keep a link to released memory for
    // TearDown.
    view.node->firstChild = kUiNone;
    MemoryArena_Free(block);
}

TEST_F(SceneViewTest, DrawMarksQueuedModelsAndRunsTheStepBetweenPhasesOutsideTheLock) {
    static SpinLockWord lock;
    static int steps, stepsWhileLocked;
    lock = 0;
    steps = stepsWhileLocked = 0;
    // The second slot takes the address of the lock word and the third the step routine, which
    // notes whether it was ever called while the lock was held.
    SceneView_StoreHooks(view.node, {nullptr, &lock,
                                     [] {
                                         ++steps;
                                         if (lock != 0) ++stepsWhileLocked;
                                     },
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    WorldObject* first = AddObject(0x200);
    WorldObject* second = AddObject(0);
    WorldObject* modelless = AddObject(0);
    modelless->tint = 0x00FFFFFF;
    // Starts with the drawn bit 0x2 already set, so the check below shows that the draw does not
    // clear the flag of an object it skips.
    WorldObject* hidden = AddObject(0x40 | 0x2);
    // Unculled queueing marks every node it is given drawn, sprite or not.
    view.node->kindFlags |= kViewNearestWins;
    UiNode_CallDraw(480, 640, 0, 0, view.node);
    EXPECT_NE(first->flags & kObjectDrawn, 0u);
    EXPECT_NE(second->flags & kObjectDrawn, 0u);
    EXPECT_EQ(modelless->flags & kObjectDrawn, 0u);
    EXPECT_NE(hidden->flags & kObjectDrawn, 0u) << "a hidden object is not visited, its flag stays";
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(stepsWhileLocked, 0);
    // The draw has to leave the lock released when it returns.
    EXPECT_EQ(lock, 0);
}

}  // namespace
