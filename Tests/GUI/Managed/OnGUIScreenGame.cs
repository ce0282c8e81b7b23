using System;
using System.Reflection;
using QuarnEngine;

namespace OnGUIScreenGames
{
    // The rects the test clicks, drags and reads the X screen at (GUI pixels from the window's top
    // left), and the colours it expects there.
    public static class Places
    {
        public static readonly Rect Window = new Rect(40, 40, 160, 100);
        // Right of the window and below its top left corner; below the window.
        public static readonly Rect Beside = new Rect(230, 60, 100, 30);
        public static readonly Rect Below = new Rect(60, 170, 100, 30);
        // The opaque magenta picture: drawn plainly, inside a group, under a matrix scaling by 2
        // and without blending; the white one under a GUI colour.
        public static readonly Rect Plain = new Rect(360, 20, 40, 30);
        public static readonly Rect Group = new Rect(420, 20, 100, 60);
        public static readonly Rect InGroup = new Rect(10, 10, 40, 30);
        public static readonly Rect Scaled = new Rect(180, 30, 20, 15);
        public static readonly Rect Unblended = new Rect(360, 100, 40, 30);
        public static readonly Rect Tinted = new Rect(430, 100, 40, 30);
        public static readonly Color Tint = new Color(1, 0.5f, 0, 1);
        public static readonly Rect Slider = new Rect(40, 300, 300, 20);
        public static readonly Rect Field = new Rect(40, 350, 200, 24);
        public static readonly Vector2 CubeAt = new Vector2(560, 120);
        public static readonly Color Background = new Color(0.2f, 0.3f, 0.4f, 1);

        public static Texture2D Solid(Color color)
        {
            Texture2D t = new Texture2D(4, 4);
            Color[] pixels = new Color[16];
            for (int i = 0; i < pixels.Length; ++i)
                pixels[i] = color;
            t.SetPixels(pixels);
            t.Apply();
            return t;
        }
    }

    public class CubeWatcher : MonoBehaviour
    {
        void Say(string message)
        {
            OnGUIScreenDriver.Say("GUI screen: mouse " + message + " " + name);
        }

        void OnMouseDown() { Say("Down"); }
        void OnMouseUp() { Say("Up"); }
        void OnMouseDrag() { Say("Drag"); }
    }

    // The game: a draggable window with buttons beside and below it, pictures drawn by
    // GUI.DrawTexture, a cube, a slider and a text field. On the test's F3 a frame takes a second
    // and a half, so that what the test does meanwhile reaches the game within one frame; F5 ends
    // the steps (the screen then stays as it is for the test to read), F6 quits.
    public class OnGUIScreenDriver : MonoBehaviour
    {
        // Logged, and written at once to a file of the data folder that the test reads while the
        // game runs.
        public static void Say(string line)
        {
            Debug.Log(line);
            System.IO.File.AppendAllText(Application.dataPath + "/progress.txt", line + "\n");
        }

        int m_Errors;
        string m_FirstError;
        Rect m_Window = Places.Window;
        Rect m_LoggedWindow = Places.Window;
        GUIStyle m_WindowStyle;
        Texture2D m_Magenta;
        Texture2D m_White;
        float m_Slider;
        float m_LoggedSlider;
        string m_Text = "";
        int m_FieldID;
        bool m_FieldFocused;
        MethodInfo m_FlashOffset;
        Camera m_Camera;
        bool m_Ready;
        int m_SizedFrames;
        bool m_Focused;
        bool m_Finished;
        float m_Started;
        Vector3 m_LastMouse;

        void Awake()
        {
            Screen.SetResolution(640, 480, false);
            Application.runInBackground = true;
            Application.RegisterLogCallback(Count);
        }

        void Count(string condition, string stackTrace, LogType type)
        {
            if (type == LogType.Error || type == LogType.Assert || type == LogType.Exception)
            {
                if (m_Errors++ == 0)
                    m_FirstError = condition;
            }
        }

        void OnApplicationFocus(bool focused)
        {
            m_Focused = focused;
        }

        void Start()
        {
            m_Started = Time.realtimeSinceStartup;
            GameObject eye = new GameObject("Eye");
            m_Camera = (Camera)eye.AddComponent("Camera");
            m_Camera.clearFlags = CameraClearFlags.SolidColor;
            m_Camera.backgroundColor = Places.Background;
            m_WindowStyle = new GUIStyle();
            m_WindowStyle.normal.background = Places.Solid(new Color(0, 0, 1, 1));
            m_WindowStyle.padding = new RectOffset(6, 6, 20, 6);
            m_Magenta = Places.Solid(new Color(1, 0, 1, 1));
            m_White = Places.Solid(new Color(1, 1, 1, 1));
            m_FlashOffset = typeof(GUIStyle).GetMethod("Internal_GetCursorFlashOffset",
                                                       BindingFlags.NonPublic | BindingFlags.Static);
        }

        void Update()
        {
            if (m_Ready)
            {
                Vector3 mouse = Input.mousePosition;
                if (mouse.x != m_LastMouse.x || mouse.y != m_LastMouse.y)
                {
                    m_LastMouse = mouse;
                    Say("GUI screen: at " + (int)mouse.x + " " + (Screen.height - 1 - (int)mouse.y));
                }
                bool down = Input.GetMouseButtonDown(0), up = Input.GetMouseButtonUp(0);
                if (down && up)
                    Say("GUI screen: button went down and up in one frame");
                else if (down)
                    Say("GUI screen: button went down");
                else if (up)
                    Say("GUI screen: button went up");
                if (Input.GetKeyDown(KeyCode.F3))
                {
                    Say("GUI screen: sleeping");
                    System.Threading.Thread.Sleep(1500);
                }
            }
            if (!m_Ready && Screen.width == 640 && Screen.height == 480 && m_Focused && ++m_SizedFrames == 10)
            {
                m_Ready = true;
                GameObject cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
                cube.name = "Cube";
                cube.transform.position = m_Camera.ScreenToWorldPoint(
                    new Vector3(Places.CubeAt.x, Screen.height - Places.CubeAt.y, 6));
                cube.AddComponent(typeof(CubeWatcher));
                Say("GUI screen: ready");
            }
            if (m_Ready && Input.GetKeyDown(KeyCode.F6))
            {
                Say("GUI screen: done");
                Application.Quit();
            }
            // Gives up on its own well within the test's wait for the player.
            if (Time.realtimeSinceStartup - m_Started > 110)
            {
                Say("GUI screen: done");
                Application.Quit();
            }
        }

        void OnGUI()
        {
            Event e = Event.current;
            if (e.type == EventType.KeyDown && e.keyCode == KeyCode.F2)
            {
                GUIUtility.keyboardControl = 0;
                e.Use();
            }
            if (e.type == EventType.KeyDown && e.keyCode == KeyCode.F5 && !m_Finished)
            {
                m_Finished = true;
                e.Use();
                Say("GUI screen: " + m_Errors + " errors logged" + (m_Errors > 0 ? ", the first: " + m_FirstError : ""));
                Say("GUI screen: showing");
            }

            m_Window = GUI.Window(5, m_Window, DoWindow, "", m_WindowStyle);
            if (e.type == EventType.Repaint && (m_Window.x != m_LoggedWindow.x || m_Window.y != m_LoggedWindow.y))
            {
                m_LoggedWindow = m_Window;
                Say("GUI screen: window at (" + m_Window.x + ", " + m_Window.y + ")");
            }
            if (GUI.Button(Places.Beside, "Beside"))
                Say("GUI screen: beside clicked");
            if (GUI.Button(Places.Below, "Below"))
                Say("GUI screen: below clicked");

            GUI.DrawTexture(Places.Plain, m_Magenta);
            GUI.BeginGroup(Places.Group);
            GUI.DrawTexture(Places.InGroup, m_Magenta);
            GUI.EndGroup();
            Matrix4x4 matrix = GUI.matrix;
            GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(2, 2, 1));
            GUI.DrawTexture(Places.Scaled, m_Magenta);
            GUI.matrix = matrix;
            GUI.DrawTexture(Places.Unblended, m_Magenta, ScaleMode.StretchToFill, false);
            Color color = GUI.color;
            GUI.color = Places.Tint;
            GUI.DrawTexture(Places.Tinted, m_White);
            GUI.color = color;

            m_Slider = GUI.HorizontalSlider(Places.Slider, m_Slider, 0, 1);
            if (m_Slider != m_LoggedSlider)
            {
                m_LoggedSlider = m_Slider;
                Say("GUI screen: slider " + m_Slider.ToString("0.0000"));
            }

            m_FieldID = GUIUtility.GetControlID(FocusType.Passive) + 1;
            bool press = e.type == EventType.MouseDown && Places.Field.Contains(e.mousePosition);
            bool key = e.type == EventType.KeyDown && e.character == 'a';
            m_Text = GUI.TextField(Places.Field, m_Text);
            bool focused = GUIUtility.keyboardControl == m_FieldID;
            if (focused != m_FieldFocused)
            {
                m_FieldFocused = focused;
                Say("GUI screen: field focused " + focused);
            }
            // When the caret's blink restarts: at the press that focused the field, at each key.
            if ((press || key) && m_FlashOffset != null)
            {
                float offset = (float)m_FlashOffset.Invoke(null, null);
                Say("GUI screen: " + (press ? "press" : "key") + " caret offset " + offset.ToString("0.000") +
                    " now " + Time.realtimeSinceStartup.ToString("0.000"));
            }
        }

        void DoWindow(int id)
        {
            GUI.DragWindow();
        }
    }
}
