using QuarnEngine;

namespace Courtyard
{
    // A pigeon the director lets loose: it flies in a circle, a step forward and a turn each frame.
    public class Pigeon : MonoBehaviour
    {
        public float step = 0.1f;
        public float turnDegrees = 6.0f;

        void Update()
        {
            transform.Translate(new Vector3(0.0f, 0.0f, step));
            transform.Rotate(Vector3.up, turnDegrees);
        }
    }
}
