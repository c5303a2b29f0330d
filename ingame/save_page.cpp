// The save page (see save_page.h), in the order the player meets it: the
// fill with its rows, a row selected, the name rule, save and delete, the
// description.
#include "ingame/save_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/lowmemory.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_options.h"
#include "ingame/terrain_editor.h"
#include "session/autosave.h"
#include "session/savegame.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/scroll_list.h"

SavePageSlotTable SavePageSlots = {Savegame_Save, nullptr};

namespace {

constexpr uint32_t kRowRecordBytes = 256;
constexpr uint32_t kRowBytes = 260;  // a row pointer and its record
constexpr uint32_t kRecordOffset = 256;  // the catalog record in the save file
// Catalog record fields.
constexpr uint32_t kTitleUnits = 56;
constexpr uint32_t kTitleId = 112;
constexpr uint32_t kDescriptionId = 144;
constexpr uint32_t kAlternateTitle = 148;
constexpr uint32_t kAlternateUnits = 22;
constexpr uint32_t kDateText = 192;
constexpr uint32_t kDateTextUnits = kSaveRowDateTextUnits;
constexpr uint32_t kSortKey = 240;
constexpr int32_t kShortestTitleColumn = 64;
constexpr uint32_t kTitleTextBase = 8752;
constexpr uint32_t kDescriptionTextBase = 8736;
// Texts.
constexpr uint32_t kTextNewSave = 8529;
constexpr uint32_t kTextNoDescription = 8541;
constexpr uint32_t kTextCampaignDescription = 8542;
constexpr uint32_t kTextIdLimit = 0xFFFF;
// Cursor shapes.
constexpr uint32_t kCursorBusy = 6;
constexpr uint32_t kCursorNormal = 0;

struct Rows {
    uint8_t* block = nullptr;  // (n + 1) row pointers, then (n + 1) records
    uint32_t count = 0;        // n + 1 while the block exists
    std::vector<std::u16string> files;  // by record index; the new-save row has none
};
Rows rows;

uint8_t* recordAt(uint32_t index) { return rows.block + 4ull * rows.count + kRowRecordBytes * uint64_t{index}; }
uint32_t* rowPointers() { return reinterpret_cast<uint32_t*>(rows.block); }

UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
UiEditField* nameField(uint8_t* root) { return reinterpret_cast<UiEditField*>(root + kSavePageNameField); }
uint32_t& labelText(uint8_t* root) { return reinterpret_cast<UiLabel*>(root + kSavePageLabel)->text; }

void put32(uint8_t* record, uint32_t offset, uint32_t value) { std::memcpy(record + offset, &value, 4); }
uint32_t get32(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// The controls by id, over the page's nodes.
// The save-over button shares the list's id (its press runs the list's
// handler): it is enabled and disabled by its node, so that the list keeps
// taking presses. It saves over an existing save only, never on the
// new-save row.
void setSaveOverEnabled(uint8_t* root, bool enabled) {
    UiNode* button = nodeAt(root, kSavePageOverButton);
    if (enabled) {
        button->state &= ~kUiDisabled;
    } else {
        button->state |= kUiDisabled;
    }
    UiNode_Invalidate(button);
}

void setEnabled(uint8_t* root, uint32_t id, bool enabled) {
    UiNode* first = UiNode_At(nodeAt(root, kSavePage)->firstChild);
    if (enabled) {
        UiNodes_EnableById(id, first);
    } else {
        UiNodes_DisableById(id, first);
    }
}

void setCursor(uint32_t shape) {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
}

// Every result goes to the report service; only an error is shown (a clear
// flag shows nothing), so a written save opens no box.
void reportResult(uint32_t result) {
    if (ErrorHook_Report != nullptr) ErrorHook_Report(result, result != 0 ? 1 : 0);
}

// An unreadable save: no title, both text ids -1.
void markUnreadable(uint8_t* record) {
    std::memset(record, 0, kRowRecordBytes);
    put32(record, kTitleId, 0xFFFFFFFFu);
    put32(record, kDescriptionId, 0xFFFFFFFFu);
}

std::u16string saveFolder() { return std::u16string(DataRoot) + u"\\save\\"; }

// Reads one listed save's catalog record into `record`, as file content.
void readRecord(const char16_t* name, uint8_t* record) {
    std::memset(record, 0, kRowRecordBytes);
    const std::u16string path = saveFolder() + name;
    FileHandle file = 0;
    uint32_t result = FileHook_Open != nullptr ? FileHook_Open(kFileOpenRead, path.c_str(), &file) : kErrorFileOpen;
    if (result == 0 && file == 0) result = kErrorFileOpen;
    if (result == 0) {
        result = FileHook_Seek(0, static_cast<int32_t>(kRecordOffset), file);
        if (result == 0) result = FileHook_Read(kRowRecordBytes, record, file);
        FileHook_Close(file);
    }
    if (result != 0) {
        // A file that went away or cannot be read is a row without title.
        Log_Write("save page: catalog record of a save could not be read (error %u)", result);
        markUnreadable(record);
        return;
    }
    put32(record, kTitleId, get32(record, kTitleId) + kTitleTextBase);
    const uint32_t description = get32(record, kDescriptionId);
    if (static_cast<int32_t>(description) >= 0) put32(record, kDescriptionId, description + kDescriptionTextBase);
    // The texts are file content: cut, terminated and without live commands.
    auto* title = reinterpret_cast<char16_t*>(record);
    title[kTitleUnits - 1] = 0;
    RichText_CleanUntrusted(title, kTitleUnits);
    RichText_CleanUntrusted(reinterpret_cast<char16_t*>(record + kAlternateTitle), kAlternateUnits);
    RichText_CleanUntrusted(reinterpret_cast<char16_t*>(record + kDateText), kDateTextUnits);
    // The date in the texts' language, as the scenario selection lists it
    // (the stored text is in the locale of the machine that saved).
    char16_t date[kSaveRowDateTextUnits];
    if (ScenarioCatalog_FormatSaveDate(get32(record, kSaveRowDateValue), get32(record, kSaveRowTimeValue),
                                       TextLanguage_IsGerman(), date)) {
        std::memcpy(record + kDateText, date, sizeof date);
    }
    Autosave_FormatTitle(record);
}

// The names "save\*.sve" lists, at most as many as the file buffer holds.
std::vector<std::u16string> listSaves() {
    std::vector<std::u16string> names;
    auto* buffer = static_cast<char16_t*>(FileIoBuffer);
    if (buffer == nullptr || FileHook_List == nullptr) return names;
    const std::u16string pattern = saveFolder() + u"*.sve";
    uint32_t listed = FileHook_List(kFileListFiles, 0, kFileIoBufferBytes, buffer, pattern.c_str());
    listed = std::min(listed, kFileIoBufferBytes / (kFileListEntryUnits * 2));
    for (uint32_t i = 0; i < listed; ++i) {
        char16_t* name = buffer + static_cast<size_t>(i) * kFileListEntryUnits;
        name[kFileListEntryUnits - 1] = 0;
        names.emplace_back(name);
    }
    return names;
}

// The record index of a row record, or -1.
int64_t indexOf(const uint8_t* record) {
    if (rows.block == nullptr || record < recordAt(0) || record >= recordAt(rows.count)) return -1;
    const uint64_t offset = static_cast<uint64_t>(record - recordAt(0));
    return offset % kRowRecordBytes == 0 ? static_cast<int64_t>(offset / kRowRecordBytes) : -1;
}

// The selected row's record, or null; *newSave when it is the new-save row.
uint8_t* selectedRecord(uint8_t* root, bool* newSave, uint32_t* confirmed) {
    *newSave = false;
    if (rows.block == nullptr) return nullptr;
    UiNode* list = nodeAt(root, kSavePageList);
    const uint32_t row = UiListBox_SelectedRow(list, confirmed);
    if (row >= rows.count) return nullptr;
    uint8_t* record = Ptr32_ToPointer<uint8_t>(rowPointers()[row]);
    *newSave = indexOf(record) == static_cast<int64_t>(rows.count) - 1;
    return record;
}

bool nameAcceptable(uint8_t* root) {
    UiEditField* field = nameField(root);
    return (field->node.kindFlags & kUiEditHasText) != 0 && SaveName_IsValid(UiEditField_Text(field));
}

// The save's path: the folder and a file name with the extension "sve".
std::u16string savePath(const std::u16string& file) {
    std::u16string path = saveFolder() + file;
    std::vector<char16_t> buffer(path.begin(), path.end());
    buffer.resize(path.size() + 8, 0);
    const uint32_t sve = 's' | 'v' << 8 | 'e' << 16;
    if (Path_ReplaceExtension(sve, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) return std::u16string();
    return std::u16string(buffer.data());
}

// True when a file lies at `path` (the file service matches names as the
// game's data do, whatever their case).
bool fileExists(const std::u16string& path) {
    if (FileHook_Open == nullptr) return false;
    FileHandle file = 0;
    if (FileHook_Open(kFileOpenRead, path.c_str(), &file) != 0 || file == 0) return false;
    FileHook_Close(file);
    return true;
}

// Asks whether the save `name` may be replaced: true for the answer yes.
// The question is the program's own text with the name in place of {0}.
bool replaceConfirmed(const char16_t* name) {
    char16_t* question = nullptr;
    std::u16string text;
    if (TextResource_Lookup(kCaptionReplaceQuestion, &question) && question != nullptr) text = question;
    Text_FillIn(&text, 0, name);
    if (SavePageSlots.Ask == nullptr || text.empty()) return false;
    return SavePageSlots.Ask(text.c_str(), kCaptionReplace, kCaptionCancel) != 0;
}

}  // namespace

uint32_t SavePage_RowCount() { return rows.block != nullptr ? rows.count : 0; }

const char16_t* SavePage_FileOfRecord(const uint8_t* record) {
    const int64_t index = indexOf(record);
    if (index < 0 || index >= static_cast<int64_t>(rows.files.size())) return nullptr;
    return rows.files[index].c_str();
}

void SavePage_ReleaseRows() {
    LowMemory_Free(rows.block);
    rows = Rows{};
}

namespace {

static_assert(kSavePageListDateColumn == offsetof(UiListBox, columns) + sizeof(UiListColumn));
UiListColumn* dateColumn(UiListBox* list) {
    return reinterpret_cast<UiListColumn*>(reinterpret_cast<uint8_t*>(list) + kSavePageListDateColumn);
}

// Sets the rows, then fits the title column to the scrolling box's view, so
// that the date column ends at the view's right edge (beside the scroll bar
// when the rows need one) and no row is wider than what the box shows.
void setRowsFitted(uint32_t count, UiNode* list, const uint32_t* pointers) {
    UiListBox_SetRows(count, pointers, list);
    UiNode* box = UiNode_At(list->parent);
    const int32_t view = static_cast<int32_t>(static_cast<uint32_t>(UiScrollList_ViewSize(box)));
    if (view <= 0) return;
    UiListBox* l = UiListBox_Of(list);
    const int32_t dateWidth = std::abs(dateColumn(l)->width);
    l->columns[0].width = std::max(view - 6 - dateWidth, kShortestTitleColumn);
    list->rightOffset = 6 + l->columns[0].width + dateWidth;
    UiNode_CallLayout(box);
}

}  // namespace

void SavePage_Fill(UiNode* node) {
    uint8_t* root = InGamePanels_RootOf(node);
    if (root == nullptr) return;
    std::vector<std::u16string> names = listSaves();
    SavePage_ReleaseRows();
    const uint64_t bytes = (static_cast<uint64_t>(names.size()) + 1) * kRowBytes;
    void* block = bytes <= 0x7FFFFFFFu ? LowMemory_Alloc(static_cast<size_t>(bytes), true) : nullptr;
    if (block == nullptr) {
        Log_Write("save page: no room for %u rows, no saves listed", static_cast<uint32_t>(names.size() + 1));
        names.clear();
        block = LowMemory_Alloc(kRowBytes, true);
    }
    UiNode* list = nodeAt(root, kSavePageList);
    if (block == nullptr) {
        setRowsFitted(0, list, nullptr);
        return;
    }
    const uint32_t n = static_cast<uint32_t>(names.size());
    rows.block = static_cast<uint8_t*>(block);
    rows.count = n + 1;
    std::memset(rows.block, 0, static_cast<size_t>(rows.count) * kRowBytes);
    for (uint32_t i = 0; i < n; ++i) {
        readRecord(names[i].c_str(), recordAt(i));
        rowPointers()[i] = Ptr32_FromPointer(recordAt(i));
    }
    rows.files = std::move(names);
    TextResource_Copy(kTextNewSave, kTitleUnits, reinterpret_cast<char16_t*>(recordAt(n)));
    rowPointers()[n] = Ptr32_FromPointer(recordAt(n));
    setRowsFitted(n, list, rowPointers());
    UiListBox_SortByKey(kSortKey, list);
    setRowsFitted(n + 1, list, rowPointers());
    UiListBox_SelectRow(n, list);
    UiPageStack_ShowPage(5, nodeAt(root, kInGameWindowStack));
    UiPageStack_ShowPage(1, nodeAt(root, kSavePageNameStack));
    setEnabled(root, kSavePageSaveId, false);
    setEnabled(root, kSavePageDeleteId, false);
    setSaveOverEnabled(root, false);
    UiEditField_UpdateHasText(nameField(root));
    SavePage_CheckName(nodeAt(root, kSavePageNameField));
    labelText(root) = kTextNoDescription;
    bool newSave = false;
    uint32_t confirmed = 0;
    if (const uint8_t* record = selectedRecord(root, &newSave, &confirmed); record != nullptr && !newSave) {
        SavePage_ShowDescription(nodeAt(root, kSavePageLabel), record);
    }
}

void SavePage_SelectRow(UiNode* list) {
    uint8_t* root = InGamePanels_RootOf(list);
    if (root == nullptr) return;
    bool newSave = false;
    uint32_t confirmed = 0;
    const uint8_t* record = selectedRecord(root, &newSave, &confirmed);
    if (record == nullptr) return;
    // The save-over button saves over the selected save.
    if (list == nodeAt(root, kSavePageOverButton)) {
        if (!newSave) SavePage_Save(list);
        return;
    }
    setSaveOverEnabled(root, !newSave);
    if (newSave) {
        UiPageStack_ShowPage(1, nodeAt(root, kSavePageNameStack));
        setEnabled(root, kSavePageDeleteId, false);
        setEnabled(root, kSavePageSaveId, nameAcceptable(root));
        return;
    }
    UiPageStack_ShowPage(0, nodeAt(root, kSavePageNameStack));
    labelText(root) = kTextNoDescription;
    SavePage_ShowDescription(nodeAt(root, kSavePageLabel), record);
    setEnabled(root, kSavePageDeleteId, true);
    setEnabled(root, kSavePageSaveId, true);
    if (confirmed != 0) SavePage_Save(list);
}

bool SaveName_IsValid(const char16_t* name) {
    static const char16_t kReserved[] = u"*.\\?<>:\"|/";
    if (name == nullptr || name[0] == 0) return false;
    for (const char16_t* unit = name; *unit != 0; ++unit) {
        if (*unit < 0x20 || *unit == 0x7F || RichText_IsCommand(*unit)) return false;
        if (std::char_traits<char16_t>::find(kReserved, 10, *unit) != nullptr) return false;
    }
    return true;
}

void SavePage_CheckName(UiNode* field) {
    uint8_t* root = InGamePanels_RootOf(field);
    if (root == nullptr) return;
    setEnabled(root, kSavePageSaveId, nameAcceptable(root));
}

void SavePage_Save(UiNode* node) {
    uint8_t* root = InGamePanels_RootOf(node);
    if (root == nullptr) return;
    bool newSave = false;
    uint32_t confirmed = 0;
    const uint8_t* record = selectedRecord(root, &newSave, &confirmed);
    if (record == nullptr) return;
    std::u16string path;
    if (newSave) {
        if (nameAcceptable(root)) path = savePath(UiEditField_Text(nameField(root)));
        // A new save under the name of an existing one replaces it only
        // when the player says so; "Save over" is the road for that.
        if (!path.empty() && fileExists(path)) {
            const std::u16string name(UiEditField_Text(nameField(root)));
            if (!replaceConfirmed(name.c_str())) {
                Log_Write("save page: a save named \"%ls\" exists; not replaced", name.c_str());
                return;
            }
        }
    } else if (const char16_t* file = SavePage_FileOfRecord(record)) {
        path = savePath(file);
    }
    setCursor(kCursorBusy);
    const uint32_t result = path.empty() ? uint32_t{kErrorRejected}
                            : SavePageSlots.Savegame_Save != nullptr ? SavePageSlots.Savegame_Save(path.c_str(), 0)
                                                                      : uint32_t{kErrorRejected};
    setCursor(kCursorNormal);
    reportResult(result);
    // A failed save leaves the page open for another try.
    if (result != 0) return;
    UiNode* options = nodeAt(root, kInGameOptionsButton);
    UiButton_SetChecked(0, options);
    InGameOptionsPage_Refresh(options);
}

void SavePage_Delete(UiNode* node) {
    uint8_t* root = InGamePanels_RootOf(node);
    if (root == nullptr) return;
    bool newSave = false;
    uint32_t confirmed = 0;
    const uint8_t* record = selectedRecord(root, &newSave, &confirmed);
    if (record == nullptr || newSave) return;
    const char16_t* file = SavePage_FileOfRecord(record);
    const std::u16string path = file != nullptr ? savePath(file) : std::u16string();
    setCursor(kCursorBusy);
    const uint32_t result = path.empty() || FileHook_Delete == nullptr ? uint32_t{kErrorRejected}
                                                                         : FileHook_Delete(0, path.c_str());
    setCursor(kCursorNormal);
    reportResult(result);
    SavePage_Fill(node);
}

void SavePage_ShowDescription(UiNode* label, const uint8_t* record) {
    uint8_t* root = InGamePanels_RootOf(label);
    if (root == nullptr || record == nullptr) return;
    const uint32_t titleId = get32(record, kTitleId);
    if (titleId > kTextIdLimit) {
        Log_Write("save page: title text id 0x%08X of a save is out of range; no description shown", titleId);
        return;
    }
    char16_t* title = nullptr;
    if (!TextResource_Lookup(titleId, &title) || title == nullptr) return;
    const uint32_t descriptionId = get32(record, kDescriptionId);
    const bool campaign = static_cast<int32_t>(descriptionId) >= 0;
    char16_t* description = nullptr;
    if (campaign) {
        if (descriptionId > kTextIdLimit) {
            Log_Write("save page: description text id 0x%08X of a save is out of range; no description shown",
                      descriptionId);
            return;
        }
        if (!TextResource_Lookup(descriptionId, &description) || description == nullptr) return;
    }
    // The title opens with colour command 0 (in place of its first unit).
    if (title[0] != 0) title[0] = kRichTextCommandBit;
    if (!campaign) {
        labelText(root) = titleId;
    } else {
        char16_t* text = TextResource_Get(kTextCampaignDescription);
        RichText_BindPlaceholder(1, title, text);
        RichText_BindPlaceholder(0, description, text);
        labelText(root) = kTextCampaignDescription;
    }
    UiNode_Invalidate(label);
}

void SavePage_PrepareTemplate(uint8_t* bytes) {
    UiListBox* list = UiListBox_Of(nodeAt(bytes, kSavePageList));
    list->node.classTable = Ptr32_FromPointer(&UiColumnListClass);
    list->actionId = kSavePageRowId;
    list->word100 = 2;  // columns: the title, the date and time right-aligned
    list->word104 = 0;
    list->columns[0] = {248, 0};
    UiListColumn* second = dateColumn(list);
    *second = {-140, kDateText};
    nameField(bytes)->action = kSavePageNameId;
    // The name field is framed on its background, as the frontend's fields
    // are, so that it reads as a field and not a stray caret.
    nameField(bytes)->node.kindFlags |= kUiEditFramed | kUiEditBackground;
}
