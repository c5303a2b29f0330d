// Stand-ins of the shot creation and the class-18 conversion (see
// standins_effects.h).
#include "world/standins_effects.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"

static int64_t Address(const void* pointer) { return pointer == nullptr ? 0 : Ptr32_FromPointer(pointer); }

ShotSlot* Shot_Create(ModelRuntime* target, Army* owner, int32_t targetZ, int32_t targetY, int32_t targetX,
                      int32_t fromZ, int32_t fromY, int32_t fromX, ShotDefinition* definition, WorldContext*) {
    StandInService_Record("Shot_Create", {Address(target), Address(owner), targetZ, targetY, targetX, fromZ, fromY,
                                          fromX, Address(definition)});
    return nullptr;
}

void RuntimeClass18_ConvertToAsset(WorldContext*, Army* army) {
    StandInService_Record("RuntimeClass18_ConvertToAsset", {Address(army)});
}
