// The slot between a frame-making thread and the show: the newest value wins, nothing queues,
// and every value put is either taken or counted as replaced.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "host/NewestSlot.h"

namespace {

TEST(NewestSlot, TheNewestValueWinsAndTheRestAreCounted) {
    qor::NewestSlot<std::unique_ptr<int>> slot; // values that can only move, like frames
    EXPECT_FALSE(slot.take());
    for (int i = 1; i <= 3; ++i) slot.put(std::make_unique<int>(i));
    std::optional<std::unique_ptr<int>> taken = slot.take();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ(**taken, 3);
    EXPECT_EQ(slot.replaced(), 2u);
    EXPECT_FALSE(slot.take()) << "a value is taken once";
    slot.put(std::make_unique<int>(4));
    EXPECT_EQ(**slot.take(), 4);
    EXPECT_EQ(slot.replaced(), 2u);
}

// A producer as fast as it can go against a slower taker: what the taker sees only moves
// forward, it sees the last value, and taken plus replaced is everything put.
TEST(NewestSlot, AFastProducerNeverQueues) {
    constexpr int kValues = 20000;
    qor::NewestSlot<int> slot;
    std::thread producer([&] {
        for (int i = 1; i <= kValues; ++i) slot.put(i);
    });
    int last = 0;
    uint64_t taken = 0;
    while (last < kValues) {
        if (std::optional<int> v = slot.take()) {
            EXPECT_GT(*v, last);
            last = *v;
            ++taken;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_FALSE(slot.take());
    EXPECT_EQ(taken + slot.replaced(), uint64_t(kValues));
}

} // namespace
