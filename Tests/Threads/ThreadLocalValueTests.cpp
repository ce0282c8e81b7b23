/*
 * Checks that a ThreadLocalValue keeps a separate pointer for each thread, and that two such
 * objects do not see each other's pointers.
 */
#include "Runtime/Utilities/ThreadLocalValue.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ThreadLocalValueTests, EachThreadSeesOnlyItsOwnValue)
{
    ThreadLocalValue value;
    ASSERT_TRUE(value.IsValid());
    EXPECT_EQ(value.GetValue(), nullptr) << "0 until set";

    int mine = 0;
    int theirs = 0;
    value.SetValue(&mine);
    // Both start at something other than the expected result, so a read that never happened fails
    // the checks below.
    void* seenByOtherBeforeSet = &mine;
    void* seenByOtherAfterSet = nullptr;
    std::thread([&] {
        seenByOtherBeforeSet = value.GetValue();
        value.SetValue(&theirs);
        seenByOtherAfterSet = value.GetValue();
    }).join();

    EXPECT_EQ(seenByOtherBeforeSet, nullptr);
    EXPECT_EQ(seenByOtherAfterSet, &theirs);
    EXPECT_EQ(value.GetValue(), &mine) << "another thread's write leaves this thread's value alone";
}

TEST(ThreadLocalValueTests, SeparateValuesDoNotShareASlot)
{
    ThreadLocalValue first;
    ThreadLocalValue second;
    int a = 0;
    first.SetValue(&a);
    EXPECT_EQ(second.GetValue(), nullptr);
    EXPECT_EQ(first.GetValue(), &a);
}
