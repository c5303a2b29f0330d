// The renderer's scene services the scene view draws through, and the one
// that is still a stand-in: the movie rewind (nothing, until the movie
// player exists).
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

void Movie_Rewind();
