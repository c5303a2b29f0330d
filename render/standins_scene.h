// Stand-ins of the renderer's scene services that the scene view draws
// through, until the shadow code exists. The view node is
// passed as void*: its layout belongs to the scene view kind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;

// Shadows: nothing.
void ShadowTexture_BeginFrame();
void ShadowTexture_Build(WorldObject* object, void* node);
void ShadowTexture_EndFrame();
void Movie_Rewind();
