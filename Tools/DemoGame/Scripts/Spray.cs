using QuarnEngine;

namespace Courtyard
{
    // The fountain's spray: its particles fall into the basin, and the first splash is told.
    public class Spray : MonoBehaviour
    {
        bool m_Splashed;

        void OnParticleCollision(GameObject other)
        {
            if (m_Splashed)
                return;
            m_Splashed = true;
            Debug.Log("Demo: the fountain's spray splashes into the " + other.name);
        }
    }
}
