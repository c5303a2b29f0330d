// Stand-ins of the world's services that the asset tables and the model
// runtimes call, until the army textures and previews come.
#pragma once
#include <cstdint>

#include "data/asset_types.h"

// Stand-ins of the army-texture services the armies call.
struct Army;
// A network player's emblem on the faction's army texture: none yet (0).
uint32_t ArmyTexture_ApplyEmblem(uint32_t faction, void* texture);
// The preview image of a design: 0, a failed render, until previews are
// drawn (the call is recorded).
uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId);
