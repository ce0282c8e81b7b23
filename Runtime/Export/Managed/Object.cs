using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The managed stand-in of an engine object (a wrapper). Native code reads and writes the two
    // fields directly, right after the runtime's object header and in this order: the instance ID
    // of the engine object and the cached pointer to it (zero once the engine object is gone).
    // Nothing may come before them, so the layout is sequential and no field is added here.
    [StructLayout(LayoutKind.Sequential)]
    public class Object
    {
        private int m_InstanceID;
        private System.IntPtr m_CachedPtr;

        public int GetInstanceID()
        {
            return m_InstanceID;
        }
    }
}
