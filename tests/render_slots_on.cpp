// Linked into the test programs of the renderer and the layers above it:
// the world's previews and the scene views reach the software renderer's
// offscreen render and packet sort through slots that are filled before
// main, as the program's wiring fills them first thing at start-up. The call
// writes constant-initialised data only, so the order among static
// initializers does not matter.
#include "render/standins.h"

static const bool renderSlotsOn = (Render_InstallModelRenderSlots(), true);
