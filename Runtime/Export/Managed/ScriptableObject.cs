using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // Base of script objects that live without a game object (backed by an engine MonoBehaviour).
    [StructLayout(LayoutKind.Sequential)]
    public partial class ScriptableObject : Object
    {
        // A new instance of the script class T.
        public static T CreateInstance<T>() where T : ScriptableObject
        {
            return (T)CreateInstanceFromType(typeof(T));
        }
    }
}
