#include "PlatformDependent/Posix/AlternateSignalStack.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "Runtime/Threads/Thread.h"

namespace
{
stack_t CurrentSignalStack()
{
    stack_t current;
    sigaltstack(nullptr, &current);
    return current;
}

// A thread starts with none; the sanitized build gives every thread one of its own, which the
// tests take away first to see what the engine does itself.
void DropSignalStack()
{
    stack_t disabled = {};
    disabled.ss_flags = SS_DISABLE;
    sigaltstack(&disabled, nullptr);
}

void* ReportSignalStack(void* answer)
{
    *static_cast<bool*>(answer) = AlternateSignalStack::ThreadHasOne();
    return nullptr;
}
} // namespace

TEST(AlternateSignalStackTest, AThreadWithoutOneGetsOneForTheScopeAndAThreadWithOneKeepsIt)
{
    std::thread([] {
        DropSignalStack();
        ASSERT_FALSE(AlternateSignalStack::ThreadHasOne());
        {
            AlternateSignalStack made;
            EXPECT_TRUE(made.IsOwned());
            const stack_t current = CurrentSignalStack();
            EXPECT_EQ(0, current.ss_flags & SS_DISABLE);
            EXPECT_GE(current.ss_size, AlternateSignalStack::GetSize());
            EXPECT_GE(AlternateSignalStack::GetSize(), static_cast<size_t>(64 * 1024));
            {
                AlternateSignalStack kept;
                EXPECT_FALSE(kept.IsOwned());
            }
            EXPECT_EQ(current.ss_sp, CurrentSignalStack().ss_sp) << "the inner scope took the outer's away";
        }
        EXPECT_FALSE(AlternateSignalStack::ThreadHasOne());
    }).join();
}

// The scripting runtime gives a thread that joins it a stack of its own and takes it away when the
// thread leaves: the engine's must neither take away the runtime's nor be left behind freed.
TEST(AlternateSignalStackTest, AStackPutInPlaceMeanwhileIsLeftAlone)
{
    std::thread([] {
        DropSignalStack();
        static char other[64 * 1024];
        {
            AlternateSignalStack made;
            ASSERT_TRUE(made.IsOwned());
            stack_t replacement = {};
            replacement.ss_sp = other;
            replacement.ss_size = sizeof(other);
            ASSERT_EQ(0, sigaltstack(&replacement, nullptr));
        }
        EXPECT_EQ(static_cast<void*>(other), CurrentSignalStack().ss_sp);
        DropSignalStack();
    }).join();
}

TEST(AlternateSignalStackTest, TheEnsuredOneLastsForTheThread)
{
    std::thread([] {
        DropSignalStack();
        EnsureAlternateSignalStackOnThisThread();
        const void* first = CurrentSignalStack().ss_sp;
        EXPECT_TRUE(AlternateSignalStack::ThreadHasOne());
        EnsureAlternateSignalStackOnThisThread();
        EXPECT_EQ(first, CurrentSignalStack().ss_sp);
    }).join();
}

TEST(AlternateSignalStackTest, TheEngineThreadsBodyRunsWithOne)
{
    Thread thread;
    bool hasOne = false;
    ASSERT_TRUE(thread.Run(&ReportSignalStack, &hasOne));
    thread.WaitForExit(false);
    EXPECT_TRUE(hasOne);
}
