// The strict checks of a custom map's level (.lev) and field grid (.fld)
// images, run before a map is listed or played.
//
// They check every size, offset, path, count, index and coordinate that the
// level loader and the field-grid reader read later, and report the first
// violation as one English line. They do not throw: each returns a pass flag
// and writes its message printf-style into the caller's buffer, cut to fit
// (capacity - 1 characters and a NUL); a null buffer or capacity 0 drops the
// message and keeps the result. Every product and sum of file values is
// formed in 64 bits, so no value of a file can overflow or wrap into range.
#pragma once

#include <cstddef>
#include <cstdint>

// Army asset ids a placement may name (inclusive ranges).
struct LevelCheckIdRange {
    uint16_t first, last;
};
inline constexpr LevelCheckIdRange kLevelCheckArmyIds[] = {
    {1, 3},     {10, 19},   {30, 39},   {50, 50},   {60, 67},   {80, 89},   {100, 105}, {110, 117}, {130, 141},
    {150, 157}, {170, 172}, {180, 188}, {200, 208}, {220, 224}, {240, 240}, {242, 242}, {244, 244}, {250, 252},
    {260, 275}, {280, 285}, {295, 295}, {300, 306}, {310, 310}, {318, 318}, {320, 323}, {330, 333}, {340, 340},
    {345, 345}, {350, 352}, {357, 366}, {370, 377}, {380, 382}, {390, 392}, {395, 395}, {400, 440}, {500, 507},
    {540, 563}, {580, 588}, {620, 642}, {647, 658}, {660, 665}, {710, 713}, {750, 752}, {800, 803}, {805, 808},
    {810, 811}, {814, 815}, {850, 855}};
bool LevelCheck_IsArmyId(uint32_t id);

// Checks the field grid, then (with its width and height) the level. Clears
// the message first. True when both pass.
bool LevelCheck_ValidateFieldGrid(const void* level, size_t levelSize, const void* field, size_t fieldSize,
                                  char* message, size_t capacity);
// Checks the level against a grid of `width` x `height` cells.
bool LevelCheck_ValidateLevel(const void* level, size_t levelSize, uint32_t width, uint32_t height, char* message,
                              size_t capacity);
// Checks the UTF-16 path at `offset` of `image`, which must lie below
// `limit` (the caller keeps `limit` inside the image): terminated, with
// `room` units from its 0 unit up to the limit, 1..`longest` units of plain
// file-name characters (the question mark only when `question`), no leading,
// doubled or trailing backslash, beginning with `prefix` or `otherPrefix`
// (lower case; `otherPrefix` may be null) and longer than it. `name` names
// the path in messages. On success *end = offset + 2 x (length + room).
bool LevelCheck_ValidatePathField(const uint8_t* image, uint32_t offset, uint32_t limit, uint32_t longest,
                                  uint32_t room, const char* prefix, const char* otherPrefix, bool question,
                                  const char* name, uint32_t* end, char* message, size_t capacity);
// Formats the message into the buffer (see above); always false.
bool LevelCheck_Report(char* message, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
