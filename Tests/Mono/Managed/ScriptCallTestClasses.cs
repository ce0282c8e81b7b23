using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using QuarnEngine;
using QuarnTestSupport;

// Scripts of the tests of calls into scripts whose receivers destroy themselves, of the numbers a
// message hands to a script method (Tests/Mono/MonoBehaviourCallTests.cpp), and of what managed
// finalizers give back (Tests/Mono/FinalizerReleaseQueueTests.cpp).
namespace QuarnScriptCallTests
{
    public static class CallTrace
    {
        private static readonly TraceLog s_Log = new TraceLog();

        public static void Add(string entry)
        {
            s_Log.Add(entry);
        }

        public static string Take()
        {
            return s_Log.Take();
        }
    }

    // Destroys itself in the middle of the call, then fails or hands back work for later.
    public class VanishingReceiver : MonoBehaviour
    {
        public string label;

        void Vanish()
        {
            CallTrace.Add(label + " vanish");
            DestroyImmediate(this);
            throw new InvalidOperationException(label + " is gone");
        }

        // No iterator: the body runs in the call, and its result would be the coroutine.
        IEnumerator VanishWithSteps()
        {
            CallTrace.Add(label + " vanish");
            DestroyImmediate(this);
            return Steps();
        }

        IEnumerator Steps()
        {
            CallTrace.Add(label + " step");
            yield return null;
            CallTrace.Add(label + " step resumed");
        }
    }

    // Answers the same messages and stays.
    public class StayingReceiver : MonoBehaviour
    {
        public string label;

        void Vanish()
        {
            CallTrace.Add(label + " stays");
        }
    }

    // Sends by the ways scripts have, as a script would.
    public class CallSender : MonoBehaviour
    {
        public void Send(GameObject target, string how, string methodName)
        {
            switch (how)
            {
            case "SendMessage":
                target.SendMessage(methodName, SendMessageOptions.DontRequireReceiver);
                break;
            case "BroadcastMessage":
                target.BroadcastMessage(methodName, SendMessageOptions.DontRequireReceiver);
                break;
            case "SendMessageUpwards":
                target.SendMessageUpwards(methodName, SendMessageOptions.DontRequireReceiver);
                break;
            case "StartCoroutine":
                Coroutine started = target.GetComponent<VanishingReceiver>().StartCoroutine(methodName);
                CallTrace.Add(started == null ? "no coroutine" : "a coroutine");
                break;
            }
        }

        public void SendNumber(GameObject target, string methodName, object number)
        {
            target.SendMessage(methodName, number, SendMessageOptions.DontRequireReceiver);
        }
    }

    // Records the number each method was called with.
    public class NumberReceiver : MonoBehaviour
    {
        void TakeInt(int value)
        {
            CallTrace.Add("int " + value.ToString(CultureInfo.InvariantCulture));
        }

        void TakeFloat(float value)
        {
            CallTrace.Add("float " + value.ToString("R", CultureInfo.InvariantCulture));
        }

        void TakeDouble(double value)
        {
            CallTrace.Add("double " + value.ToString("R", CultureInfo.InvariantCulture));
        }
    }

    // Drops the managed objects that hold engine resources and lets the collector finalize them.
    public class FinalizerProbe : MonoBehaviour
    {
        // A managed operation holding a native one that the test made (and watches).
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern AsyncOperation NativeMakeOperation();

        public static void MakeAndDropOperations(int count)
        {
            for (int i = 0; i < count; ++i)
                NativeMakeOperation();
        }

        // Started and left to finish; the Coroutine objects are dropped at once.
        public void StartAndDropCoroutines(int count)
        {
            for (int i = 0; i < count; ++i)
                StartCoroutine(OneFrame());
        }

        IEnumerator OneFrame()
        {
            yield return null;
            CallTrace.Add("done");
        }

        public static void CollectAndFinalize()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }
}
