using QuarnEngine;

namespace QuarnUpdateBench
{
    // The update benchmark's script: an Update with nothing to do, so a frame's update pass
    // measures the engine's cost per behaviour and the call into the script.
    public class EmptyUpdate : MonoBehaviour
    {
        void Update()
        {
        }
    }
}

namespace QuarnUpdateBench
{
    // The moving script: one transform access, a world position read and a world position write
    // per Update, the commonest line of game code.
    public class MoveUpdate : MonoBehaviour
    {
        static readonly Vector3 s_Step = new Vector3(0.001f, 0.0f, 0.0f);

        void Update()
        {
            transform.position += s_Step;
        }
    }
}

namespace QuarnUpdateBench
{
    // The same move in the parent's space: no world matrix to read or to invert.
    public class MoveLocalUpdate : MonoBehaviour
    {
        static readonly Vector3 s_Step = new Vector3(0.001f, 0.0f, 0.0f);

        void Update()
        {
            transform.localPosition += s_Step;
        }
    }
}
