using System;
using System.Globalization;
using System.Reflection;
using QuarnEngine;
using QuarnTestSupport;

// Scripts whose RPC methods the network tests pack arguments for and invoke
// (Tests/Mono/NetworkScriptRPCTests.cpp). Each call leaves a line in RPCTrace.
namespace QuarnNetworkRPCTests
{
    public static class RPCTrace
    {
        private static readonly TraceLog s_Log = new TraceLog("|");

        public static void Add(string entry)
        {
            s_Log.Add(entry);
        }

        public static string Take()
        {
            return s_Log.Take();
        }
    }

    public class RPCReceiver : MonoBehaviour
    {
        public string label = "receiver";
        // The info the last WithInfo call received, read back by the test as the engine wrote it.
        public static NetworkMessageInfo lastInfo;

        [RPC]
        void Kinds(bool flag, int number, float amount, string text, Vector3 position, Quaternion rotation, byte[] data)
        {
            RPCTrace.Add(string.Format(CultureInfo.InvariantCulture, "Kinds {0} {1} {2} {3} {4},{5},{6} {7},{8},{9},{10} {11}",
                flag, number, amount, text, position.x, position.y, position.z, rotation.x, rotation.y, rotation.z,
                rotation.w, string.Join(",", Array.ConvertAll(data, b => b.ToString(CultureInfo.InvariantCulture)))));
        }

        [RPC]
        void WithInfo(int number, NetworkMessageInfo info)
        {
            lastInfo = info;
            RPCTrace.Add("WithInfo " + number);
        }

        [RPC]
        void Pair(int first, int second)
        {
            RPCTrace.Add("Pair " + first + " " + second);
        }

        [RPC]
        void Both(int number)
        {
            RPCTrace.Add(label + " Both " + number);
        }

        [RPC]
        void Text(string text)
        {
            RPCTrace.Add("Text " + text.Length + " " + text.Substring(0, 3));
        }

        [RPC]
        void Bytes(byte[] data)
        {
            RPCTrace.Add("Bytes " + data.Length);
        }

        [RPC]
        void Wide(double value)
        {
            RPCTrace.Add("Wide " + value);
        }

        void Unmarked(int number)
        {
            RPCTrace.Add("Unmarked " + number);
        }
    }

    public class RPCSecondReceiver : MonoBehaviour
    {
        [RPC]
        void Both(int number)
        {
            RPCTrace.Add("second Both " + number);
        }
    }

    public class RPCThrowingReceiver : MonoBehaviour
    {
        [RPC]
        void Both(int number)
        {
            RPCTrace.Add("thrower Both " + number);
            throw new InvalidOperationException("the RPC failed");
        }
    }

    // Told when its game object's hierarchy was network-instantiated.
    public class InstantiateReceiver : MonoBehaviour
    {
        public string label = "root";

        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            RPCTrace.Add("Instantiated " + label + " " + info.timestamp.ToString(CultureInfo.InvariantCulture));
        }
    }

    // Hears a player join, with the player as scripts declare it.
    public class PlayerMessageReceiver : MonoBehaviour
    {
        void OnPlayerConnected(NetworkPlayer player)
        {
            FieldInfo index = typeof(NetworkPlayer).GetField("index", BindingFlags.NonPublic | BindingFlags.Instance);
            RPCTrace.Add("Connected " + index.GetValue(player));
        }
    }
}
