namespace QuarnEngine
{
    public sealed class Camera : Behaviour
    {
    }
}
