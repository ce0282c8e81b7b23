/*
 * Exercises ThreadSafeRingQueue on one thread first, for capacity, order, growth and refusal, then
 * with threads that wait on each other, and last under load from several producers and consumers.
 * Init sets the record size in bytes and the capacity, where 0 makes the queue growable. The
 * simple tests push consecutive numbers, drain the queue and compare the result with the expected
 * run. The stress test tags records with producer and sequence number instead, and ends its
 * consumers with stop records.
 */
#include "Runtime/Threads/ThreadSafeRingQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Tests/Threads/Watchdog.h"

namespace
{
// Needs a queue set up for int-sized records, because TryPop writes a whole record into value. It
// stops at the first failed pop, so the result is complete only if nobody is pushing meanwhile.
std::vector<int> PopAll(ThreadSafeRingQueue& queue)
{
    std::vector<int> values;
    int value;
    while (queue.TryPop(&value))
        values.push_back(value);
    return values;
}

// The end is exclusive: Range(10, 13) gives 10, 11, 12, and Range(0, 0) is empty.
std::vector<int> Range(int first, int last)
{
    std::vector<int> values;
    for (int i = first; i < last; ++i)
        values.push_back(i);
    return values;
}
} // namespace

TEST(ThreadSafeRingQueueTests, FixedQueueOfThreeHoldsExactlyThree)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 3));
    EXPECT_FALSE(queue.IsGrowable());
    // There is one slot more than records that fit: 4 for 3 here, 33 for 32 in the growable queue.
    EXPECT_EQ(queue.GetSlotCount(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.TryPush(&i));
    const int fourth = 3;
    EXPECT_FALSE(queue.TryPush(&fourth));
    // With false, Push does not wait for room but reports the full queue, as TryPush does.
    EXPECT_FALSE(queue.Push(&fourth, false));
    EXPECT_EQ(queue.Count(), 3u);
    EXPECT_EQ(queue.GetSlotCount(), 4u) << "a fixed queue never grows";
    EXPECT_EQ(PopAll(queue), Range(0, 3));
}

TEST(ThreadSafeRingQueueTests, FixedQueueKeepsOrderAcrossTheWrap)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 3));
    std::vector<int> popped;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(queue.TryPush(&i));
        // Drains after 2, 5, 8 and so on up to 17; 18 and 19 are left for the last PopAll. Batches
        // of 3 in 4 slots start at a different slot each time, so they soon run over the end of
        // the ring.
        if (i % 3 == 2)
        {
            EXPECT_EQ(queue.Count(), 3u);
            for (int value : PopAll(queue))
                popped.push_back(value);
        }
    }
    for (int value : PopAll(queue))
        popped.push_back(value);
    EXPECT_EQ(popped, Range(0, 20));
}

TEST(ThreadSafeRingQueueTests, EmptyQueuePopsNothingAndLeavesTheRecordAlone)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 2));
    int value = 42;
    EXPECT_FALSE(queue.TryPop(&value));
    EXPECT_FALSE(queue.Pop(&value, false));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(ThreadSafeRingQueueTests, GrowableQueueDoublesFrom33To66Slots)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 0));
    EXPECT_TRUE(queue.IsGrowable());
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(queue.TryPush(&i));
    EXPECT_EQ(queue.GetSlotCount(), 33u) << "32 records fit before growing";
    const int thirtyThird = 32;
    // The slots double, not the number of records that fit: 33 slots become 66.
    ASSERT_TRUE(queue.TryPush(&thirtyThird));
    EXPECT_EQ(queue.GetSlotCount(), 66u);
    EXPECT_EQ(queue.Count(), 33u);
    EXPECT_EQ(PopAll(queue), Range(0, 33));
}

TEST(ThreadSafeRingQueueTests, GrowthKeepsOrderWhenTheRecordsWrapped)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 0));
    int next = 0;
    for (; next < 32; ++next)
        ASSERT_TRUE(queue.TryPush(&next));
    int value;
    // The values 0 to 9 are dropped here, which is why the final order is expected to start at 10.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(queue.TryPop(&value));
    // Ten more wrap past the end of the 33 slots: the queue is full with its records split.
    for (; next < 42; ++next)
        ASSERT_TRUE(queue.TryPush(&next));
    ASSERT_EQ(queue.GetSlotCount(), 33u);
    ASSERT_EQ(queue.Count(), 32u);

    // With 22 old and 10 new records the ring is full again, so this push has to grow it while its
    // oldest record sits in the middle of the slots.
    ASSERT_TRUE(queue.TryPush(&next));
    ++next;
    EXPECT_EQ(queue.GetSlotCount(), 66u);
    EXPECT_EQ(queue.Count(), 33u);

    // Keep going past the end of the grown ring, and grow once more.
    std::vector<int> popped;
    // The 200 pushes and 67 pops (rounds 0, 3, up to 198) take the count from 33 to 166. That is
    // more than 132 slots can hold, so the ring goes from 66 through 132 to 264.
    for (int round = 0; round < 200; ++round)
    {
        ASSERT_TRUE(queue.TryPush(&next));
        ++next;
        if (round % 3 == 0)
        {
            ASSERT_TRUE(queue.TryPop(&value));
            popped.push_back(value);
        }
    }
    EXPECT_EQ(queue.GetSlotCount(), 264u);
    for (int remaining : PopAll(queue))
        popped.push_back(remaining);
    EXPECT_EQ(popped, Range(10, next));
}

TEST(ThreadSafeRingQueueTests, RecordsAreCopiedWhole)
{
    struct Record
    {
        uint64_t words[5];
    };
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(Record), 0));
    for (uint64_t i = 0; i < 40; ++i)
    {
        // Four of the words depend on i in different ways, so a record that is cut short, shifted
        // or mixed with its neighbour fails at one of them. Forty records also exceed the 32 that
        // fit at first, so growth has to move them whole.
        const Record record = {{i, i * 3, ~i, i << 32, 7}};
        ASSERT_TRUE(queue.TryPush(&record));
    }
    for (uint64_t i = 0; i < 40; ++i)
    {
        Record record;
        ASSERT_TRUE(queue.TryPop(&record));
        EXPECT_EQ(record.words[0], i);
        EXPECT_EQ(record.words[1], i * 3);
        EXPECT_EQ(record.words[2], ~i);
        EXPECT_EQ(record.words[3], i << 32);
        EXPECT_EQ(record.words[4], 7u);
    }
}

TEST(ThreadSafeRingQueueTests, UnusableQueueRefusesEverything)
{
    ThreadSafeRingQueue never;
    int value = 1;
    EXPECT_FALSE(never.TryPush(&value));
    EXPECT_FALSE(never.PopBlocking(&value)) << "must not block on a queue that cannot fill";

    ThreadSafeRingQueue zeroSized;
    EXPECT_FALSE(zeroSized.Init(0, 4));
    EXPECT_FALSE(zeroSized.TryPush(&value));

    ThreadSafeRingQueue destroyed;
    ASSERT_TRUE(destroyed.Init(sizeof(int), 4));
    ASSERT_TRUE(destroyed.TryPush(&value));
    destroyed.Destroy();
    EXPECT_FALSE(destroyed.TryPop(&value));
    EXPECT_EQ(destroyed.Count(), 0u);
    ASSERT_TRUE(destroyed.Init(sizeof(int), 4)) << "a destroyed queue can be set up again";
    EXPECT_TRUE(destroyed.TryPush(&value));
    // One, not two: the record pushed before Destroy must not come back.
    EXPECT_EQ(destroyed.Count(), 1u);
}

TEST(ThreadSafeRingQueueTests, WaitingPopWakesForTheNextPush)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 1));
    int received = 0;
    // The scheduler decides whether the pop or the push comes first, and both orders must deliver
    // 17.
    std::thread consumer([&] { EXPECT_TRUE(queue.PopBlocking(&received)); });
    const int value = 17;
    EXPECT_TRUE(queue.Push(&value, true));
    // The join must come before the check, because received is a plain int written by the
    // consumer.
    consumer.join();
    EXPECT_EQ(received, 17);
}

TEST(ThreadSafeRingQueueTests, WaitingPushWakesWhenAPopMakesRoom)
{
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(int), 1));
    const int first = 1;
    ASSERT_TRUE(queue.TryPush(&first));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        const int second = 2;
        EXPECT_TRUE(queue.Push(&second, true));
        pushed = true;
    });
    int value = 0;
    // The producer may or may not be waiting yet; either way it gets in after this pop.
    ASSERT_TRUE(queue.PopBlocking(&value));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(queue.PopBlocking(&value));
    EXPECT_EQ(value, 2);
    // The flag is set after Push returns, and the second pop may finish before that, so it can be
    // checked only after the join.
    producer.join();
    EXPECT_TRUE(pushed);
}

// Producers and consumers hammer one queue; every record must arrive exactly once, and each
// consumer must see each producer's records in the order they were pushed.
struct StressCase
{
    const char* name;
    size_t capacity; // 0: growable
    int producers;
    int consumers;
    int recordsPerProducer;
    bool pollingConsumers; // TryPop in a loop instead of PopBlocking
};

// GoogleTest calls this to describe the parameter; without it the struct would be printed as raw
// bytes.
void PrintTo(const StressCase& stress, std::ostream* out)
{
    *out << stress.name;
}

class ThreadSafeRingQueueStressTest : public ::testing::TestWithParam<StressCase>
{
};

// The stages must keep their order: producers are joined before the stop records go in, and
// consumers are joined after that. A stop pushed earlier could get ahead of data and send a
// consumer home with records still to come.
TEST_P(ThreadSafeRingQueueStressTest, EveryRecordArrivesOnceInProducerOrder)
{
    const StressCase& stress = GetParam();
    // A lost wake-up shows as threads that never finish.
    Watchdog watchdog(std::chrono::seconds(60), stress.name);
    struct Record
    {
        int32_t producer; // -1: stop
        int32_t sequence;
    };
    ThreadSafeRingQueue queue;
    ASSERT_TRUE(queue.Init(sizeof(Record), stress.capacity));

    // Each consumer writes only its own inner vector, and the outer one is not resized while they
    // run, so no lock is needed.
    std::vector<std::vector<Record>> received(stress.consumers);
    std::vector<std::thread> consumers;
    for (int c = 0; c < stress.consumers; ++c)
    {
        // The index is captured by value because the loop changes it while the thread is running.
        consumers.emplace_back([&, c] {
            for (;;)
            {
                Record record;
                if (stress.pollingConsumers)
                {
                    // A failed TryPop means only that the queue is empty now, so the consumer
                    // tries again; a failed PopBlocking ends it.
                    if (!queue.TryPop(&record))
                    {
                        std::this_thread::yield();
                        continue;
                    }
                }
                else if (!queue.PopBlocking(&record))
                    return;
                if (record.producer < 0)
                    return;
                received[c].push_back(record);
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < stress.producers; ++p)
    {
        producers.emplace_back([&, p] {
            for (int s = 0; s < stress.recordsPerProducer; ++s)
            {
                const Record record = {p, s};
                // Mix waiting pushes with polling ones on fixed queues.
                if (stress.capacity != 0 && s % 2 == 0)
                {
                    while (!queue.TryPush(&record))
                        std::this_thread::yield();
                }
                else
                    ASSERT_TRUE(queue.Push(&record, true));
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    // A consumer leaves after taking one stop, so one for each ends them all and leaves the queue
    // empty. The push waits, because three stops do not fit a queue of one until consumers take
    // them.
    for (int c = 0; c < stress.consumers; ++c)
    {
        const Record stop = {-1, 0};
        ASSERT_TRUE(queue.Push(&stop, true));
    }
    for (std::thread& consumer : consumers)
        consumer.join();

    std::vector<std::vector<int>> seen(stress.producers, std::vector<int>(stress.recordsPerProducer, 0));
    for (const std::vector<Record>& records : received)
    {
        // Starting at -1 lets sequence 0 pass the greater-than check. Gaps are fine, since other
        // consumers take the records between: 0, 3, 4 passes, while 3, 0 fails.
        std::vector<int> lastSequence(stress.producers, -1);
        for (const Record& record : records)
        {
            // The bounds come first, because a damaged record would otherwise index outside
            // lastSequence and seen.
            ASSERT_GE(record.producer, 0);
            ASSERT_LT(record.producer, stress.producers);
            ASSERT_GE(record.sequence, 0);
            ASSERT_LT(record.sequence, stress.recordsPerProducer);
            ASSERT_GT(record.sequence, lastSequence[record.producer]) << "producer order broken";
            lastSequence[record.producer] = record.sequence;
            ++seen[record.producer][record.sequence];
        }
    }
    // A 0 here is a lost record, a 2 one that was delivered twice.
    for (int p = 0; p < stress.producers; ++p)
        for (int s = 0; s < stress.recordsPerProducer; ++s)
            ASSERT_EQ(seen[p][s], 1) << "producer " << p << " record " << s;
    EXPECT_EQ(queue.Count(), 0u);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ThreadSafeRingQueueStressTest,
    ::testing::Values(StressCase{"Fixed7", 7, 4, 4, 5000, false}, StressCase{"Fixed1", 1, 3, 3, 2000, false},
                      StressCase{"Growable", 0, 4, 4, 5000, false},
                      StressCase{"GrowablePolling", 0, 3, 2, 5000, true},
                      StressCase{"FixedManyProducersOneConsumer", 4, 6, 1, 2000, false},
                      StressCase{"FixedOneProducerManyConsumers", 4, 1, 6, 10000, false}),
    [](const ::testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });
