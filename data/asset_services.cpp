/*
 * Defines the shared service table with every slot empty at start.
 */
#include "data/asset_services.h"

AssetServiceSlotTable AssetServiceSlots = {};
