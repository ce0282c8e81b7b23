namespace QuarnEngine
{
    public enum LightType
    {
        Spot = 0,
        Directional = 1,
        Point = 2,
    }

    public enum LightShadows
    {
        None = 0,
        Hard = 1,
        Soft = 2,
    }

    // Auto lets the engine choose per-pixel or per-vertex lighting; the others force one.
    public enum LightRenderMode
    {
        Auto = 0,
        ForcePixel = 1,
        ForceVertex = 2,
    }

    public sealed partial class Light : Behaviour
    {
    }
}
