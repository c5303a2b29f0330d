// The renderer's scene services the scene view draws through, with the
// movie player's rewind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/movie_player.h"
#include "render/packets.h"
