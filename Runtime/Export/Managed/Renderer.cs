namespace QuarnEngine
{
    public class Renderer : Component
    {
    }

    public sealed partial class ParticleRenderer : Renderer
    {
    }
}
