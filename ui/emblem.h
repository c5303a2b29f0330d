// The players' emblems: 64 x 64 8-bit pictures with their palette, read from
// a PCX file named after the player; the network lobby exchanges them.
#pragma once

#include <cstddef>
#include <cstdint>

// 256 palette entries of 3 bytes (each the colour's 24 bits, lowest byte
// first: blue, green, red), then 64 rows of 64 palette indices, top first.
struct PlayerEmblem {
    uint8_t palette[768];
    uint8_t pixels[64 * 64];
};
static_assert(sizeof(PlayerEmblem) == 4864);
static_assert(offsetof(PlayerEmblem, pixels) == 768);

// The longest player name read (the local name's field).
inline constexpr uint32_t kUiEmblemNameUnits = 20;

// Fills the emblem from "<name>.pcx": the name (at most 20 units, up to its
// NUL) without the characters " * . / : < > ? \ |, looked up as a relative
// data path (custom map, packages, loose files in the data root). 0 when
// loaded; 1 when the cleaned name is empty, the file is missing, is not an
// 8-bit PCX picture or is not 64 x 64, and the emblem is then unchanged.
uint32_t UiEmblem_LoadPcx(PlayerEmblem* emblem, const char16_t* playerName);
// The relative file name the emblem of a player is read from ("" for a name
// that cleans to nothing); out holds at least kUiEmblemNameUnits + 5 units.
void UiEmblem_FileName(char16_t* out, const char16_t* playerName);
