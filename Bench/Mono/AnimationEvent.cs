using QuarnEngine;

namespace QuarnAnimationEventBench
{
    // The method every clip event of the benchmark calls; it does nothing worth measuring.
    public class Receiver : MonoBehaviour
    {
        public int received;

        public void Ping()
        {
            received++;
        }
    }
}
