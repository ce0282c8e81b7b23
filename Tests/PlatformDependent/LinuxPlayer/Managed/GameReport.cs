using System;
using QuarnEngine;

namespace ScriptGames
{
    // How a test game tells its test what happened, through the player's log: "EVENT <who> <what>"
    // for each callback whose order the test checks, "PASS <what>" or "FAIL <what>" for each check
    // the game makes itself, and at the end "GAME PASSED <game>" (or "GAME FAILED <game>"), after
    // which the game quits the player.
    public static class GameReport
    {
        // A game that has not finished by then fails rather than run until the test gives up.
        private const double kGiveUpSeconds = 60.0;
        private const double kFrameAllowance = 0.05;
        private const double kLateAllowance = 5.0;

        private static int s_Failures;
        private static bool s_Finished;
        private static DateTime s_Started = DateTime.UtcNow;

        public static void Event(string who, string what)
        {
            Debug.Log("EVENT " + who + " " + what);
        }

        public static void Check(bool condition, string what)
        {
            if (condition)
            {
                Debug.Log("PASS " + what);
                return;
            }
            s_Failures++;
            Debug.LogError("FAIL " + what);
        }

        public static void CheckEqual(object expected, object actual, string what)
        {
            bool equal = expected == null ? actual == null : expected.Equals(actual);
            Check(equal, what + " (expected " + Describe(expected) + ", got " + Describe(actual) + ")");
        }

        public static bool Near(float a, float b)
        {
            return Math.Abs(a - b) < 0.001f;
        }

        public static bool Near(Vector3 a, Vector3 b)
        {
            return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
        }

        // Whether the real time since `start` (Seconds) fits a wait of `seconds` of game time. The
        // game's clock is the real clock read at the start of each frame, so a wait asked for in
        // the middle of a frame may end up to that frame's length early in real time.
        public static bool WaitedAbout(double start, double seconds)
        {
            double waited = Seconds - start;
            return waited >= seconds - kFrameAllowance && waited < seconds + kLateAllowance;
        }

        // Real seconds since the game's scripts first ran.
        public static double Seconds
        {
            get { return (DateTime.UtcNow - s_Started).TotalSeconds; }
        }

        // Fails and finishes the game once it has run too long; true when it did.
        public static bool GiveUpIfLate(string game)
        {
            if (s_Finished || Seconds < kGiveUpSeconds)
                return false;
            Check(false, game + " finished in time");
            Finish(game);
            return true;
        }

        public static bool Finished
        {
            get { return s_Finished; }
        }

        public static void Finish(string game)
        {
            if (s_Finished)
                return;
            s_Finished = true;
            Debug.Log((s_Failures == 0 ? "GAME PASSED " : "GAME FAILED ") + game);
            Application.Quit();
        }

        private static string Describe(object value)
        {
            return value == null ? "null" : value.ToString();
        }
    }
}
