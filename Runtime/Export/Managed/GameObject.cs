namespace QuarnEngine
{
    public sealed class GameObject : Object
    {
    }
}
