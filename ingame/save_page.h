// The save page (page 5 of the window stack over the game view): the saves
// of the "save" folder with a last row for a new save, a name field, the
// selected save's description, and the save and delete buttons. Main thread
// only.
//
// The rows are the catalog records of the listed files (bytes 256..511 of
// each, read as file content: names cut at 55 units and cleaned of live
// commands, text ids moved into the text ranges) in one block of
// (n + 1) x 260 bytes below 2 GB (the list keeps 32-bit row pointers), sorted
// newest first; the block lives in the program's heap, not the arena, so no
// arena reset between games leaves the page holding a stale block. Saving over and deleting a save
// always name the file the row was listed from, never a title read from the
// file, so a crafted title cannot reach a file outside the folder or another
// save.
#pragma once

#include <cstdint>

struct UiNode;

// In-game page offsets of the page's parts.
inline constexpr uint32_t kSavePage = 11252;
inline constexpr uint32_t kSavePageList = 11680;
// The list's second column record (the date and time, right-aligned):
// bytes from the list node, right after the first column's.
inline constexpr uint32_t kSavePageListDateColumn = 116;
// The scrolling box the list sits in: it shows as many rows as fit and
// scrolls to the others (wheel, scroll bar, and the list's keys).
inline constexpr uint32_t kSavePageListBox = 10032;
inline constexpr uint32_t kSavePageLabel = 11896;  // the description; its text id at +84
inline constexpr uint32_t kSavePageNameStack = 11988;  // page 0 the description, page 1 the name field
inline constexpr uint32_t kSavePageNameField = 12076;
inline constexpr uint32_t kSavePageBackButton = 11156;
inline constexpr uint32_t kSavePageSaveButton = 11332;
inline constexpr uint32_t kSavePageOverButton = 11428;  // saves over the selected save (the list's row, activated)
inline constexpr uint32_t kSavePageDeleteButton = 11524;
// Node ids (UI action ids of page 0x12) of the page's controls.
inline constexpr uint32_t kSavePageFillId = 0x120E;   // the options window's save button
inline constexpr uint32_t kSavePageNameId = 0x120F;   // the name field's changes
inline constexpr uint32_t kSavePageSaveId = 0x1210;   // node id 4624
inline constexpr uint32_t kSavePageRowId = 0x1211;    // the list's selection
inline constexpr uint32_t kSavePageDeleteId = 0x1219;  // node id 4633

// What the page calls that tests replace: the savegame writer (path,
// autosave flag; 0 or an engine error number), Savegame_Save by default;
// the question before a save is replaced (question, caption ids of the yes
// and the no button; 1 for yes), the message box's by the program's wiring.
// Without it an existing save is never replaced from the new-save row.
struct SavePageSlotTable {
    // The session's writer, which the table starts with; the program keeps
    // it (tests put a fake here).
    uint32_t (*Savegame_Save)(const char16_t* path, uint32_t autosave);
    // The frontend's question box: nonzero for yes (empty: no question, no save over a file).
    uint8_t (*Ask)(const char16_t* question, uint32_t yesCaption, uint32_t noCaption);
};
extern SavePageSlotTable SavePageSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_SAVE_PAGE_SLOTS(SLOT, KEPT)                                                                           \
    KEPT(Savegame_Save) SLOT(Ask)

// The rows as the page holds them: the save rows and the new-save row.
uint32_t SavePage_RowCount();
// The file a listed row was read from (its name in the folder), by the row
// record's address; null for the new-save row or an unknown record.
const char16_t* SavePage_FileOfRecord(const uint8_t* record);

// Any node of the running page: lists the folder, reads and sorts the rows
// and shows the page with the new-save row selected.
void SavePage_Fill(UiNode* node);
// The list's action: the selected row's name field or description; an
// activated save row is saved over at once.
void SavePage_SelectRow(UiNode* list);
// The save button: writes the save (the typed name for the new-save row,
// the listed file for a save row), reports the result; on success the
// options window closes. A typed name that an existing save has is written
// only when the player answers the question to replace it; else nothing is
// written and the page stays open.
void SavePage_Save(UiNode* node);
// The delete button: deletes the selected row's listed file, reports the
// result and fills the page again.
void SavePage_Delete(UiNode* node);
// The name field's changes: the save button follows the name rule.
void SavePage_CheckName(UiNode* field);
// Shows a catalog record's description in the label (nothing for a title
// or description id above 0xFFFF, logged).
void SavePage_ShowDescription(UiNode* label, const uint8_t* record);
// The name rule of a new save: not empty, none of * . \ ? < > : " | /, no
// control or command unit.
bool SaveName_IsValid(const char16_t* name);
// Frees the rows (the session's end; a later fill reads them again).
void SavePage_ReleaseRows();

// Writes the page's parts of the in-game page template (start-up): the list
// a column list of titles and dates with the row action, the name field's action.
void SavePage_PrepareTemplate(uint8_t* bytes);
