using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The network value records, laid out as the engine keeps them so RPC arguments and the
    // message info cross whole. Their members come with the network bindings.

    // A player: 0 the server, clients from 1 upward, -1 none.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct NetworkPlayer
    {
        internal int index;
    }

    // A view ID: level prefix, ID and type (1 scene, 0 allocated); all zeros is unassigned.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct NetworkViewID
    {
        internal int a;
        internal int b;
        internal int c;
    }

    // What a script receives with an RPC: the message time in seconds, its sender and view.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct NetworkMessageInfo
    {
        internal double m_TimeStamp;
        internal NetworkPlayer m_Sender;
        internal NetworkViewID m_ViewID;

        public double timestamp { get { return m_TimeStamp; } }
        public NetworkPlayer sender { get { return m_Sender; } }
        public NetworkViewID networkView { get { return m_ViewID; } }
    }
}
