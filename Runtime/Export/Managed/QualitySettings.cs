namespace QuarnEngine
{
    // How textures use anisotropic filtering: never, as each texture asks, or always.
    public enum AnisotropicFiltering
    {
        Disable = 0,
        Enable = 1,
        ForceEnable = 2,
    }

    // The six quality levels, Fastest (0) to Fantastic (5), and the current level's settings.
    public sealed partial class QualitySettings : Object
    {
    }
}
