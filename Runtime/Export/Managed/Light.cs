namespace QuarnEngine
{
    // A light component; its own members come with the graphics bindings.
    public sealed partial class Light : Behaviour
    {
    }
}
