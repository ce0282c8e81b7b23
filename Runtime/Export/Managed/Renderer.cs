namespace QuarnEngine
{
    // The base of every renderer kind; its members act on whichever kind it is.
    public partial class Renderer : Component
    {
    }

    public sealed partial class ParticleRenderer : Renderer
    {
    }

    // A ribbon behind its moving game object.
    public sealed partial class TrailRenderer : Renderer
    {
    }

    // A polyline drawn as a camera-facing strip.
    public sealed partial class LineRenderer : Renderer
    {
    }

    // Draws the mesh of its game object's MeshFilter.
    public sealed partial class MeshRenderer : Renderer
    {
    }
}
