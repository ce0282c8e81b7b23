namespace QuarnEngineInternal
{
    public sealed partial class Reproduction
    {
        private Reproduction()
        {
        }
    }
}
