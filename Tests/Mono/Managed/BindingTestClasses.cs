// Managed code the binding tests run: the lister of the engine assembly's internal calls, script
// code that calls the stub internal calls, probes whose native side the tests register, and
// code whose stack traces the stack-trace tests read.

using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using QuarnEngine;

namespace QuarnBindingTests
{
    public static class InternalCallLister
    {
        // "Namespace.Class::Method/n" for every method of the engine assembly declared as an internal
        // call, n counting an instance member's receiver as a parameter, as the native side does.
        public static string[] ListEngineInternalCalls()
        {
            const BindingFlags declared = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance |
                                          BindingFlags.Static | BindingFlags.DeclaredOnly;
            List<string> calls = new List<string>();
            foreach (Type type in typeof(QuarnEngine.Object).Assembly.GetTypes())
            {
                List<MethodBase> methods = new List<MethodBase>(type.GetMethods(declared));
                methods.AddRange(type.GetConstructors(declared));
                foreach (MethodBase method in methods)
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) == 0)
                        continue;
                    int count = method.GetParameters().Length + (method.IsStatic ? 0 : 1);
                    calls.Add(type.FullName + "::" + method.Name + "/" + count);
                }
            }
            return calls.ToArray();
        }
    }

    public sealed class PlainScript : MonoBehaviour
    {
        public int initialized = 7;
    }

    // Script code calling the members that stand on shared stubs. Each returns what the script saw.
    public static class StubCalls
    {
        public static object ApplicationIsEditor() { return Application.isEditor; }
        public static object ApplicationIsWebPlayer() { return Application.isWebPlayer; }
        public static object ApplicationWebSecurityEnabled() { return Application.webSecurityEnabled; }
        public static object ApplicationStreamedBytes() { return Application.streamedBytes; }
        public static object ProfilerSupported() { return Profiler.supported; }
        public static object ProfilerEnabled() { return Profiler.enabled; }
        public static object ProfilerLogFile() { return Profiler.logFile; }
        public static object ProfilerUsedHeapSize() { return Profiler.usedHeapSize; }
        public static object CachingDeleteFromCache() { return Caching.DeleteFromCache("http://example.com/a"); }

        public static object PhysicsPenetrationPenaltyForceAfterSet()
        {
            Physics.penetrationPenaltyForce = 5.0f;
            return Physics.penetrationPenaltyForce;
        }

        // The receiver is a wrapper without an engine object: the stubs never look at it.
        public static object ParticleRendererWidthCurveAfterSet()
        {
            ParticleRenderer renderer = new ParticleRenderer();
            renderer.widthCurve = null;
            return renderer.widthCurve;
        }

        public static object GizmosColorAfterSet()
        {
            Gizmos.color = new Color(0.25f, 0.5f, 0.75f, 0.5f);
            return Gizmos.color;
        }

        public static object GizmosMatrix() { return Gizmos.matrix; }

        public static object NothingHappens()
        {
            Debug.Break();
            Debug.DebugBreak();
            Debug.DrawLine(new Vector3(1, 2, 3), new Vector3(4, 5, 6));
            Profiler.BeginSample("sample");
            Profiler.EndSample();
            Gizmos.DrawLine(new Vector3(0, 0, 0), new Vector3(1, 1, 1));
            Gizmos.DrawWireSphere(new Vector3(0, 0, 0), 2.0f);
            Gizmos.DrawSphere(new Vector3(0, 0, 0), 2.0f);
            Gizmos.DrawWireCube(new Vector3(0, 0, 0), new Vector3(1, 1, 1));
            Gizmos.DrawCube(new Vector3(0, 0, 0), new Vector3(1, 1, 1));
            Gizmos.DrawIcon(new Vector3(0, 0, 0), "icon");
            Gizmos.DrawGUITexture(new Rect(0, 0, 10, 10), null);
            Gizmos.DrawFrustum(new Vector3(0, 0, 0), 60.0f, 100.0f, 0.3f, 1.5f);
            Gizmos.matrix = Matrix4x4.identity;
            return null;
        }

        public static object ConstructScript()
        {
            return new PlainScript().initialized;
        }

        public static object SetProfilerEnabled()
        {
            Profiler.enabled = true;
            return null;
        }
    }

    // A managed bool on its way to native code and back; the test registers the native side.
    public static class BoolCrossing
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool Echo(bool value);

        public static bool RoundTrip(bool value)
        {
            return Echo(value);
        }

        public static bool RoundTripOfComparison(int a, int b)
        {
            return Echo(a < b);
        }
    }

    // No native function is registered for this one.
    public static class Unregistered
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Missing();

        public static string CallMissing()
        {
            try
            {
                Missing();
                return "no exception";
            }
            catch (Exception exception)
            {
                return exception.GetType().FullName;
            }
        }
    }

    // Self unwrap from script code; the test registers the native side.
    public static class UnwrapProbe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int UnwrapSelfInstanceID(QuarnEngine.Object target);

        // "id:<instance ID>" or "<exception class>:<message>".
        public static string Unwrap(QuarnEngine.Object target)
        {
            try
            {
                return "id:" + UnwrapSelfInstanceID(target);
            }
            catch (Exception exception)
            {
                return exception.GetType().Name + ":" + exception.Message;
            }
        }
    }

    // Stack traces with known frames.
    public static class StackTraceSource
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static string TraceHere()
        {
            return StackTraceUtility.ExtractStackTrace(); // TRACE-HERE
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Throw(string message)
        {
            throw new InvalidOperationException(message); // THROW-HERE
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void ThrowWrapped()
        {
            try
            {
                Throw("inner cause");
            }
            catch (Exception inner)
            {
                throw new ArgumentException("outer", inner); // WRAP-HERE
            }
        }

        public static Exception Catch(bool wrapped)
        {
            try
            {
                if (wrapped)
                    ThrowWrapped();
                else
                    Throw("plain failure");
            }
            catch (Exception exception)
            {
                return exception;
            }
            return null;
        }
    }

    // Targets of the engine's calls by name with a mismatching argument.
    public sealed class InvokeTarget : MonoBehaviour
    {
        public float receivedFloat;
        public bool receivedBool;
        public LogType receivedLogType;
        public string calledWith = "";
        public static int staticReceived;

        void TakeFloat(float value) { receivedFloat = value; calledWith = "float"; }
        void TakeBool(bool value) { receivedBool = value; calledWith = "bool"; }
        void TakeLogType(LogType value) { receivedLogType = value; calledWith = "LogType"; }
        void TakeNothing() { calledWith = "nothing"; }
        int Answer() { return 42; }
        void Fail(int value) { throw new InvalidOperationException("failed with " + value); }
        static void TakeStatic(long value) { staticReceived = (int)value; }
    }

    public class InvokeTargetBase : MonoBehaviour
    {
        public string calledWith = "";
        public double receivedDouble;
        void InBase(double value) { receivedDouble = value; calledWith = "base"; }
        protected virtual void Overridden(int value) { calledWith = "base override"; }
    }

    public sealed class InvokeTargetDerived : InvokeTargetBase
    {
        protected override void Overridden(int value) { calledWith = "derived override"; }
    }

    [RequireComponent(typeof(Transform))]
    public class RequiresTransform : MonoBehaviour
    {
    }

    [RequireComponent(typeof(Camera), typeof(Transform))]
    public sealed class RequiresMore : RequiresTransform
    {
    }
}

namespace QuarnEditor
{
    public class EditorTool : QuarnEngine.ScriptableObject
    {
    }
}

namespace QuarnBindingTests
{
    public sealed class DerivedEditorTool : QuarnEditor.EditorTool
    {
    }
}
