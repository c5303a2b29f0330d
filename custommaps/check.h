// What the check of a custom-map project yields: the record kept per map in
// the check cache, with the level's catalog record and the map's texts in
// six language slots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/file_identity.h"

struct CustomMapContent;

// The language codes of the slots 0..5, in slot order (0: the default texts).
inline constexpr uint32_t kCustomMapLanguageCodes[6] = {0, 49, 44, 33, 39, 34};
inline constexpr uint32_t kCustomMapLanguageSlotCount = 6;
inline constexpr uint32_t kCustomMapTextLines = 16;

// One language's texts: a title and 16 lines, each UTF-16 units ending with
// a 0 unit, or empty when the slot has no such text. Titles begin with the
// rich-text command 0x8001.
struct CustomMapLanguageSlot {
    std::vector<char16_t> title;
    std::vector<char16_t> lines[kCustomMapTextLines];
};

struct CustomMapTextBlock {
    CustomMapLanguageSlot slots[kCustomMapLanguageSlotCount];
};

struct CustomMapCheck {
    uint64_t fileSize = 0;
    uint64_t writeTime = 0;  // compared only for equality
    bool ok = false;
    std::string error;             // empty when ok
    uint8_t levelRecord[256] = {};  // bytes 256..511 of the level (when ok)
    CustomMapTextBlock texts;       // when ok
};

// The check of the project maps\<name>.qvmap through the check cache (keyed
// by the name with A-Z lowered): reused while the file's identity (size,
// modification and change times, device, file number) stays the same. A
// check made within one time step of the file's last change (see
// CustomMapCheckTimeStepNs) serves its own call only: the file may have
// changed again within that step without changing its times. A missing file
// is looked at again at every call. The record stays valid while the cache
// holds it.
CustomMapCheck& CustomMap_CheckCached(const std::string& name);
// Checks the project `name` into `check`, whose size and write time the
// caller filled from `identity` (the file's identity when it was queried;
// it becomes that of the file actually read). On success with `content`
// given, the project's content is moved into it for serving. Never throws;
// failures leave ok false and the reason in check.error.
void CustomMap_CheckProject(const std::string& name, CustomMapCheck& check, OsFileIdentity& identity,
                            CustomMapContent* content);
// The level and field-grid checks of a project already read (the steps after
// the reader): true, or false with the reason in *error.
bool CustomMap_CheckContent(const CustomMapContent& content, std::string* error);
// Stores a check made outside CustomMap_CheckCached into the cache entry of
// the name's key, as CustomMap_CheckCached would.
void CustomMap_StoreCheck(const std::string& name, const CustomMapCheck& check, const OsFileIdentity& identity);
// Drops the cache entry of the name's key.
void CustomMap_ForgetCheck(const std::string& name);
// The native path of DataRootPath\maps\<name>.qvmap, "maps" and the file
// found in any letter case; empty when the name has no path.
std::filesystem::path CustomMap_ProjectFilePath(const std::string& name);
// Size and write time (nanoseconds) of the project file; false when the
// query fails. The second form gives the whole identity.
bool CustomMap_StatProjectFile(const std::string& name, uint64_t* size, uint64_t* writeTime);
bool CustomMap_StatProjectFile(const std::string& name, OsFileIdentity* identity);
uint64_t CustomMap_MaxProjectBytes();
// The cached check's error text into `text`; its ok flag.
bool CustomMap_CheckResultText(const std::string& name, std::string& text);
// Frees every cache entry (tests and exit).
void CustomMap_ClearCheckCache();
// The time step below which a check counts as racy: negative (the default)
// asks the file system of each project; tests set a fixed value.
extern int64_t CustomMapCheckTimeStepNs;

// Appends the units of a rich-text line to `out` until a 0 unit, the end of
// the line or `limit` units appended: plain text, or keeping the style
// commands. A command whose data would run past the line's end ends the walk.
void CustomMapText_Flatten(const std::u16string& line, bool keepCommands, size_t limit, std::u16string& out);
// Decodes UTF-8 into at most 64 display units (control characters dropped,
// code points from 0x100 up as "?"); false for invalid UTF-8.
bool CustomMapText_FromUtf8(const std::string& utf8, std::u16string& out);
// The six language slots of a checked project: titles and text lines.
void CustomMapText_BuildBlock(const CustomMapContent& content, const std::string& name, CustomMapTextBlock& block);
