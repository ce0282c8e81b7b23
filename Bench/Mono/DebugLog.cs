// The managed side of the log benchmark: a loop of Debug.Log calls with one fixed line, as a script
// logging in its Update would make them.

using QuarnEngine;

namespace QuarnLogBench
{
    public static class DebugLogLoop
    {
        public const string kLine = "The fountain's jets stand 1.25 high";

        public static int LogLines(int count)
        {
            int i = 0;
            for (; i < count; ++i)
                Debug.Log(kLine);
            return i;
        }
    }
}
