// Stand-in of the class-18 conversion (see standins_effects.h).
#include "world/standins_effects.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"

// Notes each conversion request with the army's address, a null army as 0, and leaves the army
// itself untouched.
static int64_t Address(const void* pointer) { return pointer == nullptr ? 0 : Ptr32_FromPointer(pointer); }

void RuntimeClass18_ConvertToAsset(WorldContext*, Army* army) {
    StandInService_Record("RuntimeClass18_ConvertToAsset", {Address(army)});
}
