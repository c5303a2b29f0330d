// The scene view: clip rectangle, camera, projection, light and frustum that
// the packet producers project with.
#include <cstring>

#include "render/packets.h"

// Holds the current view in fixed point and derives from it what projection and culling need.
// View_SetCamera stores shift, angles and focal value, which View_SetProjection and
// View_BuildFrustumPlanes read back, so both have to run again after a camera change.
// View_ProjectPoint then uses the scale, near limit and centre left by View_SetProjection.
// Everything lives in two globals, so one view is active at a time.
ViewStateRecord ViewState;
FixedVector ViewEyePosition;

// Adding as unsigned makes overflow wrap, where signed overflow would be undefined.
static int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
static int32_t wrapNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

void View_SetClipRect(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    // Clip edges carry 12 fraction bits: 640 becomes 2621440.
    ViewState.clipLeft = static_cast<int32_t>(static_cast<uint32_t>(left) << 12);
    ViewState.clipTop = static_cast<int32_t>(static_cast<uint32_t>(top) << 12);
    ViewState.clipRight = static_cast<int32_t>(static_cast<uint32_t>(right) << 12);
    ViewState.clipBottom = static_cast<int32_t>(static_cast<uint32_t>(bottom) << 12);
}

void View_SetCamera(int32_t shift, uint32_t pitch, uint32_t yaw, int32_t focal, int32_t eyeZ, int32_t eyeY,
                    int32_t eyeX) {
    ViewState.shift = static_cast<int8_t>(shift);
    ViewState.pitch = static_cast<uint16_t>(pitch);
    ViewState.yaw = static_cast<uint16_t>(yaw);
    ViewState.focal = focal;
    ViewEyePosition = {eyeX, eyeY, eyeZ};
    FixedMatrix& rotation = ViewState.cameraRotation;
    memset(&rotation, 0, sizeof rotation);
    // Angles are 16 bits for a full turn, so 0x4000 is a quarter, and the mask keeps a negative
    // difference in range.
    FixedMath_MatrixFromAngles(&rotation, (0x4000 - yaw) & 0xFFFF, pitch & 0xFFFF, 0xC000);
    FixedMatrix& translation = ViewState.translation;
    memset(&translation, 0, sizeof translation);
    // An identity diagonal with the negated eye as offset: this matrix moves the eye to the
    // origin.
    translation.m[0] = translation.m[4] = translation.m[8] = 0x10000000;
    translation.m[9] = wrapNegate(eyeX);
    translation.m[10] = wrapNegate(eyeY);
    translation.m[11] = wrapNegate(eyeZ);
    FixedMath_MultiplyMatrices(&ViewState.viewMatrix, &translation, &rotation);
}

// The focal product shifted by (shift - 1): the exact value cut to 32 bits
// for every shift byte, where a plain shift would reach the operand's width.
void View_SetProjection(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    // Shifting the sum by 11 halves it and adds 12 fraction bits in one step: edges 0 and 640 give
    // 1310720, which is 320 << 12.
    ViewState.centreX = static_cast<int32_t>((static_cast<uint32_t>(left) + static_cast<uint32_t>(right)) << 11);
    ViewState.centreY = static_cast<int32_t>((static_cast<uint32_t>(top) + static_cast<uint32_t>(bottom)) << 11);
    int64_t p = (int64_t{right} - left) * ViewState.focal;
    int32_t shift = ViewState.shift;
    uint32_t g;
    if (shift > 1) {
        g = shift - 1 < 32 ? static_cast<uint32_t>(p) << (shift - 1) : 0;
    } else if (shift < 1) {
        // The shift is a signed byte, so the amount can reach 129. From 64 on, the result is what
        // an endless arithmetic shift leaves: -1 or 0.
        int32_t amount = 1 - shift;
        g = static_cast<uint32_t>(amount < 64 ? p >> amount : (p < 0 ? -1 : 0));
    } else {
        g = static_cast<uint32_t>(p);
    }
    ViewState.scale = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(g))) << 12);
    ViewState.nearLimit = static_cast<int32_t>(g) >> 20;
}

void View_SetLightDirection(uint32_t elevation, uint32_t heading) {
    ViewState.lightElevation = elevation;
    ViewState.lightHeading = heading;
    FixedMath_DirectionFromAngles(&ViewState.lightDirection, elevation, heading);
    memset(&ViewState.lightMatrix, 0, sizeof ViewState.lightMatrix);
    // Built like the camera rotation, with heading in place of yaw and elevation in place of
    // pitch.
    FixedMath_MatrixFromAngles(&ViewState.lightMatrix, (0x4000 - heading) & 0xFFFF, elevation & 0xFFFF, 0xC000);
}

void View_SetLightColours(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                          uint32_t a8) {
    const uint32_t colours[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
    memcpy(ViewState.lightColours, colours, sizeof colours);
}

// Only the pointer is kept, so the list must outlive its use by the view.
void View_SetPacketList(RenderPacketList* list) { ViewState.packetList = list; }

static FixedVector add(const FixedVector& a, const FixedVector& b) {
    return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)};
}

void View_BuildFrustumPlanes() {
    // k = 1 << (12 - shift): the exact value cut to 32 bits (0 for shifts
    // below 0 or of 32 and more).
    int32_t amount = 12 - ViewState.shift;
    // A view shift of 4 gives k = 1 << 8 = 256; a shift above 12 gives 0.
    auto k = static_cast<int32_t>(amount >= 0 && amount < 32 ? 1u << amount : 0u);
    uint32_t pitch = ViewState.pitch, yaw = ViewState.yaw;
    FixedVector forward, a, b, up, down;
    FixedMath_VectorFromAngles(&forward, pitch, yaw, ViewState.focal);
    FixedMath_ScaledDirection(&a, 0, (yaw + 0x4000) & 0xFFFF, k);
    FixedMath_ScaledDirection(&b, 0, (yaw - 0x4000) & 0xFFFF, k);
    FixedMath_ScaledDirection(&up, (pitch + 0x4000) & 0xFFFF, yaw, k);
    FixedMath_ScaledDirection(&down, (pitch - 0x4000) & 0xFFFF, yaw, k);
    FixedVector planes[4];
    FixedVector fa = add(forward, a), fb = add(forward, b), fu = add(forward, up), fd = add(forward, down);
    // Each plane is spanned by a frustum side vector and an axis across it. The operand order is
    // swapped within each pair so that opposite planes get mirrored normals; with the same order,
    // one of them would face the wrong way.
    FixedMath_Cross(&planes[0], &fa, &up);
    FixedMath_Cross(&planes[1], &up, &fb);
    FixedMath_Cross(&planes[2], &fu, &b);
    FixedMath_Cross(&planes[3], &b, &fd);
    for (int i = 0; i < 4; ++i) FixedMath_Normalize(&ViewState.frustum[i], &planes[i]);
}

// 0 at or below the near limit, and for z <= 0 whatever the limit (a
// negative limit from a wrapped focal product would let z = 0 divide).
uint64_t View_ProjectPoint(const FixedVector* viewPoint) {
    if (viewPoint->z <= ViewState.nearLimit || viewPoint->z <= 0) return 0;
    // With scale 2^32 and z = 4096, q is 2^20. An x of 8 then gives 2048, half a pixel, and with
    // centre 1310720 the result is 1312768, or 320.5.
    auto q = static_cast<int32_t>(ViewState.scale / viewPoint->z);
    auto x = static_cast<int32_t>(static_cast<uint32_t>((int64_t{q} * viewPoint->x) >> 12) +
                                  static_cast<uint32_t>(ViewState.centreX));
    auto y = static_cast<int32_t>(static_cast<uint32_t>((int64_t{q} * viewPoint->y) >> 12) +
                                  static_cast<uint32_t>(ViewState.centreY));
    // y fills the high half and x the low half. The cast of x to unsigned keeps a negative x from
    // spreading its sign over y.
    return static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32 | static_cast<uint32_t>(x);
}
