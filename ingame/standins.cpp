// Stand-ins of the in-game interface's command handlers: each records its call.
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

QORVANE_INGAME_HANDLERS(QORVANE_COMMAND_STANDIN)

uint32_t TerrainEditorPreviewSize = 0;
uint32_t TerrainEditorFaction = 1;
uint32_t TerrainEditorUnitChoices[2];
uint32_t TerrainEditor_PreviewSize() { return TerrainEditorPreviewSize; }
uint32_t TerrainEditor_CurrentFaction() { return TerrainEditorFaction; }
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery) {
    *unit = TerrainEditorUnitChoices[0];
    *scenery = TerrainEditorUnitChoices[1];
}
