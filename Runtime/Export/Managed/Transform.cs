namespace QuarnEngine
{
    public class Transform : Component
    {
    }
}
