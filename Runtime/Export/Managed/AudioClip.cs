namespace QuarnEngine
{
    // A sound asset a source plays.
    public sealed partial class AudioClip : Object
    {
    }
}
