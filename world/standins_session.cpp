// Stand-ins of the world services of the level build and the tick.
#include "world/standins_session.h"

