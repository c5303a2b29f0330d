// The emblem a network player carries onto the army texture of the faction
// it controls. Main thread only (the army pool load).
#pragma once

#include <cstdint>

// When a session player controlling `faction` carries an emblem (lobby flag
// 0x2), its 256 RGB colours go into the palette bank of the texture set's
// first image (black as 0, transparent; every other colour with alpha 0xFF)
// and its 64 x 64 pixel bytes over that image's first 4,096 pixels. An image
// smaller than 64 x 64 or without a palette bank of the asset keeps the
// texture as loaded (logged once). Returns 0: an emblem never fails a load.
uint32_t ArmyTexture_ApplyEmblem(uint32_t faction, void* texture);
