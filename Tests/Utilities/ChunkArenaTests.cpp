/*
 * Exercises an arena that cuts equal chunks from a reservation of limited size and keeps the ones
 * given back for reuse. Allocate prefers a returned chunk, cuts a new one only when none waits,
 * and gives null once the reservation is used up. The live count falls with each Free while the
 * cut count does not, and the tests use that difference to tell reuse from growth. The last tests
 * cover concurrent use and, under AddressSanitizer, reads of a returned chunk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/Utilities/ChunkArena.h"

namespace
{
const size_t kChunk = 64 * 1024;

// Chunks of the arena cut so far, apart and whole: each filled with its own byte.
void FillAndCheckApart(const std::vector<void*>& chunks, size_t size)
{
    // Every chunk is filled before the first is checked, since a check straight after each fill
    // would miss a later chunk overwriting an earlier one. Marks start at 1 and stay distinct for
    // up to 255 chunks.
    for (size_t i = 0; i < chunks.size(); ++i)
        std::memset(chunks[i], static_cast<int>(i + 1), size);
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(chunks[i]);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == static_cast<unsigned char>(i + 1); }))
            << "chunk " << i << " overlaps another";
    }
}
} // namespace

TEST(ChunkArena, ChunksAreApartAlignedAndOwnedUntilTheReservationIsUsedUp)
{
    ChunkArena arena(kChunk, 4 * kChunk);
    EXPECT_EQ(0u, arena.GetCutChunkCount());
    int local = 0;
    EXPECT_FALSE(arena.Owns(&local));
    std::vector<void*> chunks;
    for (int i = 0; i < 4; ++i)
    {
        void* chunk = arena.Allocate();
        ASSERT_NE(nullptr, chunk);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(chunk) % 64);
        EXPECT_TRUE(arena.Owns(chunk));
        // The last byte of the chunk must count as owned too, not only its start.
        EXPECT_TRUE(arena.Owns(static_cast<char*>(chunk) + kChunk - 1));
        chunks.push_back(chunk);
    }
    FillAndCheckApart(chunks, kChunk);
    EXPECT_EQ(nullptr, arena.Allocate()) << "the reservation holds four";
    // The failed fifth request changes neither count.
    EXPECT_EQ(4u, arena.GetLiveChunkCount());
    EXPECT_EQ(4u, arena.GetCutChunkCount());
    EXPECT_FALSE(arena.Owns(&local));
    for (void* chunk : chunks)
        arena.Free(chunk);
    EXPECT_EQ(0u, arena.GetLiveChunkCount());
}

// What one level gave back is what the next one gets, the last chunk given back first: no new
// memory is cut while given-back chunks wait.
TEST(ChunkArena, ChunksGivenBackAreHandedOutAgainBeforeNewOnes)
{
    ChunkArena arena(kChunk, 64 * kChunk);
    std::vector<void*> level;
    for (int i = 0; i < 8; ++i)
        level.push_back(arena.Allocate());
    for (void* chunk : level)
        arena.Free(chunk);
    EXPECT_EQ(8u, arena.GetCutChunkCount());

    std::vector<void*> next;
    for (int i = 0; i < 8; ++i)
        next.push_back(arena.Allocate());
    EXPECT_EQ(8u, arena.GetCutChunkCount()) << "nothing new cut";
    // Returned chunks come back last in, first out: the eighth one freed is the first one handed
    // out.
    std::vector<void*> reversed(level.rbegin(), level.rend());
    EXPECT_EQ(reversed, next);
    FillAndCheckApart(next, kChunk);
    // All eight returned chunks are in use again, so this request has to cut the ninth.
    void* fresh = arena.Allocate();
    EXPECT_EQ(9u, arena.GetCutChunkCount());
    for (void* chunk : next)
        arena.Free(chunk);
    arena.Free(fresh);
}

TEST(ChunkArena, SizesRoundUpAndAnEmptyReservationGivesNothing)
{
    ChunkArena odd(1000, 10000);
    // 1,000 rounds up to 1,024, and 10,000 / 1,024 is about 9.8, so the reservation grows to ten
    // whole chunks.
    EXPECT_EQ(1024u, odd.GetChunkSize());
    std::vector<void*> chunks;
    for (void* chunk = odd.Allocate(); chunk != nullptr; chunk = odd.Allocate())
        chunks.push_back(chunk);
    EXPECT_EQ(10u, chunks.size()) << "10,000 bytes round up to ten chunks of 1,024";
    FillAndCheckApart(chunks, odd.GetChunkSize());
    for (void* chunk : chunks)
        odd.Free(chunk);

    ChunkArena none(kChunk, 0);
    EXPECT_EQ(nullptr, none.Allocate());
    // Giving back null is allowed, even to an arena that has no chunks.
    none.Free(nullptr);
}

// Loading threads take chunks while the main thread gives back the ones a level left: no chunk is
// ever handed to two holders at once.
TEST(ChunkArena, ThreadsTakingAndGivingBackNeverShareAChunk)
{
    // Four threads holding 16 chunks each need at most 64 of the 256, so the reservation does not
    // run out.
    ChunkArena arena(4096, 256 * 4096);
    // Counts mismatches from all threads; the main thread checks it after joining them.
    std::atomic<int> shared{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&arena, &shared, t] {
            for (int round = 0; round < 200; ++round)
            {
                std::vector<unsigned char*> held;
                for (int i = 0; i < 16; ++i)
                {
                    unsigned char* chunk = static_cast<unsigned char*>(arena.Allocate());
                    if (chunk == nullptr)
                        break;
                    // Each thread has its own mark, 1 to 4, so a second holder would overwrite it
                    // with a different value.
                    std::memset(chunk, t + 1, 4096);
                    held.push_back(chunk);
                }
                // Lets other threads run while the chunks are held, which gives a double hand-out
                // time to show.
                std::this_thread::yield();
                for (unsigned char* chunk : held)
                {
                    if (chunk[0] != t + 1 || chunk[4095] != t + 1)
                        shared.fetch_add(1);
                    arena.Free(chunk);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, shared.load());
    EXPECT_EQ(0u, arena.GetLiveChunkCount());
    EXPECT_LE(arena.GetCutChunkCount(), 64u) << "at most what four threads held at once";
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ChunkArenaDeathTest, AReadOfAChunkGivenBackIsReported)
{
    // Runs the death test in a freshly started process instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChunkArena arena(kChunk, 4 * kChunk);
    char* chunk = static_cast<char*>(arena.Allocate());
    arena.Free(chunk);
    // Storing into a volatile keeps the compiler from dropping a read whose result is unused.
    EXPECT_DEATH(
        {
            volatile char byte = chunk[100];
            (void)byte;
        },
        "use-after-poison");
}
#endif
