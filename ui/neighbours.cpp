/*
 * Defines the shared slot table; static storage zero-initialises it, so its slots start null.
 */
#include "ui/neighbours.h"

UiNeighbourSlotTable UiNeighbourSlots;
