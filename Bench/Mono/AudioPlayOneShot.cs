// The managed side of the one-shot benchmark: a frame's worth of AudioSource.PlayOneShot calls
// from a script, as a game fires its sound effects.

using QuarnEngine;

namespace QuarnAudioBench
{
    public static class OneShotLoops
    {
        public static int PlayOneShots(AudioSource source, AudioClip clip, int calls)
        {
            for (int i = 0; i < calls; ++i)
                source.PlayOneShot(clip, 0.5f);
            return calls;
        }
    }
}
