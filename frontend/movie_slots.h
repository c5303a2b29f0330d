// The movie services of the frontend's pages (the briefing's looping movie,
// the page tick that steps it, the level end sequence), reached through one
// slot table so that a test can play fake movies. Defaults: the renderer's
// movie player.
#pragma once

#include <cstdint>

struct MovieInfo;

struct FrontendMovieSlotTable {
    // Opens a movie (flags, path, out info, out error); false: not opened.
    bool (*Open)(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
    // Decodes the next frame; *frameAsset := the open movie's image asset.
    // False at the movie's end (*bytesOrError: bytes left) or on failure.
    bool (*NextFrame)(void** frameAsset, uint32_t* bytesOrError);
    // Closes the open movie; nothing when none is open.
    void (*Close)();
    // Back to the first frame.
    void (*Rewind)();
};
extern FrontendMovieSlotTable FrontendMovieSlots;
