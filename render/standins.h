// The renderer's start-up services, as far as the start-up chain needs them.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "core/startup.h"
#include "render/draw2d.h"
#include "render/movie_decoder.h"
#include "render/movie_player.h"
#include "render/dynamic_lights.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/primitives.h"
#include "render/raster.h"

// Installs the renderer's defaults into the graphics-driver, 2D, cursor and
// pointer slots.
void Render_InstallDefaultSlots();
// Fills the world's model-render slots (ModelRenderSlots, world/army_preview.h)
// with the software renderer's offscreen render and packet sort. The program
// calls it first thing at start-up, as do the tests of the renderer and the
// layers above it (tests/render_slots_on.cpp); it writes constant-initialised
// data only, so the order among static initializers does not matter.
void Render_InstallModelRenderSlots();
