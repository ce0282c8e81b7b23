namespace QuarnEngine
{
    // The game's clocks (all members are internal calls, Time in BaseClass.cs, generated).
    public sealed partial class Time
    {
        private Time()
        {
        }
    }
}
