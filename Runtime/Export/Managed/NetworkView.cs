namespace QuarnEngine
{
    // The component that synchronises a game object over the network; its own members come with
    // the network bindings.
    public sealed partial class NetworkView : Behaviour
    {
    }
}
