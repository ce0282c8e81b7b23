namespace QuarnEngine
{
    public sealed partial class Resources
    {
        private Resources()
        {
        }
    }
}
