// Linked into a copy of the program for the intro's end-to-end test, which
// starts it without -NOINTRO on the sample game directory with two loose
// movies added: "flm\intro1.flm" (longer, another size, no soundtrack) and
// "flm\intro2.flm". The program's own main is replaced by the one below: it
// is the same, and then wraps the start-up's movie hooks, which the wiring
// fills only in main.
//
// The script: every frame the intro presents is captured and compared with
// the frame the decoder gave, at the place the intro draws it (centred
// across, and centred in the screen's middle three quarters down); a key
// (Space) pressed during "flm\intro0.flm" (its soundtrack playing) skips to
// intro1 before intro0's last frame; Escape during intro1 ends the intro:
// intro9 is asked for (there is none) and intro2 never; the main menu is
// reached and Alt+Q ends the program, which exits with 0. The last lines
// name the audio device's rate, so that the test can read the disk audio
// output the soundtrack went to.
//
// A failed step prints "intro script: ..." on standard error and ends the
// program with exit code 3.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "core/arena.h"
#include "core/dllimports.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "os/commandline.h"
#include "os/process.h"
#include "platform/present.h"
#include "render/movie_player.h"
#include "tests/frontend/e2e/script_support.h"

namespace {

struct MovieSeen {
    std::string path;
    bool opened = false;
    uint32_t frameCount = 0;
    uint32_t framesCompared = 0;
    uint32_t frameIndexAtClose = 0;
    bool keyPushed = false;
};
std::vector<MovieSeen> movies;

bool (*realOpen)(uint32_t, const char16_t*, MovieInfo*, uint32_t*);
bool (*realNextFrame)(void**, uint32_t*);
void (*realClose)();
PresentHookFn chainedPresent;

// The frame the decoder gave last, not yet seen presented.
std::vector<uint32_t> decoded;
uint32_t decodedWidth, decodedHeight;
bool decodedPending;

void failIntro(const char* what) { E2eScript_Fail("%s", what); }

std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
    return out;
}

// Compares the presented screen with the decoded frame where the intro puts it.
void compareFrame() {
    const int32_t width = static_cast<int32_t>(ScreenSurface.width), height = static_cast<int32_t>(ScreenSurface.height);
    const int32_t x0 = (width - static_cast<int32_t>(decodedWidth)) >> 1;
    const int32_t y0 = ((height - (height >> 2) - static_cast<int32_t>(decodedHeight)) >> 1) + (height >> 3);
    if (CaptureHook == nullptr) failIntro("no capture hook during the intro");
    void* image = CaptureHook(ScreenSurface.height, ScreenSurface.width, 0, 0);
    if (image == nullptr) failIntro("an intro frame could not be read back");
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image) + kCaptureHeaderBytes);
    uint32_t differing = 0, firstX = 0, firstY = 0, got = 0, wanted = 0;
    for (uint32_t y = 0; y < decodedHeight; ++y) {
        for (uint32_t x = 0; x < decodedWidth; ++x) {
            const int32_t sx = x0 + static_cast<int32_t>(x), sy = y0 + static_cast<int32_t>(y);
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            const uint32_t a = pixels[sy * width + sx] & 0xFFFFFFu, b = decoded[y * decodedWidth + x] & 0xFFFFFFu;
            if (a == b) continue;
            if (differing++ == 0) firstX = x, firstY = y, got = a, wanted = b;
        }
    }
    ArenaHooks.Free(image);
    if (differing != 0) {
        E2eScript_Fail("%s: the presented frame differs from the decoded one in %u pixels, first at (%u,%u) of the "
                       "movie: %06X, decoded %06X",
                       movies.back().path.c_str(), differing, firstX, firstY, got, wanted);
    }
}

void introPresent(RasterSurface* surface) {
    if (chainedPresent != nullptr) chainedPresent(surface);
    if (surface != &ScreenSurface || !decodedPending || movies.empty()) return;
    decodedPending = false;
    MovieSeen& movie = movies.back();
    compareFrame();
    ++movie.framesCompared;
    const MovieRecord* record = CurrentMovie.load();
    if (movie.keyPushed || record == nullptr) return;
    // Space once intro0 has shown some frames with its soundtrack playing;
    // Escape at intro1's first presented frame.
    if (movie.path == "flm\\intro0.flm" && record->frameIndex >= 4) {
        E2eScript_TapKey(SDL_SCANCODE_SPACE, SDLK_SPACE);
        movie.keyPushed = true;
    } else if (movie.path == "flm\\intro1.flm") {
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        movie.keyPushed = true;
    }
}

bool wrappedOpen(uint32_t flags, const char16_t* path, MovieInfo* info, uint32_t* error) {
    MovieSeen seen;
    seen.path = narrow(path);
    seen.opened = realOpen(flags, path, info, error);
    if (seen.opened) {
        const MovieRecord* record = CurrentMovie.load();
        std::memcpy(&seen.frameCount, Ptr32_ToPointer<uint8_t>(record->buffer) + kFlmOffsetFrameCount, 4);
    }
    movies.push_back(seen);
    // The display is set up by now: the comparison follows each present.
    if (PresentHook != introPresent) {
        chainedPresent = PresentHook;
        PresentHook = introPresent;
    }
    return seen.opened;
}

bool wrappedNextFrame(void** frameAsset, uint32_t* bytesOrError) {
    if (!realNextFrame(frameAsset, bytesOrError)) return false;
    const MovieRecord* record = CurrentMovie.load();
    if (record == nullptr || frameAsset == nullptr || *frameAsset != record) failIntro("a frame without its movie");
    decodedWidth = static_cast<uint32_t>(record->image.frameWidth);
    decodedHeight = static_cast<uint32_t>(record->image.frameHeight);
    const uint32_t* pixels =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(record) + kMovieRecordHeaderBytes);
    decoded.assign(pixels, pixels + static_cast<size_t>(decodedWidth) * decodedHeight);
    decodedPending = true;
    return true;
}

void wrappedClose() {
    const MovieRecord* record = CurrentMovie.load();
    if (record != nullptr && !movies.empty()) movies.back().frameIndexAtClose = record->frameIndex;
    decodedPending = false;
    realClose();
}

// --- after the intro: the main loop ----------------------------------------------

enum class Step { ReachMenu, AwaitEnd };
Step step = Step::ReachMenu;
uint32_t steadyFrames;

void describe(char* out, size_t size) {
    std::string seen;
    for (const MovieSeen& m : movies) {
        char line[160];
        std::snprintf(line, sizeof line, "%s%s %s: %u frames, %u compared, closed at %u", seen.empty() ? "" : "; ",
                      m.path.c_str(), m.opened ? "opened" : "not opened", m.frameCount, m.framesCompared,
                      m.frameIndexAtClose);
        seen += line;
    }
    std::snprintf(out, size, "movies: %s", seen.empty() ? "none" : seen.c_str());
}

void expectMovie(size_t index, const char* path, bool opened) {
    if (movies.size() <= index || movies[index].path != path || movies[index].opened != opened) {
        E2eScript_Fail("movie %zu was not %s %s", index, path, opened ? "opened" : "asked for in vain");
    }
}

void checkIntro() {
    if (movies.size() != 3) E2eScript_Fail("%zu movies asked for, not 3", movies.size());
    expectMovie(0, "flm\\intro0.flm", true);
    expectMovie(1, "flm\\intro1.flm", true);
    expectMovie(2, "flm\\intro9.flm", false);
    for (size_t i = 0; i < 2; ++i) {
        const MovieSeen& m = movies[i];
        if (m.framesCompared == 0) E2eScript_Fail("%s presented no frame", m.path.c_str());
        if (!m.keyPushed) E2eScript_Fail("no key was pressed during %s", m.path.c_str());
        if (m.frameIndexAtClose >= m.frameCount) {
            E2eScript_Fail("%s played to its end (%u of %u frames): the key did not skip it", m.path.c_str(),
                           m.frameIndexAtClose, m.frameCount);
        }
        char line[160];
        std::snprintf(line, sizeof line, "%s: %u presented frames equal the decoder's; skipped at frame %u of %u",
                      m.path.c_str(), m.framesCompared, m.frameIndexAtClose, m.frameCount);
        E2eScript_Note(line);
    }
    E2eScript_Note("Space skipped intro0, Escape ended the intro");
}

void runStep() {
    switch (step) {
    case Step::ReachMenu:
        steadyFrames = E2eScript_MainMenuShown() ? steadyFrames + 1 : 0;
        if (steadyFrames < 3) return;
        checkIntro();
        E2eScript_Note("the main menu is shown");
        {
            SDL_AudioSpec spec{};
            int frames = 0;
            if (!SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &frames)) {
                E2eScript_Fail("no audio device format: %s", SDL_GetError());
            }
            char line[96];
            std::snprintf(line, sizeof line, "audio device rate %d channels %d format %d", spec.freq, spec.channels,
                          static_cast<int>(spec.format));
            E2eScript_Note(line);
        }
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, false);
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
        step = Step::AwaitEnd;
        E2eScript_Next(static_cast<int>(step));
        return;
    case Step::AwaitEnd:
        return;
    }
}

const bool installed = E2eScript_Install("intro script", runStep, describe);

}  // namespace

// The program's main (app/main.cpp), with the movie hooks wrapped once the
// wiring has filled them.
int main(int argc, char** argv) {
    OsProcess_SetArgv0(argc > 0 ? argv[0] : "");
    OsCommandLine_Build(argc, argv);
    DllImports_InitTable();
    App_InstallSubsystems();
    realOpen = StartupHooks.Movie_Open;
    realNextFrame = StartupHooks.Movie_NextFrame;
    realClose = StartupHooks.Movie_Close;
    if (realOpen == nullptr || realNextFrame == nullptr || realClose == nullptr) {
        std::fprintf(stderr, "intro script: the start-up has no movie hooks\n");
        return 3;
    }
    StartupHooks.Movie_Open = wrappedOpen;
    StartupHooks.Movie_NextFrame = wrappedNextFrame;
    StartupHooks.Movie_Close = wrappedClose;
    WinMain(nullptr, nullptr, OsCommandLine_Get());
}
