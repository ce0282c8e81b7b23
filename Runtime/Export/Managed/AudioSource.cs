namespace QuarnEngine
{
    // A sound source component; its own members come with the audio bindings.
    public sealed partial class AudioSource : Behaviour
    {
    }
}
