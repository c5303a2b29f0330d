// Stand-in: there is no custom-map list yet to retitle.
#include "custommaps/standins.h"

void CustomMap_ApplyLanguage() {}
