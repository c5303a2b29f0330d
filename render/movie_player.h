// The movie player: one FLM movie open at a time, its video in an arena
// buffer, one frame decoded per step into an image that the 2D drawing slots
// draw like any gfx asset, the soundtrack started with the first frame.
//
// Long movies (flag bit 0 without bit 31 clear of it: the intro and the end
// movies) are streamed: the buffer holds at most 0x3C0000 bytes, a refill
// thread reads ahead in chunks of 0x1E000 bytes while the main thread
// decodes, and the buffer is compacted as the reading position moves on.
// Short movies are read whole at open.
//
// Threads: everything runs on the main thread except Movie_RefillThread. The
// refill state word is changed only atomically: the main thread sets 1 (from
// 0) and 3 (close); the thread sets 0 or 2 (from 1). The thread writes
// fillEnd, bytesLeft, filePosition and the buffer past fillEnd only while the
// state is 1; the main thread compacts only while it is 0 and decodes only
// below fillEnd.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/files.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "render/movie_decoder.h"

struct MovieInfo;

inline constexpr uint32_t kMovieStreamBufferBytes = 0x3C0000;
inline constexpr uint32_t kMovieFirstReadBytes = 0x3A2000;
inline constexpr uint32_t kMovieRefillBytes = 0x1E000;
inline constexpr uint32_t kMovieFullFill = kFlmHeaderBytes + kMovieFirstReadBytes;  // 0x3A2200
inline constexpr uint32_t kMovieCompactBytes = 0x1E0000;
inline constexpr uint32_t kMovieRecordHeaderBytes = 544;
inline constexpr uint32_t kMovieNoCdPath = 0x80000000u;  // Movie_Open flag: skip MovieCdPath
inline constexpr uint32_t kErrorBadMovie = 48;

// Refill states.
inline constexpr uint32_t kRefillIdle = 0;
inline constexpr uint32_t kRefillRequested = 1;
inline constexpr uint32_t kRefillFailed = 2;  // also: finished with an error
inline constexpr uint32_t kRefillStop = 3;

// The one open movie, laid out as a gfx asset of one 32-bit image (image 0 is
// the current frame), allocated from the arena with 544 + width x height x 4
// bytes. Links are 32-bit fields.
struct MovieRecord {
    uint8_t magic[4];            // "gfx" and a NUL
    uint32_t size;               // the record's byte size
    uint64_t one;                // 1
    uint32_t times[6];           // time, date, time, date, time, date at open
    uint8_t unused40[8];
    char16_t computerName[32];
    char16_t computerName2[32];
    uint32_t imageCount;         // 1
    uint32_t paletteBankCount;   // 0
    uint32_t imageTableOffset;   // 512
    uint32_t unused188;
    uint32_t buffer;             // the video buffer: the FLM header, then video data
    uint32_t frameIndex;         // frames decoded so far
    uint32_t readOffset;         // offset in the buffer of the next frame's data
    uint32_t sample;             // soundtrack sample handle (sign-extends to 64 bits), 0 none
    uint32_t voice;              // the playing soundtrack voice, 0 none
    uint32_t file;               // file handle
    uint32_t sharedFile;         // 1: the package archive's handle, not the movie's to close
    uint32_t fillEnd;            // end of the data read into the buffer (atomic)
    uint32_t bytesLeft;          // video bytes not yet read (atomic)
    uint32_t filePosition;       // file position of the next read
    uint32_t streaming;          // nonzero: the buffer holds at most 0x3C0000 bytes
    uint32_t volume;             // both volumes the soundtrack starts with
    uint32_t threadRunning;      // 1 while the refill thread runs (atomic)
    uint32_t refillState;        // kRefill* (atomic)
    uint32_t semaphore;          // nonzero while the refill thread's semaphore exists
    uint32_t unused252;
    uint8_t zero256;
    uint8_t unused257[255];
    GfxImageEntry image;         // width, height, -1, 544, 0, 0, width, height
};
static_assert(sizeof(MovieRecord) == kMovieRecordHeaderBytes);
static_assert(offsetof(MovieRecord, size) == 4);
static_assert(offsetof(MovieRecord, one) == 8);
static_assert(offsetof(MovieRecord, times) == 16);
static_assert(offsetof(MovieRecord, computerName) == 48);
static_assert(offsetof(MovieRecord, computerName2) == 112);
static_assert(offsetof(MovieRecord, imageCount) == 176);
static_assert(offsetof(MovieRecord, paletteBankCount) == 180);
static_assert(offsetof(MovieRecord, imageTableOffset) == 184);
static_assert(offsetof(MovieRecord, buffer) == 192);
static_assert(offsetof(MovieRecord, frameIndex) == 196);
static_assert(offsetof(MovieRecord, readOffset) == 200);
static_assert(offsetof(MovieRecord, sample) == 204);
static_assert(offsetof(MovieRecord, voice) == 208);
static_assert(offsetof(MovieRecord, file) == 212);
static_assert(offsetof(MovieRecord, sharedFile) == 216);
static_assert(offsetof(MovieRecord, fillEnd) == 220);
static_assert(offsetof(MovieRecord, bytesLeft) == 224);
static_assert(offsetof(MovieRecord, filePosition) == 228);
static_assert(offsetof(MovieRecord, streaming) == 232);
static_assert(offsetof(MovieRecord, volume) == 236);
static_assert(offsetof(MovieRecord, threadRunning) == 240);
static_assert(offsetof(MovieRecord, refillState) == 244);
static_assert(offsetof(MovieRecord, semaphore) == 248);
static_assert(offsetof(MovieRecord, zero256) == 256);
static_assert(offsetof(MovieRecord, image) == 512);

// The open movie; null when none.
extern std::atomic<MovieRecord*> CurrentMovie;
// The volume (0..0x8000) every newly opened movie's soundtrack starts with.
inline uint32_t& MovieSoundVolume = SoundVolumes.movie;

// Opens a movie. Flags: bit 31 skips MovieCdPath; the other bits ask for
// streaming. Looks under MovieCdPath, then in the packages, then under the
// data root, then the path as given; paths that leave the game folder are
// refused (error 1). On success writes the frame rate (1..1000) to *info.
// Errors: the file system's, 48 for a bad file, the arena's, a read error, 9
// when the file position cannot be asked. An open movie is closed first.
bool Movie_Open(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error);
// Decodes the next frame into the record; *frameAsset := the record. False at
// the end (*bytesOrError := the bytes buffered past the last frame) or on
// failure (48). Starts the soundtrack with frame 0.
bool Movie_NextFrame(void** frameAsset, uint32_t* bytesOrError);
// Closes the open movie (stops the refill thread first); nothing when none.
void Movie_Close();
// Restarts from the first frame and stops the soundtrack (it starts again
// with the next frame).
void Movie_Rewind();
// Width in the low and height in the high 32 bits; 0 when none is open.
uint64_t Movie_GetFrameSize();
// The volume the open movie's soundtrack starts with.
void Movie_SetSoundVolume(uint32_t volume);
// One buffer refill of min(bytes left, 0x1E000) bytes when fewer than
// 0x3A2200 bytes are buffered; false on a seek or read error.
bool Movie_Refill(MovieRecord* movie);
// The refill thread's body (it finds the movie through CurrentMovie).
void Movie_RefillThread();

// The system services the refill thread needs, as slots so that a test can
// make each fail; a failure leaves the refilling to the main thread (logged).
struct MovieThreadSlotTable {
    // A private handle of the package a packed movie lies in, or 0.
    FileHandle (*ReopenFile)(FileHandle shared);
    // The refill semaphore (initial count 0), or false.
    bool (*CreateSemaphore)();
    // Starts Movie_RefillThread detached with a 1 MiB stack, or false.
    bool (*StartThread)();
};
extern MovieThreadSlotTable MovieThreadSlots;
