namespace QuarnEngine
{
    // A camera's own skybox material, drawn instead of the level's.
    public sealed partial class Skybox : Behaviour
    {
    }
}
