using QuarnEngine;

namespace ScriptGames
{
    // The windowed player's test game: says when its frames run ("WINDOW frame <n>" for the first
    // and every tenth), and when it is asked to quit; told so, it refuses the first quit.
    public class WindowProbe : MonoBehaviour
    {
        public bool cancelFirstQuit = false;
        [System.NonSerialized] public int frames;
        [System.NonSerialized] public int quits;

        void Update()
        {
            frames++;
            if (frames == 1 || frames % 10 == 0)
                Debug.Log("WINDOW frame " + frames);
        }

        void OnApplicationQuit()
        {
            quits++;
            Debug.Log("WINDOW OnApplicationQuit " + quits);
            if (cancelFirstQuit && quits == 1)
            {
                Application.CancelQuit();
                Debug.Log("WINDOW cancelled the quit");
            }
        }
    }
}
