using System;
using QuarnEngine;

namespace Courtyard
{
    // The demo's two-player mode, on one machine over 127.0.0.1: the same game runs twice, once as
    // host and once as guest, and the Director hands the courtyard to this script on the "Clock"
    // (whose scene NetworkView carries its calls) when a role is given.
    //
    // The host opens the courtyard on a free port, logs it, and rings the clock by a buffered call,
    // so the guest, who comes later, still hears it. The guest joins that port and lets its pigeon
    // loose with Network.Instantiate: the pigeon flies on the guest, and its view sends its Transform
    // to the host, who tells the guest once it has seen the pigeon fly. Then the guest leaves, the
    // host hears OnPlayerDisconnected, and both quit. Each step is logged with "Demo: ".
    public class NetPlay : MonoBehaviour
    {
        // The network prefab of the pigeon (a game object with a view that sends its Transform).
        public GameObject pigeon;
        // How many times the host's clock strikes.
        public int strikes = 12;
        // How far the guest's pigeon must fly from where the host first saw it.
        public float flight = 0.5f;
        // Seconds either side waits for the other before it gives up.
        public float patience = 60.0f;

        const string kRoleVariable = "QUARN_DEMO_ROLE";
        const string kPortVariable = "QUARN_DEMO_PORT";
        const string kRoleOption = "-demo-role";
        const string kPortOption = "-demo-port";

        string m_Role;
        bool m_Playing;
        bool m_Leaving;
        bool m_Quit;
        float m_GiveUpAt;
        // The guest's own pigeon; the host remembers where it first saw its copy.
        GameObject m_Pigeon;
        bool m_PigeonSighted;
        bool m_PigeonFlew;
        Vector3 m_FirstSighting;
        bool m_ClockHeard;
        bool m_FlightSeenByHost;

        // "host" or "guest" from the command line ("-demo-role host"), else from the environment
        // (QUARN_DEMO_ROLE); null when the game plays alone, as it does (after saying so) with a role
        // it does not know.
        public static string Role()
        {
            string role = Option(kRoleOption, kRoleVariable);
            if (role == "host" || role == "guest")
                return role;
            if (!string.IsNullOrEmpty(role))
                Debug.Log("Demo: there is no role \"" + role + "\" (host or guest); playing alone");
            return null;
        }

        static string Option(string option, string variable)
        {
            string[] arguments = Environment.GetCommandLineArgs();
            for (int i = 0; arguments != null && i + 1 < arguments.Length; i++)
            {
                if (string.Equals(arguments[i], option, StringComparison.OrdinalIgnoreCase))
                    return arguments[i + 1];
            }
            return Environment.GetEnvironmentVariable(variable);
        }

        // Called by the Director in place of its own walk through the courtyard.
        public void Play(string role)
        {
            m_Role = role;
            m_Playing = true;
            // Batch mode has no window to be focused: the game plays on regardless.
            Application.runInBackground = true;
            m_GiveUpAt = Time.realtimeSinceStartup + patience;
            if (role == "host")
                OpenTheCourtyard();
            else
                VisitTheHost();
        }

        void OpenTheCourtyard()
        {
            // Port 0: the system picks a free one, which the guest learns from the log.
            NetworkConnectionError error = Network.InitializeServer(1, 0, false);
            if (error != NetworkConnectionError.NoError)
            {
                Debug.Log("Demo: the host could not open the courtyard (" + error + ")");
                Leave();
                return;
            }
            Debug.Log("Demo: the host opens the courtyard on port " + Network.player.port);
            // Buffered: a guest who joins later is sent the call when it arrives.
            networkView.RPC("Chime", RPCMode.AllBuffered, strikes);
        }

        void VisitTheHost()
        {
            int port;
            if (!int.TryParse(Option(kPortOption, kPortVariable), out port) || port <= 0 || port > 65535)
            {
                Debug.Log("Demo: the guest was not told the host's port (" + kPortVariable + ")");
                Leave();
                return;
            }
            NetworkConnectionError error = Network.Connect("127.0.0.1", port);
            Debug.Log("Demo: the guest walks to the host's courtyard on port " + port + " (" + error + ")");
            if (error != NetworkConnectionError.NoError)
                Leave();
        }

        void OnConnectedToServer()
        {
            if (!m_Playing)
                return;
            Debug.Log("Demo: the guest is in the host's courtyard as player " + Network.player);
            m_Pigeon = (GameObject)Network.Instantiate(pigeon, new Vector3(0.0f, 0.5f, -4.0f), Quaternion.identity, 0);
            if (m_Pigeon == null)
            {
                Debug.Log("Demo: the guest has no pigeon to let loose");
                Network.Disconnect();
                return;
            }
            // It flies here, where it is owned; the host's copy follows the state its view sends.
            m_Pigeon.AddComponent(typeof(Pigeon));
            Debug.Log("Demo: the guest lets its pigeon loose at " + Describe(m_Pigeon.transform.position) + " (" +
                      (m_Pigeon.networkView.isMine ? "its own" : "not its own") + ")");
        }

        void OnFailedToConnect(NetworkConnectionError error)
        {
            if (!m_Playing)
                return;
            Debug.Log("Demo: the guest could not reach the host (" + error + ")");
            Leave();
        }

        [RPC]
        void Chime(int count, NetworkMessageInfo info)
        {
            if (audio != null)
                audio.Play();
            if (Network.isServer)
            {
                Debug.Log("Demo: the host's clock strikes " + count);
                return;
            }
            m_ClockHeard = true;
            Debug.Log("Demo: the guest hears the host's clock strike " + count + " (a buffered call from player " +
                      info.sender + ")");
            LeaveWhenDone();
        }

        void OnPlayerConnected(NetworkPlayer player)
        {
            if (m_Playing)
                Debug.Log("Demo: a guest joins the courtyard as player " + player);
        }

        void Update()
        {
            if (!m_Playing || m_Leaving)
                return;
            if (Time.realtimeSinceStartup > m_GiveUpAt)
            {
                Debug.Log("Demo: the " + m_Role + " waited " + patience + " s in vain and gives up");
                Leave();
                return;
            }
            if (Network.isServer && !m_PigeonFlew)
                WatchTheGuestsPigeon();
        }

        // The guest's pigeon on the host: a network view of the pigeon's that this player does not own.
        void WatchTheGuestsPigeon()
        {
            GameObject seen = null;
            foreach (NetworkView view in (NetworkView[])FindObjectsOfType(typeof(NetworkView)))
            {
                if (view.gameObject != pigeon && view.gameObject.name.StartsWith("Pigeon") && !view.isMine)
                    seen = view.gameObject;
            }
            if (seen == null)
                return;
            Vector3 at = seen.transform.position;
            if (!m_PigeonSighted)
            {
                m_PigeonSighted = true;
                m_FirstSighting = at;
                Debug.Log("Demo: the host sees the guest's pigeon at " + Describe(at) + " (player " +
                          seen.networkView.owner + "'s)");
                return;
            }
            if (Vector3.Distance(at, m_FirstSighting) < flight)
                return;
            m_PigeonFlew = true;
            Debug.Log("Demo: the host sees the guest's pigeon fly to " + Describe(at));
            networkView.RPC("PigeonSeenFlying", RPCMode.Others);
        }

        [RPC]
        void PigeonSeenFlying()
        {
            m_FlightSeenByHost = true;
            Debug.Log("Demo: the guest's pigeon flies to " +
                      (m_Pigeon != null ? Describe(m_Pigeon.transform.position) : "nowhere") + ", and the host saw it");
            LeaveWhenDone();
        }

        // The guest leaves once it heard the clock and the host saw its pigeon fly.
        void LeaveWhenDone()
        {
            if (!m_ClockHeard || !m_FlightSeenByHost || m_Leaving)
                return;
            m_Leaving = true;
            Debug.Log("Demo: the guest says goodbye to the host");
            Network.Disconnect();
        }

        void OnDisconnectedFromServer(NetworkDisconnection info)
        {
            if (!m_Playing || m_Quit)
                return;
            Debug.Log("Demo: the " + m_Role + " is disconnected (" + info + ")");
            Leave();
        }

        void OnPlayerDisconnected(NetworkPlayer player)
        {
            if (!m_Playing)
                return;
            Debug.Log("Demo: OnPlayerDisconnected: player " + player + " has left the courtyard");
            // Nothing of the guest's stays behind: its calls, and its pigeon.
            Network.RemoveRPCs(player);
            Network.DestroyPlayerObjects(player);
            Debug.Log("Demo: the host closes the courtyard");
            Leave();
        }

        // Disconnected (if still connected), the player quits.
        void Leave()
        {
            if (m_Quit)
                return;
            m_Quit = true;
            m_Leaving = true;
            if (Network.peerType != NetworkPeerType.Disconnected)
                Network.Disconnect();
            Debug.Log("Demo: the " + m_Role + " leaves");
            Application.Quit();
        }

        static string Describe(Vector3 value)
        {
            return "(" + value.x.ToString("0.00") + ", " + value.y.ToString("0.00") + ", " + value.z.ToString("0.00") + ")";
        }
    }
}
