using QuarnEngine;

namespace ScriptGames
{
    // The windowed player's input probe: each frame it logs what Input reports, one line per fact,
    // so that the test driving the window from outside can follow it:
    //   "INPUT frame <n>" for the first and every tenth frame;
    //   "INPUT down <key>" and "INPUT up <key>" for the letter keys, "INPUT held <key>" on each
    //   frame a letter key is held;
    //   "INPUT text <text>" with the frame's typed text;
    //   "INPUT mouse x +" or "-", "INPUT mouse y +" or "-" for the frame's pointer motion;
    //   "INPUT wheel +" or "-" for the frame's wheel;
    //   "INPUT focus <True|False> holding <keys>" when the window gains or loses the focus, with
    //   the letter keys held at that moment.
    public class InputProbe : MonoBehaviour
    {
        [System.NonSerialized] public int frames;

        void Update()
        {
            frames++;
            if (frames == 1 || frames % 10 == 0)
                Debug.Log("INPUT frame " + frames);

            for (KeyCode key = KeyCode.A; key <= KeyCode.Z; key++)
            {
                string name = ((char)('a' + (key - KeyCode.A))).ToString();
                if (Input.GetKeyDown(key))
                    Debug.Log("INPUT down " + name);
                if (Input.GetKeyUp(key))
                    Debug.Log("INPUT up " + name);
                if (Input.GetKey(key))
                    Debug.Log("INPUT held " + name);
            }

            string text = Input.inputString;
            if (text.Length > 0)
                Debug.Log("INPUT text " + text);

            LogAxis("mouse x", Input.GetAxis("Mouse X"));
            LogAxis("mouse y", Input.GetAxis("Mouse Y"));
            LogAxis("wheel", Input.GetAxis("Mouse ScrollWheel"));
        }

        void OnApplicationFocus(bool focus)
        {
            string held = "";
            for (KeyCode key = KeyCode.A; key <= KeyCode.Z; key++)
            {
                if (Input.GetKey(key))
                    held += ((char)('a' + (key - KeyCode.A))).ToString();
            }
            Debug.Log("INPUT focus " + focus + " holding " + held);
        }

        static void LogAxis(string what, float value)
        {
            if (value > 0.0f)
                Debug.Log("INPUT " + what + " +");
            else if (value < 0.0f)
                Debug.Log("INPUT " + what + " -");
        }
    }
}
