// The managed side of the network script benchmark: a script's RPC with an int and a string on a
// server with no clients, and a serialization callback's Vector3 written into the lent stream.

using QuarnEngine;

namespace QuarnNetworkBench
{
    public class EchoReceiver : MonoBehaviour
    {
        [RPC]
        void Echo(int number, string text)
        {
        }
    }

    public static class NetworkLoops
    {
        // A game object with the receiver and a network view holding an allocated ID, on a started
        // server; the view, or null when the server did not start.
        public static NetworkView MakeView()
        {
            if (!Network.isServer && Network.InitializeServer(1, 0, false) != NetworkConnectionError.NoError)
                return null;
            GameObject holder = new GameObject("Echo");
            holder.AddComponent(typeof(EchoReceiver));
            NetworkView view = (NetworkView)holder.AddComponent(typeof(NetworkView));
            view.viewID = Network.AllocateViewID();
            return view;
        }

        public static int SendEchoes(NetworkView view, int count)
        {
            int i = 0;
            for (; i < count; ++i)
                view.RPC("Echo", RPCMode.Others, i, "fountain");
            return i;
        }

        public static int SerializeVectors(BitStream stream, int count)
        {
            Vector3 position = new Vector3(1.0f, 2.0f, 3.0f);
            int i = 0;
            for (; i < count; ++i)
                stream.Serialize(ref position);
            return i;
        }
    }
}
