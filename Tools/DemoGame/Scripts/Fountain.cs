using QuarnEngine;

namespace Courtyard
{
    // The courtyard's fountain: how its jets play. The game's own script assembly
    // ("Assembly-CSharp.dll"), which the player loads beside the engine's.
    public class Fountain : MonoBehaviour
    {
        public int jetCount = 6;
        public float jetHeight = 1.5f;
        public float cycleSeconds = 4.0f;

        // The demo counts frames rather than seconds so that its log reads the same on every run.
        const float kSecondsPerFrame = 1.0f / 60.0f;
        int m_Frames;

        // The height of the jets at a time into the cycle: up in the first half, down in the second.
        public float HeightAt(float seconds)
        {
            float phase = (seconds % cycleSeconds) / cycleSeconds;
            return phase < 0.5f ? jetHeight * phase * 2.0f : jetHeight * (1.0f - phase) * 2.0f;
        }

        // The fountain's object rises and falls with its jets.
        void Update()
        {
            m_Frames++;
            Vector3 position = transform.localPosition;
            position.y = HeightAt(m_Frames * kSecondsPerFrame);
            transform.localPosition = position;
        }
    }
}
