using System;

namespace QuarnEngine
{
    public sealed partial class AssetBundle : Object
    {
        // The first asset of the name, of any type.
        public Object Load(string name)
        {
            return Load(name, typeof(Object));
        }

        // Every asset of the bundle.
        public Object[] LoadAll()
        {
            return LoadAll(typeof(Object));
        }
    }
}
