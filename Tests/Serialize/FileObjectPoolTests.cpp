/*
 * Checks a pool that cuts the blocks of one file from shared chunks and drops a chunk once its
 * last block is freed. While a FileObjectPoolScope is open on a thread, that thread's allocations
 * go to the scope's current chunk; blocks may outlive the scope and be freed on another thread.
 * The tests take blocks filled with a byte pattern, watch how the count of live chunks changes,
 * and check the pattern before giving blocks back. The last test loads a whole level on a second
 * thread and follows its objects and their names from loading to destruction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Serialize/FileObjectPool.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"

using namespace persistenttest;

// Named: the batched build puts several test files into one translation unit.
namespace fileobjectpooltest
{
const size_t kObjectSize = 200;

// A plain record that does not free its memory: a test has to pass each block to Give once, and
// copies share the same pointer.
struct Block
{
    void* at;
    size_t size;
    unsigned char pattern;
};

// Fills every block with its own byte, so a block that overlaps another or a header shows.
void Fill(const Block& block)
{
    std::memset(block.at, block.pattern, block.size);
}

// Reads the block's memory, so it must run before Give. A block of size 0 holds trivially.
bool StillHolds(const Block& block)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(block.at);
    for (size_t i = 0; i < block.size; ++i)
    {
        if (bytes[i] != block.pattern)
            return false;
    }
    return true;
}

// A refused allocation comes back with a null pointer and is not filled, which leaves the check to
// the caller.
Block Take(size_t size, unsigned char pattern)
{
    Block block{FileObjectPool::GetAllocator().Allocate(size), size, pattern};
    if (block.at != nullptr)
        Fill(block);
    return block;
}

void Give(const Block& block)
{
    FileObjectPool::GetAllocator().Free(block.at);
}

TEST(FileObjectPool, BlocksOfAFileShareChunksThatGoWithTheirLastBlock)
{
    // The count covers the whole process, so the tests compare against a starting value rather
    // than expect absolute numbers.
    const size_t before = FileObjectPool::GetLiveChunkCount();
    // Enough for several chunks.
    const size_t count = 3 * FileObjectPool::kChunkSize / kObjectSize;
    std::vector<Block> blocks;
    {
        FileObjectPoolScope scope;
        EXPECT_TRUE(FileObjectPool::IsOpenOnThisThread());
        // Sizes run from 200 to 216, so blocks end at uneven offsets and the alignment check below
        // means something. The pattern wraps after 255.
        for (size_t i = 0; i < count; ++i)
            blocks.push_back(Take(kObjectSize + i % 17, static_cast<unsigned char>(i)));
    }
    // Closing the scope ends the cutting but frees nothing: the blocks are still read and given
    // back below.
    EXPECT_FALSE(FileObjectPool::IsOpenOnThisThread());
    const size_t chunks = FileObjectPool::GetLiveChunkCount() - before;
    // The blocks alone fill about three chunks; the upper bound leaves room for headers, padding
    // and unused chunk ends.
    EXPECT_GE(chunks, 3u);
    EXPECT_LE(chunks, 5u) << "cut one after the other, not a chunk each";
    for (const Block& block : blocks)
    {
        ASSERT_NE(nullptr, block.at);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block.at) % alignof(std::max_align_t));
        EXPECT_TRUE(StillHolds(block));
    }

    // All but the last: the chunks of the freed ones go, the survivor keeps only its own.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        Give(blocks[i]);
    // One block is enough to hold its chunk, even with the scope closed and all its neighbours
    // freed.
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount());
    EXPECT_TRUE(StillHolds(blocks.back()));
    Give(blocks.back());
    EXPECT_EQ(before, FileObjectPool::GetLiveChunkCount());
}

// The chunks of a file whose objects have all gone are the ones the next file is cut from: a
// level follows the last one into memory already touched.
TEST(FileObjectPool, TheNextFileIsCutFromTheChunksTheLastOneGaveBack)
{
    const size_t count = 3 * FileObjectPool::kChunkSize / kObjectSize;
    std::vector<Block> level;
    {
        FileObjectPoolScope scope;
        for (size_t i = 0; i < count; ++i)
            level.push_back(Take(kObjectSize, static_cast<unsigned char>(i)));
    }
    // Just a starting value: chunks need not lie in address order, so the loop searches for the
    // real lowest and highest block.
    const uintptr_t lowest = reinterpret_cast<uintptr_t>(level.front().at);
    uintptr_t low = lowest;
    uintptr_t high = lowest;
    for (const Block& block : level)
    {
        low = std::min(low, reinterpret_cast<uintptr_t>(block.at));
        high = std::max(high, reinterpret_cast<uintptr_t>(block.at));
        // Every block goes back before the second scope opens, so whole chunks are there to be
        // used again.
        Give(block);
    }

    std::vector<Block> next;
    {
        FileObjectPoolScope scope;
        for (size_t i = 0; i < count; ++i)
            next.push_back(Take(kObjectSize, static_cast<unsigned char>(255 - i)));
    }
    size_t inOldChunks = 0;
    for (const Block& block : next)
    {
        // The test below adds the chunk length to the block's address instead of subtracting it
        // from the low end, because an unsigned subtraction could wrap around.
        const uintptr_t at = reinterpret_cast<uintptr_t>(block.at);
        // Within the old chunks' span, a chunk's length either side.
        if (at + FileObjectPool::kChunkSize >= low && at <= high + FileObjectPool::kChunkSize)
            ++inOldChunks;
        EXPECT_TRUE(StillHolds(block));
    }
    EXPECT_EQ(next.size(), inOldChunks);
    for (const Block& block : next)
        Give(block);
}

TEST(FileObjectPool, TheOpenChunkStaysWhileTheScopeCutsFromIt)
{
    const size_t before = FileObjectPool::GetLiveChunkCount();
    FileObjectPoolScope scope;
    const Block first = Take(kObjectSize, 1);
    Give(first);
    // The chunk has no live block at this point; the open scope alone keeps it.
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount()) << "the scope still cuts from it";
    const Block second = Take(kObjectSize, 2);
    // Cutting moves forward through the chunk, so the space of the freed first block is not handed
    // out again here.
    EXPECT_GT(second.at, first.at) << "cut after the first, in the same chunk";
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount());
    Give(second);
}

TEST(FileObjectPool, LargeBlocksAndBlocksOutsideAScopeGetChunksOfTheirOwn)
{
    const size_t before = FileObjectPool::GetLiveChunkCount();
    // No scope is open on this thread yet, so even a small block brings a chunk of its own.
    const Block loose = Take(kObjectSize, 3);
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount());
    Give(loose);
    EXPECT_EQ(before, FileObjectPool::GetLiveChunkCount()) << "freed with its block";

    FileObjectPoolScope scope;
    const Block small = Take(kObjectSize, 4);
    // One byte over the limit for sharing, the smallest size that must get its own chunk.
    const Block large = Take(FileObjectPool::kLargestPooledBlock + 1, 5);
    const Block huge = Take(3 * FileObjectPool::kChunkSize, 6);
    // A request for no bytes still has to return a real pointer, which Give then accepts like any
    // other.
    const Block empty = Take(0, 7);
    ASSERT_NE(nullptr, large.at);
    ASSERT_NE(nullptr, huge.at);
    ASSERT_NE(nullptr, empty.at);
    // One chunk shared by the small and the empty block, plus one each for the large and the huge
    // block.
    EXPECT_EQ(before + 3, FileObjectPool::GetLiveChunkCount());
    EXPECT_TRUE(StillHolds(small) && StillHolds(large) && StillHolds(huge));
    Give(large);
    Give(huge);
    // Chunks that belong to a single block go with it even while the scope is open; the shared one
    // stays.
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount());
    Give(small);
    Give(empty);
    // The size is close to the largest size_t. With a header of 16 bytes, for instance, the sum
    // would wrap to 7 and a tiny chunk would pass for a huge one.
    EXPECT_EQ(nullptr, FileObjectPool::GetAllocator().Allocate(static_cast<size_t>(-1) - 8))
        << "a size the header would wrap around is refused";
    FileObjectPool::GetAllocator().Free(nullptr);
}

TEST(FileObjectPool, AnInnerFileGetsChunksOfItsOwnAndTheOuterOneContinuesInItsChunk)
{
    const size_t before = FileObjectPool::GetLiveChunkCount();
    FileObjectPoolScope outer;
    const Block a = Take(kObjectSize, 8);
    Block inner;
    {
        FileObjectPoolScope scope;
        inner = Take(kObjectSize, 9);
        // The inner scope does not cut from the outer one's chunk although that has room, so the
        // two files' lifetimes stay apart.
        EXPECT_EQ(before + 2, FileObjectPool::GetLiveChunkCount());
    }
    EXPECT_TRUE(FileObjectPool::IsOpenOnThisThread());
    const Block b = Take(kObjectSize, 10);
    EXPECT_EQ(before + 2, FileObjectPool::GetLiveChunkCount());
    EXPECT_GT(b.at, a.at);
    // Two blocks of 200 bytes must start less than 400 bytes apart, which leaves under 200 for
    // header and padding and rules out another block in between.
    EXPECT_LT(static_cast<char*>(b.at) - static_cast<char*>(a.at), static_cast<std::ptrdiff_t>(2 * kObjectSize))
        << "the outer file's next block follows its last one";
    Give(inner);
    EXPECT_EQ(before + 1, FileObjectPool::GetLiveChunkCount()) << "the inner file's chunk went with its block";
    EXPECT_TRUE(StillHolds(a) && StillHolds(b));
    Give(a);
    Give(b);
}

// A loading thread cuts blocks while another thread frees them as soon as they are handed over,
// as the main thread frees integrated objects while a file is still being read.
TEST(FileObjectPool, BlocksFreedOnAnotherThreadWhileTheFileIsStillReadAllGoBack)
{
    const size_t before = FileObjectPool::GetLiveChunkCount();
    // Guards the list of handed-over blocks and nothing else; the pool calls run outside it so
    // that cutting and freeing really overlap.
    std::mutex handedLock;
    std::vector<Block> handed;
    std::atomic<bool> done{false};
    std::atomic<int> corrupt{0};
    std::thread loading([&] {
        FileObjectPoolScope scope;
        for (int i = 0; i < 20000; ++i)
        {
            // Sizes run from 64 to 363 bytes, so chunks fill up at irregular points while the
            // other thread empties them.
            const Block block = Take(64 + static_cast<size_t>(i % 300), static_cast<unsigned char>(i));
            std::lock_guard<std::mutex> lock(handedLock);
            handed.push_back(block);
        }
        // Set after the last block is handed over but before the scope closes, so seeing it does
        // not yet mean the open chunk has been let go.
        done = true;
    });
    size_t freed = 0;
    for (;;)
    {
        std::vector<Block> batch;
        {
            std::lock_guard<std::mutex> lock(handedLock);
            // Swapping empties the shared list in one short step, and the slow checking and
            // freeing happen without the lock.
            batch.swap(handed);
        }
        for (const Block& block : batch)
        {
            if (!StillHolds(block))
                ++corrupt;
            Give(block);
        }
        freed += batch.size();
        // The batch was taken before the flag is read, so the loader may hand over its last blocks
        // and set the flag in between. The loop can then end with blocks still in the list, which
        // are freed after the join.
        if (batch.empty() && done)
            break;
    }
    // After the join the list can be read without the lock, and the loader's scope has closed,
    // which the final chunk count depends on.
    loading.join();
    for (const Block& block : handed)
        Give(block);
    freed += handed.size();
    EXPECT_EQ(20000u, freed);
    EXPECT_EQ(0, corrupt.load());
    EXPECT_EQ(before, FileObjectPool::GetLiveChunkCount());
}

#if defined(__SANITIZE_ADDRESS__)
TEST(FileObjectPoolDeathTest, AReadOfAFreedBlockIsReportedWhileItsChunkLives)
{
    // This style runs the test again from its start in a new process, so the child makes its own
    // scope and blocks before the fatal read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FileObjectPoolScope scope;
    const Block kept = Take(kObjectSize, 11);
    const Block freed = Take(kObjectSize, 12);
    Give(freed);
    // The expected text is the report for memory poisoned by hand. Since the chunk itself is still
    // allocated, the sanitizer would not notice the read unless the pool marked the freed block.
    // The volatile access keeps the read from being optimised away.
    EXPECT_DEATH(
        {
            volatile unsigned char byte = static_cast<volatile unsigned char*>(freed.at)[3];
            (void)byte;
        },
        "use-after-poison");
    Give(kept);
}
#endif

// The objects of a level read on a loading thread come from the pool; once destroyed, their
// chunks are gone.
class FileObjectPoolLoadingTest : public PersistentManagerTest
{
protected:
    // Longer than a string holds without allocating.
    static std::string LongName(int i) { return "A probe with a long name " + std::to_string(i); }
};

TEST_F(FileObjectPoolLoadingTest, ALevelsObjectsComeFromThePoolAndTheirChunksGoWithThem)
{
    const int count = 600;
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile("level1");
    std::vector<LoadProbe*> probes;
    // Counting from 1 makes the probe at index 0 carry the name for 1 and the value 101, matching
    // the local IDs given out below.
    for (int i = 1; i <= count; ++i)
        probes.push_back(MakeProbe(LongName(i).c_str(), 100 + i));
    // Links the probes into a chain in which the last one refers to nothing, so loading must also
    // resolve references to objects that come later in the file.
    for (int i = 0; i + 1 < count; ++i)
        probes[i]->m_Other = probes[i + 1];
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(file.AddObject(*probes[i], i + 1));
    WriteDataFolder(writer);

    // Taken after the level is written, so that chunks used by the source probes do not count as
    // the load's.
    const size_t before = FileObjectPool::GetLiveChunkCount();
    std::vector<int32_t> localIDs;
    for (int i = 1; i <= count; ++i)
        localIDs.push_back(i);
    std::vector<int32_t> ids(count, 0);
    int result = -1;
    std::thread loading([&] {
        // Fills in the instance ID for each local ID. The result and the IDs are read on the main
        // thread only after the join.
        result = m_Manager->LoadFileCompletelyThreaded("level1", localIDs.data(), ids.data(), count, true);
    });
    loading.join();
    ASSERT_EQ(0, result);
    m_Manager->IntegrateAllThreadedObjects();
    EXPECT_GT(FileObjectPool::GetLiveChunkCount(), before);
    // With 600 objects the bound is 60 new chunks, so on average more than ten objects share one,
    // their long names included.
    EXPECT_LT(FileObjectPool::GetLiveChunkCount(), before + count / 10) << "many objects to a chunk";

    for (int i = 0; i < count; ++i)
    {
        LoadProbe* probe = FindProbe(ids[i]);
        ASSERT_NE(nullptr, probe) << i;
        EXPECT_EQ(&FileObjectPool::GetAllocator(), &probe->GetMemoryAllocator());
        EXPECT_EQ(100 + i + 1, probe->m_Value);
        EXPECT_EQ(LongName(i + 1), std::string(probe->GetName()));
        // The stored local reference must have become the instance ID of the next probe, and 0 for
        // the last.
        EXPECT_EQ(i + 1 < count ? ids[i + 1] : 0, probe->m_Other.GetInstanceID());
    }
    // Names read on the loading thread were cut from the file's chunks too. Renamed on the main
    // thread long after the load, a name takes a chunk of its own, and gives its old block back.
    const size_t afterLoad = FileObjectPool::GetLiveChunkCount();
    // No scope is open on the main thread, so the 300 characters get their own chunk. The old
    // name's chunk stays because other blocks still live in it, which makes the change exactly
    // one.
    FindProbe(ids[0])->SetName(std::string(300, 'n').c_str());
    EXPECT_EQ(afterLoad + 1, FileObjectPool::GetLiveChunkCount());
    // Goes from the pooled name to a separate block and then to a short name, so both earlier
    // blocks must be given back correctly.
    FindProbe(ids[1])->SetName(std::string(200, 'm').c_str());
    FindProbe(ids[1])->SetName("short");
    EXPECT_EQ(std::string(300, 'n'), std::string(FindProbe(ids[0])->GetName()));
    EXPECT_EQ("short", std::string(FindProbe(ids[1])->GetName()));
    for (int32_t id : ids)
        DeleteObject(FindObjectByInstanceID(id));
    // Reached only if the name blocks went back along with the objects, the renamed ones included:
    // one block left behind would keep its chunk alive.
    EXPECT_EQ(before, FileObjectPool::GetLiveChunkCount());
}
} // namespace fileobjectpooltest
