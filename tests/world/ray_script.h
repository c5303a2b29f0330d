// A scripted model ray for the line-of-fire tests: the weapon gets a
// straight shot of long reach with wide pitch limits, and the model ray
// answers what the test asks (a hit node at a distance, or nothing), noting
// every ray it was asked for.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ptr32.h"
#include "world/hit_test.h"
#include "world/world_object.h"

struct ScriptedRay {
    uint32_t elevation, heading;
    int32_t length, z, y, x;
    const WorldObject* excluded;
};

struct RayScript {
    WorldObject* hit = nullptr;  // null: the ray hits nothing
    int32_t distance = 0;
    std::vector<ScriptedRay> rays;
};

inline RayScript& ActiveRayScript() {
    static RayScript script;
    return script;
}

inline bool RayScript_Answer(uint32_t elevation, uint32_t heading, int32_t length, int32_t z, int32_t y, int32_t x,
                             const WorldObject* excluded, int32_t* distance, WorldObject** node) {
    RayScript& script = ActiveRayScript();
    script.rays.push_back({elevation, heading, length, z, y, x, excluded});
    if (script.hit == nullptr) return false;
    *distance = script.distance;
    *node = script.hit;
    return true;
}

// Installs the script, emptied, until Uninstall.
inline RayScript& RayScript_Install() {
    ActiveRayScript() = RayScript{};
    WorldRayHitHook = RayScript_Answer;
    return ActiveRayScript();
}
inline void RayScript_Uninstall() { WorldRayHitHook = nullptr; }

// A shot definition (static storage, 736 bytes): kind, speed and lifetime.
struct ShotRecord {
    alignas(4) uint8_t bytes[736];
    void Put(uint32_t offset, uint32_t value) { memcpy(bytes + offset, &value, 4); }
};

// Gives a model definition (raw bytes) the shot and the pitch limits
// -0x4000..0x4000 (straight up to straight down).
inline void RayScript_ArmDefinition(uint8_t* definition, ShotRecord* shot, uint32_t kind = 0, int32_t speed = 100,
                                    int32_t lifetime = 1000) {
    memset(shot->bytes, 0, sizeof shot->bytes);
    shot->Put(0, kind);
    shot->Put(12, static_cast<uint32_t>(speed));
    shot->Put(208, static_cast<uint32_t>(lifetime));
    const uint32_t words[3][2] = {{44, Ptr32_FromPointer(shot)}, {36, static_cast<uint32_t>(-0x4000)}, {40, 0x4000}};
    for (const auto& w : words) memcpy(definition + w[0], &w[1], 4);
}
