using System;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Text;
using QuarnEngine;

// The scripts of the network test host's scene (NetworkTestHost.cpp). Every message and RPC they
// receive becomes one line "script: ..." on standard output, which the tests read.
namespace QuarnNetworkTestHost
{
    public static class HostOutput
    {
        // UTF-8 whatever the process's locale, so that texts arrive as they were sent.
        private static readonly StreamWriter s_Out =
            new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));

        public static void Line(string text)
        {
            s_Out.WriteLine("script: " + text);
            s_Out.Flush();
        }

        // The records keep their fields to the engine; the lines show them.
        public static int Player(NetworkPlayer player)
        {
            FieldInfo field = typeof(NetworkPlayer).GetField("index", BindingFlags.NonPublic | BindingFlags.Instance);
            return (int)field.GetValue(player);
        }

        public static string View(NetworkViewID view)
        {
            object boxed = view;
            Type type = typeof(NetworkViewID);
            BindingFlags flags = BindingFlags.NonPublic | BindingFlags.Instance;
            return string.Format("{0}/{1}/{2}", type.GetField("a", flags).GetValue(boxed),
                type.GetField("b", flags).GetValue(boxed), type.GetField("c", flags).GetValue(boxed));
        }

        public static string Number(float value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }
    }

    // On the scene's game object "Mover" in both processes.
    public class HostScript : MonoBehaviour
    {
        void OnServerInitialized()
        {
            HostOutput.Line("OnServerInitialized");
        }

        void OnConnectedToServer()
        {
            HostOutput.Line("OnConnectedToServer");
        }

        // The messages' records and enums as scripts declare them.
        void OnPlayerConnected(NetworkPlayer player)
        {
            HostOutput.Line("OnPlayerConnected " + HostOutput.Player(player));
        }

        void OnPlayerDisconnected(NetworkPlayer player)
        {
            HostOutput.Line("OnPlayerDisconnected " + HostOutput.Player(player));
        }

        void OnDisconnectedFromServer(int reason)
        {
            HostOutput.Line("OnDisconnectedFromServer " + reason);
        }

        void OnFailedToConnect(int error)
        {
            HostOutput.Line("OnFailedToConnect " + error);
        }

        void OnMasterServerEvent(int masterServerEvent)
        {
            HostOutput.Line("OnMasterServerEvent " + masterServerEvent);
        }

        void OnFailedToConnectToMasterServer(int error)
        {
            HostOutput.Line("OnFailedToConnectToMasterServer " + error);
        }

        [RPC]
        void AllKinds(bool flag, int number, float amount, string text, NetworkPlayer player, NetworkViewID view,
                      Vector3 position, Quaternion rotation, byte[] data, NetworkMessageInfo info)
        {
            string[] bytes = Array.ConvertAll(data, b => b.ToString(CultureInfo.InvariantCulture));
            HostOutput.Line(string.Format("AllKinds {0} {1} {2} {3} {4} {5} {6},{7},{8} {9},{10},{11},{12} {13} from {14}",
                flag, number, HostOutput.Number(amount), text, HostOutput.Player(player), HostOutput.View(view),
                HostOutput.Number(position.x), HostOutput.Number(position.y), HostOutput.Number(position.z),
                HostOutput.Number(rotation.x), HostOutput.Number(rotation.y), HostOutput.Number(rotation.z),
                HostOutput.Number(rotation.w), string.Join(",", bytes), HostOutput.Player(info.sender)));
        }

        [RPC]
        void Echo(int number, string text, NetworkMessageInfo info)
        {
            HostOutput.Line("Echo " + number + " " + text + " from " + HostOutput.Player(info.sender));
        }
    }

    // On the prefab "Ball", which the hosts instantiate over the network.
    public class BallScript : MonoBehaviour
    {
        // The ball made last, here or by another player: what the armed Destroyer destroys.
        public static BallScript Last;

        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            Last = this;
            HostOutput.Line("OnNetworkInstantiate from " + HostOutput.Player(info.sender) + " view " +
                HostOutput.View(info.networkView));
        }

        // Sent to all: the sender runs it at once, inside its own send, and destroys the view it
        // is sending through.
        [RPC]
        void Vanish(NetworkMessageInfo info)
        {
            HostOutput.Line("Vanish from " + HostOutput.Player(info.sender));
            DestroyImmediate(gameObject);
        }

        void OnDestroy()
        {
            HostOutput.Line("Ball destroyed");
        }
    }

    // On the scene's game object "Destroyer", whose network view observes it. Once armed, the next
    // time it writes its state it destroys the last ball at once: a view that the same walk over
    // the synchronised views meets after this one.
    public class DestroyerScript : MonoBehaviour
    {
        private static bool s_Armed;
        private int m_Serialized = 7;

        public static void Arm()
        {
            s_Armed = true;
        }

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            if (stream.isWriting && s_Armed && BallScript.Last != null)
            {
                s_Armed = false;
                GameObject victim = BallScript.Last.gameObject;
                BallScript.Last = null;
                HostOutput.Line("Destroyer destroys the last ball");
                DestroyImmediate(victim);
            }
            stream.Serialize(ref m_Serialized);
        }
    }
}
