// Stand-ins of the scenario session's frontend commands until the scenario
// session loaders are built: each does its local form (what a local game or
// a host does with its own game data; nothing is offered to or awaited from
// peers) and records its call.
#pragma once
#include <cstdint>

// 0x920: starts level list row c: the level (or custom map) is loaded with
// its field grid, page 0 shown and frontend ROM action 1 run. The
// placeholder row and a row without a plain name start nothing; a level
// that cannot be loaded is reported and the page stays.
void FrontendScenarioSession_LoadOrRequestLevelAsset(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0xB70: starts campaign list row c at level a (0: the campaign's current
// level): the campaign file is loaded and held, its level prepared, page 0
// shown and frontend ROM action 3 run.
void FrontendScenarioSession_LoadOrRequestCampaignBundle(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// 0xDC0: shows page 0, clears the scene's narrow-screen flag and runs
// frontend ROM action c.
void FrontendCommand_RunRomAction(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
