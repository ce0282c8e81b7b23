// Holds an engine object in a static field, as a game keeps an asset across levels from a script.
// The object is found by name here, so that no native frame holds its wrapper.
namespace QuarnBindingsTests
{
    public static class LevelAssetHolder
    {
        static QuarnEngine.Object s_Held;

        public static void Hold(string name)
        {
            foreach (QuarnEngine.Object candidate in QuarnEngine.Resources.FindObjectsOfTypeAll(typeof(QuarnEngine.TextAsset)))
            {
                if (candidate.name == name)
                    s_Held = candidate;
            }
        }

        public static void Release()
        {
            s_Held = null;
        }
    }
}
