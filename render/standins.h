// The renderer's start-up services, as far as the start-up chain needs them.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "core/startup.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/packets.h"
#include "render/primitives.h"

void Movie_InitColourTable();
void DynamicLights_InitFalloffTable();
void ModelLighting_InitTable();
uint32_t SoftwareRenderer_InstallDepthBuffer();
void SoftwareRenderer_Clear(int32_t bottom, int32_t right, int32_t top, int32_t left);
void SoftwareRenderer_DrawPacketList(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     void* list);
bool Movie_Open(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
bool Movie_NextFrame(void** frameAsset, void* unused);
uint64_t Movie_GetFrameSize();
void Movie_Close();

// Installs the renderer's defaults into the graphics-driver, 2D, cursor and
// pointer slots.
void Render_InstallDefaultSlots();

extern void* DepthBuffer;
