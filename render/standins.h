// The renderer's start-up services, as far as the start-up chain needs them.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "core/startup.h"
#include "render/draw2d.h"
#include "render/movie_decoder.h"
#include "render/dynamic_lights.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/primitives.h"
#include "render/raster.h"

bool Movie_Open(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
bool Movie_NextFrame(void** frameAsset, void* unused);
uint64_t Movie_GetFrameSize();
void Movie_Close();

// Installs the renderer's defaults into the graphics-driver, 2D, cursor and
// pointer slots.
void Render_InstallDefaultSlots();
