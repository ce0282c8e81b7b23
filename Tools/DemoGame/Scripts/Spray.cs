using QuarnEngine;

namespace Courtyard
{
    // The fountain's spray: its particles fall into the basin, and the first splash is told. Once
    // the spray holds particles, the script reads it and tunes its colours: the last key of the
    // colour animation turns blue and fades out.
    public class Spray : MonoBehaviour
    {
        bool m_Splashed;
        bool m_Tuned;

        void Update()
        {
            if (m_Tuned)
                return;
            ParticleEmitter emitter = (ParticleEmitter)GetComponent(typeof(ParticleEmitter));
            ParticleAnimator animator = (ParticleAnimator)GetComponent(typeof(ParticleAnimator));
            if (emitter == null || animator == null || emitter.particleCount == 0)
                return;
            m_Tuned = true;
            Color[] keys = animator.colorAnimation;
            keys[4] = new Color(0.0f, 0.0f, 1.0f, 0.0f);
            animator.doesAnimateColor = true;
            animator.colorAnimation = keys;
            Color last = animator.colorAnimation[4];
            Debug.Log("Demo: the fountain's spray holds " + emitter.particleCount + " particles; its last colour is now (" +
                      last.r + ", " + last.g + ", " + last.b + ", " + last.a + ")");
        }

        void OnParticleCollision(GameObject other)
        {
            if (m_Splashed)
                return;
            m_Splashed = true;
            Debug.Log("Demo: the fountain's spray splashes into the " + other.name);
        }
    }
}
