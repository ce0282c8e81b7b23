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

    // The windowed player's picture: its camera clears the window to one of three colours, the
    // next one on each press of the space bar ("PRESENT colour <index>" once it is set), so the
    // test can see frame after frame reach the screen; it says when the player pauses
    // ("PRESENT pause True"). The frame the pause comes in still runs and presents; it stores
    // "PresentPausedFrames", which reaches the preferences after the frame is presented.
    public class PresentProbe : MonoBehaviour
    {
        static readonly Color[] kColours = {new Color(1, 0, 0, 1), new Color(0, 1, 0, 1), new Color(0, 0, 1, 1)};
        [System.NonSerialized] public int colour;
        [System.NonSerialized] public bool paused;
        [System.NonSerialized] public int pausedFrames;

        void Start()
        {
            Show();
        }

        void Update()
        {
            if (Input.GetKeyDown(KeyCode.Space))
            {
                colour = (colour + 1) % kColours.Length;
                Show();
            }
            if (paused)
                PlayerPrefs.SetInt("PresentPausedFrames", ++pausedFrames);
        }

        void OnApplicationPause(bool pause)
        {
            paused = pause;
            Debug.Log("PRESENT pause " + pause);
        }

        void Show()
        {
            GetComponent<Camera>().backgroundColor = kColours[colour];
            Debug.Log("PRESENT colour " + colour);
        }
    }
}
