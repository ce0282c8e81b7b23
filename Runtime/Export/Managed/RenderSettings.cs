namespace QuarnEngine
{
    public enum FogMode
    {
        Linear = 1,
        Exponential = 2,
        ExponentialSquared = 3,
    }

    // The current level's fog, ambient light, halo and flare strengths and skybox.
    public sealed partial class RenderSettings : Object
    {
    }
}
