using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine;
using QuarnTestSupport;

// Scripts of the coroutine and Invoke tests (Tests/Mono/CoroutineTests.cpp). The native test sets
// the public fields before it starts a coroutine and reads what happened from CoroutineTrace.
namespace QuarnCoroutineTests
{
    public static class CoroutineTrace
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

    // Stands in for a download object (the engine assembly has no WWW class yet): the native test
    // makes it the MonoManager's download class. Its first field is the native download.
    [StructLayout(LayoutKind.Sequential)]
    public class FakeDownload
    {
        internal IntPtr m_Ptr;
    }

    public class CoroutineProbe : MonoBehaviour
    {
        public float seconds;
        public Coroutine awaited;
        public AsyncOperation operation;
        public FakeDownload download;

        IEnumerator YieldNull()
        {
            CoroutineTrace.Add("started");
            yield return null;
            CoroutineTrace.Add("resumed");
        }

        IEnumerator YieldSeconds()
        {
            yield return new WaitForSeconds(seconds);
            CoroutineTrace.Add("resumed");
        }

        IEnumerator YieldFixedUpdate()
        {
            yield return new WaitForFixedUpdate();
            CoroutineTrace.Add("resumed");
        }

        IEnumerator YieldEndOfFrame()
        {
            yield return new WaitForEndOfFrame();
            CoroutineTrace.Add("resumed");
        }

        // Any other value waits one frame, like null.
        IEnumerator YieldText()
        {
            yield return "text";
            CoroutineTrace.Add("resumed");
        }

        IEnumerator YieldOperation(string label)
        {
            yield return operation;
            CoroutineTrace.Add(label + " resumed");
        }

        IEnumerator YieldDownload()
        {
            yield return download;
            CoroutineTrace.Add("resumed");
        }

        IEnumerator YieldAwaited(string label)
        {
            CoroutineTrace.Add(label + " waits");
            yield return awaited;
            CoroutineTrace.Add(label + " resumed");
        }

        // Two frames of work, each step recorded under the label.
        IEnumerator Counted(string label)
        {
            yield return null;
            CoroutineTrace.Add(label + " 1");
            yield return null;
            CoroutineTrace.Add(label + " 2");
        }

        IEnumerator FinishesAtOnce()
        {
            CoroutineTrace.Add("finished");
            yield break;
        }

        IEnumerator ThrowsWhenResumed()
        {
            yield return null;
            throw new InvalidOperationException("thrown by the coroutine");
        }

        // Through the managed API, as scripts nest coroutines.
        IEnumerator Outer()
        {
            CoroutineTrace.Add("outer");
            yield return StartCoroutine("Counted", "inner");
            CoroutineTrace.Add("outer resumed");
        }

        // Not a coroutine: it runs, and starts nothing.
        void PlainMethod(string label)
        {
            CoroutineTrace.Add(label + " ran");
        }

        void Ping()
        {
            CoroutineTrace.Add("ping");
        }

        void Pong()
        {
            CoroutineTrace.Add("pong");
        }

        // MonoBehaviour.InvokeDelayed reached directly, so its own check of the repeat rate is the one
        // that raises.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void NativeInvokeDelayed(string methodName, float time, float repeatRate);

        public string TryInvokeDelayed(string methodName, float time, float repeatRate)
        {
            try
            {
                NativeInvokeDelayed(methodName, time, repeatRate);
                return "scheduled";
            }
            catch (QuarnException exception)
            {
                return exception.GetType().Name + ": " + exception.Message;
            }
        }
    }
}
