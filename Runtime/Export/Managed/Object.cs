using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // How an object shows in the editor's lists and whether it is saved; the player keeps the
    // flags (DontSave objects are skipped by the object searches for scripts).
    [Flags]
    public enum HideFlags
    {
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSave = 4,
        NotEditable = 8,
        HideAndDontSave = 13,
    }

    // The managed stand-in of an engine object (a wrapper). Native code reads and writes the two
    // fields directly, right after the runtime's object header and in this order: the instance ID
    // of the engine object and the cached pointer to it (zero once the engine object is gone).
    // Nothing may come before them, so the layout is sequential and no field is added here.
    //
    // A wrapper outlives its engine object, so "is null" means "null or destroyed": the equality
    // operators and the bool conversion ask the engine. Code in this assembly that means the
    // reference itself compares through (object).
    [StructLayout(LayoutKind.Sequential)]
    public partial class Object
    {
        private int m_InstanceID;
        private IntPtr m_CachedPtr;

        public int GetInstanceID()
        {
            return m_InstanceID;
        }

        public override bool Equals(object other)
        {
            if (other != null && !(other is Object))
                return false;
            return CompareBaseObjects(this, other as Object);
        }

        // Stable while the object lives and after: the instance ID never changes.
        public override int GetHashCode()
        {
            return m_InstanceID;
        }

        public override string ToString()
        {
            return ToString(this);
        }

        public static bool operator ==(Object x, Object y)
        {
            return CompareBaseObjects(x, y);
        }

        public static bool operator !=(Object x, Object y)
        {
            return !CompareBaseObjects(x, y);
        }

        // True while the engine object exists.
        public static implicit operator bool(Object exists)
        {
            return !CompareBaseObjects(exists, null);
        }

        // A copy of the object (a game object with its whole hierarchy) placed at the position and
        // rotation; named with "(Clone)" appended.
        public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return Internal_InstantiateSingle(original, position, rotation);
        }

        // A copy of the object where the original is.
        public static Object Instantiate(Object original)
        {
            CheckNullArgument(original, "The thing you want to instantiate is null.");
            return Internal_CloneSingle(original);
        }

        // Destroys the object after this frame's updates.
        public static void Destroy(Object obj)
        {
            Destroy(obj, 0.0f);
        }

        public static void DestroyObject(Object obj)
        {
            DestroyObject(obj, 0.0f);
        }

        public static void DestroyImmediate(Object obj)
        {
            DestroyImmediate(obj, false);
        }

        // The first active loaded object of the type, or null.
        public static Object FindObjectOfType(Type type)
        {
            Object[] objects = FindObjectsOfType(type);
            return objects != null && objects.Length > 0 ? objects[0] : null;
        }

        private static void CheckNullArgument(object argument, string message)
        {
            if (argument == null)
                throw new ArgumentException(message);
        }
    }
}
