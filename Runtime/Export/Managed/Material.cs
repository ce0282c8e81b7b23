namespace QuarnEngine
{
    public class Material : Object
    {
    }
}
