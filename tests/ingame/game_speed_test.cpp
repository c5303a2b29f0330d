// The game speed command: each player's wish moves by the step within 1..5,
// summed in 64 bits, and the game runs at the lowest wish of the session's
// players.
#include <gtest/gtest.h>

#include <cstring>

#include "ingame/game_speed.h"
#include "session/session.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

class GameSpeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(std::begin(PlayerSelectionBlockTable), std::begin(PlayerSelectionBlockTable) + 8, saved_);
        savedCount_ = NetSessionPlayerCount;
        std::memcpy(savedPlayers_, LobbyPlayers, sizeof savedPlayers_);
        savedStep_ = TickStep;
        for (uint32_t p = 0; p < 3; ++p) {
            blocks_[p] = PlayerSelectionBlock{};
            blocks_[p].speedWish = 1;
            PlayerSelectionBlockTable[p + 2] = &blocks_[p];
            LobbyPlayers[p] = LobbyPlayerRecord{};
            LobbyPlayers[p].playerId = p + 2;
        }
        NetSessionPlayerCount = 3;
        TickStep = 1;
    }
    void TearDown() override {
        std::copy(std::begin(saved_), std::end(saved_), std::begin(PlayerSelectionBlockTable));
        NetSessionPlayerCount = savedCount_;
        std::memcpy(LobbyPlayers, savedPlayers_, sizeof savedPlayers_);
        TickStep = savedStep_;
    }
    static void Change(uint32_t player, int32_t step) { SessionCommand_ChangeSpeed(player, 0, 0, static_cast<uint32_t>(step)); }

    static inline PlayerSelectionBlock blocks_[3];
    void* saved_[8]{};
    uint32_t savedCount_ = 0;
    LobbyPlayerRecord savedPlayers_[kLobbyPlayerRecords]{};
    int32_t savedStep_ = 1;
};

TEST_F(GameSpeedTest, WishesStayWithinOneToFiveAndTheSlowestPlayerSetsTheSpeed) {
    const struct {
        uint32_t wish;
        int32_t step;
        uint32_t after;
    } steps[] = {
        {5, 1, 5},     // faster at 5: nothing
        {1, -1, 1},    // slower at 1: nothing
        {3, 1, 4},
        {3, -2, 1},
        {2, 3, 5},
        {2, 4, 2},     // past 5: ignored
        {4, -4, 4},    // below 1: ignored
        // A corrupt wish: the 32-bit sum 0x80000000 + 0x80000003 would wrap to 3.
        {0x80000000u, static_cast<int32_t>(0x80000003u), 0x80000000u},
        {0x7FFFFFFFu, static_cast<int32_t>(0x80000004u), 3},  // the true sum is 3
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.wish) + " " + std::to_string(s.step));
        blocks_[0].speedWish = s.wish;
        Change(2, s.step);
        EXPECT_EQ(blocks_[0].speedWish, s.after);
    }
    // The game runs at the lowest wish; a wish outside 1..5 is passed over.
    blocks_[0].speedWish = 4;
    blocks_[1].speedWish = 5;
    blocks_[2].speedWish = 9;
    Change(3, -2);
    EXPECT_EQ(blocks_[1].speedWish, 3u);
    EXPECT_EQ(TickStep, 3);
    Change(2, -3);
    EXPECT_EQ(TickStep, 1);
    // A player without a block changes nothing.
    Change(7, 1);
    EXPECT_EQ(TickStep, 1);
}

}  // namespace
