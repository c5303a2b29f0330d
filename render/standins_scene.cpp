// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/world_object.h"

void GameViewOverlay_DrawHighlightedInRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t bottom, int32_t right, int32_t top, int32_t left, Army* army) {
    StandInService_Record("GameViewOverlay_DrawHighlightedInRect",
                          {clipBottom, clipRight, clipTop, clipLeft, bottom, right, top, left,
                           army == nullptr ? 0 : int64_t{Ptr32_FromPointer(army)}});
}
void Movie_Rewind() {}
