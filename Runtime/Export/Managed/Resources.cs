using System;

namespace QuarnEngine
{
    public sealed partial class Resources
    {
        private Resources()
        {
        }

        // The first asset stored under the path, of any type.
        public static Object Load(string path)
        {
            return Load(path, typeof(Object));
        }

        // Every asset stored under the path or inside its folder.
        public static Object[] LoadAll(string path)
        {
            return LoadAll(path, typeof(Object));
        }
    }
}
