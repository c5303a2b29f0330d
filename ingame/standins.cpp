// Stand-ins of in-game interface services: each records its call.
#include "ingame/standins.h"

#include "core/errors.h"
#include "core/standin_calls.h"
#include "data/image_assets.h"
#include "data/package.h"
#include "render/game_view_overlay.h"
#include "render/dynamic_lights.h"
#include "session/session_state.h"
#include "ui/node.h"
#include "ui/panels.h"
#include "world/world_object.h"

// Records the widget id and the flag as 1 or 0 under the function's own name; no widget is changed
// here.
void GameViewWidget_SetEnabled(uint32_t id, bool enabled) {
    StandInService_Record("GameViewWidget_SetEnabled", {id, enabled ? 1 : 0});
}
