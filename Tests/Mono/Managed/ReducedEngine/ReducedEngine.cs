// A cut-down engine assembly for the class-cache tests: every class and method that the native
// side reports when missing, except "Vector3", and none of the ones it looks up silently (for
// example "RaycastHit"). Loaded as a manager's engine assembly, it must produce exactly one
// "couldn't be found" error, naming Vector3. Its class-library initializer throws, and its
// stack-trace code keeps the project folder exactly as the engine handed it over.

using System;
using System.Collections;

namespace QuarnEngine
{
    public class Object
    {
        int m_InstanceID;
        IntPtr m_CachedPtr;
    }

    public class Component : Object {}
    public class Behaviour : Component {}
    public class MonoBehaviour : Behaviour {}
    public class ScriptableObject : Object {}
    public class Camera : Behaviour {}
    public class RenderTexture : Object {}

    public struct Vector2 { public float x, y; }
    public struct Vector4 { public float x, y, z, w; }
    public struct Rect { public float x, y, width, height; }
    public struct Quaternion { public float x, y, z, w; }
    public struct Matrix4x4 { public float m00; }
    public struct Resolution { public int width, height, refreshRate; }
    public struct Particle { public float size; }
    public struct Color { public float r, g, b, a; }
    public struct LayerMask { public int value; }
    public struct Keyframe { public float time, value; }
    public struct BoneWeight { public float weight0; }
    public struct TreeInstance { public float widthScale; }

    public sealed class SerializeField : Attribute {}
    public sealed class HideInInspector : Attribute {}
    public sealed class SerializePrivateVariables : Attribute {}

    public class YieldInstruction {}
    public sealed class WaitForSeconds : YieldInstruction {}
    public sealed class WaitForFixedUpdate : YieldInstruction {}
    public sealed class WaitForEndOfFrame : YieldInstruction {}
    public sealed class Coroutine : YieldInstruction {}
    public class AsyncOperation : YieldInstruction {}
    public sealed class AssetBundleRequest : AsyncOperation {}

    public sealed class Event {}
    public sealed class GUIStyle {}
    public sealed class AnimationCurve {}
    public sealed class AnimationEvent {}
    public sealed class DetailPrototype {}
    public sealed class TreePrototype {}
    public sealed class SplatPrototype {}
    public sealed class CacheIndex {}
    public sealed class IDList {}

    public class SetupCoroutine
    {
        public static object InvokeMember(object target, string name, object argument) { return null; }
        public static object InvokeStatic(Type type, string name, object argument) { return null; }
    }

    public class AttributeHelperEngine
    {
        public static Type[] GetRequiredComponents(Type type) { return null; }
        public static bool CheckIsEditorScript(Type type) { return false; }
    }

    public class StackTraceUtility
    {
        static string s_ReceivedProjectFolder;

        public static string ExtractStackTrace() { return ""; }
        public static void ExtractStringFromExceptionInternal(object exception, out string message, out string stackTrace)
        {
            message = ((Exception)exception).Message;
            stackTrace = "";
        }
        public static string PostprocessStacktrace(string stackTrace, bool stripEngineInternalInformation) { return stackTrace; }
        public static void SetProjectFolder(string folder) { s_ReceivedProjectFolder = folder; }
        public static string GetReceivedProjectFolder() { return s_ReceivedProjectFolder; }
    }

    static class ClassLibraryInitializer
    {
        static void Init() { throw new InvalidOperationException("the reduced class library refuses to start"); }
    }

    public class GUIUtility
    {
        public static int Internal_GetKeyboardControl() { return 0; }
        public static void Internal_SetKeyboardControl(int control) {}
    }

    public class Application
    {
        public static void CallLogCallback(string logString, string stackTrace, int type) {}
    }
}
