using QuarnEngine;

namespace Courtyard
{
    // The ball the director drops onto the courtyard: it tells what it landed on, once, from the
    // Collision the physics hands it.
    public class Ball : MonoBehaviour
    {
        bool m_Landed;

        void OnCollisionEnter(Collision collision)
        {
            if (m_Landed || collision == null)
                return;
            m_Landed = true;
            ContactPoint[] contacts = collision.contacts;
            Debug.Log("Demo: the ball lands on the " + collision.gameObject.name + " (" + contacts.Length +
                      (contacts.Length == 1 ? " contact" : " contacts") + ")");
        }
    }
}
