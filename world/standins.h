// Stand-ins of the world's services not built yet: the class ticks of
// aircraft and pads (declared with the hook tables).
#pragma once
#include <cstdint>

#include "data/asset_types.h"
