// The radio-message alert list and the small movie window that plays it.
//
// The simulation inserts alerts on the main thread; the 10 Hz movie timer
// reads and shifts the list on the engine timer thread. One lock (the alert
// lock) covers insert, read and shift, so the timer never sees a half-moved
// slot; the timer copies the first slot under it and opens the movie outside
// it. The window's words (mode, asset, image) and the close countdown are
// atomics; the timer returns the window to the panel image and closes the
// movie only under the frame lock, which the window's draw holds while it
// reads the frame.
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/settings.h"
#include "core/ptr32.h"
#include "ingame/ingame_movie.h"
#include "ingame/ingame_page.h"
#include "render/standins.h"
#include "session/session_state.h"

std::atomic<int32_t> MovieWindowCountdown{0};
std::atomic<uint32_t> MovieWindowPanelAsset{0};

static bool setMovieSoundVolume(uint32_t volume) {
    Movie_SetSoundVolume(volume);
    return true;
}
InGameMovieSlotTable InGameMovieSlots = {Movie_Open, Movie_NextFrame, Movie_Close, setMovieSoundVolume};

namespace {

std::mutex alertLock;
std::mutex frameLock;

std::atomic_ref<uint32_t> word(uint8_t* root, uint32_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(root + offset));
}

bool isSecondVolumeMovie(uint32_t number) {
    return (number >= 100 && number <= 299) || (number >= 700 && number <= 899);
}

}  // namespace

AlertList* AlertList_Of(uint8_t* root) {
    return root == nullptr ? nullptr : reinterpret_cast<AlertList*>(root + kInGameAlertList);
}

void AlertList_Insert(uint32_t flag, uint32_t zero, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                      uint32_t priority, uint32_t number) {
    if (number == 0) return;
    AlertSlot carried{number, priority, x, y, angle, viewWord, zero, flag};
    std::lock_guard<std::mutex> hold(alertLock);
    AlertList* list = AlertList_Of(InGamePageRoot);
    if (list == nullptr) return;
    for (AlertSlot& slot : list->slots) {
        if (slot.priority < carried.priority) {
            AlertSlot moved = slot;
            slot = carried;
            carried = moved;
        }
    }
}

void AlertList_Clear() {
    std::lock_guard<std::mutex> hold(alertLock);
    if (AlertList* list = AlertList_Of(InGamePageRoot); list != nullptr) *list = AlertList{};
}

void MovieWindow_Reset() {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(frameLock);
        word(root, kInGameMovieWindowAsset).store(MovieWindowPanelAsset.load());
        word(root, kInGameMovieWindowImage).store(kMovieWindowPanelImage);
        if (InGameMovieSlots.Close != nullptr) InGameMovieSlots.Close();
    }
    word(root, kInGameAlertJumpMode).store(kAlertJumpNone);
    MovieWindowCountdown.store(0);
}

AlertList AlertList_Snapshot() {
    std::lock_guard<std::mutex> hold(alertLock);
    AlertList* list = AlertList_Of(InGamePageRoot);
    return list != nullptr ? *list : AlertList{};
}

void MovieWindow_LockFrame() { frameLock.lock(); }
void MovieWindow_UnlockFrame() { frameLock.unlock(); }

void InGameMoviePage_Tick() {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    // 1. The jump stays offered for 64 seconds after a message ended.
    int32_t countdown = MovieWindowCountdown.load();
    if (countdown > 0) {
        countdown = MovieWindowCountdown.fetch_sub(1) - 1;
        if (countdown == 0) {
            uint32_t offered = kAlertJumpOffered;
            word(root, kInGameAlertJumpMode).compare_exchange_strong(offered, kAlertJumpNone);
        }
    }
    const uint32_t panel = MovieWindowPanelAsset.load();
    // 2. A movie plays: step it; at its end back to the panel image.
    if (word(root, kInGameMovieWindowAsset).load() != panel) {
        void* frame = nullptr;
        if (InGameMovieSlots.NextFrame(&frame, nullptr)) return;
        {
            std::lock_guard<std::mutex> hold(frameLock);
            word(root, kInGameMovieWindowAsset).store(panel);
            word(root, kInGameMovieWindowImage).store(kMovieWindowPanelImage);
            InGameMovieSlots.Close();
        }
        MovieWindowCountdown.store(kMovieWindowCloseTicks);
        return;
    }
    // 3. The first alert: copied and shifted out under the alert lock.
    AlertSlot first{};
    {
        std::lock_guard<std::mutex> hold(alertLock);
        AlertList* list = AlertList_Of(root);
        if (list->slots[0].priority == 0) return;
        first = list->slots[0];
        std::memmove(&list->slots[0], &list->slots[1], 3 * sizeof(AlertSlot));
        list->slots[3] = AlertSlot{};
    }
    char16_t path[] = u"flm\\movie000.flm";
    const uint32_t number = first.movie % 1000;
    path[9] = static_cast<char16_t>(u'0' + number / 100);
    path[10] = static_cast<char16_t>(u'0' + number / 10 % 10);
    path[11] = static_cast<char16_t>(u'0' + number % 10);
    MovieInfo info{};
    uint32_t error = 0;
    if (!InGameMovieSlots.Open(0, path, &info, &error)) return;
    if (isSecondVolumeMovie(first.movie)) {
        const bool effects = (Settings_GetU32(3, kSettingsSoundFlags) & 1) != 0;
        InGameMovieSlots.SetSoundVolume(effects ? Settings_GetU32(0x8000, kSettingsMovieAlternateVolume) : 0);
    }
    void* frame = nullptr;
    if (!InGameMovieSlots.NextFrame(&frame, nullptr) || frame == nullptr) {
        InGameMovieSlots.Close();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(frameLock);
        word(root, kInGameMovieWindowAsset).store(Ptr32_FromPointer(frame));
        word(root, kInGameMovieWindowImage).store(0);
    }
    {
        // The alert-jump keys read the last alert on the main thread.
        std::lock_guard<std::mutex> hold(alertLock);
        std::memcpy(root + kInGameLastAlert, &first.x, 24);
    }
    uint32_t offered = kAlertJumpOffered;
    word(root, kInGameAlertJumpMode).compare_exchange_strong(offered, kAlertJumpNone);
    MovieWindowCountdown.store(0);
    if (first.kind != 0) word(root, kInGameAlertJumpMode).store(kAlertJumpOffered);
}

void AlertList_LastAlert(uint32_t out[6]) {
    std::lock_guard<std::mutex> hold(alertLock);
    if (InGamePageRoot == nullptr) {
        std::memset(out, 0, 24);
        return;
    }
    std::memcpy(out, InGamePageRoot + kInGameLastAlert, 24);
}

uint32_t AlertJump_Mode() {
    return InGamePageRoot == nullptr ? kAlertJumpNone : word(InGamePageRoot, kInGameAlertJumpMode).load();
}

void AlertJump_SetMode(uint32_t mode) {
    if (InGamePageRoot != nullptr) word(InGamePageRoot, kInGameAlertJumpMode).store(mode);
}
