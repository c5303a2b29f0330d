// Stand-ins: the field shade table and the computer players' data
// ("engine\ki.dat") are not built or read yet; both succeed.
#include "terrain/standins.h"

uint32_t FieldShadeTable_Build() { return 0; }
bool Ai_Load(uint32_t*) { return true; }

#include "core/standin_calls.h"

FieldGridHeader* LevelFieldGrid;
QORVANE_TERRAIN_HANDLERS(QORVANE_COMMAND_STANDIN)
