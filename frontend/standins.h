// Stand-ins of the frontend's pages and services not built yet.
#pragma once
#include <cstdint>

#include "frontend/faction_setup.h"
#include "frontend/scenario_selection.h"
#include "ui/node.h"

// The real ROM action handlers (declared here too for the command table).
void FrontendRomActionTable_ExecuteRecord(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FrontendSceneCommand_SkipAnimation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

