// Stand-ins of what the common runtime tick and the damage call of later
// parts of the world: the pads' refunds.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;

// What dismantling a pad refunds for the aircraft at home. Stand-in: 0.
int32_t AircraftPad_RefundValue(ModelRuntime* pad);
