namespace QuarnEngine
{
    public enum LightmapsMode
    {
        Single = 0,
        Dual = 1,
    }

    // One entry of the level's lightmap table: the lightmap and its indirect companion. The engine
    // reads and writes the two fields by name.
    public sealed class LightmapData
    {
        internal Texture2D m_Lightmap;
        internal Texture2D m_IndirectLightmap;

        public Texture2D lightmap
        {
            get { return m_Lightmap; }
            set { m_Lightmap = value; }
        }

        public Texture2D indirectLightmap
        {
            get { return m_IndirectLightmap; }
            set { m_IndirectLightmap = value; }
        }
    }

    public sealed partial class LightmapSettings : Object
    {
    }
}
