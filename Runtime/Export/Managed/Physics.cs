namespace QuarnEngine
{
    public sealed partial class Physics
    {
        private Physics()
        {
        }
    }
}
