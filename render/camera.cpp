// The camera operations of a scene view node (see camera.h): position and
// angles, orbit, saved copy, the update against the terrain, and the step
// operations of the drag, wheel and key handlers with their limit modes.
#include "render/camera.h"

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "terrain/field_ray.h"

// Sets and moves the camera held in a scene view node, working on the node's CameraRecord in
// place. Orbit steps first change an angle or the distance and then rebuild the eye from the
// target; pans, dolly and scroll shift eye and target by one vector; turns and tilts change an
// angle alone. Camera_Update goes the other way and finds the target from the eye by casting a ray
// along the view. The step operations pass their results through shared limit helpers, whose
// ranges depend on two flag bits.
static int32_t add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Goes through uint32_t because signed overflow is undefined in C++; here INT32_MIN minus 1 wraps
// to INT32_MAX.
static int32_t sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// The low 32 bits of a product are the same for signed and unsigned operands, so a negative step
// count works: -3 times 16 gives -48.
static int32_t mul32(int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * b); }
static int32_t neg32(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Into [min, max], the maximum tested first.
static int32_t limit(int32_t value, int32_t min, int32_t max) {
    if (value > max) return max;
    if (value < min) return min;
    return value;
}

static bool freeLimits(const CameraRecord* c) { return (c->flags & kCameraFreeLimits) != 0; }
// Both bits are required; kCameraGameLimits without kCameraFreeLimits leaves the record's own
// limits in force.
static bool gameLimits(const CameraRecord* c) {
    return (c->flags & (kCameraFreeLimits | kCameraGameLimits)) == (kCameraFreeLimits | kCameraGameLimits);
}

// The pitch of Camera_SetAngles; with `steps` the pitch of the step operations.
static int32_t limitPitch(const CameraRecord* c, int32_t pitch, bool steps) {
    // The record's limits come first and the quarter turn last, so a record with wider limits
    // still cannot push the pitch past straight up or down.
    if (!freeLimits(c)) return limit(limit(pitch, c->pitchMin, c->pitchMax), -0x4000, 0x4000);
    // Camera_SetAngles passes false and skips this range, so it can store a pitch outside it. The
    // next pitch step then pulls the value in: from 0, one step of 16 ends at -2560.
    if (steps && gameLimits(c)) return limit(pitch, -15360, -2560);
    return limit(pitch, -0x4000, 0x4000);
}

// The orbit distance and the focal length of the step operations.
static int32_t limitDistance(const CameraRecord* c, int32_t distance) {
    if (!freeLimits(c)) {
        distance = limit(distance, c->distanceMin, c->distanceMax);
        // The floor is applied after the record's limits and wins over them: a distanceMax of 512
        // still gives 1024.
        return distance < 1024 ? 1024 : distance;
    }
    if (gameLimits(c)) return limit(distance, 0x8000, 0x20000);
    return distance < 1024 ? 1024 : distance;
}

static void invalidate(CameraRecord* c) { c->flags &= ~kCameraViewValid; }

// Adding one vector to both points leaves the view direction and the distance between them
// unchanged, so neither angles nor distances need an update.
static void moveEyeAndTarget(CameraRecord* c, const FixedVector& d) {
    c->eyeX = add32(c->eyeX, d.x);
    c->eyeY = add32(c->eyeY, d.y);
    c->eyeZ = add32(c->eyeZ, d.z);
    c->targetX = add32(c->targetX, d.x);
    c->targetY = add32(c->targetY, d.y);
    c->targetZ = add32(c->targetZ, d.z);
}

// eye := target - view direction x distance.
static void placeEyeBeforeTarget(CameraRecord* c, int32_t distance) {
    FixedVector d{};
    // Reads pitch and yaw from the record, so callers must store the new angles before calling.
    FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(c->pitch), c->yaw, distance);
    c->eyeX = sub32(c->targetX, d.x);
    c->eyeY = sub32(c->targetY, d.y);
    c->eyeZ = sub32(c->targetZ, d.z);
}

// The coordinates come in the order z, y, x and share one type, so a call with them swapped still
// compiles.
int32_t Camera_SetPosition(int32_t z, int32_t y, int32_t x, void* node) {
    CameraRecord* c = Camera_Of(node);
    c->eyeX = x;
    c->eyeY = y;
    c->eyeZ = z;
    int32_t distance = static_cast<int32_t>(
        FixedMath_Length3(sub32(z, c->targetZ), sub32(y, c->targetY), sub32(x, c->targetX)));
    c->targetDistance = c->orbitDistance = distance;
    invalidate(c);
    return distance;
}

void Camera_SetAngles(int32_t projectionShift, int32_t pitch, uint32_t yaw, int32_t focalLength, void* node) {
    CameraRecord* c = Camera_Of(node);
    c->pitch = limitPitch(c, pitch, false);
    c->yaw = yaw & 0xFFFF;
    c->focalLength = focalLength < 1024 ? 1024 : focalLength;
    c->projectionShift = projectionShift;
    invalidate(c);
}

// Nothing is limited or masked here, so the caller must pass a pitch, yaw and distance that are
// already in range.
void Camera_SetOrbit(int32_t pitch, uint32_t yaw, int32_t distance, int32_t targetZ, int32_t targetY,
                     int32_t targetX, void* node) {
    CameraRecord* c = Camera_Of(node);
    c->targetX = targetX;
    c->targetY = targetY;
    c->targetZ = targetZ;
    c->pitch = pitch;
    c->yaw = yaw;
    c->orbitDistance = c->targetDistance = distance;
    FixedVector d{};
    // The negated pitch with the yaw turned by half a circle is the reverse of the view direction,
    // so adding the vector puts the eye behind the target. The exclusive or makes the half turn
    // without leaving 16 bits: 0x1000 becomes 0x9000 and 0x9000 becomes 0x1000.
    FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(neg32(pitch)), yaw ^ 0x8000, distance);
    c->eyeX = add32(targetX, d.x);
    c->eyeY = add32(targetY, d.y);
    c->eyeZ = add32(targetZ, d.z);
    invalidate(c);
}

// Target and projection shift are not part of the copy; Camera_RestoreState finds the target again
// from the terrain.
void Camera_SaveState(void* node) {
    CameraRecord* c = Camera_Of(node);
    c->savedEyeX = c->eyeX;
    c->savedEyeY = c->eyeY;
    c->savedEyeZ = c->eyeZ;
    c->savedFocalLength = c->focalLength;
    c->savedYaw = static_cast<int32_t>(c->yaw);
    c->savedPitch = c->pitch;
    c->savedDistance = c->orbitDistance;
}

void Camera_RestoreState(void* node) {
    CameraRecord* c = Camera_Of(node);
    c->eyeX = c->savedEyeX;
    c->eyeY = c->savedEyeY;
    c->eyeZ = c->savedEyeZ;
    c->focalLength = c->savedFocalLength;
    c->yaw = static_cast<uint32_t>(c->savedYaw);
    c->pitch = c->savedPitch;
    c->orbitDistance = c->targetDistance = c->savedDistance;
    // Must follow the eye and angles, since the ray starts from them. It may replace
    // targetDistance with the distance it finds, while orbitDistance keeps the saved value.
    Camera_Update(node);
}

// Makes the distance measured last the starting point for Camera_ChangeDistance, which counts from
// orbitDistance.
void Camera_ResetDistance(void* node) {
    CameraRecord* c = Camera_Of(node);
    c->orbitDistance = c->targetDistance;
}

void Camera_GetPosition(int32_t out[3], const void* node) {
    const CameraRecord* c = static_cast<const CameraRecord*>(node);
    out[0] = c->eyeX;
    out[1] = c->eyeY;
    out[2] = c->eyeZ;
}

void Camera_GetAngles(int32_t out[3], const void* node) {
    const CameraRecord* c = static_cast<const CameraRecord*>(node);
    out[0] = c->focalLength;
    out[1] = static_cast<int32_t>(c->yaw);
    out[2] = c->pitch;
}

void Camera_Update(void* node) {
    CameraRecord* c = Camera_Of(node);
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(c->fieldGrid);
    const uint32_t pitch = static_cast<uint32_t>(c->pitch);
    const int32_t length = mul32(c->distanceMax, 4);
    int32_t distance = kFieldRayMiss;
    bool hit;
    if ((c->flags & kCameraSurfaceOnly) != 0) {
        hit = FieldGrid_RayHitSurface(pitch, c->yaw, length, c->eyeZ, c->eyeY, c->eyeX, grid, &distance);
    } else {
        // The water surface is tried after a ground hit and wins if it is nearer: ground at 5000
        // and surface at 4200 put the target at 4200. When the ground is missed, the surface is
        // not tested in this mode.
        hit = FieldGrid_RayHitGround(pitch, c->yaw, length, c->eyeZ, c->eyeY, c->eyeX, grid, &distance, nullptr);
        int32_t surface = kFieldRayMiss;
        if (hit && FieldGrid_RayHitSurface(pitch, c->yaw, length, c->eyeZ, c->eyeY, c->eyeX, grid, &surface) &&
            surface < distance) {
            distance = surface;
        }
    }
    if (hit) {
        FixedVector d{};
        FixedMath_VectorFromAngles(&d, pitch, c->yaw, distance);
        c->targetDistance = distance;
        c->targetX = add32(c->eyeX, d.x);
        c->targetY = add32(c->eyeY, d.y);
        c->targetZ = add32(c->eyeZ, d.z);
    } else if (int32_t s = FixedMath_Sin(pitch); s != 0) {
        // The plane z = 0: the horizontal run to it, the 64-bit quotient
        // taken as a 32-bit length.
        int64_t run = int64_t{FixedMath_Cos(pitch)} * c->eyeZ / -int64_t{s};
        // The run is the horizontal distance at which the ray reaches height 0: from an eye at
        // height 3000, with the sine equal to minus the cosine, it is 3000. The result packs x in
        // the low half and y in the high half.
        uint64_t xy = FixedMath_PolarToXY(c->yaw, static_cast<int32_t>(static_cast<uint32_t>(run)));
        int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(xy));
        int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(xy >> 32));
        c->targetX = add32(c->eyeX, dx);
        c->targetY = add32(c->eyeY, dy);
        c->targetZ = 0;
        // The target now lies at height 0, so eyeZ itself is the vertical part of the distance.
        c->targetDistance = static_cast<int32_t>(FixedMath_Length3(c->eyeZ, dy, dx));
    }
    invalidate(c);
}

void Camera_Invalidate(void* node) { invalidate(Camera_Of(node)); }

// The order matters: Camera_SetPosition measures to the old target, Camera_Update needs the new
// eye and angles to find the new one, and Camera_ResetDistance then replaces the outdated orbit
// distance with the fresh measurement.
void Camera_PlaceForLevel(int32_t z, int32_t y, int32_t x, int32_t pitch, uint32_t yaw, int32_t focalLength,
                          void* node) {
    Camera_SetPosition(z, y, x, node);
    Camera_SetAngles(2, pitch, yaw, focalLength, node);
    Camera_Update(node);
    Camera_ResetDistance(node);
}

void Camera_OrbitToPoint(int32_t x, int32_t y, int32_t z, void* node) {
    const CameraRecord* c = Camera_Of(node);
    // Passes targetDistance, so the eye keeps its present distance; Camera_SetOrbit then stores it
    // as the orbit distance too.
    Camera_SetOrbit(c->pitch, c->yaw, c->targetDistance, z, y, x, node);
}

void Camera_PanSideways(int32_t elevation, int32_t amount, void* node) {
    CameraRecord* c = Camera_Of(node);
    FixedVector d{};
    // A quarter turn off the heading gives the sideways direction. A negative amount moves the
    // opposite way.
    FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(elevation), c->yaw - 0x4000, mul32(amount, 32));
    moveEyeAndTarget(c, d);
    invalidate(c);
}

// Both forms name the direction perpendicular to the view in its vertical
// plane; the second keeps the elevation inside -0x4000..0x4000.
void Camera_PanUpDown(int32_t amount, void* node) {
    CameraRecord* c = Camera_Of(node);
    const int32_t p = c->pitch;
    FixedVector d{};
    // True for a pitch of 0 or more. For -0x1000 the plain difference would be -0x5000, beyond the
    // vertical; the other branch names the same direction as elevation -0x3000 with the yaw turned
    // by half a circle.
    if (sub32(p, 0x4000) >= -0x4000) {
        FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(sub32(p, 0x4000)), c->yaw, mul32(amount, 32));
    } else {
        FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(sub32(-0x4000, p)), (c->yaw + 0x8000) & 0xFFFF,
                                   mul32(amount, 32));
    }
    moveEyeAndTarget(c, d);
    invalidate(c);
}

// The target moves along with the eye, so the distance stays as it is, unlike in
// Camera_ChangeDistance.
void Camera_Dolly(int32_t amount, void* node) {
    CameraRecord* c = Camera_Of(node);
    FixedVector d{};
    FixedMath_VectorFromAngles(&d, static_cast<uint32_t>(neg32(c->pitch)), c->yaw + 0x8000, mul32(amount, 32));
    moveEyeAndTarget(c, d);
    invalidate(c);
}

void Camera_OrbitYaw(int32_t steps, void* node) {
    CameraRecord* c = Camera_Of(node);
    // The mask brings a wrapped sum back to a 16-bit angle: yaw 0 with steps -1 becomes 0xFFF0.
    c->yaw = (c->yaw + static_cast<uint32_t>(steps) * 16) & 0xFFFF;
    placeEyeBeforeTarget(c, c->targetDistance);
    invalidate(c);
}

// The target is left off the view axis. An orbit step made before Camera_Update would swing the
// eye around that old target.
void Camera_TurnInPlace(int32_t steps, void* node) {
    CameraRecord* c = Camera_Of(node);
    c->yaw = (c->yaw - static_cast<uint32_t>(steps) * 16) & 0xFFFF;
    invalidate(c);
}

void Camera_ChangeDistance(int32_t amount, void* node) {
    CameraRecord* c = Camera_Of(node);
    // Counts from orbitDistance, which Camera_Update leaves alone, so terrain passing under the
    // view does not shift the starting value. An amount of 10 adds 640 before limiting.
    int32_t d = limitDistance(c, add32(c->orbitDistance, mul32(amount, 64)));
    c->orbitDistance = c->targetDistance = d;
    placeEyeBeforeTarget(c, d);
    invalidate(c);
}

void Camera_Zoom(int32_t amount, void* node) {
    CameraRecord* c = Camera_Of(node);
    // Shares the distance limits, so under the game limits the focal length also stays in 0x8000
    // to 0x20000. A positive amount shortens it, which widens the view.
    c->focalLength = limitDistance(c, sub32(c->focalLength, mul32(amount, 16)));
    invalidate(c);
}

void Camera_OrbitPitch(int32_t steps, void* node) {
    CameraRecord* c = Camera_Of(node);
    // The pitch is limited before the eye is placed, so the eye stops with the pitch at the end of
    // the range.
    c->pitch = limitPitch(c, add32(c->pitch, mul32(steps, 16)), true);
    placeEyeBeforeTarget(c, c->targetDistance);
    invalidate(c);
}

void Camera_TiltInPlace(int32_t steps, void* node) {
    CameraRecord* c = Camera_Of(node);
    c->pitch = limitPitch(c, sub32(c->pitch, mul32(steps, 16)), true);
    invalidate(c);
}

// The speed grows with the distance: s = (targetDistance x 32) >> 16.
void Camera_ScrollGround(int32_t dx, int32_t dy, void* node) {
    CameraRecord* c = Camera_Of(node);
    // A distance of 0x20000 gives a factor of 64 and 0x8000 gives 16. Below 2048 the factor is 0
    // and the view does not scroll.
    const int32_t s = mul32(c->targetDistance, 32) >> 16;
    const uint64_t along = FixedMath_PolarToXY(c->yaw, mul32(dx, static_cast<uint32_t>(s)));
    const uint64_t across = FixedMath_PolarToXY((c->yaw + 0x4000) & 0xFFFF, mul32(dy, static_cast<uint32_t>(s)));
    const int32_t mx = add32(static_cast<int32_t>(static_cast<uint32_t>(along)), static_cast<int32_t>(static_cast<uint32_t>(across)));
    const int32_t my = add32(static_cast<int32_t>(static_cast<uint32_t>(along >> 32)),
                             static_cast<int32_t>(static_cast<uint32_t>(across >> 32)));
    c->eyeX = sub32(c->eyeX, mx);
    c->eyeY = sub32(c->eyeY, my);
    c->targetX = sub32(c->targetX, mx);
    c->targetY = sub32(c->targetY, my);
    invalidate(c);
}
