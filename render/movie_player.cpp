// The movie player, in the order a movie meets it: finding the file, the
// header checks, the first read, the soundtrack, the record, the refill
// thread; then the frame step with refills and compaction, rewind and close.
//
// The record's links are 32-bit fields. What does not fit there lives in
// `player` below: the SDL semaphore (a heap pointer), the buffer's size, and
// where the video starts, so that a rewind can read the start again after it
// was compacted away. There is only ever one movie, so one set suffices.

#include "render/movie_player.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/text.h"
#include "data/package.h"
#include "os/files.h"
#include "os/process.h"

std::atomic<MovieRecord*> CurrentMovie{nullptr};

namespace {

struct PlayerState {
    SDL_Semaphore* semaphore = nullptr;
    uint32_t bufferBytes = 0;
    uint32_t videoStart = 0;        // file position of the first video byte
    bool compacted = false;         // the first frames are no longer in the buffer
    bool fileOpen = false;          // the record's handle is open
    FileHandle package = 0;         // the package a packed movie lies in, else 0
    char16_t loosePath[kFilePathUnits] = {};  // the loose file's path, else empty
};
PlayerState player;

std::atomic<bool> frameRateLogged{false};

std::atomic_ref<uint32_t> Atomic(uint32_t& field) { return std::atomic_ref<uint32_t>(field); }

uint8_t* BufferOf(const MovieRecord* movie) { return Ptr32_ToPointer<uint8_t>(movie->buffer); }
uint32_t HeaderWord(const MovieRecord* movie, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, BufferOf(movie) + offset, 4);
    return word;
}
uint32_t* PixelsOf(MovieRecord* movie) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(movie) + kMovieRecordHeaderBytes);
}
uint64_t SampleOf(const MovieRecord* movie) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(movie->sample)));
}
uint64_t VoiceOf(const MovieRecord* movie) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(movie->voice)));
}

uint32_t WordAt(const uint8_t* bytes, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    return word;
}

// True (logged) when a movie path would leave the game folder.
bool Refused(const char16_t* path) {
    if (!Package_PathLeavesGameFolder(path)) return false;
    File_NoteCurrentPath(path);
    Log_Write("Movie_Open: \"%ls\" leaves the game folder; refused", path);
    return true;
}

void CloseOwnFile(MovieRecord* movie) {
    if (player.fileOpen && movie->sharedFile == 0) FileHook_Close(movie->file);
    player.fileOpen = false;
}

// Reads min(bytes left, 0x1E000, room left) bytes at the fill end.
bool RefillOnce(MovieRecord* movie) {
    uint8_t* buffer = BufferOf(movie);
    const uint32_t fill = Atomic(movie->fillEnd).load(std::memory_order_acquire) - movie->buffer;
    if (fill >= kMovieFullFill) return true;
    const uint32_t left = Atomic(movie->bytesLeft).load(std::memory_order_acquire);
    const uint32_t count = std::min({left, kMovieRefillBytes, player.bufferBytes - fill});
    if (FileHook_Seek(0, static_cast<int32_t>(movie->filePosition), movie->file) != 0) return false;
    if (FileHook_Read(count, buffer + fill, movie->file) != 0) return false;
    movie->filePosition += count;
    Atomic(movie->bytesLeft).store(left - count, std::memory_order_release);
    Atomic(movie->fillEnd).store(movie->buffer + fill + count, std::memory_order_release);
    if (left == count && movie->sharedFile == 0) CloseOwnFile(movie);
    return true;
}

int SDLCALL SdlThreadEntry(void*) {
    Movie_RefillThread();
    return 0;
}

// The thread slots' SDL forms: the semaphore kept in `player`, the thread
// detached at once (Movie_Close waits on threadRunning instead of a join).
bool CreateSdlSemaphore() {
    player.semaphore = SDL_CreateSemaphore(0);
    return player.semaphore != nullptr;
}

bool StartSdlThread() {
    SDL_PropertiesID properties = SDL_CreateProperties();
    if (properties == 0) return false;
    SDL_SetPointerProperty(properties, SDL_PROP_THREAD_CREATE_ENTRY_FUNCTION_POINTER,
                           reinterpret_cast<void*>(SdlThreadEntry));
    SDL_SetStringProperty(properties, SDL_PROP_THREAD_CREATE_NAME_STRING, "movie refill");
    SDL_SetNumberProperty(properties, SDL_PROP_THREAD_CREATE_STACKSIZE_NUMBER, 1 << 20);
    SDL_Thread* thread = SDL_CreateThreadWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (thread == nullptr) return false;
    SDL_DetachThread(thread);
    return true;
}

// Starts the refill thread for the open movie; false (logged) when it cannot.
bool StartThread(MovieRecord* movie) {
    Atomic(movie->threadRunning).store(1);
    if (!MovieThreadSlots.StartThread()) {
        Log_Write("Movie_Open: CreateThread failed; movie refilled on the main thread");
        Atomic(movie->threadRunning).store(0);
        return false;
    }
    return true;
}

// Asks the refill thread to stop and waits until it has.
void StopThread(MovieRecord* movie) {
    Atomic(movie->refillState).exchange(kRefillStop);
    if (player.semaphore != nullptr) SDL_SignalSemaphore(player.semaphore);
    OsProcess_RestorePriority();
    while (Atomic(movie->threadRunning).load() != 0) std::this_thread::yield();
    OsProcess_RaisePriority();
}

// The first read: the whole video, or the first 0x3A2000 bytes of a streamed
// one. The file is positioned at the video's start.
uint32_t FirstRead(MovieRecord* movie, uint32_t videoBytes) {
    const uint32_t first = movie->streaming != 0 && videoBytes > kMovieFirstReadBytes ? kMovieFirstReadBytes : videoBytes;
    if (uint32_t error = FileHook_Read(first, BufferOf(movie) + kFlmHeaderBytes, movie->file); error != 0) return error;
    Atomic(movie->bytesLeft).store(videoBytes - first);
    Atomic(movie->fillEnd).store(movie->buffer + kFlmHeaderBytes + first);
    return 0;
}

void ClearPlayer() {
    if (player.semaphore != nullptr) SDL_DestroySemaphore(player.semaphore);
    player = PlayerState{};
}

}  // namespace

MovieThreadSlotTable MovieThreadSlots = {OsFile_Reopen, CreateSdlSemaphore, StartSdlThread};

// ---- Opening ----------------------------------------------------------------

bool Movie_Open(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error) {
    uint32_t ignored = 0;
    if (error == nullptr) error = &ignored;
    if (CurrentMovie.load() != nullptr) {
        // Keeping the old movie would leak it and leave its refill thread
        // serving the new one: it is closed first.
        Log_Write("Movie_Open: a movie is already open; it is closed first");
        Movie_Close();
    }
    if (Refused(path)) {
        *error = 1;
        return false;
    }
    // The header is read into the file services' I/O buffer: before they
    // made it there is nowhere to read to. Said plainly, with the error the
    // failed read gave (a short read), before any file is opened.
    if (PackageIoBuffer == nullptr) {
        Log_Write("Movie_Open: \"%ls\" opened before the file services' I/O buffer exists; not opened", path);
        *error = kErrorShortRead;
        return false;
    }
    // 1. The file.
    FileHandle file = 0;
    bool shared = false;
    uint64_t knownSize = 0;
    PlayerState found;
    if ((flags & kMovieNoCdPath) == 0 && MovieCdPath[0] != 0) {
        Path_Combine(found.loosePath, kFilePathUnits, path, MovieCdPath);
        if (FileHook_Open(0, found.loosePath, &file) != 0) file = 0;
    }
    if (file == 0) {
        FileHandle package = 0;
        const PackageEntryHeader* entry = Package_FindEntry(path, &package);
        if (entry != nullptr && FileHook_Seek(0, static_cast<int32_t>(entry->position + 512), package) == 0) {
            file = package;
            shared = true;
            found.package = package;
            found.loosePath[0] = 0;
            knownSize = std::max(entry->unpackedSize, entry->packedSize);
        }
    }
    if (file == 0) {
        Path_Combine(found.loosePath, kFilePathUnits, path, DataRootPath);
        if (FileHook_Open(0, found.loosePath, &file) != 0) {
            file = 0;
            Path_Combine(found.loosePath, kFilePathUnits, path, u"");
            if (uint32_t result = FileHook_Open(0, found.loosePath, &file); result != 0) {
                *error = result;
                return false;
            }
        }
    }
    void* buffer = nullptr;
    void* soundBlock = nullptr;
    uint64_t sample = 0;
    auto fail = [&](uint32_t result) {
        if (!shared) FileHook_Close(file);
        if (buffer != nullptr) ArenaHooks.Free(buffer);
        if (soundBlock != nullptr) ArenaHooks.Free(soundBlock);
        if (sample != 0) SoundDriver_ReleaseSample(sample);
        *error = result;
        return false;
    };
    // 2. The header.
    uint8_t* header = static_cast<uint8_t*>(PackageIoBuffer);
    if (uint32_t result = FileHook_Read(kFlmHeaderBytes, header, file); result != 0) {
        Log_Write("Movie_Open: \"%ls\" is shorter than an FLM header (error 0x%X); movie skipped", path, result);
        return fail(result);
    }
    if (WordAt(header, kFlmOffsetMagic) != kFlmMagic || WordAt(header, kFlmOffsetVersion) != kFlmVersion) {
        Log_Write("Movie_Open: \"%ls\" has no FLM header (magic 0x%08X, version 0x%08X); movie skipped", path,
                  WordAt(header, kFlmOffsetMagic), WordAt(header, kFlmOffsetVersion));
        return fail(kErrorBadMovie);
    }
    if (!shared) {
        uint32_t size = 0;
        FileHook_Size(file, &size);
        knownSize = size;
    }
    const uint32_t width = WordAt(header, kFlmOffsetWidth), height = WordAt(header, kFlmOffsetHeight);
    const uint32_t videoBytes = WordAt(header, kFlmOffsetVideoBytes);
    const uint64_t fileBytes = uint64_t{kFlmHeaderBytes} + videoBytes;
    if (width < kFlmMinSide || width > kFlmMaxSide || height < kFlmMinSide || height > kFlmMaxSide ||
        fileBytes > 0xFFFFFFFFu || (knownSize != 0 && knownSize < fileBytes)) {
        Log_Write("Movie_Open: invalid FLM header (%ux%u pixels, %u video bytes, entry %u bytes); movie skipped", width,
                  height, videoBytes, static_cast<uint32_t>(knownSize));
        return fail(kErrorBadMovie);
    }
    // The soundtrack is picked now so that one lying past the end fails the
    // open before anything is allocated; offsets are summed in 64 bits.
    const uint32_t soundtracks = WordAt(header, kFlmOffsetSoundtrackCount);
    uint32_t soundIndex = 0, soundBytes = 0;
    uint64_t soundBefore = 0;
    if (soundtracks >= 1 && soundtracks <= kFlmMaxSoundtracks) {
        soundIndex = soundtracks == 1 ? 0 : (Random_Next() & 0xFFFF) % soundtracks;
        for (uint32_t k = 0; k < soundIndex; ++k) soundBefore += WordAt(header, kFlmOffsetSoundtrackSizes + 4 * k);
        soundBytes = WordAt(header, kFlmOffsetSoundtrackSizes + 4 * soundIndex);
        if (soundBytes != 0 && knownSize != 0 && fileBytes + soundBefore + soundBytes > knownSize) {
            Log_Write("Movie_Open: soundtrack %u (%u bytes at %llu) lies past the end (%u bytes); movie skipped",
                      soundIndex, soundBytes, static_cast<unsigned long long>(fileBytes + soundBefore),
                      static_cast<uint32_t>(knownSize));
            return fail(kErrorBadMovie);
        }
    }
    // 3. The buffer and the first read.
    const bool streaming = (flags & ~kMovieNoCdPath) != 0;
    const uint32_t bufferBytes =
        streaming ? static_cast<uint32_t>(std::min<uint64_t>(fileBytes, kMovieStreamBufferBytes)) : static_cast<uint32_t>(fileBytes);
    if (uint32_t result = ArenaHooks.Alloc(bufferBytes, &buffer); result != 0) return fail(result);
    std::memcpy(buffer, header, kFlmHeaderBytes);
    MovieRecord staging{};
    staging.buffer = Ptr32_FromPointer(buffer);
    staging.file = Ptr32_FromValue(file);
    staging.streaming = streaming ? 1 : 0;
    if (uint32_t result = FirstRead(&staging, videoBytes); result != 0) return fail(result);
    int32_t position = 0;
    if (FileHook_Tell(file, &position) == 0) return fail(9);
    staging.filePosition = static_cast<uint32_t>(position);
    const uint32_t firstBytes = videoBytes - staging.bytesLeft;
    found.videoStart = static_cast<uint32_t>(position) - firstBytes;
    // 4. The soundtrack.
    if (soundBytes != 0) {
        const uint64_t target = uint64_t{static_cast<uint32_t>(position)} + staging.bytesLeft + soundBefore;
        if (target > 0x7FFFFFFF) return fail(9);
        if (uint32_t result = FileHook_Seek(0, static_cast<int32_t>(target), file); result != 0) return fail(result);
        if (uint32_t result = ArenaHooks.Alloc(soundBytes, &soundBlock); result != 0) return fail(result);
        if (uint32_t result = FileHook_Read(soundBytes, soundBlock, file); result != 0) return fail(result);
        if (uint32_t result = SoundDriver_LoadSample(soundBlock, soundBytes, &sample); result != 0) {
            sample = 0;
            return fail(result);
        }
        if (OriginalMode_IsOff()) SoundDriver_PrepareMovieSoundtrack(sample);
        ArenaHooks.Free(soundBlock);
        soundBlock = nullptr;
    }
    // 5. The record.
    const uint32_t recordBytes = kMovieRecordHeaderBytes + width * height * 4;
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(recordBytes, &block); result != 0) return fail(result);
    MovieRecord* movie = static_cast<MovieRecord*>(block);
    std::memset(movie, 0, recordBytes);
    std::memcpy(movie->magic, "gfx", 4);
    movie->size = recordBytes;
    movie->one = 1;
    for (int k = 0; k < 3; ++k) {
        movie->times[2 * k] = LocaleHook_CurrentTime ? LocaleHook_CurrentTime() : 0;
        movie->times[2 * k + 1] = LocaleHook_CurrentDate ? LocaleHook_CurrentDate() : 0;
    }
    if (LocaleHook_ComputerName) {
        LocaleHook_ComputerName(movie->computerName);
        LocaleHook_ComputerName(movie->computerName2);
    }
    movie->imageCount = 1;
    movie->paletteBankCount = 0;
    movie->imageTableOffset = 512;
    movie->buffer = staging.buffer;
    movie->readOffset = kFlmHeaderBytes;
    movie->sample = static_cast<uint32_t>(sample);
    movie->file = staging.file;
    movie->sharedFile = shared ? 1 : 0;
    movie->fillEnd = staging.fillEnd;
    movie->bytesLeft = staging.bytesLeft;
    movie->filePosition = staging.filePosition;
    movie->streaming = staging.streaming;
    movie->volume = MovieSoundVolume;
    movie->image = GfxImageEntry{static_cast<int32_t>(width), static_cast<int32_t>(height), -1,
                                 static_cast<int32_t>(kMovieRecordHeaderBytes), 0, 0, static_cast<int32_t>(width),
                                 static_cast<int32_t>(height)};
    player = found;
    player.bufferBytes = bufferBytes;
    player.fileOpen = true;
    CurrentMovie.store(movie);
    if (movie->bytesLeft == 0 && !shared) CloseOwnFile(movie);
    // 6. The refill thread, when bytes are left and the arena is the engine's.
    if (movie->bytesLeft != 0 && ArenaHooks.Alloc == MemoryArena_Alloc) {
        bool threadPossible = true;
        if (shared) {
            const FileHandle own = MovieThreadSlots.ReopenFile(file);
            if (own == 0) {
                Log_Write("Movie_Open: no private package handle; movie refilled on the main thread");
                threadPossible = false;
            } else {
                movie->file = Ptr32_FromValue(own);
                movie->sharedFile = 0;
            }
        }
        if (threadPossible) {
            if (!MovieThreadSlots.CreateSemaphore()) {
                Log_Write("Movie_Open: CreateSemaphore failed; movie refilled on the main thread");
            } else {
                movie->semaphore = 1;
                if (!StartThread(movie)) {
                    SDL_DestroySemaphore(player.semaphore);
                    player.semaphore = nullptr;
                    movie->semaphore = 0;
                }
            }
        }
    }
    // 7. The frame rate: 0 would register no timer and above 1000 the
    // timer's period would be 0; both are clamped.
    uint32_t rate = WordAt(header, kFlmOffsetFrameRate);
    if (rate < 1 || rate > 1000) {
        const uint32_t used = rate < 1 ? 1 : 1000;
        if (!frameRateLogged.exchange(true)) {
            Log_Write("Movie_Open: frame rate %u outside 1..1000; %u used", rate, used);
        }
        rate = used;
    }
    if (info != nullptr) info->frameRate = rate;
    *error = 0;
    return true;
}

// ---- Refills ----------------------------------------------------------------

bool Movie_Refill(MovieRecord* movie) { return RefillOnce(movie); }

void Movie_RefillThread() {
    for (;;) {
        MovieRecord* movie = CurrentMovie.load();
        if (movie == nullptr || player.semaphore == nullptr) return;
        SDL_WaitSemaphoreTimeout(player.semaphore, 256);
        movie = CurrentMovie.load();
        if (movie == nullptr) return;
        const uint32_t state = Atomic(movie->refillState).load();
        if (state != kRefillStop && Atomic(movie->threadRunning).load() != 0 &&
            Atomic(movie->bytesLeft).load() != 0) {
            if (state == kRefillIdle) continue;
            if (!RefillOnce(movie)) {
                uint32_t requested = kRefillRequested;
                Atomic(movie->refillState).compare_exchange_strong(requested, kRefillFailed);
            } else {
                uint32_t requested = kRefillRequested;
                if (Atomic(movie->bytesLeft).load() != 0 &&
                    Atomic(movie->refillState).compare_exchange_strong(requested, kRefillIdle)) {
                    continue;
                }
            }
        }
        Atomic(movie->threadRunning).exchange(0);
        return;
    }
}

// ---- Frames -----------------------------------------------------------------

bool Movie_NextFrame(void** frameAsset, uint32_t* bytesOrError) {
    uint32_t ignored = 0;
    if (bytesOrError == nullptr) bytesOrError = &ignored;
    MovieRecord* movie = CurrentMovie.load();
    if (movie == nullptr) {
        *bytesOrError = kErrorBadMovie;
        return false;
    }
    auto state = Atomic(movie->refillState);
    const bool threadRuns = Atomic(movie->threadRunning).load() != 0;
    if (movie->semaphore == 0 && Atomic(movie->bytesLeft).load() != 0 && state.load() == kRefillIdle) {
        if (!RefillOnce(movie)) state.store(kRefillFailed);
    }
    if (state.load() == kRefillFailed) {
        if (Atomic(movie->bytesLeft).load() != 0) CloseOwnFile(movie);
        Atomic(movie->bytesLeft).store(0);
        *bytesOrError = kErrorBadMovie;
        return false;
    }
    if (threadRuns && state.load() == kRefillIdle && Atomic(movie->bytesLeft).load() != 0 &&
        Atomic(movie->fillEnd).load() - movie->buffer <= kMovieFullFill - 1) {
        uint32_t idle = kRefillIdle;
        if (state.compare_exchange_strong(idle, kRefillRequested)) SDL_SignalSemaphore(player.semaphore);
    }
    if (movie->frameIndex == 0 && movie->sample != 0 && movie->voice == 0) {
        uint64_t voice = 0;
        SoundDriver_Play(movie->volume, movie->volume, SampleOf(movie), &voice);
        movie->voice = static_cast<uint32_t>(voice);
    }
    // The fill end is read once: the thread may move it on meanwhile, and
    // only bytes below it are complete.
    const uint32_t fill = Atomic(movie->fillEnd).load(std::memory_order_acquire) - movie->buffer;
    const int64_t buffered = static_cast<int64_t>(fill) - movie->readOffset;
    if (uint64_t{movie->frameIndex} + 1 > HeaderWord(movie, kFlmOffsetFrameCount)) {
        *bytesOrError = static_cast<uint32_t>(std::max<int64_t>(buffered, 0));
        return false;
    }
    if (frameAsset != nullptr) *frameAsset = movie;
    if (Atomic(movie->bytesLeft).load() != 0 && buffered < kMovieRefillBytes) return true;
    uint8_t* buffer = BufferOf(movie);
    const uint32_t start = std::min(movie->readOffset, fill);
    const uint32_t used = Movie_DecodeFrame4x4Delta(static_cast<uint32_t>(movie->image.frameHeight),
                                                    static_cast<uint32_t>(movie->image.frameWidth), PixelsOf(movie),
                                                    buffer + start, buffer + fill);
    movie->frameIndex += 1;
    movie->readOffset = start + used;
    // Compaction only while the thread is idle: it writes only after this
    // thread requests a refill. The fill end is read again once it is seen
    // idle, since a refill may have ended after the read above, and moving
    // the fill end back from that older value would drop its bytes.
    if (movie->streaming != 0 && state.load() == kRefillIdle) {
        const uint32_t end = Atomic(movie->fillEnd).load(std::memory_order_acquire) - movie->buffer;
        if (movie->readOffset > kMovieCompactBytes + 0x1FF && movie->readOffset < end) {
            std::memmove(buffer + movie->readOffset - kMovieCompactBytes, buffer + movie->readOffset,
                         end - movie->readOffset);
            movie->readOffset -= kMovieCompactBytes;
            Atomic(movie->fillEnd).store(movie->buffer + end - kMovieCompactBytes, std::memory_order_release);
            player.compacted = true;
        }
    }
    return true;
}

// ---- Rewind, close and the small services -------------------------------------

void Movie_Rewind() {
    MovieRecord* movie = CurrentMovie.load();
    if (movie == nullptr) return;
    movie->frameIndex = 0;
    movie->readOffset = kFlmHeaderBytes;
    if (movie->voice != 0) SoundDriver_StopVoice(VoiceOf(movie));
    movie->voice = 0;
    if (!player.compacted) return;
    // The first frames were compacted away: the start is read again as at
    // open (the thread stopped first, then started again when bytes are left).
    if (Atomic(movie->threadRunning).load() != 0) StopThread(movie);
    Atomic(movie->refillState).store(kRefillIdle);
    player.compacted = false;
    bool ok = true;
    if (!player.fileOpen) {
        FileHandle file = 0;
        if (player.package != 0) {
            file = MovieThreadSlots.ReopenFile(player.package);
            if (file == 0) ok = false;
        } else if (FileHook_Open(0, player.loosePath, &file) != 0) {
            ok = false;
        }
        if (ok) {
            movie->file = Ptr32_FromValue(file);
            movie->sharedFile = 0;
            player.fileOpen = true;
        }
    }
    const uint32_t videoBytes = HeaderWord(movie, kFlmOffsetVideoBytes);
    ok = ok && FileHook_Seek(0, static_cast<int32_t>(player.videoStart), movie->file) == 0 &&
         FirstRead(movie, videoBytes) == 0;
    if (!ok) {
        Log_Write("Movie_Rewind: the movie's start cannot be read again; movie ended");
        Atomic(movie->refillState).store(kRefillFailed);
        return;
    }
    movie->filePosition = player.videoStart + (videoBytes - Atomic(movie->bytesLeft).load());
    if (Atomic(movie->bytesLeft).load() == 0) {
        CloseOwnFile(movie);
    } else if (player.semaphore != nullptr && !StartThread(movie)) {
        SDL_DestroySemaphore(player.semaphore);
        player.semaphore = nullptr;
        movie->semaphore = 0;
    }
}

void Movie_Close() {
    MovieRecord* movie = CurrentMovie.load();
    if (movie == nullptr) return;
    // A thread can only have started with the engine's own arena.
    if (ArenaHooks.Alloc == MemoryArena_Alloc) StopThread(movie);
    CurrentMovie.store(nullptr);
    ArenaHooks.Free(BufferOf(movie));
    if (movie->sample != 0) SoundDriver_ReleaseSample(SampleOf(movie));
    CloseOwnFile(movie);
    ArenaHooks.Free(movie);
    ClearPlayer();
}

uint64_t Movie_GetFrameSize() {
    const MovieRecord* movie = CurrentMovie.load();
    if (movie == nullptr) return 0;
    return static_cast<uint32_t>(movie->image.frameWidth) |
           static_cast<uint64_t>(static_cast<uint32_t>(movie->image.frameHeight)) << 32;
}

void Movie_SetSoundVolume(uint32_t volume) {
    MovieRecord* movie = CurrentMovie.load();
    if (movie != nullptr) movie->volume = volume;
}
