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
