// The free-block index against a plain ordered map walked from the front:
// seeded runs of inserts, erases, size changes and replacements of a key by
// one between its neighbours, each followed by first-fit
// questions (sizes that fit nothing, exactly the largest, zero, and random)
// whose answers must be the map walk's.
#include "core/free_block_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>

namespace {

// The first key in address order whose size is at least `need`.
bool WalkFirstFit(const std::map<uint32_t, uint32_t>& blocks, uint32_t need, uint32_t* key, uint32_t* size) {
    for (const auto& [k, s] : blocks) {
        if (s >= need) {
            *key = k;
            *size = s;
            return true;
        }
    }
    return false;
}

TEST(FreeBlockIndexTest, AnswersAsTheWalkOverSeededRuns) {
    struct Run {
        uint32_t seed;
        int steps;
        uint32_t keySpan;  // keys are multiples of 32 below this
        uint32_t maxSize;
    };
    const Run runs[] = {
        {1, 3000, 1u << 16, 64},        // dense keys, many equal sizes (ties go to the lowest key)
        {2, 4000, 1u << 26, 1u << 20},  // sparse keys, spread sizes
        {3, 2000, 1u << 12, 0},         // every size 0
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.seed);
        std::mt19937 rng(r.seed);
        auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
        std::map<uint32_t, uint32_t> model;
        FreeBlockIndex index;
        FreeBlockIndex_Clear(&index);
        for (int step = 0; step < r.steps; ++step) {
            const uint32_t op = pick(0, 9);
            const uint32_t key = pick(0, r.keySpan / 32 - 1) * 32;
            const uint32_t size = pick(0, r.maxSize) & ~31u;
            auto existing = model.find(key);
            if (op < 5 && existing == model.end()) {
                FreeBlockIndex_Insert(&index, key, size);
                model[key] = size;
            } else if (op < 8) {
                // Erase a present key, or show that an absent one is refused.
                if (!model.empty() && existing == model.end() && op < 7) {
                    existing = std::next(model.begin(), pick(0, static_cast<uint32_t>(model.size() - 1)));
                }
                const bool present = existing != model.end();
                ASSERT_EQ(FreeBlockIndex_Erase(&index, present ? existing->first : key), present);
                if (present) model.erase(existing);
            } else if (existing != model.end() && op == 8) {
                ASSERT_TRUE(FreeBlockIndex_SetSize(&index, key, size));
                existing->second = size;
            } else if (existing != model.end()) {
                // A new key between the old key's neighbours, as a split-off
                // tail or a merge into the block before takes a block's place.
                const uint32_t low = existing == model.begin() ? 0 : std::prev(existing)->first + 32;
                const uint32_t high = std::next(existing) == model.end() ? r.keySpan - 32 : std::next(existing)->first - 32;
                const uint32_t newKey = pick(low / 32, high / 32) * 32;
                ASSERT_TRUE(FreeBlockIndex_Replace(&index, key, newKey, size));
                model.erase(existing);
                model[newKey] = size;
            } else {
                ASSERT_FALSE(FreeBlockIndex_SetSize(&index, key, size));
            }
            ASSERT_EQ(index.count, model.size());

            uint32_t largest = 0;
            for (const auto& [k, s] : model) largest = std::max(largest, s);
            ASSERT_EQ(FreeBlockIndex_Largest(&index), largest);
            for (uint32_t need : {0u, largest, largest + 1, pick(0, r.maxSize), 0xFFFFFFFFu}) {
                SCOPED_TRACE(::testing::Message() << "step " << step << " need " << need);
                uint32_t wantKey = 0, wantSize = 0, gotKey = 0, gotSize = 0;
                const bool want = WalkFirstFit(model, need, &wantKey, &wantSize);
                ASSERT_EQ(FreeBlockIndex_FirstFit(&index, need, &gotKey, &gotSize), want);
                if (want) {
                    ASSERT_EQ(gotKey, wantKey);
                    ASSERT_EQ(gotSize, wantSize);
                }
            }
            uint32_t size0 = 0;
            if (!model.empty()) {
                const auto& [k, s] = *std::next(model.begin(), pick(0, static_cast<uint32_t>(model.size() - 1)));
                ASSERT_TRUE(FreeBlockIndex_SizeOf(&index, k, &size0));
                ASSERT_EQ(size0, s);
            }
        }
    }
}

}  // namespace
