// The build-area overlay of the placement preview: while the player places a
// building, the cells where it may go are lit up around the local faction's
// models that extend the build area. Display state only. Main thread only.
#pragma once

#include "data/asset_types.h"

struct WorldContext;

// For the design being placed (the model of its tree root's first variant:
// radius r at +424; a class-14 model takes only the cells of its resource,
// flag 2048 << (+192), the others every cell with a flag), every model node
// of the list whose army belongs to the view's faction and whose definition
// has a build radius d (+412) sets the tint of the cells within r + d around
// it to -1 through the site mark of the placed model's movement kind (+632).
// A resource outside 0..1 or a movement kind outside 0..4 marks nothing
// (logged once each). Only cell tints are written.
void Placement_MarkBuildArea(const ArmyAssetRecord* design, WorldContext* world);
