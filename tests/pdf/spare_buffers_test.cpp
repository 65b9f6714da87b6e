/*
 * Tests the per-thread store of spare buffers: what give() keeps, which buffer take() picks, and
 * how shared strings and arenas return their memory to it. Each test body runs on a new thread, so
 * kept_bytes() starts at zero and counts only that test's gifts. Expectations depend on `keeping`,
 * since the store stays empty under AddressSanitizer.
 */
#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/spare_buffers.hpp>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

// Under AddressSanitizer nothing is kept, so that a view that outlives its buffer is reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keeping = false;
#else
constexpr bool keeping = true;
#endif

// Runs the steps on a thread of their own: every thread starts with no spares and frees what
// it kept when it ends.
template <typename Steps>
void on_fresh_thread(Steps steps)
{
    std::thread(steps).join();
}

std::string string_of(std::size_t capacity)
{
    // Short contents in a large buffer, so that a test can tell a string handed back emptied from
    // one handed back as it was.
    std::string bytes;
    bytes.reserve(capacity);
    bytes = "contents";
    return bytes;
}

TEST(SpareBuffersTest, StringsComeBackEmptyTheSmallestThatHoldsOrElseTheLargest)
{
    on_fresh_thread([] {
        EXPECT_EQ(spare_buffers::take<std::string>().capacity(), std::string().capacity());
        spare_buffers::give(string_of(1 << 20));
        spare_buffers::give(string_of(4 << 20));
        spare_buffers::give(string_of(1 << 10));  // too small to keep
        // 1 MiB + 4 MiB = 5 MiB; the 1 KiB string adds nothing.
        EXPECT_EQ(spare_buffers::kept_bytes(), keeping ? std::size_t{5} << 20 : 0);
        if (!keeping) {
            return;
        }
        // Of the 1 and 4 MiB spares, only the larger holds 2 MiB.
        const std::string fitting = spare_buffers::take<std::string>(std::size_t{2} << 20);
        EXPECT_GE(fitting.capacity(), std::size_t{4} << 20);
        EXPECT_TRUE(fitting.empty());
        spare_buffers::give(string_of(8 << 20));
        const std::string largest = spare_buffers::take<std::string>();
        EXPECT_GE(largest.capacity(), std::size_t{8} << 20);
        // Only the 1 MiB spare is left, and it is handed out although 16 MiB were asked for: the
        // size is a wish, not a guarantee.
        const std::string remaining = spare_buffers::take<std::string>(std::size_t{16} << 20);
        EXPECT_GE(remaining.capacity(), std::size_t{1} << 20);
        EXPECT_EQ(spare_buffers::kept_bytes(), 0U);
    });
}

TEST(SpareBuffersTest, AThreadKeepsNoMoreThanItsBudget)
{
    on_fresh_thread([] {
        // Two such buffers fit and three do not: with a budget of 100, each would be 34, two make
        // 68 and three 102.
        const std::size_t each = spare_buffers::thread_budget / 3 + 1;
        for (int gift = 0; gift < 3; ++gift) {
            spare_buffers::give(std::vector<char>(each));
        }
        EXPECT_EQ(spare_buffers::kept_bytes(), keeping ? 2 * each : 0);
        EXPECT_LE(spare_buffers::kept_bytes(), spare_buffers::thread_budget);
    });
}

TEST(SpareBuffersTest, SharedBytesGoBackWhenTheLastShareIsDropped)
{
    on_fresh_thread([] {
        auto shared = spare_buffers::shared_string(std::string(std::size_t{1} << 20, 'x'));
        auto copy = shared;
        shared.reset();
        EXPECT_EQ(spare_buffers::kept_bytes(), 0U);  // a share still reads the bytes
        EXPECT_EQ(copy->size(), std::size_t{1} << 20);
        copy.reset();
        // Compared with >= because the string's capacity, which may exceed its size, is what is
        // kept.
        EXPECT_EQ(spare_buffers::kept_bytes() >= (std::size_t{1} << 20), keeping);
    });
}

TEST(SpareBuffersTest, ArenaChunksServeTheNextArenaOfTheThread)
{
    on_fresh_thread([] {
        const char* first_chunk = nullptr;
        {
            Arena arena;
            // Only the address is remembered, for comparison; the chunk leaves the arena at the
            // end of this block and must not be read through it.
            first_chunk = arena.copy("bytes").data();
        }
        EXPECT_EQ(spare_buffers::kept_bytes() > 0, keeping);
        Arena next;
        const std::string_view copied = next.copy("other bytes");
        EXPECT_EQ(copied, "other bytes");
        if (keeping) {
            EXPECT_EQ(copied.data(), first_chunk);
        }
        // Clearing returns memory to the store while the arena still lives, so `copied` is not to
        // be read after this.
        next.clear();
        EXPECT_EQ(spare_buffers::kept_bytes() > 0, keeping);
    });
}

}  // namespace
}  // namespace tessik::pdf
