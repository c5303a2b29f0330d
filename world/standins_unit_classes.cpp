// Stand-ins of the common runtime operations the unit class ticks call (see
// the header).
#include "world/standins_unit_classes.h"

#include <algorithm>

#include "core/fixedmath.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// Turns a node's heading or pitch a step per call, tests reach, and answers the smoke and
// collision calls without changing any model. Both turning functions keep their speed in the
// runtime between calls: each call moves by the stored speed, then accelerates it up to the
// definition's top speed. From rest, the first call therefore only builds speed, unless the target
// is already met.
static int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }
static int32_t GetSigned(const void* record, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(record, offset));
}

void ModelRuntime_EmitDamageSmoke(WorldContext*, ModelRuntime*) {}

bool ModelNode_TurnHeadingTowards(WorldObject* node, ModelRuntime* runtime, uint32_t angle) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const int64_t top = GetSigned(definition, 16), acceleration = GetSigned(definition, 28);
    // A reference into the runtime, so every assignment below carries over to the next call.
    int32_t& speed = ModelRuntime_Word(runtime, 20);
    const uint32_t heading = static_cast<uint32_t>(node->localHeading);
    const uint32_t d = (angle - heading) & 0xFFFF;
    const int64_t g = int64_t{speed} * TickStep;
    node->flags |= kObjectMatrixChanged;
    if (d == 0) {
        speed = 0;
        return false;
    }
    // More than half a turn ahead is shorter the other way, so speed turns negative; exactly
    // 0x8000 goes the positive way.
    if (d > 0x8000) {
        // Still turning the wrong way: this call only stops, and the next one starts from rest.
        if (g > 0) {
            speed = 0;
            return true;
        }
        // The distance left is d - 0x10000. With d 65280 that is -256, so a step of -300 would
        // overshoot and the heading lands on the angle instead.
        if (int64_t{d} >= g + 0x10000) {
            speed = 0;
            node->localHeading = static_cast<int32_t>(angle & 0xFFFF);
            return false;
        }
        node->localHeading = static_cast<int32_t>((heading + static_cast<uint32_t>(g)) & 0xFFFF);
        speed = static_cast<int32_t>(std::max(speed - TickStep * acceleration, -top));
    } else {
        if (g < 0) {
            speed = 0;
            return true;
        }
        if (g >= d) {
            speed = 0;
            node->localHeading = static_cast<int32_t>(angle & 0xFFFF);
            return false;
        }
        node->localHeading = static_cast<int32_t>((heading + static_cast<uint32_t>(g)) & 0xFFFF);
        speed = static_cast<int32_t>(std::min(speed + TickStep * acceleration, top));
    }
    // Wrapped to 16 bits, so closeness counts on both sides: 1023 and 64513 give false, 1024 and
    // 64512 give true.
    const uint32_t rest = (static_cast<uint32_t>(node->localHeading) - angle) & 0xFFFF;
    return rest >= 1024 && rest <= 0x10000 - 1024;
}

int32_t ModelNode_TurnPitchTowards(WorldObject* node, ModelRuntime* runtime, int32_t pitch) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const int64_t top = GetSigned(definition, 20), acceleration = GetSigned(definition, 32);
    // std::clamp needs the word at 36 to be no greater than the one at 40.
    const int32_t t = std::clamp(pitch, GetSigned(definition, 36), GetSigned(definition, 40));
    int32_t& speed = ModelRuntime_Word(runtime, 24);
    const int32_t p = node->localPitch;
    const int64_t e = int64_t{speed} * TickStep;
    if (p == t) {
        speed = 0;
        return t;
    }
    // Set only after the equality test, so a node resting at its pitch is not marked changed.
    node->flags |= kObjectMatrixChanged;
    if (t < p) {
        if (e > 0) {
            speed = 0;
            return static_cast<int32_t>(static_cast<uint32_t>(p - t) & 0xFFFF);
        }
        // Both sides are zero or negative here: with -10 left and a step of -30, the pitch lands
        // on t. Pitch is compared as a plain signed value and does not wrap as heading does.
        if (int64_t{t} - p >= e) {
            node->localPitch = t;
            speed = 0;
            return t;
        }
        speed = static_cast<int32_t>(std::max(speed - TickStep * acceleration, -top));
    } else {
        if (e < 0) {
            speed = 0;
            return static_cast<int32_t>(static_cast<uint32_t>(p - t) & 0xFFFF);
        }
        if (e >= int64_t{t} - p) {
            node->localPitch = t;
            speed = 0;
            return t;
        }
        speed = static_cast<int32_t>(std::min(speed + TickStep * acceleration, top));
    }
    node->localPitch = static_cast<int32_t>(p + e);
    // Current minus target, so raising gives a wrapped value: from 0 towards 100 with a step of 30
    // it returns -70 as 65466.
    return static_cast<int32_t>(static_cast<uint32_t>(p + e - t) & 0xFFFF);
}

// Compares squared distances, which avoids a root, and the edge counts: range 300 and radius 100
// reach a point exactly 400 away. A runtime without a root is out of reach.
bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime) {
    const int64_t radius = GetSigned(ModelRuntime_Definition(runtime), 220);
    const WorldObject* root = Ptr32_ToPointer<WorldObject>(runtime->root);
    if (range == 0 || radius == 0 || root == nullptr) return false;
    const int64_t dx = int64_t{root->matrix.m[9]} - x, dy = int64_t{root->matrix.m[10]} - y;
    const int64_t reach = range + radius;
    return dx * dx + dy * dy <= reach * reach;
}

ModelRuntime* ModelCollision_FindBlocker(int32_t, int32_t, ModelRuntime*, WorldContext*) { return nullptr; }

void RuntimeClass_HandleCollision(ModelRuntime* mover, int32_t y, int32_t x, ModelRuntime* other) {
    StandInService_Record("RuntimeClass_HandleCollision", {Address(mover), y, x, Address(other)});
}
