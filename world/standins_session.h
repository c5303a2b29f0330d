// Stand-ins of the world services the level build, the level script and the
// simulation tick call, until their owners are built.
#pragma once
#include <cstdint>

struct WorldContext;
