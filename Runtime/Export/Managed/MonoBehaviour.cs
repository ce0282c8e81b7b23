namespace QuarnEngine
{
    // Base of every script component. Its constructor is an internal call.
    public partial class MonoBehaviour : Behaviour
    {
    }
}
