// The state words and the state hash.
#include "recorder/state_hash.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "render/camera.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

// Captures the simulation for the recorder in two forms: a flat array of raw words, and a 64-bit
// digest that can be compared. Both read the live globals and leave them as they are. The digest
// is a single running value handed from fold to fold, so the order of the folds is part of the
// result, and two runs match when they fold the same words in the same order. StateHash_Compute
// extends the world digest, which can also be taken by itself.
static_assert(offsetof(CameraRecord, pitchMax) - offsetof(CameraRecord, eyeX) == 4 * (kStateWordCameraCount - 1),
              "the camera words are 14 consecutive words of the record");

void Recorder_TakeStateWords(RecorderStateWords* out) {
    uint32_t* w = out->words;
    // Without a world, words 10 to 24 are not written below, so they stay 0 instead of holding
    // leftover memory.
    std::memset(w, 0, sizeof out->words);
    w[0] = Tick_Number();
    w[1] = SessionStepCounter;
    w[2] = static_cast<uint32_t>(TickStep);
    w[3] = Factions.word3A10;
    w[4] = Factions.word3A18;
    w[5] = GameFlagWord;
    w[6] = RandomPrimaryState;
    w[7] = RandomSecondaryState;
    // The hook is a function address; storing 1 or 0 for the comparison keeps the word independent
    // of where the code is loaded.
    w[8] = RandomHook_Next == Random_NextSecondary ? 1 : 0;
    w[9] = LocalPlayerNumber;
    WorldContext* world = Session_World();
    if (world != nullptr) {
        w[10] = world->viewFaction;
        const CameraRecord* camera = Camera_Of(world);
        // One copy of 56 bytes fills words 11 to 24. It depends on the fields eyeX to pitchMax
        // having no gap, which the assertion above checks.
        std::memcpy(&w[kStateWordCameraFirst], &camera->eyeX, 4 * kStateWordCameraCount);
    }
}

// The exchange on this flag returns the old value while setting it, so one caller gets to write
// the message.
static std::atomic<bool> objectWalkLogged{false};

// The index of the army a link names; 0xFFFFFFFF for none and for a link
// outside the pool.
static uint32_t armyIndex(uint32_t link) {
    // Index 0 is a real army, so "none" needs a value of its own.
    if (link == 0 || ArmyPool == nullptr) return 0xFFFFFFFFu;
    const uintptr_t at = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(link));
    const uintptr_t base = reinterpret_cast<uintptr_t>(ArmyPool);
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // below the base. Nothing is read through the link, so its alignment to a record does not
    // matter here.
    if (at < base || at - base >= kArmyPoolBytes) return 0xFFFFFFFFu;
    return static_cast<uint32_t>((at - base) / sizeof(Army));
}

// The health of an army's runtime; 0 for none and for a link that is no
// record of the runtime pool.
static uint32_t runtimeHealth(uint32_t link) {
    if (link == 0 || ModelRuntimePoolBase == nullptr) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(link));
    const uintptr_t base = reinterpret_cast<uintptr_t>(ModelRuntimePoolBase);
    // The record is read below, so unlike in armyIndex the address must also be the start of a
    // record; the remainder test rejects links into the middle of one.
    if (at < base || at - base >= uintptr_t{kModelRuntimePoolCount} * sizeof(ModelRuntime) ||
        (at - base) % sizeof(ModelRuntime) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(reinterpret_cast<const ModelRuntime*>(at)->health);
}

// Follows the list in link order, so the same objects linked in another order give another hash.
static uint64_t foldObjects(uint64_t h, const WorldContext* world) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(world->objectPool));
    const uint32_t count = world->objectCount;
    uint32_t walked = 0;
    for (uint32_t link = world->objects; link != 0; ++walked) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(Ptr32_ToPointer(link));
        const bool inPool = base != 0 && at >= base && at - base < uintptr_t{count} * sizeof(WorldObject) &&
                            (at - base) % sizeof(WorldObject) == 0;
        // The count also ends a list that loops: in a pool of 3 objects a cycle is cut after 3
        // folds. The test comes before the object is read.
        if (walked >= count || !inPool) {
            if (!objectWalkLogged.exchange(true)) {
                Log_Write("StateHash_ComputeWorld: the world-object list leaves its pool of %u objects after %u of "
                          "them; the hash covers those",
                          count, walked);
            }
            break;
        }
        const WorldObject* object = reinterpret_cast<const WorldObject*>(at);
        h = StateHash_Fold(h, object->kind);
        h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[9]));
        h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[10]));
        h = StateHash_Fold(h, static_cast<uint32_t>(object->matrix.m[11]));
        link = object->next;
    }
    return h;
}

uint64_t StateHash_ComputeWorld() {
    uint64_t h = kStateHashBasis;
    h = StateHash_Fold(h, Tick_Number());
    h = StateHash_Fold(h, RandomSecondaryState);
    const WorldContext* world = Session_World();
    if (world != nullptr) h = foldObjects(h, world);
    if (ArmyPool != nullptr) {
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            // Free slots add nothing, but the slot number is folded with each army, so an army
            // that sits in another slot changes the hash.
            if (army.node == 0) continue;
            const uint32_t values[10] = {slot,        army.asset,
                                         army.faction, army.flags,
                                         army.mode,   static_cast<uint32_t>(army.gen),
                                         army.ai,     armyIndex(army.target),
                                         armyIndex(army.assigned), runtimeHealth(army.runtime)};
            for (uint32_t value : values) h = StateHash_Fold(h, value);
        }
    }
    for (const FactionRecord& record : Factions.records) {
        h = StateHash_Fold(h, static_cast<uint32_t>(record.stockA));
        h = StateHash_Fold(h, static_cast<uint32_t>(record.stockB));
        h = StateHash_Fold(h, record.energyUsed);
    }
    // In the improved pathing mode: a marker, then the reservation table word
    // by word, hashed from a copy taken at once.
    if (PathingMode.mode == kPathingImproved) {
        h = StateHash_Fold(h, 1);
        static uint32_t scratch[sizeof(PathReservationTable) / 4];
        std::memcpy(scratch, PathReservationTable, sizeof scratch);
        for (uint32_t word : scratch) h = StateHash_Fold(h, word);
    }
    return h;
}

uint64_t StateHash_Compute() {
    uint64_t h = StateHash_ComputeWorld();
    h = StateHash_Fold(h, SessionStepCounter);
    return StateHash_Fold(h, static_cast<uint32_t>(TickStep));
}

std::string StateHash_FormatHex(uint64_t hash) {
    // Room for 16 digits and the terminator. The padding keeps leading zeros, so a hash of 1
    // prints as fifteen zeros and a 1.
    char text[17];
    snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash));
    return text;
}
