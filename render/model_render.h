// Model queueing and model lighting: the scene draw hands every model tree
// of a pass to ModelRender_QueueModel (world scenes: frustum, near plane,
// back faces, light ramp) or ModelRender_QueueModelUnculled (views with kind
// flag 0x1000: only vertices behind the focal plane are refused, ambient and
// dynamic light only). Each node picks a detail record of its sprite's
// geometry, transforms and lights every vertex once per part and pass, and
// appends one render packet per visible face to the view's packet list.
//
// The light ramp is read through LegacyDataView, which lays out the data the
// ramp sat among in the earlier program, so that rows beyond the ramp give
// the same values they gave there: the near light list, the ramp, two
// vectors of the point lighting, the shadow atlas words and scratch block,
// and two blocks of zero bytes.
//
// A sprite's geometry as read here (the loader relocated the corner links):
//   header: record count 176, bounding box 192..212 (x min, x max, y min,
//   y max, z min, z max), radius 216, lighting scale 224, shadow mesh 236;
//   records from 512: byte size 0, part count 4, flags 12 (1 turn the axis
//   to the camera, 2 turn fully, 4 not in screen bounds), parts from 32;
//   part: byte size 0, part mask 4, vertex count 8, face count 12, flags 16,
//   SpriteVertex records from 32, SpriteFace records after them.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/fixedmath.h"
#include "render/shadow_texture.h"

struct WorldObject;

// 819 rows of four 16-bit lanes: three equal intensities, lane 3 16384.
// Directional lighting reads row 136 + the normal's turn (8 facing the
// light, 136 side on); spherical lighting reads around row 682.
inline constexpr uint32_t kLightRampRows = 819;
extern const std::array<uint64_t, kLightRampRows> LightRampTable;

// Eight bytes at a legacy address (little-endian), each the byte of the
// first range of the view that holds it, 0 outside every range; 0 below
// 0x4C6D54 and above 0x4CD198.
uint64_t LegacyData_ReadQword(uint32_t address);

// Model trees that a scene's model pass after the terrain draws after the
// view's own objects, whatever their pass flags: the records of the game
// view's previews (ghosts and markers), which belong to no pool and no
// list. A chain of roots through their `next` words (0 ends it); the view's
// model-pass hook sets it before a pass and clears it after.
extern uint32_t ScenePreviewObjects;

// Nodes that face the camera as they are queued (the record's flags 1 and 2):
// the rotation turned about the node's up axis towards the view's eye
// (ViewEyePosition), or whole; the node keeps its position and its angle words.
void ModelNode_TurnAxisToCamera(WorldObject* node);
void ModelNode_TurnToCamera(WorldObject* node);

void ModelRender_QueueModel(WorldObject* node);
void ModelRender_QueueModelUnculled(WorldObject* node);
// Widens bounds {min x, min y, max x, max y} (whole pixels) over the
// projected bounding-box corners of every node of the tree in front of the
// focal plane.
void ModelRender_ScreenBounds(int32_t* bounds, WorldObject* node);

// The lit ARGB colour of a vertex (see model_render.cpp).
uint32_t ModelLighting_ShadeVertexDirectional(uint32_t vertexColour, const FixedVector* viewPosition, int32_t rampRow,
                                              uint32_t ambient, uint32_t light, const FixedVector* lightDirection,
                                              uint32_t tint, const FixedVector* normal);
uint32_t ModelLighting_ShadeVertex(uint32_t vertexColour, const FixedVector* viewPosition, int32_t lightingScale,
                                   uint32_t sphericalAmbient, uint32_t sphericalLight,
                                   const FixedVector* lightDirection, uint32_t tint, const FixedVector* vertex);
uint32_t ModelLighting_ShadeVertexPoint(uint32_t vertexColour, const FixedVector* viewPosition, uint32_t ambient,
                                        uint32_t tint, const FixedVector* normal, const FixedMatrix* modelToView);

// Forgets that the lighting-scale line was written (tests).
void ModelLighting_ResetMessages();
