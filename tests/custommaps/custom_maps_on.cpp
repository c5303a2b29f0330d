// Linked into the custom maps' test program: the scenario page's fixture
// (tests/frontend/scenario_page_support.h) installs the custom maps' real
// list and texts, as the program's wiring does; set before main. The
// assignments write constant-initialised data only, so the order among
// static initializers does not matter.
#include "custommaps/activation.h"
#include "custommaps/catalog.h"
#include "custommaps/texts.h"
#include "tests/frontend/scenario_page_support.h"

static const bool customMapsOn = (ScenarioPageCustomMaps = {CustomMap_RefreshList, CustomMap_IsPlaceholderRow,
                                                            CustomMap_PathOfRow},
                                  ScenarioPageCustomMapTexts = CustomMap_LookupText, true);
