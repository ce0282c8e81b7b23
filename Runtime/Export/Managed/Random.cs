namespace QuarnEngine
{
    // The engine's random numbers for scripts: one global xorshift generator, seeded from the time
    // at start-up; setting the seed replays the same sequence.
    public sealed partial class Random
    {
        private Random()
        {
        }

        // min <= result < max; max < result <= min when min > max; min when they are equal.
        public static int Range(int min, int max)
        {
            return RandomRangeInt(min, max);
        }

        // A point inside the unit circle.
        public static Vector2 insideUnitCircle
        {
            get { return GetRandomUnitCircle(); }
        }
    }
}
