using System;
using System.Collections;
using System.Reflection;
using QuarnEngine;

namespace NetworkScriptsGames
{
    // One script for every player of the network game: the role ("server", "client", or "late" for
    // the client that joins after the first left) and the server's port come in the environment. The server starts on port 0 and logs
    // "Network scripts: port <n>"; the client joins it on 127.0.0.1. Each side logs one line per
    // value it saw ("Network scripts: <side> <row> <value>") and "Network scripts: <side> done" when
    // it leaves; the test compares the two logs. Rows whose rule is a logged error print a marker
    // line first.
    public class NetworkScriptsDriver : MonoBehaviour
    {
        // The network prefab (a game object with a view only), from the game's data.
        public GameObject prefab;
        GameObject m_Made;
        bool m_PrefabSeen;
        bool m_PrefabLogged;
        bool m_PrefabGone;
        bool m_ReceivedAgain;
        // A view whose state changes every frame, taken out of the client's scope by the server.
        NetworkView m_ScopedView;
        int m_ScopedCounter;
        int m_ScopedReads;
        float m_ScopeCheckAt = -1.0f;
        bool m_ScopeChecked;
        int m_PlayersServed;
        int m_PlayersLeft;
        string m_Side;
        NetworkView m_View;
        NetworkView m_ClientView;
        NetworkView m_GroupView;
        BitStream m_KeptStream;
        bool m_StateWritten;
        bool m_StateRead;
        bool m_ClientStateRead;
        int m_RPCsReceived;
        bool m_Finished;
        float m_Deadline;

        void Log(string row, object value)
        {
            Debug.Log("Network scripts: " + m_Side + " " + row + " " + value);
        }

        void Marker(string text)
        {
            Debug.Log("Network scripts: marker " + text);
        }

        // A scene view ID, as the scene would give it: level prefix 0, the ID, type 1.
        static NetworkViewID SceneID(int id)
        {
            object boxed = NetworkViewID.unassigned;
            Type type = typeof(NetworkViewID);
            BindingFlags flags = BindingFlags.NonPublic | BindingFlags.Instance;
            type.GetField("b", flags).SetValue(boxed, id);
            type.GetField("c", flags).SetValue(boxed, 1);
            return (NetworkViewID)boxed;
        }

        NetworkView AddView(NetworkViewID id)
        {
            GameObject holder = new GameObject("View " + id);
            NetworkScriptsDriver driver = (NetworkScriptsDriver)holder.AddComponent(typeof(NetworkScriptsDriver));
            driver.m_Side = m_Side;
            driver.m_Owner = this;
            NetworkView view = (NetworkView)holder.AddComponent(typeof(NetworkView));
            view.viewID = id;
            view.observed = driver;
            view.stateSynchronization = NetworkStateSynchronization.ReliableDeltaCompressed;
            // The view joins the synchronised list at its next enable.
            view.enabled = false;
            view.enabled = true;
            return view;
        }

        // The driver on the game object "Driver" runs the game; the ones on the views only forward.
        NetworkScriptsDriver m_Owner;
        NetworkScriptsDriver Main { get { return m_Owner != null ? m_Owner : this; } }

        void Start()
        {
            if (m_Owner != null)
                return;
            m_Side = Environment.GetEnvironmentVariable("QUARN_TEST_NETWORK_ROLE");
            m_Deadline = Time.realtimeSinceStartup + 60.0f;
            Application.runInBackground = true;
            Log("connections-disconnected", Network.connections.Length);
            Log("peer-type-disconnected", Network.peerType);
            Unassigned();
            Mends();
            Log("nat-facilitator-ip", Network.natFacilitatorIP);
            Log("tester-ip", "'" + Network.connectionTesterIP + "'");
            Log("master-ip", "'" + MasterServer.ipAddress + "'");
            Log("ports", OutsidePorts());
            // Each setter given its own getter's value leaves its server where it was.
            Network.natFacilitatorPort = Network.natFacilitatorPort;
            Network.connectionTesterPort = Network.connectionTesterPort;
            Network.proxyPort = Network.proxyPort;
            MasterServer.port = MasterServer.port;
            Log("ports-round-trip", OutsidePorts());
            // The server names the master server itself; the client finds it through the
            // environment's host and port; the late joiner has none and is told so.
            if (m_Side == "server")
            {
                MasterServer.ipAddress = "127.0.0.1";
                MasterServer.port = int.Parse(Environment.GetEnvironmentVariable("QUARN_TEST_MASTER_PORT"));
            }
            else if (m_Side == "late")
            {
                Marker("unresolved-master");
                MasterServer.RequestHostList("QuarnNetworkTest");
            }
            if (m_Side == "server")
                BadInput();
            if (m_Side == "server")
            {
                NetworkConnectionError error = Network.InitializeServer(4, 0, false);
                Log("initialize", error);
                if (m_View == null)
                    m_View = AddView(SceneID(1));
                m_GroupView = AddView(SceneID(2));
                m_GroupView.group = 5;
                m_ScopedView = AddView(SceneID(3));
                MasterServer.RegisterHost("QuarnNetworkTest", "Loopback game", "a comment");
                Debug.Log("Network scripts: port " + Network.player.port);
            }
            else
            {
                int port = int.Parse(Environment.GetEnvironmentVariable("QUARN_TEST_NETWORK_PORT"));
                m_ServerPort = port;
                m_View = AddView(SceneID(1));
                m_GroupView = AddView(SceneID(2));
                m_GroupView.group = 5;
                m_ScopedView = AddView(SceneID(3));
                Log("connect", Network.Connect("127.0.0.1", port));
            }
            StartCoroutine(PingLoopback());
        }

        void Unassigned()
        {
            NetworkViewID none = NetworkViewID.unassigned;
            Log("unassigned-text", none.ToString());
            Log("unassigned-equal", none == NetworkViewID.unassigned);
            Log("scene-equal", SceneID(1) == SceneID(1));
            Log("scene-differ", SceneID(1) != SceneID(2));
            Log("scene-text", SceneID(3).ToString());
        }

        // Script arguments the engine refuses with an error rather than cut or wrap.
        void Mends()
        {
            Marker("long-password");
            Network.incomingPassword = new string('p', 300);
            Log("long-password-kept", Network.incomingPassword.Length);
            Marker("negative-connections");
            Log("negative-connections", Network.InitializeServer(-1, 0, false));
            Marker("null-ips");
            Log("null-ips", Network.Connect((string[])null, 1));
            Marker("null-ip-element");
            Log("null-ip-element", Network.Connect(new string[] { "127.0.0.1", null }, 1));
            Marker("long-connect-password");
            Log("long-connect-password", Network.Connect("127.0.0.1", 1, new string('q', 256)));
            Marker("mends-done");
            Ping ping = new Ping("127.0.0.1");
            ping.DestroyPing();
            Log("destroyed-ping", ping.isDone + " " + ping.time + " '" + ping.ip + "'");
            // Pings left to the collector release their records from the finalizer thread.
            AbandonPings();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Log("abandoned-pings", "collected");
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        void AbandonPings()
        {
            for (int i = 0; i < 20; ++i)
                new Ping("127.0.0.1");
        }

        IEnumerator PingLoopback()
        {
            Ping ping = new Ping("127.0.0.1");
            float end = Time.realtimeSinceStartup + 20.0f;
            while (!ping.isDone && Time.realtimeSinceStartup < end)
                yield return null;
            Log("ping-done", ping.isDone + " " + (ping.time >= 0) + " " + ping.ip);
        }

        static string OutsidePorts()
        {
            return Network.natFacilitatorPort + " " + Network.connectionTesterPort + " " + Network.proxyPort + " " +
                   MasterServer.port;
        }

        void OnFailedToConnectToMasterServer(NetworkConnectionError error)
        {
            if (m_Owner != null)
                return;
            Log("master-failed", error);
        }

        void OnMasterServerEvent(MasterServerEvent happened)
        {
            if (m_Owner != null)
                return;
            Log("master-event-" + happened, "");
            if (happened != MasterServerEvent.HostListReceived)
                return;
            HostData[] hosts = MasterServer.PollHostList();
            if (hosts.Length == 0)
            {
                // The server's registration may not have arrived yet.
                StartCoroutine(RequestHostsAgain());
                return;
            }
            Log("host-count", hosts.Length);
            HostData host = hosts[0];
            Log("host", host.useNat + " " + host.gameType + " " + host.gameName + " " + host.connectedPlayers + " " +
                        host.playerLimit + " " + host.ip.Length + " " + (host.port == m_ServerPort) + " " +
                        host.passwordProtected + " " + host.comment + " " + (host.guid.Length > 0));
            m_HostListed = true;
            MasterServer.ClearHostList();
            Log("host-count-cleared", MasterServer.PollHostList().Length);
        }

        IEnumerator RequestHostsAgain()
        {
            float end = Time.realtimeSinceStartup + 0.3f;
            while (Time.realtimeSinceStartup < end)
                yield return null;
            MasterServer.RequestHostList("QuarnNetworkTest");
        }

        int m_ServerPort;
        bool m_HostListed;

        // Hostile arguments: each row raises the documented exception or logs an error, and the
        // player goes on.
        void BadInput()
        {
            GameObject plain = new GameObject("Plain");
            NetworkView doomed = (NetworkView)plain.AddComponent(typeof(NetworkView));
            QuarnEngine.Object.DestroyImmediate(doomed);
            string huge = new string('x', 5000);
            object[] hugeArguments = new object[100000];
            Row("rpc-on-destroyed-view", delegate { doomed.RPC("Nothing", RPCMode.All); });
            Row("group-of-destroyed-view", delegate { doomed.group = 1; });
            Row("find-huge-id", delegate { Log("find-huge-id-result", NetworkView.Find(SceneID(int.MaxValue)) == null); });
            Row("instantiate-null", delegate { Network.Instantiate(null, Vector3.zero, Quaternion.identity, 0); });
            GameObject gone = new GameObject("Gone");
            QuarnEngine.Object.DestroyImmediate(gone);
            Row("instantiate-destroyed", delegate { Network.Instantiate(gone, Vector3.zero, Quaternion.identity, 0); });
            Row("instantiate-unlisted", delegate { Network.Instantiate(plain.transform, Vector3.zero, Quaternion.identity, 0); });
            Row("instantiate-bad-group", delegate { Network.Instantiate(plain, Vector3.zero, Quaternion.identity, 77); });
            Row("destroy-null", delegate { Network.Destroy((QuarnEngine.Object)null); });
            Row("destroy-unknown", delegate { Network.Destroy(SceneID(9999)); });
            Row("close-negative", delegate { Network.CloseConnection(NetworkPlayerOf(-5), true); });
            Row("close-huge", delegate { Network.CloseConnection(NetworkPlayerOf(int.MaxValue), true); });
            Row("ping-negative", delegate { Log("ping-negative-result", Network.GetLastPing(NetworkPlayerOf(-7))); });
            Row("ip-huge", delegate { Log("ip-huge-result", "'" + NetworkPlayerOf(int.MaxValue).ipAddress + "'"); });
            Row("receiving-bad-group", delegate { Network.SetReceivingEnabled(NetworkPlayerOf(1), -1, false); });
            Row("sending-bad-group", delegate { Network.SetSendingEnabled(32, false); });
            Row("sending-player-bad-group", delegate { Network.SetSendingEnabled(NetworkPlayerOf(int.MinValue), int.MaxValue, false); });
            Row("view-bad-group", delegate { m_BadView.group = 40; Log("view-bad-group-kept", m_BadView.group); });
            Row("remove-rpcs-huge", delegate { Network.RemoveRPCs(NetworkPlayerOf(int.MaxValue), 31); });
            Row("destroy-player-objects-negative", delegate { Network.DestroyPlayerObjects(NetworkPlayerOf(-1)); });
            Row("max-connections-negative", delegate { Network.maxConnections = -3; });
            Row("minimum-view-ids-negative", delegate { Network.minimumAllocatableViewIDs = -1; });
            Row("huge-connect-ip", delegate { Log("huge-connect-ip-result", Network.Connect(huge, 1)); });
            Row("huge-ip-list", delegate { Log("huge-ip-list-result", Network.Connect(new string[100000], 1)); });
            Row("huge-master-address", delegate { MasterServer.ipAddress = huge; });
            Row("huge-game-type", delegate { MasterServer.RequestHostList(huge); });
            Row("huge-facilitator", delegate { Network.natFacilitatorIP = huge; Network.natFacilitatorIP = ""; });
            Row("huge-ping", delegate { new Ping(huge).DestroyPing(); });
            Row("null-ping", delegate { new Ping(null).DestroyPing(); });
            Row("rpc-huge-arguments", delegate { m_BadView.RPC("Nothing", RPCMode.All, hugeArguments); });
            Row("rpc-null-name", delegate { m_BadView.RPC(null, RPCMode.All); });
            Row("rpc-null-arguments", delegate { m_BadView.RPC("Nothing", RPCMode.All, (object[])null); });
            Row("scope-destroyed", delegate { doomed.SetScope(NetworkPlayerOf(1), true); });
            QuarnEngine.Object.DestroyImmediate(plain);
            // The master server address is set again for the rows that follow.
            MasterServer.ipAddress = "127.0.0.1";
            Marker("bad-input-done");
        }

        NetworkView m_BadView { get { return m_View != null ? m_View : (m_View = AddView(SceneID(1))); } }

        delegate void Call();

        void Row(string name, Call call)
        {
            Marker("bad " + name);
            try
            {
                call();
                Log("bad " + name, "returned");
            }
            catch (Exception exception)
            {
                Log("bad " + name, exception.GetType().Name);
            }
        }

        void OnPlayerConnected(NetworkPlayer player)
        {
            if (m_Owner != null)
                return;
            // The player joining after the first left sees only what stayed in the buffer.
            if (m_PlayersServed++ > 0)
            {
                Log("late-connected", player);
                return;
            }
            Log("player-connected", player);
            Log("server-connections", Network.connections.Length + " " + Network.connections[0]);
            Log("ping-same", Network.GetAveragePing(player) == Network.GetLastPing(player));
            m_View.RPC("AllKinds", RPCMode.Others, true, 42, 1.5f, "text", player, m_View.viewID,
                       new Vector3(1, 2, 3), new Quaternion(0, 0, 0, 1));
            m_View.RPC("Targeted", player, 7);
            // A group whose sending is off sends nothing; on again, it sends.
            Log("group-of-view", m_GroupView.group);
            Network.SetSendingEnabled(5, false);
            m_GroupView.RPC("Grouped", RPCMode.Others, 1);
            Network.SetSendingEnabled(5, true);
            m_GroupView.RPC("Grouped", RPCMode.Others, 2);
            m_View.RPC("Buffered", RPCMode.AllBuffered, 8);
            Network.RemoveRPCs(m_View.viewID);
            m_ScopedView.RPC("Kept", RPCMode.OthersBuffered, 9);
            Log("scope-set", m_View.SetScope(player, true));
            Marker("scope-unknown");
            Log("scope-unknown", m_View.SetScope(NetworkPlayerOf(9), true));
            m_Made = (GameObject)Network.Instantiate(prefab, new Vector3(1, 2, 3), Quaternion.identity, 0);
            Log("instantiated", (m_Made != null) + " " + (m_Made != null && m_Made != prefab) + " " +
                                (m_Made != null ? m_Made.transform.position.ToString() : "-") + " " +
                                (m_Made != null ? m_Made.networkView.viewID.isMine.ToString() : "-"));
            // Its view observes its Transform: the move reaches the client as state.
            if (m_Made != null)
                m_Made.transform.position = new Vector3(4, 5, 6);
        }

        // The instance of the network prefab in this player, if any.
        GameObject FindMade()
        {
            foreach (NetworkView view in (NetworkView[])FindObjectsOfType(typeof(NetworkView)))
                if (view.gameObject != prefab && view.gameObject.name.StartsWith("NetPrefab"))
                    return view.gameObject;
            return null;
        }

        // The client saw the server's instance: the server destroys it everywhere.
        [RPC]
        void SawPrefab(NetworkMessageInfo info)
        {
            NetworkScriptsDriver main = Main;
            main.Log("prefab-seen-by", info.sender);
            main.m_GroupView.RPC("Grouped", RPCMode.Others, 3);
            main.Log("scope-out", main.m_ScopedView.SetScope(info.sender, false));
            // Destruction leaves the buffered instantiation; removed, a later joiner never makes it.
            Network.RemoveRPCs(main.m_Made.networkView.viewID);
            Network.Destroy(main.m_Made.networkView.viewID);
            main.StartCoroutine(main.DestroyedHere());
        }

        // Destruction, as every destruction by a script, is done at the end of the frame.
        IEnumerator DestroyedHere()
        {
            yield return null;
            Log("destroyed-here", FindMade() == null);
        }

        void WatchPrefab()
        {
            GameObject made = FindMade();
            if (!m_PrefabLogged && made != null)
            {
                m_PrefabLogged = true;
                Log("prefab-seen", made.networkView.viewID.isMine + " " + made.networkView.viewID.owner);
            }
            if (!m_PrefabSeen && made != null && made.transform.position == new Vector3(4, 5, 6))
            {
                m_PrefabSeen = true;
                Log("prefab-moved", made.transform.position);
                // Group 5 from the server is not received until the prefab is gone (the destruction
                // travels after the call the server makes on group 5 first).
                Network.SetReceivingEnabled(Network.connections[0], 5, false);
                m_View.RPC("SawPrefab", RPCMode.Server);
            }
            else if (m_PrefabSeen && !m_PrefabGone && made == null)
            {
                m_PrefabGone = true;
                Log("prefab-gone", "");
                // Out of scope since before the destruction: no state of view 3 comes any more.
                Log("scoped-state-before", m_ScopedReads > 0);
                m_ScopedReads = 0;
                m_ScopeCheckAt = Time.realtimeSinceStartup + 0.6f;
                Network.SetReceivingEnabled(Network.connections[0], 5, true);
                m_View.RPC("AskGrouped", RPCMode.Server);
            }
        }

        [RPC]
        void Kept(int number)
        {
            Main.Log("rpc-kept", number);
            if (Main.m_Side == "late")
                Main.StartCoroutine(Main.LeaveLate());
        }

        // The buffer is replayed in order: a moment after the last call, all of it has come.
        IEnumerator LeaveLate()
        {
            float end = Time.realtimeSinceStartup + 1.0f;
            while (Time.realtimeSinceStartup < end)
                yield return null;
            Log("late-prefab", FindMade() == null ? "none" : "found");
            Network.Disconnect();
        }

        [RPC]
        void AskGrouped()
        {
            Main.m_GroupView.RPC("Grouped", RPCMode.Others, 4);
        }

        static NetworkPlayer NetworkPlayerOf(int index)
        {
            object boxed = new NetworkPlayer();
            typeof(NetworkPlayer).GetField("index", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(boxed, index);
            return (NetworkPlayer)boxed;
        }

        void OnConnectedToServer()
        {
            if (m_Owner != null)
                return;
            if (m_Side == "late")
            {
                Log("connected", Network.peerType);
                return;
            }
            Log("connected", Network.peerType);
            NetworkPlayer[] connections = Network.connections;
            Log("client-connections", connections.Length + " " + (connections.Length > 0 ? connections[0].ToString() : "-"));
            Log("player-index", Network.player);
            Log("ping-same", Network.GetAveragePing(connections[0]) == Network.GetLastPing(connections[0]));
            Log("scene-owner", m_View.viewID.owner + " " + m_View.viewID.isMine);
            NetworkViewID mine = Network.AllocateViewID();
            Log("allocated-mine", mine.isMine + " " + (mine.owner == Network.player));
            m_ClientView = AddView(mine);
            m_View.RPC("ClientView", RPCMode.Server, mine);
            MasterServer.RequestHostList("QuarnNetworkTest");
        }

        [RPC]
        void ClientView(NetworkViewID id, NetworkMessageInfo info)
        {
            Main.Log("client-view", id.owner + " " + (id.owner == info.sender));
            Main.m_ClientView = Main.AddView(id);
        }

        [RPC]
        void AllKinds(bool flag, int number, float amount, string text, NetworkPlayer player, NetworkViewID view,
                      Vector3 position, Quaternion rotation, NetworkMessageInfo info)
        {
            Main.Log("rpc-all-kinds", flag + " " + number + " " + amount + " " + text + " " + player + " " + view + " " +
                                      position + " " + rotation + " from " + info.sender);
            ++Main.m_RPCsReceived;
        }

        [RPC]
        void Targeted(int number)
        {
            Main.Log("rpc-targeted", number);
            ++Main.m_RPCsReceived;
        }

        [RPC]
        void Grouped(int number)
        {
            Main.Log("rpc-grouped-" + number, "");
            if (number == 4)
                Main.m_ReceivedAgain = true;
        }

        [RPC]
        void Buffered(int number)
        {
            Main.Log("rpc-buffered", number);
        }

        [RPC]
        void FromClient(string text, NetworkMessageInfo info)
        {
            Main.Log("rpc-from-client", text + " " + info.sender);
        }

        void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info)
        {
            Main.Serialized(stream, info);
        }

        void Serialized(BitStream stream, NetworkMessageInfo info)
        {
            if (info.networkView == SceneID(3))
            {
                if (stream.isWriting)
                    ++m_ScopedCounter;
                stream.Serialize(ref m_ScopedCounter);
                if (!stream.isWriting)
                    ++m_ScopedReads;
                return;
            }
            bool flag = true;
            char letter = 'Q';
            short small = -1234;
            int number = 123456;
            float amount = 2.5f;
            Vector3 position = new Vector3(4, 5, 6);
            Quaternion rotation = new Quaternion(0, 1, 0, 0);
            NetworkViewID view = SceneID(1);
            string text = m_Side + "-state";
            if (stream.isWriting)
            {
                if (m_StateWritten)
                    return;
            }
            else
            {
                flag = false;
                letter = ' ';
                small = 0;
                number = 0;
                amount = 0;
                position = Vector3.zero;
                rotation = Quaternion.identity;
                view = NetworkViewID.unassigned;
                text = "";
            }
            stream.Serialize(ref flag);
            stream.Serialize(ref letter);
            stream.Serialize(ref small);
            stream.Serialize(ref number);
            stream.Serialize(ref amount);
            stream.Serialize(ref position);
            stream.Serialize(ref rotation);
            stream.Serialize(ref view);
            stream.Serialize(ref text);
            if (stream.isWriting)
            {
                m_StateWritten = true;
                Log("state-written " + info.networkView, info.sender + " " + info.timestamp);
                m_KeptStream = stream;
                return;
            }
            string row = info.networkView == SceneID(1) ? "state-read-scene" : "state-read-client-view";
            Log(row, flag + " " + letter + " " + small + " " + number + " " + amount + " " + position + " " + rotation +
                         " " + view + " " + text + " from " + info.sender);
            if (info.networkView == SceneID(1))
                m_StateRead = true;
            else
                m_ClientStateRead = true;
        }

        void Update()
        {
            if (m_Owner != null || m_Finished)
                return;
            if (m_KeptStream != null)
            {
                try
                {
                    int late = 1;
                    m_KeptStream.Serialize(ref late);
                    Log("kept-stream", "no exception");
                }
                catch (NullReferenceException)
                {
                    Log("kept-stream", "NullReferenceException");
                }
                m_KeptStream = null;
            }
            if (Time.realtimeSinceStartup > m_Deadline)
            {
                Log("timeout", "state " + m_StateRead + " rpcs " + m_RPCsReceived);
                Finish();
                return;
            }
            if (m_Side == "client")
                WatchPrefab();
            if (m_Side == "client" && !m_ScopeChecked && m_ScopeCheckAt > 0 && Time.realtimeSinceStartup > m_ScopeCheckAt)
            {
                m_ScopeChecked = true;
                Log("scoped-state-after", m_ScopedReads);
            }
            if (m_Side == "client" && m_StateRead && m_RPCsReceived >= 2 && m_StateWritten && m_HostListed &&
                m_PrefabGone && m_ReceivedAgain && m_ScopeChecked)
            {
                m_View.RPC("FromClient", RPCMode.Server, "bye");
                m_StateWritten = false;
                m_RPCsReceived = -100;
                StartCoroutine(Leave());
            }
        }

        IEnumerator Leave()
        {
            // The state and the call go out before the connection closes.
            float end = Time.realtimeSinceStartup + 1.0f;
            while (Time.realtimeSinceStartup < end)
                yield return null;
            Network.Disconnect();
        }

        void OnDisconnectedFromServer(NetworkDisconnection info)
        {
            if (m_Owner != null)
                return;
            if (m_ThroughProxy)
            {
                Log("proxy-disconnected", (int)info);
                Finish();
                return;
            }
            Log("disconnected", (int)info);
            StartCoroutine(AfterDisconnect());
        }

        // The message comes as the connection closes; the peer is disconnected a frame later.
        IEnumerator AfterDisconnect()
        {
            yield return null;
            Log("after-disconnect", Network.connections.Length + " " + Network.peerType);
            if (m_Side == "late")
                ConnectThroughProxy();
            else
                Finish();
        }

        // The late joiner asks the stand-in proxy (the environment's host and port) for the server,
        // which is behind no proxy: the proxy turns it away and closes the connection.
        bool m_ThroughProxy;
        void ConnectThroughProxy()
        {
            m_ThroughProxy = true;
            Network.logLevel = NetworkLogLevel.Informational;
            Network.useProxy = true;
            Network.proxyPort = Network.proxyPort;
            Marker("through-proxy");
            Log("proxy-connect", Network.Connect("127.0.0.1", m_ServerPort));
        }

        void OnPlayerDisconnected(NetworkPlayer player)
        {
            if (m_Owner != null)
                return;
            Log(m_PlayersLeft == 0 ? "player-disconnected" : "late-disconnected",
                player + " client-state " + m_ClientStateRead);
            if (++m_PlayersLeft == 2)
                Finish();
        }

        void Finish()
        {
            if (m_Finished)
                return;
            m_Finished = true;
            Log("done", "");
            Application.Quit();
        }
    }
}
