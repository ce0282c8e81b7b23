namespace QuarnEngine
{
    // A lens-flare asset: the images a light or a lens flare draws across the screen.
    public sealed class Flare : Object
    {
    }

    public sealed partial class LensFlare : Behaviour
    {
    }
}
