// Diplomacy (see diplomacy.h).
//
// The command handlers (and the computer factions, which use them) act only
// for two different factions of 1..7 that are both in play: a union of a
// faction with itself would take it out of play. Which faction a peer may
// act for is the command layer's check.
#include "world/diplomacy.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/asset_common.h"
#include "terrain/field_grid.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

namespace {

// Keeps how the factions stand towards each other, as a 4-bit level per direction and a set of
// ally bits, and lets both change through Diplomacy_SetRelation. The two command handlers climb or
// descend a ladder of offers and acceptances, whose top level merges the two factions into one.
// Computer factions use the same handlers after a refusal check and a random draw. Hits from shots
// feed FactionHitCounters, which hold computer factions back from advancing, and a hit on an ally
// can end the alliance. The state lives in the shared Factions records, so the order of writes
// inside a relation change and a merge matters.
constexpr uint32_t kListCapacity = 64;
// Byte offset of the faction word inside a player's selection block; MovePlayers keeps that word
// equal to the player's own faction word.
constexpr uint32_t kSelectionBlockFaction = 32896;
// The level script is 64 rows of 16 bytes, so it ends at 896 + 1024 = 1920, exactly where the
// trigger rows begin.
constexpr uint32_t kLevelScriptOffset = 896;
constexpr uint32_t kLevelTriggersOffset = 1920;

// Replaces one nibble of the record's relations word and leaves the other seven alone. With
// towards 3 and level 5 the shift is 12: the bits 0xF000 are cleared and 0x5000 is put in. Both
// factions must be 0..7, since a larger `towards` would shift past the word.
void SetLevel(uint32_t of, uint32_t towards, uint32_t level) {
    uint32_t& relations = Factions.records[of].relations;
    const uint32_t shift = 4 * towards;
    relations = (relations & ~(15u << shift)) | ((level & 15) << shift);
}

void RefreshPanel() {
    if (FactionServiceSlots.DiplomacyPanel_Refresh != nullptr) {
        FactionServiceSlots.DiplomacyPanel_Refresh(FactionServices_World());
    }
}

// Bit f stands for faction f. Bit 0 is never set, because the loop starts at 1, so a set compared
// with this one must leave faction 0 out too.
uint32_t InPlaySet() {
    uint32_t set = 0;
    for (uint32_t f = 1; f <= 7; ++f) set |= Faction_InPlay(f) ? 1u << f : 0;
    return set;
}

// The range test comes first because callers pass faction numbers read from level data, and a
// shift by 32 or more would be undefined.
bool InSet(uint32_t set, uint32_t f) { return f < 8 && ((set >> f) & 1) != 0; }

// Stored list counts are capped before use, so a count above 64 can't carry an index past the end
// of a list.
uint32_t SaturatingCount(uint32_t count) { return std::min(count, kListCapacity); }

Army* ArmyOf(const ModelRuntime* runtime) {
    return runtime == nullptr ? nullptr : Ptr32_ToPointer<Army>(runtime->army);
}

// Logs the first refusal of each kind; later ones stay silent.
void LogOnce(std::atomic<bool>& flag, const char* format, uint32_t a, uint32_t b) {
    // The exchange sets the flag and reads its old value in one step, so two threads arriving
    // together still log once. Callers hold one static flag per kind of refusal.
    if (!flag.exchange(true)) Log_Write(format, a, b);
}

// The two factions a diplomacy handler may act on.
bool PairAllowed(uint32_t other, uint32_t acting) {
    // Both command handlers pass through here first. Equal factions are turned down because every
    // later step, above all the merge, assumes two separate records.
    static std::atomic<bool> logged{false};
    if (other == acting || !Faction_InPlay(other) || !Faction_InPlay(acting)) {
        LogOnce(logged, "diplomacy: factions %u and %u are not two different factions in play, ignored", other,
                acting);
        return false;
    }
    return true;
}

// --- the merge ---

void MoveArmies(uint32_t from, uint32_t to) {
    WorldContext* world = FactionServices_World();
    if (world == nullptr) return;
    // The skin of the new faction is fetched once for all armies; without the service both words
    // stay 0.
    uint32_t palette = 0, texture = 0;
    if (FactionServiceSlots.ArmySkin_ForFaction != nullptr) {
        FactionServiceSlots.ArmySkin_ForFaction(to, &palette, &texture);
    }
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        // The kind is tested before the owner word is used, since only then is that word taken as
        // a model runtime.
        if (object->kind != kObjectModelNode || object->owner == 0) continue;
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        Army* army = ArmyOf(runtime);
        // Only the object that the army names as its node passes. Any other model node of the same
        // army is skipped, so the faction changes once and the skin is applied from that node.
        if (army == nullptr || army->faction != from || Ptr32_ToPointer<WorldObject>(army->node) != object) continue;
        army->faction = to;
        ModelNode_SetSkinTree(palette, texture, object);
    }
}

// Counts the players whose faction word equals `faction`. Missing services or null words count as
// no player, which makes Merge fall back on its random choice.
uint32_t PlayersControlling(uint32_t faction) {
    uint32_t count = 0;
    const uint32_t players = FactionServiceSlots.PlayerCount != nullptr ? FactionServiceSlots.PlayerCount() : 0;
    for (uint32_t i = 0; i < players && FactionServiceSlots.PlayerFaction != nullptr; ++i) {
        const uint32_t* word = FactionServiceSlots.PlayerFaction(i);
        if (word != nullptr && *word == faction) ++count;
    }
    return count;
}

// Changes the player's faction word and then the copy in the selection block, which would
// otherwise go on naming the absorbed faction.
void MovePlayers(uint32_t from, uint32_t to) {
    const uint32_t players = FactionServiceSlots.PlayerCount != nullptr ? FactionServiceSlots.PlayerCount() : 0;
    for (uint32_t i = 0; i < players && FactionServiceSlots.PlayerFaction != nullptr; ++i) {
        uint32_t* word = FactionServiceSlots.PlayerFaction(i);
        if (word == nullptr || *word != from) continue;
        *word = to;
        // Without an id service the id becomes 0xFFFFFFFF, which fails the test below, so the
        // selection block table isn't indexed with a made-up id.
        const uint32_t id = FactionServiceSlots.PlayerId != nullptr ? FactionServiceSlots.PlayerId(i) : 0xFFFFFFFFu;
        if (id < 256 && PlayerSelectionBlockTable[id] != nullptr) {
            // The block is untyped bytes, so the four bytes are copied instead of being written
            // through a cast pointer.
            std::memcpy(static_cast<uint8_t*>(PlayerSelectionBlockTable[id]) + kSelectionBlockFaction, &to, 4);
        }
    }
}

// Adds as unsigned 32-bit words whatever the field's type, so a sum past the range wraps instead
// of being a signed overflow: 0xFFFFFFFF + 2 gives 1.
template <class Word>
void AddWord(Word& into, Word from) {
    into = static_cast<Word>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(into)) +
                                                   static_cast<uint32_t>(from)));
}

// Appends until the target holds 64 entries and drops the rest. With 60 entries and 10 to add,
// four are copied and the count becomes 64.
void AppendList(uint32_t* into, uint32_t& intoCount, const uint32_t* from, uint32_t fromCount) {
    uint32_t n = SaturatingCount(intoCount);
    const uint32_t add = SaturatingCount(fromCount);
    for (uint32_t i = 0; i < add && n < kListCapacity; ++i) into[n++] = from[i];
    intoCount = n;
}

// Joins two different factions that are both in play. The survivor is settled first, then
// everything is moved towards it; calling this with e equal to f would double the stocks and clear
// the faction's play state.
void Merge(uint32_t e, uint32_t f) {
    uint32_t survivor = f;
    uint32_t absorbed = e;
    // Players must be counted before MovePlayers runs, because afterwards the absorbed faction has
    // none.
    const uint32_t countE = PlayersControlling(e);
    const uint32_t countF = PlayersControlling(f);
    if ((countE & countF) == 0 && (countE | countF) != 0) {
        // A faction without players gives way to one that has them: with 2 players in e and 0 in
        // f, the swap makes e the survivor.
        if (countF == 0) std::swap(survivor, absorbed);
    } else if ((RandomHook_Next() & 0x2000) != 0) {
        // With no players on either side, or one on each, a single random bit decides which
        // faction stays.
        std::swap(survivor, absorbed);
    }
    WorldContext* world = FactionServices_World();
    // The view follows the survivor; otherwise the screen would keep showing the world as a
    // faction that has left play.
    if (world != nullptr && world->viewFaction == absorbed) world->viewFaction = survivor;
    MoveArmies(absorbed, survivor);
    MovePlayers(absorbed, survivor);
    if (world != nullptr && world->fieldGrid != 0) {
        FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
        FieldCell* cells = FieldGrid_Cells(grid);
        const uint64_t count = uint64_t{grid->width} * grid->height;
        // The survivor's visibility is joined cell by cell with the absorbed faction's, so it
        // keeps what either could see. The count is formed in 64 bits so that width times height
        // can't wrap.
        for (uint64_t i = 0; i < count; ++i) cells[i].visibility[survivor] |= cells[i].visibility[absorbed];
    }
    // Only the play state is cleared here; the absorbed record itself stays readable, as the sums
    // and lists below still take from it.
    Factions.playState[absorbed] = 0;
    FactionRecord& into = Factions.records[survivor];
    const FactionRecord& from = Factions.records[absorbed];
    AddWord(into.stockA, from.stockA);
    AddWord(into.capacityA, from.capacityA);
    AddWord(into.stockB, from.stockB);
    AddWord(into.capacityB, from.capacityB);
    AddWord(into.freeEnergy, from.freeEnergy);
    AddWord(into.generatorCapacity, from.generatorCapacity);
    AddWord(into.gatheredA, from.gatheredA);
    AddWord(into.gatheredB, from.gatheredB);
    AddWord(into.unitsBuilt, from.unitsBuilt);
    AddWord(into.buildingsBuilt, from.buildingsBuilt);
    AddWord(into.unitsLost, from.unitsLost);
    AddWord(into.buildingsLost, from.buildingsLost);
    AddWord(into.unitsDestroyed, from.unitsDestroyed);
    AddWord(into.buildingsDestroyed, from.buildingsDestroyed);
    AddWord(FactionLostToNoEnemy.units[survivor], FactionLostToNoEnemy.units[absorbed]);
    AddWord(FactionLostToNoEnemy.buildings[survivor], FactionLostToNoEnemy.buildings[absorbed]);
    // These two counters are cleared once added, so that the same losses aren't held under both
    // factions.
    FactionLostToNoEnemy.units[absorbed] = FactionLostToNoEnemy.buildings[absorbed] = 0;
    // Technologies are bit sets, so OR gives the union and a technology known to both isn't
    // counted twice.
    for (uint32_t w = 0; w < 8; ++w) into.technologies[w] |= from.technologies[w];
    AppendList(into.readyList, into.readyCount, from.readyList, from.readyCount);
    AppendList(into.productionQueue, into.queueCount, from.productionQueue, from.queueCount);
    // The panels are refreshed after the lists are joined, so that they draw the final contents.
    if (FactionServiceSlots.ReadyListPanel_Refresh != nullptr) FactionServiceSlots.ReadyListPanel_Refresh(world);
    if (FactionServiceSlots.ProductionMenu_Refresh != nullptr) FactionServiceSlots.ProductionMenu_Refresh(world);
    if (FactionServiceSlots.ConstructionMenu_Refresh != nullptr) FactionServiceSlots.ConstructionMenu_Refresh(world);
}

// --- the level script, evaluated for a set of factions ---

bool EvaluateExpression(const uint8_t* row, const bool* results) {
    // Evaluates a postfix expression in bytes 1..15 of the row. Tokens below 64 push the result of
    // that row, 253 is not, 254 and, 255 or, and 252 ends it. The bytes 3, 7, 254, 252 give
    // results[3] && results[7]. At most 15 values can be pushed, so 16 places are enough.
    bool stack[16];
    uint32_t depth = 0;
    for (uint32_t b = 1; b < 16; ++b) {
        const uint8_t token = row[b];
        if (token == 252) break;
        if (token < 64) {
            stack[depth++] = results[token];
        } else if (token == 253) {
            if (depth < 1) return false;  // an operator short of values: false
            stack[depth - 1] = !stack[depth - 1];
        } else if (token == 254 || token == 255) {
            if (depth < 2) return false;
            const bool right = stack[--depth];
            const bool left = stack[depth - 1];
            stack[depth - 1] = token == 254 ? (left && right) : (left || right);
        } else {
            // Tokens 64..251 have no meaning here and make the whole expression false.
            return false;
        }
    }
    // The top of the stack is the answer. An empty expression is false, and values left below the
    // top are ignored.
    return depth > 0 && stack[depth - 1];
}

}  // namespace

// The order of arguments matters: the word read is b's, and a picks the nibble. If b's relations
// are 0x5000, the level for a = 3 is 5. The two directions can differ while an offer is open.
uint32_t Diplomacy_Level(uint32_t a, uint32_t b) {
    if (!Faction_IsValid(a) || !Faction_IsValid(b)) return 0;
    return (Factions.records[b].relations >> (4 * a)) & 15;
}

// Reads the ally bits, not the levels. The two agree because Diplomacy_SetRelation writes both
// together.
bool Diplomacy_IsHostile(uint32_t a, uint32_t b) {
    if (!Faction_IsValid(a) || !Faction_IsValid(b)) return false;
    return ((Factions.records[b].allies >> a) & 1) == 0;
}

// Looks at g's level towards f, not the reverse. The faction f itself is included only when it is
// in play.
uint32_t Diplomacy_AlliesInPlay(uint32_t f) {
    if (!Faction_IsValid(f)) return 0;
    uint32_t set = 0;
    for (uint32_t g = 1; g <= 7; ++g) {
        if (Faction_InPlay(g) && (g == f || Diplomacy_Level(f, g) >= 4)) set |= 1u << g;
    }
    return set;
}

// Tests `set` against the level's triggers, with the conditions worked out from membership in
// `set`. The first trigger that applies decides; if none does, or there is no level image, or the
// set holds all factions in play, the answer is true. Diplomacy_ComputerRefuses takes true as a
// reason to refuse.
bool Diplomacy_TriggersAllow(uint32_t keyFaction, uint32_t set) {
    if (set == InPlaySet()) return true;
    const uint8_t* image = FactionServiceSlots.LevelImage != nullptr ? FactionServiceSlots.LevelImage() : nullptr;
    if (image == nullptr) return true;
    // The conditions are evaluated into a copy of their result bits: the
    // level's own rows keep what the level script computed.
    bool results[64];
    // Starts from the stored bits because an expression may name a later row. Row 5 naming row 9
    // sees the stored bit, while row 9 naming row 5 sees the new result.
    for (uint32_t i = 0; i < 64; ++i) results[i] = (AssetBytes_Get32(image, kLevelScriptOffset + 16 * i) & 1) != 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint8_t* row = image + kLevelScriptOffset + 16 * i;
        // Bit 0 of this byte carries the stored result, so it is masked off before the type is
        // compared.
        const uint32_t type = row[0] & 0xFE;
        const uint32_t faction = AssetBytes_Get32(row, 4);
        bool result = false;
        switch (type) {
            case 8: case 18: case 22: result = true; break;
            case 16: result = InSet(set, faction); break;
            case 20: result = AssetBytes_Get32(row, 8) == 0; break;
            case 2: case 4: case 6: case 24: result = !InSet(set, faction); break;
            case 26: result = EvaluateExpression(row, results); break;
            default: result = false; break;
        }
        results[i] = result;
    }
    for (uint32_t t = 0; t < 16; ++t) {
        const uint8_t* trigger = image + kLevelTriggersOffset + 8 * t;
        // A trigger counts when it is switched on, its condition row exists and holds, and its
        // faction is in play. The index test must come before the lookup, as the byte can be up to
        // 255.
        if (trigger[0] != 1 || trigger[6] >= 64 || !results[trigger[6]] || !Faction_InPlay(trigger[4])) continue;
        const bool in = InSet(set, trigger[4]) || trigger[4] == keyFaction;
        // Mode 0 answers true for a faction in the set or equal to keyFaction, mode 1 gives the
        // reverse, and any other mode answers false.
        if (trigger[1] == 0) return in;
        if (trigger[1] == 1) return !in;
        return false;
    }
    return true;
}

// True means the computer faction won't go further with `other`. Levels 2, 5 and 9 are those the
// offering side gets in DiplomacyCommand_AdvanceRelation, so its own open offer is left to wait.
bool Diplomacy_ComputerRefuses(uint32_t other, uint32_t computer) {
    const uint32_t level = Diplomacy_Level(other, computer);
    if (level == 2 || level == 5 || level == 9) return true;
    const uint32_t flags = Factions.levelDiplomacyFlags;
    if ((flags & 4) != 0) return true;
    // Allies are held back by flags alone: bit 1 stops any step above level 3, bit 0 only those
    // above level 7. At level 6 with flags 1 the answer is false, at level 8 it is true.
    if (level > 3) return (flags & 2) != 0 || ((flags & 1) != 0 && level > 7);
    // Below an alliance, the test is made on the bloc that would result: both factions with all
    // their allies in play. An alliance that would take in every faction in play is refused.
    const uint32_t set = Diplomacy_AlliesInPlay(computer) | Diplomacy_AlliesInPlay(other);
    return Diplomacy_TriggersAllow(computer, set) || Diplomacy_TriggersAllow(other, set);
}

// Sets both directions at once: levelOther is e's level towards f, levelThis is f's towards e. The
// ally bits of both sides follow levelThis alone, so a caller must give two levels that are both
// above 3 or both not.
void Diplomacy_SetRelation(uint32_t announceOther, uint32_t announceThis, uint32_t levelOther, uint32_t levelThis,
                           uint32_t e, uint32_t f) {
    static std::atomic<bool> logged{false};
    if (!Faction_IsValid(e) || !Faction_IsValid(f)) {
        LogOnce(logged, "diplomacy: relation between factions %u and %u outside 0..7, ignored", e, f);
        return;
    }
    const uint32_t local = FactionServices_LocalFaction();
    // At most one alert is posted, with the text for the side the local player is on.
    if (f == local) {
        FactionServices_PostAlert(0, 0, 0, 0, 0, 2, 500 + announceThis);
    } else if (e == local) {
        FactionServices_PostAlert(0, 0, 0, 0, 0, 2, 500 + announceOther);
    }
    SetLevel(e, f, levelOther);
    SetLevel(f, e, levelThis);
    const uint32_t now = Factions.tickNumber;
    FactionRecord& other = Factions.records[e];
    FactionRecord& self = Factions.records[f];
    // Both ticks are stamped on every change. They time the repeat of an offer and the grace
    // period in Diplomacy_ReactToHit.
    other.relationTicks[f] = now;
    self.relationTicks[e] = now;
    if ((levelThis & 15) > 3) {
        other.allies |= 1u << f;
        self.allies |= 1u << e;
        // Level 11 is the union. The merge runs after levels, ticks and ally bits are written, and
        // the panel is refreshed after it.
        if ((levelThis & 15) == 11 && e != f) Merge(e, f);
    } else {
        other.allies &= ~(1u << f);
        self.allies &= ~(1u << e);
    }
    RefreshPanel();
}

void DiplomacyCommand_AdvanceRelation(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    if (!PairAllowed(b, c)) return;
    // The level is c's towards b. From 0 or 1, c makes an offer and gets 2 while b gets 3; when b
    // then advances it sees 3 and both go to 4. The same pattern leads by 5 and 6 to 8, and by 9
    // and 10 to 11.
    switch (Diplomacy_Level(b, c)) {
        case 2:
            // An open first offer can be repeated only after more than 600 ticks: made at tick
            // 1000, it can be made again from 1601. The unsigned difference stays right when the
            // tick counter wraps.
            if (Factions.tickNumber - Factions.records[c].relationTicks[b] <= 600) return;
            [[fallthrough]];
        case 0: case 1: Diplomacy_SetRelation(1, 0, 3, 2, b, c); return;
        case 3: Diplomacy_SetRelation(2, 2, 4, 4, b, c); return;
        case 4: case 5: Diplomacy_SetRelation(4, 3, 6, 5, b, c); return;
        case 6: Diplomacy_SetRelation(5, 5, 8, 8, b, c); return;
        case 8: case 9: Diplomacy_SetRelation(7, 6, 10, 9, b, c); return;
        case 10: Diplomacy_SetRelation(8, 8, 11, 11, b, c); return;
        default: return;
    }
}

void DiplomacyCommand_BreakRelation(uint32_t, uint32_t, uint32_t b, uint32_t c) {
    if (!PairAllowed(b, c)) return;
    // Withdrawing an own offer, 5 or 9, returns both sides to the level before it, 4 or 8.
    // Breaking from 4 or 6 ends the alliance, and from 8 or 10 it falls back to 4.
    switch (Diplomacy_Level(b, c)) {
        case 1: case 2: case 3: Diplomacy_SetRelation(19, 19, 0, 0, b, c); return;
        case 4: case 6: Diplomacy_SetRelation(9, 9, 0, 0, b, c); return;
        case 5: Diplomacy_SetRelation(19, 19, 4, 4, b, c); return;
        case 8: case 10: Diplomacy_SetRelation(10, 10, 4, 4, b, c); return;
        case 9: Diplomacy_SetRelation(19, 19, 8, 8, b, c); return;
        default: return;
    }
}

void Diplomacy_ExchangeAlliedTechs() {
    for (uint32_t i = 1; i <= 7; ++i) {
        // Starting j at i + 1 visits each pair once, so a pair makes at most one exchange per
        // call.
        for (uint32_t j = i + 1; j <= 7; ++j) {
            const uint32_t level = Diplomacy_Level(i, j);
            if (level < 8 || level > 10) continue;
            const uint32_t* setI = Factions.records[i].technologies;
            const uint32_t* setJ = Factions.records[j].technologies;
            uint32_t k = 256, l = 256;
            // Finds the lowest technology that i has and j lacks, and the reverse. If i has 4 and
            // 9 and j has 4 and 6, k becomes 9 and l becomes 6.
            for (uint32_t n = 0; n < 256 && (k == 256 || l == 256); ++n) {
                const bool hasI = TechnologySet_Has(setI, n);
                const bool hasJ = TechnologySet_Has(setJ, n);
                if (k == 256 && hasI && !hasJ) k = n;
                if (l == 256 && hasJ && !hasI) l = n;
            }
            // It is a trade of one for one: when either side has nothing new to give, neither gets
            // anything. Both picks are made before the first grant.
            if (k == 256 || l == 256) continue;
            TechTree_Grant(0, 0, l, i);
            TechTree_Grant(0, 0, k, j);
        }
    }
    RefreshPanel();
}

void Diplomacy_ComputerFactionsReact(uint32_t a) {
    static std::atomic<bool> logged{false};
    if (!Faction_InPlay(a)) {
        LogOnce(logged, "diplomacy: computer faction %u is not in play (%u), ignored", a,
                Faction_IsValid(a) ? Factions.playState[a] : 0);
        return;
    }
    for (uint32_t i = 1; i <= 7; ++i) {
        if (i == a || !Faction_InPlay(i)) continue;
        const uint32_t level = Diplomacy_Level(i, a);
        // At these levels the other faction has an offer open, so advancing accepts it and
        // breaking turns it down.
        const bool offered = level == 3 || level == 6 || level == 10;
        if (Diplomacy_ComputerRefuses(i, a)) {
            // A refused offer is broken off for one value in four of the two random bits. The draw
            // is made only when an offer is open, so the number of random values used depends on
            // the relations.
            if (offered && ((RandomHook_Next() >> 7) & 3) == 1) DiplomacyCommand_BreakRelation(0, 0, i, a);
            continue;
        }
        // The counter of hits by i on a, the same index that Diplomacy_ReactToHit raises by 256 a
        // hit. A single hit therefore lifts it far above the 31 allowed below.
        const uint32_t c = FactionHitCounters[i + 8 * a];
        const uint32_t r = RandomHook_Next();
        // The top four bits of r are at most 15, so a counter from 1 to 14 can pass, and the
        // smaller it is the more likely.
        const bool calm = c >= 1 && c <= 31 && c < (r >> 28);
        bool advance = false;
        if (offered) {
            // Accepting needs 1 value in 128 with no hits counted, or 1 in 512 when calm.
            advance = (c == 0 && (r & 0x7F) == 0x55) || (calm && (r & 0x1FF) == 0x55);
        } else {
            // Making an offer is rarer. The mask 0x17F leaves out bit 7 and keeps eight bits, so 1
            // value in 256 passes, and 1 in 1024 when calm.
            advance = (c == 0 && (r & 0x17F) == 0x55) || (calm && (r & 0x3FF) == 0x55);
        }
        if (advance) DiplomacyCommand_AdvanceRelation(0, 0, i, a);
    }
}

namespace {

// The alert of an attack on the hit army of faction f.
void AttackAlert(uint32_t f, Army* army, const ModelRuntime* hit) {
    const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    if (node == nullptr) return;
    FactionRecord& record = Factions.records[f];
    // The army's own runtime is preferred; the one that was hit stands in when the army names
    // none.
    const ModelRuntime* runtime = army->runtime != 0 ? Ptr32_ToPointer<ModelRuntime>(army->runtime) : hit;
    const ModelDefinition* definition = ModelRuntime_Definition(runtime);
    const bool mobile = definition != nullptr && AssetBytes_Get32(definition, 24) != 0;
    // Units and buildings have separate timers and places, so an attack on one kind doesn't
    // silence the alert for the other.
    uint32_t& timer = mobile ? record.unitAlertTimer : record.buildingAlertTimer;
    int32_t* place = mobile ? record.unitAlertPlace : record.buildingAlertPlace;
    const int32_t x = node->matrix.m[9];
    const int32_t y = node->matrix.m[10];
    const uint32_t before = timer;
    timer = 150;
    const int64_t distance = std::abs(int64_t{x} - place[0]) + std::abs(int64_t{y} - place[1]);
    // Every hit puts the timer back to 150, so steady fire stays silent. At 0 any hit is
    // announced, and from 1 to 49 only one more than 0xC000 away from the last hit, measured as
    // |dx| + |dy|.
    const bool announce = before < 50 && (before == 0 || distance > 0xC000);
    place[0] = x;
    place[1] = y;
    // The timer and place are updated before this test, so they don't depend on which faction is
    // local.
    if (!announce || f != FactionServices_LocalFaction()) return;
    const WorldContext* world = FactionServices_World();
    const uint32_t angle = world != nullptr ? world->words92[5] : 0;
    const uint32_t view = world != nullptr ? world->words92[6] : 0;
    FactionServices_PostAlert(3, view, angle, y, x, mobile ? 7 : 8, mobile ? 301 : 300);
}

}  // namespace

void Diplomacy_ReactToHit(ModelRuntime* hit, const void* shot) {
    if (hit == nullptr || shot == nullptr) return;
    Army* owner = Ptr32_ToPointer<Army>(AssetBytes_Get32(shot, 40));
    Army* target = ArmyOf(hit);
    if (owner == nullptr || target == nullptr) return;
    const void* definition = Ptr32_ToPointer<const void>(AssetBytes_Get32(shot, 0));
    // Without a definition the damage counts as 0, which is handled as an ordinary hit, not as a
    // repair.
    const int32_t damage = definition != nullptr ? static_cast<int32_t>(AssetBytes_Get32(definition, 176)) : 0;
    if (damage < 0) {
        // Negative damage repairs. When the target has reached full health, 4096, an owner still
        // aiming at it lets go; in no case does a repair count as an attack.
        if (Army_HealthFraction(target) == 4096 && (owner->mode & 1) != 0 &&
            owner->target == Ptr32_FromPointer(target)) {
            owner->target = 0;
            owner->gen = 1;
        }
        return;
    }
    const uint32_t ownerFaction = owner->faction;
    const uint32_t hitFaction = target->faction;
    if (!Faction_IsValid(ownerFaction) || !Faction_IsValid(hitFaction)) return;
    // Counted before the test below, so hits by or on faction 0 and a faction's hits on itself are
    // included.
    FactionHitCounters[ownerFaction + 8 * hitFaction] += 256;
    if (ownerFaction == 0 || hitFaction == 0 || ownerFaction == hitFaction) return;
    const uint32_t now = Factions.tickNumber;
    uint32_t& ownerTick = Factions.records[ownerFaction].relationTicks[hitFaction];
    uint32_t& hitTick = Factions.records[hitFaction].relationTicks[ownerFaction];
    if (Diplomacy_IsHostile(hitFaction, ownerFaction)) {
        ownerTick = now;
        hitTick = now;
        AttackAlert(hitFaction, target, hit);
        return;
    }
    if ((owner->mode & 1) != 0) {
        const Army* aimed = Ptr32_ToPointer<Army>(owner->target);
        // An owner with mode bit 0 set is held responsible only if its target belongs to the hit
        // faction, so a stray shot doesn't break an alliance.
        if (aimed == nullptr || aimed->faction != hitFaction) return;
    }
    // Shortly after a change of relation hits are forgiven, as shots may still be in flight. With
    // both ticks 49 old the sum is 98 and nothing happens; at 50 each it is 100 and the alliance
    // ends.
    if (uint64_t{now - ownerTick} + uint64_t{now - hitTick} < 100) return;
    // The alert differs by how close the alliance was: 11 below level 8, 12 from there on. Both
    // levels then drop to 0.
    const uint32_t n = Diplomacy_Level(hitFaction, ownerFaction) < 8 ? 11 : 12;
    Diplomacy_SetRelation(n, n, 0, 0, hitFaction, ownerFaction);
}
