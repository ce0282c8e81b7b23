using System.Runtime.InteropServices;
using System.Threading;
using QuarnEngine;

namespace ScriptGames
{
    // Runs a recursion without end on the thread the scene names: its plug-in's, on the main thread
    // ("main", this script's Start), on a thread of the script's own ("thread") or in a thread-pool
    // item ("pool"); or its own managed one on the main thread ("managed"), which the runtime turns
    // into the script's exception, after which the game runs on and quits.
    public class StackOverflowProbe : MonoBehaviour
    {
        [DllImport("QuarnCrashPlugin")]
        static extern int QuarnCrashPluginOverflowStack();

        public string where = "main";

        static void Overflow(object where)
        {
            GameReport.Event("Overflow", "on " + where);
            QuarnCrashPluginOverflowStack();
            GameReport.Event("Overflow", "survived");
        }

        static int Recurse(int depth)
        {
            return depth < 0 ? 0 : Recurse(depth + 1) + 1;
        }

        void Start()
        {
            if (where == "managed")
            {
                GameReport.Event("Overflow", "managed recursion");
                Recurse(1);
            }
            else if (where == "thread")
            {
                new Thread(Overflow).Start(where);
            }
            else if (where == "pool")
            {
                ThreadPool.QueueUserWorkItem(Overflow, where);
            }
            else
            {
                Overflow(where);
            }
        }

        void Update()
        {
            if (where != "managed")
                return;
            GameReport.Event("Overflow", "game runs on");
            Application.Quit();
        }
    }
}
