using QuarnEngine;

namespace Courtyard
{
    // The bell under the clock. Its swing is a stored clip that plays on its own; the clip's "Ring"
    // events call Ring at the bottom of each swing, and each ring is logged with "Demo: ".
    public class Bell : MonoBehaviour
    {
        int m_Rings;

        void Ring()
        {
            m_Rings++;
            Debug.Log("Demo: the swinging bell rings " + m_Rings);
        }
    }
}
