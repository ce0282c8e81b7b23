namespace QuarnEngine
{
    // The particle emitter component; its own members come with the graphics bindings.
    public partial class ParticleEmitter : Component
    {
    }
}
