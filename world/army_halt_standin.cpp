// Stand-in of the clearing of a runtime tree's halt bits until the movement
// step comes: the bits 0x218 of the runtime's state, recursively.
#include <algorithm>

#include "world/army.h"
#include "world/model_runtime.h"

void ModelRuntime_ClearHaltFlags(ModelRuntime* runtime) {
    runtime->state &= ~0x218u;
    for (uint32_t i = 0; i < std::min<uint32_t>(runtime->attachmentCount, 6); ++i) {
        if (ModelRuntime* child = Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child); child != nullptr)
            ModelRuntime_ClearHaltFlags(child);
    }
}
