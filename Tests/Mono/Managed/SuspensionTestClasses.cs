using System;
using System.Runtime.CompilerServices;
using System.Threading;

namespace QuarnSuspensionTests
{
    // Engine calls that wait (CooperativeSuspensionTests.cpp serves them through the engine's own
    // semaphore and lock) while another thread of the script collects. Under a cooperative
    // suspension mode the collection can finish only if the waiting thread lets it.
    public static class WaitProbe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static void WaitForRelease();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static bool IsWaitingForRelease();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static void Release();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static void HoldLock();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static void TakeAndDropLock();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static bool IsWaitingForLock();
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern static void DropLock();

        // This thread waits in the engine; another collects once it waits, then lets it go.
        public static int WaitWhileAnotherThreadCollects()
        {
            int collections = -1;
            Thread collector = new Thread(() =>
            {
                while (!IsWaitingForRelease())
                    Thread.Yield();
                GC.Collect();
                collections = GC.CollectionCount(GC.MaxGeneration);
                Release();
            });
            collector.Start();
            WaitForRelease();
            collector.Join();
            return collections;
        }

        // Another thread waits in the engine for a lock this one holds; this one collects, then
        // lets the lock go.
        public static int CollectWhileAnotherThreadWaitsForALock()
        {
            HoldLock();
            Thread waiter = new Thread(() => TakeAndDropLock());
            waiter.Start();
            while (!IsWaitingForLock())
                Thread.Yield();
            GC.Collect();
            int collections = GC.CollectionCount(GC.MaxGeneration);
            DropLock();
            waiter.Join();
            return collections;
        }
    }
}
