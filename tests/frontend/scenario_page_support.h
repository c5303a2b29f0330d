// Shared set-up of the scenario selection tests: the frontend entered on the
// fixture's scenario view with the page's texts (the sample text pages 33 to
// 35), a legible font, the custom-map stand-ins and a catalog of its own:
// levels "island." (1), "first." (0) and "canyon." (2) in that order,
// campaigns numbered 5, 2 and 9, and saves "old.sve" (campaign 0),
// "new.sve" and "mid.sve" whose dates order them new, mid, old.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/standin_calls.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/frontend/frontend_support.h"
#include "ui/button.h"
#include "ui/list_box.h"

class ScenarioPageTest : public FrontendTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes the catalog's files (the default set above unless given) and
    // rebuilds the catalog.
    void WriteCatalog(const std::vector<CatalogRecordSpec>& levels, const std::vector<CatalogRecordSpec>& campaigns,
                      const std::vector<SaveHeadSpec>& saves);
    void WriteDefaultCatalog();
    void Rebuild();

    UiNode* Node(uint32_t offset) { return ScenarioSelection_Node(offset); }
    UiListBox* List(uint32_t offset) { return UiListBox_Of(Node(offset)); }
    uint32_t Word(uint32_t offset) { return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset); }
    // The rows of a list in list order: their names (level and campaign
    // rows) or titles (saves), up to the first NUL.
    std::vector<std::string> Names(uint32_t list);
    uint32_t Selected(uint32_t list) { return UiListBox_SelectedRow(Node(list), nullptr); }
    bool Enabled(uint32_t offset) { return (Node(offset)->state & kUiDisabled) == 0; }
    bool Checked(uint32_t offset) { return (Node(offset)->kindFlags & kUiButtonOn) != 0; }
    uint32_t SubPage();
    // The stand-in command calls recorded since the last take, by name.
    std::vector<StandInCall> Calls(const char* name);
    // Presses Start (as its action does) and answers the calls of `name` it made.
    std::vector<StandInCall> StartAndTake(const char* name);

    std::vector<SaveHeadSpec> saves_;
    ScenarioCustomMapSlotTable savedCustomMaps_{};
};

// The custom maps' services the fixture installs on the scenario page:
// empty in the frontend's tests, as the custom maps lie above it (the page
// then lists no custom rows); the custom maps' tests fill them with the real
// ones before main (tests/custommaps/custom_maps_on.cpp).
extern ScenarioCustomMapSlotTable ScenarioPageCustomMaps;
extern CustomMapLookupTextFn ScenarioPageCustomMapTexts;

// A rich text flattened to bytes; the text a list row's cell at `offset`
// continues with; row `index` of a list box.
std::string Flat(const char16_t* text);
const char16_t* CellText(const uint8_t* row, uint32_t offset);
const uint8_t* RowAt(UiListBox* list, uint32_t index);

// What the frontend queue holds, as the packets carry it (record at byte
// 16), taken out of the queue: a stand-in transport between two players.
std::vector<CommandRecord> FrontendQueue_Take();
// The frontend commands `send` issues, as a host queues them (network mode 2
// while it runs, the mode put back afterwards), taken out of the queue.
std::vector<CommandRecord> FrontendCommands_SentAsHost(const std::function<void()>& send);
// Runs the records as the frontend lockstep does, in order.
void FrontendQueue_Deliver(const std::vector<CommandRecord>& records);

// Row names and titles read as 8-bit text.
std::string ScenarioRowName(const uint8_t* row);
