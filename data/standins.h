// The game-data services the start-up chain needs.
#pragma once
#include <cstdint>
void* Package_MountFirstFree(const char16_t* name);
// Installs the image-asset slots' defaults.
void GraphicsAssets_InstallDefaultSlots();
