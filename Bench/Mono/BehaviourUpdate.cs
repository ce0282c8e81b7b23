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
