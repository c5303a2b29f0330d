// The pointer queue's reader: double presses by time and distance, the latch,
// the read index, and the cursor shape choice.
#include <gtest/gtest.h>

#include "platform/input.h"
#include "render/pointer_queue.h"

namespace {

// Feeds hand-made events into the global pointer ring and checks what PointerQueue_Read makes of
// them. Push acts as the producer and Read takes the oldest event; a double press shows as the top
// bit of the returned buttons. Release times and the press position carry over between reads, so
// SetUp clears them with the ring and the latch.
class PointerQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        PointerEventRing = {};
        MouseLatch = {};
        PointerQueue_DoublePressState() = {};
    }
    // The ring has 256 entries and Push does not check for room, so read events before that many
    // are waiting.
    static void Push(int32_t code, int32_t x, int32_t y, uint32_t tick, uint32_t buttons = 0, int32_t wheel = 0) {
        MouseRing& ring = PointerEventRing;
        ring.entries[ring.write] = {code, buttons, x, y, wheel, tick};
        ring.write = (ring.write + 1) & 255;
    }
    static PointerEvent Read() {
        PointerEvent event{};
        EXPECT_TRUE(PointerQueue_Read(&event));
        return event;
    }
    static bool IsDouble(const PointerEvent& e) { return (e.buttons & 0x80000000u) != 0; }
};

}  // namespace

// A press is double at most 15 ticks after the release and at most 4 pixels away on each axis
// separately. Unsigned subtraction survives a counter wrap: 3 - 0xFFFFFFF8 = 11.
TEST_F(PointerQueueTest, DoublePressesByTimeAndDistance) {
    struct Case {
        const char* what;
        uint32_t releaseTick, pressTick;
        int32_t dx, dy;
        bool expected;
    } cases[] = {
        {"15 ticks, 4 px", 100, 115, 4, -4, true},
        {"16 ticks", 100, 116, 0, 0, false},
        {"5 px in x", 100, 101, 5, 0, false},
        {"5 px in y", 100, 101, 0, -5, false},
        {"4 px down", 100, 101, 0, 4, true},
        {"5 px down", 100, 101, 0, 5, false},
        {"4 px left", 100, 101, -4, 0, true},
        {"5 px left", 100, 101, -5, 0, false},
        {"same tick", 100, 100, 0, 0, true},
        {"tick counter wrapped, 11 ticks", 0xFFFFFFF8u, 3, 0, 0, true},
        {"tick counter wrapped, 21 ticks", 0xFFFFFFF0u, 5, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one test, so the state is reset by hand between them.
        SetUp();
        Push(1, 200, 100, c.releaseTick - 1, 1);
        Push(5, 200, 100, c.releaseTick, 0);
        Push(1, 200 + c.dx, 100 + c.dy, c.pressTick, 1);
        EXPECT_FALSE(IsDouble(Read()));
        Read();
        EXPECT_EQ(IsDouble(Read()), c.expected);
    }
}

// After a reset the release time and press position are zero, so (2,2) is near enough and only
// tick 15 against 16 decides.
TEST_F(PointerQueueTest, APressWithoutEarlierReleaseComparesAgainstTimeZero) {
    Push(3, 2, 2, 15, 4);
    EXPECT_TRUE(IsDouble(Read()));
    SetUp();
    Push(3, 2, 2, 16, 4);
    EXPECT_FALSE(IsDouble(Read()));
}

// Had the release at (300,300) moved the stored position, the press at (103,97) would be too far
// away to count.
TEST_F(PointerQueueTest, ThePressPositionIsSharedAcrossButtons) {
    Push(1, 100, 100, 0, 1);
    Push(7, 300, 300, 20, 1);  // a right release far away: only its time counts
    Push(3, 103, 97, 30, 5);   // right press near the left press
    Read();
    Read();
    PointerEvent e = Read();
    EXPECT_TRUE(IsDouble(e));
    EXPECT_EQ(e.buttons, 0x80000005u);
    // The left release time is not the right one: a left press at tick 40 is single.
    Push(1, 103, 97, 40, 5);
    EXPECT_FALSE(IsDouble(Read()));
}

// The press comes 10 ticks later at the same place, so it would be double if code 4 stored a time.
TEST_F(PointerQueueTest, TypeFourRecordsNoReleaseTime) {
    Push(4, 10, 10, 100);
    Push(1, 10, 10, 110, 1);
    Read();
    EXPECT_FALSE(IsDouble(Read()));
}

// An incoming top bit is removed from the returned buttons, where it means a double press, but
// stays in the latch.
TEST_F(PointerQueueTest, EventsAreLatchedWithTheirRawButtons) {
    Push(0, 33, 44, 7, 0x80000002u, -3);
    PointerEvent e = Read();
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(e.buttons, 2u);
    EXPECT_EQ(e.x, 33);
    EXPECT_EQ(e.y, 44);
    EXPECT_EQ(e.wheel, -3);
    EXPECT_EQ(MouseLatch.buttons, 0x80000002u);
    EXPECT_EQ(MouseLatch.x, 33);
    EXPECT_EQ(MouseLatch.y, 44);
    EXPECT_EQ(MouseLatch.wheel, -3);
    PointerEvent none{};
    EXPECT_FALSE(PointerQueue_Read(&none));
}

TEST_F(PointerQueueTest, TheReadIndexWrapsAfter256Reads) {
    // Starting at 17 makes both indices pass from 255 to 0 midway and return to 17.
    PointerEventRing.read = PointerEventRing.write = 17;
    for (int i = 0; i < 256; ++i) {
        Push(0, i, 0, 0);
        EXPECT_EQ(Read().x, i);
    }
    EXPECT_EQ(PointerEventRing.read, 17u);
}

TEST(CursorShapeTest, OnlyLoadedRowsAreSelected) {
    // Both values are global, so they are saved here and put back at the end.
    uint32_t savedCount = CursorFrameCount.load(), savedShape = CurrentCursorShape.load();
    CursorFrameCount = 3;
    CurrentCursorShape = 0;
    EXPECT_TRUE(Cursor_SelectShape(2));
    EXPECT_EQ(CurrentCursorShape.load(), 2u);
    // With three frames loaded the valid shapes are 0 to 2; a refused one leaves the current shape
    // alone.
    EXPECT_FALSE(Cursor_SelectShape(3));
    EXPECT_EQ(CurrentCursorShape.load(), 2u);
    CursorFrameCount = savedCount;
    CurrentCursorShape = savedShape;
}
