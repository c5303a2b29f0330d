// The movie services the in-game movie window reaches through one slot table,
// so that a test can play fake movies. Defaults: the renderer's movie player;
// the sound volume slot sets the open movie's soundtrack volume.
#pragma once

#include <cstdint>

struct MovieInfo;

struct InGameMovieSlotTable {
    // Opens a movie (flags, path, out info, out error); false: not opened.
    bool (*Open)(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
    // The next frame's image asset; false when the movie delivers none.
    bool (*NextFrame)(void** frameAsset, uint32_t* bytesOrError);
    void (*Close)();
    // The open movie's soundtrack volume (0..0x8000).
    bool (*SetSoundVolume)(uint32_t volume);
};
extern InGameMovieSlotTable InGameMovieSlots;
