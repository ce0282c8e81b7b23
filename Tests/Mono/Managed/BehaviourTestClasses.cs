// Script classes the MonoScript and MonoBehaviour tests bind and drive from native code. Every
// callback a test watches writes "Class.Method" (with its argument, when it takes one) into
// CallLog, which the test reads back and empties with CallLog.Take.

using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using QuarnEngine;

namespace QuarnBehaviourTests
{
    public static class CallLog
    {
        private static List<string> s_Entries = new List<string>();

        public static void Add(string entry)
        {
            s_Entries.Add(entry);
        }

        // A number in hundredths, as an integer: formatting floating-point numbers needs a native
        // library of the runtime that the test data folder does not carry.
        public static string Hundredths(double value)
        {
            return ((long)Math.Round(value * 100)).ToString();
        }

        // The entries in call order, separated by spaces; the log is empty afterwards.
        public static string Take()
        {
            string text = string.Join(" ", s_Entries.ToArray());
            s_Entries.Clear();
            return text;
        }
    }

    public static class TestCalls
    {
        // Registered by the test: destroys, at once, the object the test named beforehand.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyTarget();
    }

    // Stand-ins for engine classes this engine assembly does not define yet; the tests put them in
    // the MonoManager's class cache.
    public class Collision {}
    public class BitStream {}
    public class NetworkMessageInfo {}
    [AttributeUsage(AttributeTargets.Method)]
    public class RPC : Attribute {}

    public class RemoteCalls : MonoBehaviour
    {
        [RPC] void Ping() {}
        void NotRemote() {}
        [RPC] void Pong(int value) {}
    }

    // ---- Lifecycle ----

    public class AwakeOnly : MonoBehaviour
    {
        void Awake() { CallLog.Add("AwakeOnly.Awake"); }
        void Start() { CallLog.Add("AwakeOnly.Start"); }
        void Update() { CallLog.Add("AwakeOnly.Update"); }
    }

    public class WithEnable : MonoBehaviour
    {
        void Awake() { CallLog.Add("WithEnable.Awake"); }
        void OnEnable() { CallLog.Add("WithEnable.OnEnable"); }
        void Start() { CallLog.Add("WithEnable.Start"); }
        void Update() { CallLog.Add("WithEnable.Update"); }
        void LateUpdate() { CallLog.Add("WithEnable.LateUpdate"); }
        void FixedUpdate() { CallLog.Add("WithEnable.FixedUpdate"); }
        void OnDisable() { CallLog.Add("WithEnable.OnDisable"); }
        void OnDestroy() { CallLog.Add("WithEnable.OnDestroy"); }
    }

    [RequireComponent(typeof(AwakeOnly))]
    public class NeedsAwakeOnly : MonoBehaviour
    {
        void Awake() { CallLog.Add("NeedsAwakeOnly.Awake"); }
    }

    public class MainAndStart : MonoBehaviour
    {
        void Main() { CallLog.Add("MainAndStart.Main"); }
        void Start() { CallLog.Add("MainAndStart.Start"); }
    }

    public class ThrowingAwake : MonoBehaviour
    {
        void Awake()
        {
            CallLog.Add("ThrowingAwake.Awake");
            throw new InvalidOperationException("thrown by Awake");
        }
        void OnEnable() { CallLog.Add("ThrowingAwake.OnEnable"); }
    }

    public class DestroysItselfInStart : MonoBehaviour
    {
        void Start()
        {
            CallLog.Add("DestroysItselfInStart.Start");
            TestCalls.DestroyTarget();
            CallLog.Add("DestroysItselfInStart.AfterDestroy");
        }
        void Update() { CallLog.Add("DestroysItselfInStart.Update"); }
        void OnDestroy() { CallLog.Add("DestroysItselfInStart.OnDestroy"); }
    }

    public class DestroysItselfInOnEnable : MonoBehaviour
    {
        void OnEnable()
        {
            CallLog.Add("DestroysItselfInOnEnable.OnEnable");
            TestCalls.DestroyTarget();
        }
        void Update() { CallLog.Add("DestroysItselfInOnEnable.Update"); }
        void OnGUI() {}
    }

    public class ScriptAsset : ScriptableObject
    {
        void Awake() { CallLog.Add("ScriptAsset.Awake"); }
        void OnEnable() { CallLog.Add("ScriptAsset.OnEnable"); }
        void OnDisable() { CallLog.Add("ScriptAsset.OnDisable"); }
        void OnDestroy() { CallLog.Add("ScriptAsset.OnDestroy"); }
    }

    public class Validated : MonoBehaviour
    {
        void OnValidate() { CallLog.Add("Validated.OnValidate"); }
    }

    public class Constructed : MonoBehaviour
    {
        public Constructed() { CallLog.Add("Constructed.ctor"); }
    }

    public abstract class AbstractBehaviour : MonoBehaviour
    {
        void Update() {}
    }

    public class PlainScriptClass
    {
        void Update() {}
    }

    public class EditorOnlyBehaviour : MonoBehaviour
    {
        void Update() {}
    }

    public class EditorOnlyAsset : ScriptableObject
    {
        void OnEnable() {}
    }

    // ---- Callback slots ----

    public class CoroutineStart : MonoBehaviour
    {
        IEnumerator Start()
        {
            yield return null;
        }
        IEnumerator Main()
        {
            yield return null;
        }
    }

    public class UpdateAsCoroutine : MonoBehaviour
    {
        IEnumerator Update()
        {
            yield return null;
        }
    }

    public class UpdateWithParameter : MonoBehaviour
    {
        void Update(int frame) {}
        void LateUpdate() {}
    }

    public class BaseUpdater : MonoBehaviour
    {
        void Update() { CallLog.Add("BaseUpdater.Update"); }
        void OnGUI() {}
    }

    public class DerivedUpdater : BaseUpdater
    {
        void Update() { CallLog.Add("DerivedUpdater.Update"); }
    }

    public class RenderImageFilter : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            CallLog.Add("RenderImageFilter.OnRenderImage " + (source == null) + " " + (destination == null));
        }
        void OnRenderObject() { CallLog.Add("RenderImageFilter.OnRenderObject"); }
        void Start() { CallLog.Add("RenderImageFilter.Start"); }
    }

    public class RenderImageWrongCount : MonoBehaviour
    {
        void OnRenderImage(RenderTexture source) {}
    }

    public class SerializeOneParameter : MonoBehaviour
    {
        void OnSerializeNetworkView(BitStream stream) {}
    }

    public class SerializeWrongSecond : MonoBehaviour
    {
        void OnSerializeNetworkView(BitStream stream, int other) {}
    }

    public class InstantiateWrongType : MonoBehaviour
    {
        void OnNetworkInstantiate(int info) {}
    }

    public class CollisionReceiver : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision) {}
        void OnCollisionStay(int wrong) {}
    }

    // ---- Messages ----

    public class MessageReceiver : MonoBehaviour
    {
        void OnJointBreak(float force) { CallLog.Add("OnJointBreak " + CallLog.Hundredths(force)); }
        void OnLevelWasLoaded(object level) { CallLog.Add("OnLevelWasLoaded " + level + " " + level.GetType().Name); }
        void OnApplicationPause(bool paused) { CallLog.Add("OnApplicationPause " + paused); }
        void OnParticleCollision(GameObject other) { CallLog.Add("OnParticleCollision " + (other != null)); }
        void OnWillRenderObject() { CallLog.Add("OnWillRenderObject"); }
        void OnCollisionEnter() { CallLog.Add("OnCollisionEnter"); }
        void OnCollisionStay() {}
        IEnumerator OnApplicationQuit()
        {
            CallLog.Add("OnApplicationQuit");
            yield break;
        }
    }

    public class MessageSignatureErrors : MonoBehaviour
    {
        void OnApplicationQuit(int code) {}
        void OnLevelWasLoaded(int level, int other) {}
        void OnTriggerEnter(int wrong) {}
    }

    // ---- Calls with an argument ----

    public class ArgumentTaker : MonoBehaviour
    {
        void TakesFloat(float value) { CallLog.Add("TakesFloat " + CallLog.Hundredths(value)); }
        void TakesInt(int value) { CallLog.Add("TakesInt " + value); }
        void TakesDouble(double value) { CallLog.Add("TakesDouble " + CallLog.Hundredths(value)); }
        void TakesBool(bool value) { CallLog.Add("TakesBool " + value); }
        void TakesString(string value) { CallLog.Add("TakesString " + value); }
        void TakesObject(object value) { CallLog.Add("TakesObject " + value); }
        void TakesNothing() { CallLog.Add("TakesNothing"); }
        void TakesTwo(int a, int b) { CallLog.Add("TakesTwo"); }
    }
}
