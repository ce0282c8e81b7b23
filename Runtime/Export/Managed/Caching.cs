namespace QuarnEngine
{
    // One cache of the download cache: its name, the bytes it uses and when it expires.
    public struct CacheIndex
    {
        public string name;
        public int bytesUsed;
        public int expires;
    }

    public sealed partial class Caching
    {
        private Caching()
        {
        }
    }
}
