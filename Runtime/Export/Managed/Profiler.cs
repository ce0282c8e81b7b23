namespace QuarnEngine
{
    public sealed partial class Profiler
    {
        private Profiler()
        {
        }
    }
}
