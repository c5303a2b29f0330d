// The world's hook tables, filled before main, and the dispatchers that
// call through them.
#include "world/hook_tables.h"

#include <cstdio>
#include <unistd.h>

#include "data/asset_common.h"
#include "world/army.h"
#include "world/model_runtime.h"

// Builds the dispatch tables that turn a numeric runtime class, world object hook number or
// locomotion number into a function, and calls through the first of them. Each table holds code
// addresses as 32-bit words, and every word is checked for fit as it is stored. The static
// initialiser of tablesFilled fills all three before main, so another file's static initialiser
// cannot count on finding them filled. At run time the dispatchers read the class from a runtime's
// definition, pick a word by slot and class, and call it with the hook type that slot was filled
// with.
uint32_t ModelClassHookTable[kModelClassSlotCount * kRuntimeClassCount];
uint32_t WorldObjectHookTable[kWorldObjectHookCount];
uint32_t LocomotionTable[kLocomotionCount];

namespace {

// Stores a code address into a table word. This runs before main, when the
// log and the fatal-error path are not set up yet: an address that does not
// fit 32 bits is reported on standard error and ends the program with the
// 32-bit field check's exit code.
template <class Function>
void StoreCodeWord(uint32_t* word, Function function) {
    // The address is widened to 64 bits before the check, since narrowing it first would hide the
    // upper half that the check looks for.
    const uint64_t address = reinterpret_cast<uintptr_t>(reinterpret_cast<const void*>(function));
    // Zero is refused as well, so a hook list with too few entries, whose tail is null, ends the
    // program at start-up instead of at the first call through the empty word.
    if (!Ptr32_Fits(address) || address == 0) {
        fprintf(stderr, "hook table: code address %#llx does not fit a 32-bit field\n",
                static_cast<unsigned long long>(address));
        // _exit neither flushes stdio nor runs static destructors, so the message is flushed by
        // hand.
        fflush(stderr);
        _exit(245);
    }
    *word = static_cast<uint32_t>(address);
}

// Writes one row of the class table; the word for slot s and class c is s * kRuntimeClassCount +
// c, so with 24 classes slot 6 and class 17 meet at word 161. Taking the array by reference with
// its size makes a list of any other declared length fail to compile.
template <class Function>
void FillSlot(uint32_t slot, const Function (&entries)[kRuntimeClassCount]) {
    for (uint32_t c = 0; c < kRuntimeClassCount; ++c)
        StoreCodeWord(&ModelClassHookTable[slot * kRuntimeClassCount + c], entries[c]);
}

void FillModelClassHookTable() {
    // The position in the list is the class number, four to a row here: RuntimeClass17_Tick is
    // second in the fifth row, 4 * 4 + 1 = 17. Inserting or moving an entry shifts the hooks of
    // the classes after it.
    const RuntimeTickHook tick[kRuntimeClassCount] = {
        ModelClass_TickEmitters,    GroundUnitClass_Tick, TrackedUnitClass_Tick,      WalkerClass_Tick,
        ResearchBuildingClass_Tick, ModelClass_NoTick,    ModelClass_NoTick,          TurretClass_Tick,
        TwinTurretClass_Tick,       LauncherClass_Tick,   AnimatedBuildingClass_Tick, RuntimeClass11_Tick,
        SinkingClass_Tick,          FactoryClass_Tick,    ExtractorClass_Tick,        StoreClass_Tick,
        ModelClass_TickEmitters,    RuntimeClass17_Tick,  RuntimeClass18_Tick,        RuntimeClass19_Tick,
        InterceptorClass_Tick,      Aircraft_Tick,        AircraftPad_Tick,           GateClass_Tick};
    // Three to a row here, unlike the tick list, so the row that starts with class 15 is the
    // sixth.
    const RuntimeTickHook frameSounds[kRuntimeClassCount] = {
        ModelClass_NoFrameSounds,     MovingUnitClass_FrameSounds,       MovingUnitClass_FrameSounds,
        ModelClass_NoFrameSounds,     ResearchBuildingClass_FrameSounds, TurningPartClass_FrameSounds,
        TurningPartClass_FrameSounds, TurningPartClass_FrameSounds,      TurningPartClass_FrameSounds,
        ModelClass_NoFrameSounds,     PoweredBuildingClass_FrameSounds,  RuntimeClass11_FrameSounds,
        ModelClass_NoFrameSounds,     FactoryClass_FrameSounds,          PoweredBuildingClass_FrameSounds,
        ModelClass_NoFrameSounds,     PoweredBuildingClass_FrameSounds,  MovingUnitClass_FrameSounds,
        MovingUnitClass_FrameSounds,  MovingUnitClass_FrameSounds,       ModelClass_NoFrameSounds,
        AircraftClass_FrameSounds,    AircraftPadClass_FrameSounds,      ModelClass_NoFrameSounds};
    RuntimeSaveLinksHook saveLinks[kRuntimeClassCount];
    RuntimeLoadLinksHook loadLinks[kRuntimeClassCount];
    for (uint32_t c = 0; c < kRuntimeClassCount; ++c) {
        // Classes 13 and 21 have link hooks of their own; the save and load choices must name the
        // same classes, or links would be written that are not read back, or the reverse.
        saveLinks[c] = c == 13 ? FactoryClass_SaveLinks : c == 21 ? AircraftClass_SaveLinks : ModelClass_NoSaveLinks;
        loadLinks[c] = c == 13 ? FactoryClass_LoadLinks : c == 21 ? AircraftClass_LoadLinks : ModelClass_NoLoadLinks;
    }
    const RuntimeRecordHook create[kRuntimeClassCount] = {
        ModelClass_NoCreate,   ModelClass_NoCreate,   TrackedUnitClass_Create, WalkerClass_Create,
        ModelClass_NoCreate,   ModelClass_NoCreate,   ModelClass_NoCreate,     ModelClass_NoCreate,
        ModelClass_NoCreate,   LauncherClass_Create,  ModelClass_NoCreate,     RuntimeClass11_Create,
        SinkingClass_Create,   FactoryClass_Create,   ExtractorClass_Create,   StoreClass_Create,
        GeneratorClass_Create, RuntimeClass17_Create, ModelClass_NoCreate,     ModelClass_NoCreate,
        ModelClass_NoCreate,   AircraftClass_Create,  AircraftPadClass_Create, RuntimeClass23_Create};
    // Starts with the empty hook everywhere, then replaces four entries; a create hook does not
    // imply a destroy hook, as class 13 shows.
    RuntimeRecordHook destroy[kRuntimeClassCount];
    for (uint32_t c = 0; c < kRuntimeClassCount; ++c) destroy[c] = ModelClass_NoDestroy;
    destroy[14] = ExtractorClass_Destroy;
    destroy[15] = StoreClass_Destroy;
    destroy[16] = GeneratorClass_Destroy;
    destroy[21] = AircraftClass_Destroy;

    // Slots 6 to 10 follow five class groups.
    enum Group { kPlain, kGround, kBuilding, kPart, kSinking, kFactory, kExtractor, kGate };
    static constexpr Group groups[kRuntimeClassCount] = {
        kPlain,    kGround, kGround,   kGround,   kBuilding, kPart,    kPart,      kPart,
        kPart,     kPart,   kBuilding, kBuilding, kSinking,  kFactory, kExtractor, kBuilding,
        kBuilding, kGround, kGround,   kGround,   kBuilding, kPart,    kBuilding,  kGate};
    RuntimePlacementHook placement[kRuntimeClassCount];
    RuntimeBuildCheckHook buildCheck[kRuntimeClassCount];
    RuntimeTickHook settle[kRuntimeClassCount];
    RuntimePathHook pathMark[kRuntimeClassCount];
    RuntimePathHook pathUnmark[kRuntimeClassCount];
    for (uint32_t c = 0; c < kRuntimeClassCount; ++c) {
        const Group g = groups[c];
        // Factories, extractors and gates count as buildings too, so the choices below must test
        // kFactory and kExtractor before this flag, or both would get the plain building checks.
        const bool building = g == kBuilding || g == kFactory || g == kExtractor || g == kGate;
        placement[c] = g == kGround      ? PlacementCheck_Ground
                       : g == kFactory   ? PlacementCheck_Factory
                       : g == kExtractor ? PlacementCheck_Extractor
                       : building        ? PlacementCheck_Building
                                         : PlacementCheck_NeverBlocked;
        buildCheck[c] = g == kGround      ? BuildCheck_Ground
                        : g == kFactory   ? BuildCheck_Factory
                        : g == kExtractor ? BuildCheck_Extractor
                        : building        ? BuildCheck_Building
                                          : PlacementCheck_Always;
        // Gates settle like buildings although their path marks below are those of armies.
        settle[c] = building ? ModelClass_SettleBuilding : ModelClass_SettleNone;
        // A gate is in both sets, and the army test comes first, so class 23 marks as an army.
        // Group kPart is in neither and leaves no marks, which covers class 21 as well as classes
        // 5 to 9.
        const bool army = g == kPlain || g == kGround || g == kGate;
        const bool fixed = building || g == kSinking;
        pathMark[c] = army ? PathRings_MarkArmyHook : fixed ? PathRings_MarkStaticHook : PathRings_NoMarkHook;
        // Uses the same two tests as the marking line, so each class takes its marks away with the
        // counterpart of the hook that set them.
        pathUnmark[c] = army ? PathRings_UnmarkArmyHook : fixed ? PathRings_UnmarkStaticHook : PathRings_NoUnmarkHook;
    }

    FillSlot(kSlotTick, tick);
    FillSlot(kSlotFrameSounds, frameSounds);
    FillSlot(kSlotSaveLinks, saveLinks);
    FillSlot(kSlotLoadLinks, loadLinks);
    FillSlot(kSlotCreate, create);
    FillSlot(kSlotDestroy, destroy);
    FillSlot(kSlotCheckPlacement, placement);
    FillSlot(kSlotCheckBuildPlacement, buildCheck);
    FillSlot(kSlotSettle, settle);
    FillSlot(kSlotPathMark, pathMark);
    FillSlot(kSlotPathUnmark, pathUnmark);

    // Rows are the operation, columns the object sort (army, shot, effect), so a word is row * 3 +
    // column: Effect_RevealNone is 2 * 3 + 2 = 8.
    const WorldObjectHook objectHooks[kWorldObjectHookCount] = {
        ArmyObject_Tick,         Shot_Tick,        Effect_Tick,
        ArmyObject_UpdateLight,  Shot_UpdateLight, Effect_UpdateLight,
        ArmyObject_RevealVision, Shot_RevealNone,  Effect_RevealNone,
        ArmyObject_FrameSounds,  Shot_PlaySound,   Effect_FrameNone};
    for (uint32_t i = 0; i < kWorldObjectHookCount; ++i) StoreCodeWord(&WorldObjectHookTable[i], objectHooks[i]);
}

// The list position is the locomotion number, so Locomotion_Legs is number 3.
void FillLocomotionTable() {
    const LocomotionCallback callbacks[kLocomotionCount] = {
        Locomotion_SurfaceWithBase, Locomotion_SurfaceAlt, Locomotion_SlopeTilted, Locomotion_Legs, Locomotion_Terrain};
    for (uint32_t i = 0; i < kLocomotionCount; ++i) StoreCodeWord(&LocomotionTable[i], callbacks[i]);
}

// The start-up routines: run during static initialisation, before main.
const bool tablesFilled = (FillModelClassHookTable(), FillLocomotionTable(), true);

}  // namespace

// The class is read from the definition on each call, not cached, so a runtime given another
// definition uses that one's hooks from the next call. Only the class is bounded here: 30 would
// use column 0, while slot must be one of the kSlot constants.
uint32_t ModelClass_SlotWord(uint32_t slot, const ModelRuntime* runtime) {
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    // Creation, upgrades and the savegame loader keep classes above 23 out;
    // the index stays inside the table whatever the record says.
    const uint32_t runtimeClass = AssetBytes_Get32(definition, 76);
    return ModelClassHookTable[slot * kRuntimeClassCount + (runtimeClass < kRuntimeClassCount ? runtimeClass : 0)];
}

static ModelRuntime* RuntimeOfArmy(const Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }

// Asks the army's own runtime only, without its attachments. The type given to CodeWord_Call must
// be the one the slot was filled with, as the stored word carries no type.
bool ModelClass_CheckPlacement(Army* army, WorldContext* world) {
    ModelRuntime* runtime = RuntimeOfArmy(army);
    return CodeWord_Call<RuntimePlacementHook>(ModelClass_SlotWord(kSlotCheckPlacement, runtime), world, runtime);
}

void ModelClass_Settle(Army* army, WorldContext* world) {
    ModelRuntime* runtime = RuntimeOfArmy(army);
    CodeWord_Call<RuntimeTickHook>(ModelClass_SlotWord(kSlotSettle, runtime), world, runtime);
}

// Calls the runtime's own hook first, then goes down through its attachments in index order, each
// child dispatched by its own class. A parent whose class has the empty hook still has its
// children visited: a class 7 part on a class 3 unit gets its call.
void ModelRuntime_FrameSoundsTree(WorldContext* world, ModelRuntime* runtime) {
    CodeWord_Call<RuntimeTickHook>(ModelClass_SlotWord(kSlotFrameSounds, runtime), world, runtime);
    // Read after the parent's hook has run, so attachments changed by that hook are seen; a count
    // above 6 is taken as 6, and empty places among them are skipped.
    const uint32_t count = runtime->attachmentCount < 6 ? runtime->attachmentCount : 6;
    for (uint32_t i = 0; i < count; ++i) {
        if (ModelRuntime* child = Ptr32_ToPointer<ModelRuntime>(runtime->attachments[i].child); child != nullptr) {
            ModelRuntime_FrameSoundsTree(world, child);
        }
    }
}
