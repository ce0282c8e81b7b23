using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // A background operation (a level load, an asset-bundle load ...). Its first field is the
    // native operation, set by the engine when it makes the object; the object holds one reference
    // to it, dropped when the object is collected.
    [StructLayout(LayoutKind.Sequential)]
    public partial class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;

        ~AsyncOperation()
        {
            InternalDestroy();
        }
    }

    // The result of an asynchronous asset-bundle load: the operation, then the bundle, the asset
    // name and the requested type.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetBundleRequest : AsyncOperation
    {
        internal AssetBundle m_AssetBundle;
        internal string m_Path;
        internal Type m_Type;

        // The loaded asset; asked for once the operation is done, it is in memory already.
        public Object asset
        {
            get { return m_AssetBundle.Load(m_Path, m_Type); }
        }
    }
}
