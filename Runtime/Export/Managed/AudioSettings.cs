namespace QuarnEngine
{
    // The speaker layouts the output can be set to.
    public enum AudioSpeakerMode
    {
        Raw = 0,
        Mono = 1,
        Stereo = 2,
        Quad = 3,
        Surround = 4,
        Mode5point1 = 5,
        Mode7point1 = 6,
        Prologic = 7,
    }

    // The output format of the sound system.
    public sealed partial class AudioSettings
    {
    }
}
