// The dynamic light table (see dynamic_light_table.h).
//
// Records come from savegames as they were stored, so every sum over them is
// formed wide enough to stay defined: sizes in 64 bits, tick counts wrapping
// as 32-bit words.
#include "world/dynamic_light_table.h"

#include <cstring>

#include "core/log.h"

DynamicLight DynamicLightTable[kDynamicLightCount];

static bool fadeClampLogged;
void DynamicLights_ResetMessages() { fadeClampLogged = false; }

static int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

DynamicLight* DynamicLights_Add(int32_t duration, int32_t radius, uint32_t colour, int32_t z, int32_t y, int32_t x) {
    colour &= 0xFFFFFF;
    if (colour == 0) return nullptr;
    for (DynamicLight& light : DynamicLightTable) {
        if (light.colour != 0) continue;
        light = {};
        light.x = x;
        light.y = y;
        light.z = z;
        light.colour = colour;
        light.radius = radius;
        light.duration = duration;
        light.elapsed = 0;
        light.radiusSquared = duration != 0 ? 0 : int64_t{radius} * radius;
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

static void freeRecord(DynamicLight* light) {
    light->radiusSquared = 0;
    light->radius = 0;
    light->colour = 0;
    light->duration = 0;
    light->elapsed = 0;
}

// A fade asked of a light that fades already is dropped: the record may have
// been freed and taken by another owner in the meantime.
void DynamicLights_FadeOut(uint32_t ticks, DynamicLight* light) {
    if (light == nullptr || light->duration < 0) return;
    if (ticks == 0) {
        light->radiusSquared = 0;
        light->colour = 0;
        light->radius = 0;
        return;
    }
    if (ticks > 0x7FFFFFFFu) {
        if (!fadeClampLogged) {
            fadeClampLogged = true;
            Log_Write("DynamicLights_FadeOut: fade of %u ticks, taken as 0x7FFFFFFF", ticks);
        }
        ticks = 0x7FFFFFFFu;
    }
    const int32_t fade = -static_cast<int32_t>(ticks);
    if (light->duration == 0) {
        light->duration = fade;
        light->elapsed = fade;
        return;
    }
    // A growing light fades from the share of its radius it has reached.
    const int64_t elapsed = int64_t{light->elapsed} * fade / light->duration;
    light->elapsed = static_cast<int32_t>(static_cast<uint32_t>(elapsed));
    light->duration = fade;
    if (light->elapsed == 0) freeRecord(light);
}

void DynamicLights_Tick(int32_t step) {
    for (DynamicLight& light : DynamicLightTable) {
        if (light.colour == 0 || light.duration == 0) continue;
        const int32_t e = light.elapsed;
        light.elapsed = wrapAdd(e, step);
        // The size follows the elapsed count before the step.
        const auto r = static_cast<int32_t>(static_cast<uint32_t>(int64_t{e} * light.radius / light.duration));
        light.radiusSquared = int64_t{r} * r;
        if (light.duration < 0) {
            if (light.elapsed >= 0) freeRecord(&light);
        } else if (light.elapsed > light.duration) {
            light.duration = 0;
            light.elapsed = 0;
        }
    }
}

void DynamicLights_Clear() { std::memset(DynamicLightTable, 0, sizeof DynamicLightTable); }

