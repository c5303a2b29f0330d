// The game-data services the start-up chain needs.
#pragma once
#include <cstdint>
// Installs the image-asset slots' defaults.
void GraphicsAssets_InstallDefaultSlots();
