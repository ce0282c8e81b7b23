// Script classes whose callbacks the engine calls either through a method's native thunk or
// through the runtime's invoke; both must give the same calls, results and exceptions.

using System;
using QuarnEngine;

namespace QuarnBehaviourTests
{
    public class ThunkCallbacks : MonoBehaviour
    {
        private int m_Updates;
        private int m_LateUpdates;

        void Awake() { CallLog.Add("ThunkCallbacks.Awake"); }
        void OnEnable() { CallLog.Add("ThunkCallbacks.OnEnable"); }
        void Start() { CallLog.Add("ThunkCallbacks.Start"); }
        void FixedUpdate() { CallLog.Add("ThunkCallbacks.FixedUpdate"); }
        void Update()
        {
            ++m_Updates;
            CallLog.Add("ThunkCallbacks.Update" + m_Updates);
        }
        void LateUpdate()
        {
            ++m_LateUpdates;
            CallLog.Add("ThunkCallbacks.LateUpdate" + m_LateUpdates);
            if (m_LateUpdates == 2)
                throw new InvalidOperationException("thrown by LateUpdate " + m_LateUpdates);
        }
        void OnDisable() { CallLog.Add("ThunkCallbacks.OnDisable"); }
        void OnDestroy() { CallLog.Add("ThunkCallbacks.OnDestroy"); }
    }

    // Methods of every return kind a parameterless callback can have.
    public class ThunkTargets
    {
        public int calls;

        public void Nothing() { ++calls; }
        public string Text() { ++calls; return "text " + calls; }
        public object NoObject() { ++calls; return null; }
        public int Number() { ++calls; return 40 + calls; }
        public Vector3 Vector() { ++calls; return new Vector3(calls, 2, 3); }
        public string Throws() { ++calls; throw new ArgumentException("thrown after " + calls + " calls"); }
        public void ThrowsFromVoid() { ++calls; throw new InvalidOperationException("void threw"); }
    }
}
