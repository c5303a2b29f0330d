// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

void Movie_Rewind() {}
