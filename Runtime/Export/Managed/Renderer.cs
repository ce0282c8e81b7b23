namespace QuarnEngine
{
    // The base of every renderer kind; its members act on whichever kind it is.
    public partial class Renderer : Component
    {
    }

    public sealed partial class ParticleRenderer : Renderer
    {
    }

    // Draws the mesh of its game object's MeshFilter.
    public sealed partial class MeshRenderer : Renderer
    {
    }
}
