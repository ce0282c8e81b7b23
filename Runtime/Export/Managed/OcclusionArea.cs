namespace QuarnEngine
{
    // A box, in the area's own space, where cameras or targets may be when occlusion data is used.
    public sealed partial class OcclusionArea : Component
    {
    }
}
