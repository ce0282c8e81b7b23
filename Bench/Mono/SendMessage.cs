using QuarnEngine;

namespace QuarnMessageBench
{
    // A receiver whose method does nothing worth measuring.
    public class Receiver : MonoBehaviour
    {
        public int received;

        public void Ping()
        {
            received++;
        }
    }

    // Sends from C#, as a game does: by name through the engine, or straight to the receivers.
    public class Sender : MonoBehaviour
    {
        public GameObject target;

        public void SendMany(int count)
        {
            for (int i = 0; i < count; ++i)
                target.SendMessage("Ping");
        }

        public void CallMany(int count)
        {
            Receiver[] receivers = target.GetComponents<Receiver>();
            for (int i = 0; i < count; ++i)
            {
                for (int r = 0; r < receivers.Length; ++r)
                    receivers[r].Ping();
            }
        }
    }
}
