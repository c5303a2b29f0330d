// Render packets: screen-space triangles collected in one arena list per
// batch, sorted for drawing; the view state producers project with; and the
// triangle test of the pointer picking (render/model_pick.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"

struct RenderPacketVertex {
    int32_t screenX, screenY;  // 20.12 screen pixels
    int32_t viewX, viewY;
    uint32_t depth;  // view-space z, larger = farther
    int32_t u, v;    // 0x100000 = one texture width or height
    uint32_t colour;
};
static_assert(sizeof(RenderPacketVertex) == 32);

struct RenderPacket {
    RenderPacketVertex vertex[3];
    int32_t textureId;
    uint32_t textureEntry;  // 32-bit address of the texture-set entry, 0 when untextured
    uint32_t renderFlags;
    uint32_t reserved[5];
};
static_assert(sizeof(RenderPacket) == 128);
static_assert(offsetof(RenderPacket, textureEntry) == 100);
static_assert(offsetof(RenderPacket, renderFlags) == 104);

struct RenderPacketCell {
    uint32_t key;
    uint32_t packet;    // 32-bit address
    uint32_t next;      // address of the next cell in sorted order, 0xFFFFFFFF at the end
    uint32_t previous;  // 0xFFFFFFFF for the first
};
static_assert(sizeof(RenderPacketCell) == 16);

// Header of the one arena block; cells, sort buffer and packets follow.
struct RenderPacketList {
    uint32_t capacity;
    uint32_t count;
    uint32_t packets;     // address of packet 0
    uint32_t sortBuffer;  // address of the second cell array
    uint32_t cursor;      // address of the next cell to visit, 0xFFFFFFFF after the last
    uint32_t cursorPad[3];
    RenderPacketCell cells[1];
};
static_assert(offsetof(RenderPacketList, cells) == 32);

inline constexpr uint32_t kRenderPacketPoolCount = 40960;
inline constexpr uint32_t kRenderPacketNone = 0xFFFFFFFFu;

// A vertex of a sprite's geometry (64 bytes). The model transform writes
// bytes 32..59 for each pass: the view position, the lit colour, the screen
// position (x 0x80000000: not yet prepared in this part; 0x7FFFFFFF: behind
// the focal plane) and the face flags the colour was lit for.
struct SpriteVertex {
    int32_t x, y, z;  // 0: model units
    uint32_t word12;
    int32_t normalX, normalY, normalZ;  // 16: unit length 4096
    uint32_t colour;                    // 28: material colour (ARGB)
    int32_t viewX, viewY, viewZ;        // 32
    uint32_t litColour;                 // 44
    int32_t screenX, screenY;           // 48: 20.12
    uint32_t preparedFlags;             // 56: face flags & 0x8E00
    uint32_t word60;
};
static_assert(sizeof(SpriteVertex) == 64);
static_assert(offsetof(SpriteVertex, colour) == 28 && offsetof(SpriteVertex, viewX) == 32);
static_assert(offsetof(SpriteVertex, litColour) == 44 && offsetof(SpriteVertex, screenX) == 48);
static_assert(offsetof(SpriteVertex, preparedFlags) == 56);

// A face of a sprite's geometry (64 bytes): three corners {32-bit vertex
// address, u, v}, the face normal, the texture slot (-1 none) and the face
// flags (the render flags of the packets it makes).
struct SpriteFaceCorner {
    uint32_t vertex;
    int32_t u, v;
};
struct SpriteFace {
    SpriteFaceCorner corner[3];         // 0, 12, 24
    int32_t normalX, normalY, normalZ;  // 36: unit length 4096
    int32_t textureSlot;                // 48
    uint32_t flags;                     // 52
    uint32_t word56, word60;
};
static_assert(sizeof(SpriteFace) == 64);
static_assert(offsetof(SpriteFace, normalX) == 36 && offsetof(SpriteFace, textureSlot) == 48);
static_assert(offsetof(SpriteFace, flags) == 52);

extern RenderPacketList* RenderPacketPool;

uint32_t RenderPacketPool_Init(uint32_t count);
RenderPacketList* RenderPacketList_Begin();
uint32_t RenderPacketList_Count(const RenderPacketList* list);
// The three prepared vertices' screen positions, view x and y and view z as
// depth, with u and v from the face's corners in vertex order.
uint32_t RenderPacketList_AddTriangle(uint32_t renderFlags, const SpriteFace* face, const SpriteVertex* vertex2,
                                      const SpriteVertex* vertex1, const SpriteVertex* vertex0,
                                      RenderPacketList* list);
void RenderPacketList_SetVertexColours(uint32_t colour2, uint32_t colour1, uint32_t colour0, RenderPacketList* list);
void RenderPacketList_SetTexture(int32_t textureId, const void* textureEntry, RenderPacketList* list);
void RenderPacketList_OffsetLast(int32_t dv, int32_t du, RenderPacketList* list);
RenderPacket* RenderPacketList_First(RenderPacketList* list);
RenderPacket* RenderPacketList_Next(RenderPacketList* list);
void RenderPacketList_Sort(uint32_t dim, RenderPacketList* list);

// The view of the scene being drawn. The eye is ViewEyePosition.
struct ViewStateRecord {
    int32_t clipLeft, clipTop, clipRight, clipBottom;  // 20.12
    RenderPacketList* packetList;
    uint32_t lightColours[8];  // spherical ambient, spherical light, ambient, light, four kept
    FixedVector lightDirection;
    FixedMatrix lightMatrix;
    uint32_t lightElevation, lightHeading;  // as given to View_SetLightDirection
    int32_t focal;
    uint16_t pitch, yaw;
    int8_t shift;
    FixedMatrix cameraRotation;
    FixedMatrix translation;
    FixedMatrix viewMatrix;
    int32_t centreX, centreY;  // 20.12
    int64_t scale;
    int32_t nearLimit;
    FixedVector frustum[4];
};
extern ViewStateRecord ViewState;
// The eye of the view being drawn (x, y, z); camera-facing nodes read it.
extern FixedVector ViewEyePosition;

void View_SetClipRect(int32_t bottom, int32_t right, int32_t top, int32_t left);
void View_SetCamera(int32_t shift, uint32_t pitch, uint32_t yaw, int32_t focal, int32_t eyeZ, int32_t eyeY,
                    int32_t eyeX);
void View_SetProjection(int32_t bottom, int32_t right, int32_t top, int32_t left);
void View_SetLightDirection(uint32_t elevation, uint32_t heading);
void View_SetLightColours(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                          uint32_t a8);
void View_SetPacketList(RenderPacketList* list);
void View_BuildFrustumPlanes();
uint64_t View_ProjectPoint(const FixedVector* viewPoint);

struct TrianglePoint {
    int32_t x, y;
};
bool Triangle_ContainsPoint(int32_t y, int32_t x, const TrianglePoint* p0, const TrianglePoint* p1,
                            const TrianglePoint* p2);
