// Stand-ins of the world services of the level build and the tick.
#include "world/standins_session.h"

uint32_t EffectPool_Load(const char16_t*) { return 0; }
void EffectPool_Free() {}
