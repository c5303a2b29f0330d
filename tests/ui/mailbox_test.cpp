// The UI mailbox ring: taking, scanning and clearing on the main thread,
// filing through the writer's side, the full ring, the start-up and shutdown
// around it, and a writer thread filing at full speed while the main thread
// takes (run under ThreadSanitizer by tools/tsan.sh).
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/ui/ui_support.h"
#include "ui/mailbox.h"
#include "ui/neighbours.h"

namespace {

// Files one message whose header carries the session id and whose body
// starts with a sequence number; false when the ring refused it.
bool File(uint32_t sessionId, uint32_t sequence) {
    uint8_t* message = nullptr;
    uint8_t* address = nullptr;
    UiMailboxWriter_Slot(&message, &address);
    if (message == nullptr || address == nullptr) return false;
    std::memset(message, 0, kUiMailboxMessageBytes);
    std::memcpy(message + 4, &sessionId, 4);
    std::memcpy(message + 16, &sequence, 4);
    std::memset(address, static_cast<int>(sequence & 0xFF), kUiMailboxAddressBytes);
    return UiMailboxWriter_Advance();
}

bool FileLocked(uint32_t sessionId, uint32_t sequence) {
    EXPECT_TRUE(UiMailboxWriter_TryLock());
    bool kept = File(sessionId, sequence);
    UiMailboxWriter_Unlock();
    return kept;
}

uint32_t Word(const uint8_t* bytes, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

class MailboxTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UiMailbox_ResetMessages();
    }
    void TearDown() override {
        UiMailbox_ResetMessages();
        UiTest::TearDown();
    }
};

TEST_F(MailboxTest, TakeCopiesMessagesInOrderAndAnEmptyRingAnswersFalse) {
    const uint8_t* message = nullptr;
    const uint8_t* address = nullptr;
    EXPECT_EQ(UiMailbox_Take(&message, &address), 0);
    EXPECT_EQ(UiMailboxRing.readIndex, 0u);
    EXPECT_EQ(UiMailboxRing.writeIndex, 0u);
    EXPECT_EQ(message, nullptr);

    ASSERT_TRUE(FileLocked(7, 1));
    ASSERT_TRUE(FileLocked(8, 2));
    ASSERT_EQ(UiMailbox_Take(&message, &address), 1);
    EXPECT_EQ(Word(message, 4), 7u);
    EXPECT_EQ(Word(message, 16), 1u);
    EXPECT_EQ(address[0], 1);
    EXPECT_EQ(address[127], 1);
    // The copy stays as it was when the slot is filled again.
    const uint8_t* first = message;
    std::memset(UiMailboxRing.messages, 0xEE, kUiMailboxMessageBytes);
    EXPECT_EQ(Word(first, 16), 1u);
    ASSERT_EQ(UiMailbox_Take(&message, &address), 1);
    EXPECT_EQ(Word(message, 16), 2u);
    EXPECT_EQ(UiMailbox_Take(&message, &address), 0);
    EXPECT_EQ(UiMailboxRing.readIndex, 2u);
    EXPECT_EQ(UiMailboxRing.writeIndex, 2u);
}

TEST_F(MailboxTest, TheRingHoldsAtMost255AndRefusesTheNextOnce) {
    struct Case {
        const char* what;
        uint32_t startIndex;  // both indexes before filing
        uint32_t file;
        uint32_t take;
        uint32_t kept, dropped, readAfter, writeAfter;
    };
    const Case cases[] = {
        {"255 from 0 fill the ring", 0, 255, 0, 255, 0, 0, 255},
        {"the 256th is refused, not lapped", 0, 256, 0, 255, 1, 0, 255},
        {"a full ring from the middle", 130, 300, 0, 255, 45, 130, 129},
        {"taking makes room again", 0, 255, 10, 255, 0, 10, 255},
        {"a take from slot 255 wraps to 0", 255, 1, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiMailbox_ResetMessages();
        UiMailboxRing.readIndex = UiMailboxRing.writeIndex = c.startIndex;
        LogCapture log;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < c.file; ++i) kept += FileLocked(1, i) ? 1 : 0;
        for (uint32_t i = 0; i < c.take; ++i) {
            const uint8_t* message = nullptr;
            ASSERT_EQ(UiMailbox_Take(&message, nullptr), 1);
            EXPECT_EQ(Word(message, 16), i);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(UiMailboxRing.dropped, c.dropped);
        EXPECT_EQ(UiMailboxRing.readIndex, c.readAfter);
        EXPECT_EQ(UiMailboxRing.writeIndex, c.writeAfter);
        EXPECT_EQ(log.CountStartingWith("UiMailboxWriter_Advance: ring full (255 messages pending)"),
                  c.dropped != 0 ? 1u : 0u);
    }
    // The pending messages survive a refusal: the oldest is still first.
    UiMailbox_Clear();
    UiMailboxRing.readIndex = UiMailboxRing.writeIndex = 0;
    for (uint32_t i = 0; i < 256; ++i) FileLocked(1, i);
    const uint8_t* message = nullptr;
    ASSERT_EQ(UiMailbox_Take(&message, nullptr), 1);
    EXPECT_EQ(Word(message, 16), 0u);
}

TEST_F(MailboxTest, ContainsScansThePendingMessagesAndGivesUpWhileTheLockIsHeld) {
    const uint8_t* message = nullptr;
    FileLocked(0x1111, 0);
    FileLocked(0x2222, 1);
    FileLocked(0x3333, 2);
    ASSERT_EQ(UiMailbox_Take(&message, nullptr), 1);  // 0x1111 is no longer pending
    struct Case {
        uint32_t sessionId;
        bool lockHeld;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x2222, false, 1}, {0x3333, false, 1}, {0x1111, false, 0}, {0x4444, false, 0}, {0x2222, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionId);
        if (c.lockHeld) { ASSERT_TRUE(UiMailboxWriter_TryLock()); }
        EXPECT_EQ(UiMailbox_Contains(c.sessionId), c.expected);
        if (c.lockHeld) {
            // The scan gave up without touching the lock: the writer still holds it.
            EXPECT_FALSE(UiMailboxWriter_TryLock());
            UiMailboxWriter_Unlock();
        }
    }
    UiMailbox_Clear();
    EXPECT_EQ(UiMailbox_Contains(0x2222), 0);
    EXPECT_EQ(UiMailbox_Take(&message, nullptr), 0);
    EXPECT_EQ(UiMailboxRing.readIndex, 3u);
    // Clear takes the lock: it waits for a writer that holds it.
    ASSERT_TRUE(UiMailboxWriter_TryLock());
    std::atomic<bool> cleared{false};
    std::thread clearer([&cleared] {
        UiMailbox_Clear();
        cleared = true;
    });
    File(0x5555, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cleared.load());
    UiMailboxWriter_Unlock();
    clearer.join();
    EXPECT_EQ(UiMailbox_Contains(0x5555), 0);
}

// Ui_Init adds the mailbox timer last and Ui_Shutdown removes it first; the
// ring's blocks exist exactly in between; shutting down twice, or without a
// start, frees nothing twice.
std::vector<std::string> timerCalls;
void mailboxTimer() {}
void recordAdd(uint32_t rate, EngineTimerFn callback) {
    bool ringReady = UiMailboxRing.messages != nullptr && UiMailboxRing.readIndex == 0 &&
                     UiMailboxRing.writeIndex == 0 && UiSendRing.units != nullptr;
    timerCalls.push_back("add " + std::to_string(rate) + (callback == mailboxTimer ? " mailbox" : " ui") +
                         (callback == mailboxTimer && ringReady ? " ring ready" : ""));
}
void recordRemove(EngineTimerFn callback) {
    timerCalls.push_back(std::string("remove") + (callback == mailboxTimer ? " mailbox" : " ui") +
                         (UiMailboxRing.messages != nullptr ? " ring present" : ""));
}

TEST_F(MailboxTest, StartUpAddsTheMailboxTimerLastAndShutdownRemovesItFirst) {
    Ui_Shutdown();
    auto savedSlot = UiNeighbourSlots.UiTransferMailbox_ReceiveChunk;
    UiNeighbourSlots.UiTransferMailbox_ReceiveChunk = mailboxTimer;
    TimerHook_Add = recordAdd;
    TimerHook_Remove = recordRemove;
    timerCalls.clear();
    Ui_Shutdown();  // not started: nothing happens
    EXPECT_TRUE(timerCalls.empty());
    UiMailboxRing.readIndex = UiMailboxRing.writeIndex = 17;
    UiSendRing.writeIndex = 5;
    ErrorHook_Fatal = [](uintptr_t value, uint32_t) { return value; };
    Ui_Init();
    ErrorHook_Fatal = savedFatal_;
    EXPECT_EQ(UiStartCount, 1u);
    EXPECT_EQ(UiSendRing.writeIndex, 0u);
    EXPECT_NE(UiSendRing.addressSlots, nullptr);
    Ui_Shutdown();
    Ui_Shutdown();
    EXPECT_EQ(UiStartCount, 0u);
    EXPECT_EQ(UiMailboxRing.messages, nullptr);
    EXPECT_EQ(UiMailboxRing.addresses, nullptr);
    EXPECT_EQ(UiSendRing.units, nullptr);
    EXPECT_EQ(timerCalls, (std::vector<std::string>{"add 20 ui", "add 125 mailbox ring ready",
                                                    "remove mailbox ring present", "remove ui"}));
    // Taking, scanning and filing without the blocks find nothing.
    const uint8_t* message = nullptr;
    EXPECT_EQ(UiMailbox_Take(&message, nullptr), 0);
    EXPECT_EQ(UiMailbox_Contains(0), 0);
    uint8_t* slot = reinterpret_cast<uint8_t*>(1);
    uint8_t* address = reinterpret_cast<uint8_t*>(1);
    UiMailboxWriter_Slot(&slot, &address);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(address, nullptr);
    UiNeighbourSlots.UiTransferMailbox_ReceiveChunk = savedSlot;
    TimerHook_Add = nullptr;
    TimerHook_Remove = nullptr;
    ErrorHook_Fatal = [](uintptr_t value, uint32_t) { return value; };
    Ui_Init();
    ErrorHook_Fatal = savedFatal_;
}

// A writer thread files as fast as it can take the lock while the main
// thread takes and scans: every message arrives once and in order, or is
// counted as refused; none is lost or seen twice.
TEST_F(MailboxTest, AWriterThreadAtFullSpeedLosesNothingUncounted) {
    constexpr uint32_t kMessages = 200000;
    std::vector<uint8_t> refused(kMessages + 1, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t sequence = 1; sequence <= kMessages;) {
            if (!UiMailboxWriter_TryLock()) continue;  // busy: the timer tries again
            // Up to four messages per turn, as a timer call drains what waits.
            for (int i = 0; i < 4 && sequence <= kMessages; ++i, ++sequence) {
                if (!File(0xABCD, sequence)) refused[sequence] = 1;
            }
            UiMailboxWriter_Unlock();
        }
        done = true;
    });
    uint32_t last = 0, received = 0, scans = 0;
    bool inOrder = true, addressesMatch = true;
    for (;;) {
        bool finished = done.load();
        const uint8_t* message = nullptr;
        const uint8_t* address = nullptr;
        while (UiMailbox_Take(&message, &address) != 0) {
            uint32_t sequence = Word(message, 16);
            inOrder = inOrder && sequence > last;
            addressesMatch = addressesMatch && address[0] == (sequence & 0xFF) && address[127] == (sequence & 0xFF);
            last = sequence;
            ++received;
        }
        if ((++scans & 7) == 0) (void)UiMailbox_Contains(0xABCD);
        if (finished) break;
    }
    writer.join();
    uint32_t refusedCount = 0;
    for (uint8_t r : refused) refusedCount += r;
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(addressesMatch);
    EXPECT_EQ(received + refusedCount, kMessages);
    EXPECT_EQ(UiMailboxRing.dropped, refusedCount);
}

}  // namespace
