// Managed classes the bridge and method-call tests drive from native code. Each records what it
// received in a field the test reads back, so a test sees exactly which path a call took.

using System;

namespace QuarnBridgeTests
{
    // An engine record's managed stand-in: native code stores the address of its handle slot in the
    // first field.
    public class TrackedRecord
    {
        public IntPtr m_Ptr;
    }

    // Candidate wrapper layouts for the check the engine makes when its assembly loads.
    public class GoodWrapperLayout
    {
        int m_InstanceID;
        IntPtr m_CachedPtr;
    }

    public class SwappedWrapperLayout
    {
        IntPtr m_CachedPtr;
        int m_InstanceID;
    }

    public class ReferenceBeforeWrapperFields
    {
        int m_InstanceID;
        IntPtr m_CachedPtr;
        string m_Name;
    }

    public class WrongWrapperFieldTypes
    {
        long m_InstanceID;
        IntPtr m_CachedPtr;
    }

    public class NativePointerHolder
    {
        public IntPtr pointer;
        public NativePointerHolder(IntPtr nativePointer) { pointer = nativePointer; }
    }

    public class ThrowingNativePointerHolder
    {
        public IntPtr pointer;
        public ThrowingNativePointerHolder(IntPtr nativePointer)
        {
            pointer = nativePointer;
            throw new InvalidOperationException("native pointer refused");
        }
    }

    public class DefaultConstructed
    {
        public int value;
        public DefaultConstructed() { value = 42; }
        public DefaultConstructed(int initial) { value = initial; }
    }

    // Its own class has no parameterless constructor; the parent's must not run in its place.
    public class DerivedWithoutDefaultConstructor : DefaultConstructed
    {
        public DerivedWithoutDefaultConstructor(int initial) : base(initial) {}
    }

    public class ThrowingDefaultConstructor
    {
        public ThrowingDefaultConstructor() { throw new InvalidOperationException("default constructor refused"); }
    }

    public struct Pair
    {
        public int first;
        public int second;
    }

    public class Shape {}
    public class Circle : Shape {}

    public class CallTarget
    {
        public string received = "";
        public static string staticReceived = "";

        public void NoArguments() { received = "none"; }
        // Numbers in hundredths: their text needs no number formatting of the class library.
        public void TakeFloat(float value) { received = "float:" + (int)(value * 100); }
        public void TakeInt(int value) { received = "int:" + value; }
        public void TakeBool(bool value) { received = "bool:" + value; }
        public void TakeDouble(double value) { received = "double:" + (int)(value * 100); }
        public void TakePair(Pair value) { received = "pair:" + value.first + "," + value.second; }
        public void TakeShape(Shape value) { received = "shape:" + value.GetType().Name; }
        public void TakeComponent(QuarnEngine.Component value)
        {
            received = "component:" + value.GetType().Name + "#" + value.GetInstanceID();
        }
        public void TakeString(string value) { received = "string:" + value; }
        public void TakeObject(object value) { received = "object:" + value.GetType().Name; }
        public void TakeArray(int[] values) { received = "array:" + values.Length; }
        public void TakeTwo(int first, int second) { received = "two"; }
        public string Answer() { return "answer"; }
        public void Throw() { throw new InvalidOperationException("thrown by the script"); }
        public static void StaticThrow() { throw new InvalidOperationException("thrown by a static method"); }

        public static void StaticTakeFloat(float value)
        {
            staticReceived = "float:" + (int)(value * 100);
        }
    }

    // Stands in for the engine assembly's argument converter, recording how it was reached.
    public static class RecordingSetupCoroutine
    {
        public static string lastCall = "";

        public static object InvokeMember(object target, string methodName, object argument)
        {
            lastCall = "member:" + target.GetType().Name + "." + methodName + "(" + argument.GetType().Name + ")";
            return null;
        }

        public static object InvokeStatic(Type type, string methodName, object argument)
        {
            lastCall = "static:" + type.Name + "." + methodName + "(" + argument.GetType().Name + ")";
            return null;
        }
    }

    public class HierarchyBase
    {
        public string OnlyInBase() { return "base"; }
        public string Shared() { return "base"; }
        public static string StaticInBase() { return "static base"; }
        public void OnCollisionEnter() {}
        public void WithParameter(int value) {}
    }

    public class HierarchyDerived : HierarchyBase
    {
        public new string Shared() { return "derived"; }
        public void WithParameter() {}
    }

    public static class ArrayShapes
    {
        public static int Rank(Array array) { return array.Rank; }
        public static int Length(Array array, int dimension) { return array.GetLength(dimension); }
    }
}

// The static call search tries the engine's three namespaces in this order; the first class found
// wins.
namespace QuarnEngine
{
    public static class BridgeProbeInAll
    {
        public static string Where() { return "engine"; }
    }
}

namespace QuarnEditor
{
    public static class BridgeProbeInAll
    {
        public static string Where() { return "editor"; }
    }

    public static class BridgeProbeInEditors
    {
        public static string Where() { return "editor"; }
    }
}

namespace QuarnEditorInternal
{
    public static class BridgeProbeInAll
    {
        public static string Where() { return "internal"; }
    }

    public static class BridgeProbeInEditors
    {
        public static string Where() { return "internal"; }
    }

    public static class BridgeProbeInternalOnly
    {
        public static string Where() { return "internal"; }
        public static string Echo(string text) { return "echo:" + text; }
    }
}
