// The managed side of the call-cost benchmarks: loops that call an internal call, an empty managed
// method, or nothing, so the native side can take one from the other and get the cost of a call.

using System.Runtime.CompilerServices;

namespace QuarnBench
{
    public static class CallCost
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void EmptyInternalCall();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int InternalCallWithObject(object value);

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void EmptyManaged() {}

        // The loop bodies differ only by their call; the counter is returned so the loop stays.
        public static int CallInternal(int count)
        {
            int i = 0;
            for (; i < count; ++i)
                EmptyInternalCall();
            return i;
        }

        public static int CallInternalWithObject(int count, object value)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += InternalCallWithObject(value);
            return sum;
        }

        public static int CallManaged(int count)
        {
            int i = 0;
            for (; i < count; ++i)
                EmptyManaged();
            return i;
        }

        public static int EmptyLoop(int count)
        {
            int i = 0;
            for (; i < count; ++i) {}
            return i;
        }

        // Targets of the calls from native code.
        public static void Empty() {}
        public static void TakeFloat(float value) {}
    }
}
