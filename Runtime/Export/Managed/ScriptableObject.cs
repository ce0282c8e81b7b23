using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // Base of script objects that live without a game object (backed by an engine MonoBehaviour).
    [StructLayout(LayoutKind.Sequential)]
    public class ScriptableObject : Object
    {
    }
}
