namespace QuarnEngine
{
    // Render-texture formats in the engine's numbering; the caps answer for each.
    public enum RenderTextureFormat
    {
        ARGB32 = 0,
        Depth = 1,
        ARGBHalf = 2,
        Default = 7,
    }

    public sealed partial class SystemInfo
    {
        private SystemInfo()
        {
        }
    }
}
