// Stand-ins of the in-game interface's command handlers; each records its
// call. The in-game interface replaces them.
#pragma once
#include <cstdint>

#define QORVANE_INGAME_HANDLERS(X) X(TerrainEditCommand_SaveLevel) X(TerrainEditor_ToggleMode)
#define QORVANE_DECLARE_INGAME_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_INGAME_HANDLERS(QORVANE_DECLARE_INGAME_HANDLER)

struct UiNode;

// The terrain editor's preview edge in pixels, its preview faction and its two
// current design choices (unit, scenery), which the design previews read.
// Stand-ins until the editor's panels exist: no size (0, so no editor preview
// is drawn), faction 1, no choices.
extern uint32_t TerrainEditorPreviewSize;
extern uint32_t TerrainEditorFaction;
extern uint32_t TerrainEditorUnitChoices[2];
uint32_t TerrainEditor_PreviewSize();
uint32_t TerrainEditor_CurrentFaction();
void TerrainEditor_UnitChoices(uint32_t* unit, uint32_t* scenery);

