// The dynamic light table (see dynamic_lights.h).
#include "render/dynamic_lights.h"

#include <cstring>

DynamicLight DynamicLightTable[kDynamicLightCount];

DynamicLight* DynamicLight_Create(uint32_t parameter, uint32_t colourTop, uint32_t colour, int32_t z, int32_t y,
                                  int32_t x) {
    colour &= 0xFFFFFF;
    if (colour == 0) return nullptr;
    for (DynamicLight& light : DynamicLightTable) {
        if (light.colour != 0) continue;
        light = {};
        light.colour = colour;
        light.colourTop = colourTop;
        light.parameter = parameter;
        light.x = x;
        light.y = y;
        light.z = z;
        return &light;
    }
    return nullptr;
}

void DynamicLight_MoveTo(DynamicLight* light, int32_t z, int32_t y, int32_t x) {
    if (light == nullptr) return;
    light->x = x;
    light->y = y;
    light->z = z;
}

void DynamicLights_FadeOut(uint32_t duration, DynamicLight* light) {
    if (light == nullptr) return;
    light->fadeTicks = duration;
    light->colour = 0;
}

void DynamicLights_Clear() { std::memset(DynamicLightTable, 0, sizeof DynamicLightTable); }
