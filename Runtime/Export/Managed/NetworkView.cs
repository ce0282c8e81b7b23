namespace QuarnEngine
{
    // The component that synchronises a game object over the network and carries its RPCs.
    public sealed partial class NetworkView : Behaviour
    {
        // Calls the method marked RPC on the scripts of this view's game object, on the peers the
        // mode selects (or on one player); the arguments must match the method's parameters.
        public void RPC(string name, RPCMode mode, params object[] args)
        {
            Internal_RPC(name, mode, args);
        }

        public void RPC(string name, NetworkPlayer target, params object[] args)
        {
            Internal_RPC_Target(name, target, args);
        }

        public NetworkViewID viewID
        {
            get { NetworkViewID id; Internal_GetViewID(out id); return id; }
            set { Internal_SetViewID(value); }
        }

        public bool isMine { get { return viewID.isMine; } }
        public NetworkPlayer owner { get { return viewID.owner; } }
    }
}
