using System.Runtime.InteropServices;
using QuarnEngine;

namespace ScriptGames
{
    // A game whose script calls a native plug-in that writes through a null pointer: the player's
    // crash reporter, not the game, has the last word.
    public class CrashProbe : MonoBehaviour
    {
        [DllImport("QuarnCrashPlugin")]
        static extern void QuarnCrashPluginWriteThroughNull();

        void Start()
        {
            GameReport.Event("Crash", "calling the plug-in");
            QuarnCrashPluginWriteThroughNull();
            GameReport.Event("Crash", "survived");
        }
    }
}
