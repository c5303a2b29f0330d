// Offscreen model rendering: model trees drawn in software into a fresh
// one-image gfx asset of 32-bit pixels, outside any scene, whatever renderer
// draws the screen. The default of ModelRenderSlots.RenderToImage.
#pragma once

#include <cstdint>

#include "core/fixedmath.h"

// Renders the trees of `count` world objects (`nodes`: that many WorldObject
// pointers, null entries skipped) into a new arena asset of one width x
// height image of 32-bit pixels at 544, transparent black where nothing is
// drawn: the light colour and the ambient colour, the light's heading and
// elevation in x and y, the camera's seven words (eye x, y, z, focal
// length, yaw, pitch, projection shift). No dynamic light reaches the
// models. The caller owns the asset and frees it through the arena.
//
// Null with nothing left allocated: a side below 1, a block beyond 32 bits,
// no arena room for the asset or its depth buffer, or a call inside a scene
// draw (it would overwrite that scene's view and packet list; logged once).
// The screen's depth buffer, its size, pitch and epoch are put back.
void* Model_RenderToImage(uint32_t lightColour, uint32_t ambientColour, const FixedVector* lightAngles,
                          const void* camera, int32_t width, int32_t height, uint32_t count, const void* nodes);

// Set by the scene draw while its phases run (between BeginScene and the
// overlays), when the shared view state and packet pool belong to it.
extern bool SceneDrawActive;

// Forgets that the refusal inside a scene draw was logged (tests).
void Model_ResetRenderToImageMessages();
