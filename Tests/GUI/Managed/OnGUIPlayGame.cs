using System;
using QuarnEngine;

namespace OnGUIPlayGames
{
    // What the two OnGUI scripts of the game share: the rects the test clicks, types into and
    // reads pixels from (GUI pixels from the window's top left), and solid pictures.
    public static class Layout
    {
        // Logged, and written at once to a file of the data folder that the test reads while the
        // game runs (the log is written in blocks).
        public static void Say(string line)
        {
            Debug.Log(line);
            System.IO.File.AppendAllText(Application.dataPath + "/progress.txt", line + "\n");
        }

        public static readonly Rect Panel = new Rect(10, 10, 300, 230);
        public static readonly Rect Button = new Rect(20, 40, 120, 30);
        public static readonly Rect Label = new Rect(150, 40, 150, 30);
        public static readonly Rect Toggle = new Rect(20, 80, 120, 20);
        public static readonly Rect FieldA = new Rect(20, 110, 200, 24);
        public static readonly Rect FieldB = new Rect(20, 140, 200, 24);
        public static readonly Rect Group = new Rect(330, 10, 150, 100);
        public static readonly Rect ScrollView = new Rect(330, 120, 150, 100);
        public static readonly Rect Window = new Rect(60, 260, 200, 120);
        // Red, drawn by the script at depth 1; green, by the one at depth -1, in front; they overlap
        // in (250, 200) .. (290, 240).
        public static readonly Rect BackSquare = new Rect(200, 200, 90, 40);
        public static readonly Rect FrontSquare = new Rect(250, 200, 90, 60);
        // The bordered picture (16 x 16: a 4-pixel red frame round blue) drawn with 4-pixel borders.
        public static readonly Rect Picture = new Rect(500.5f, 300.25f, 100.5f, 60.75f);
        // Where the cube and the GUI texture lie on the screen.
        public static readonly Vector2 CubeAt = new Vector2(560, 120);
        public static readonly Rect Element = new Rect(520, 200, 80, 50);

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

        public static Texture2D Bordered()
        {
            Texture2D t = new Texture2D(16, 16);
            Color[] pixels = new Color[256];
            for (int y = 0; y < 16; ++y)
            {
                for (int x = 0; x < 16; ++x)
                {
                    bool frame = x < 4 || x >= 12 || y < 4 || y >= 12;
                    pixels[y * 16 + x] = frame ? new Color(1, 0, 0, 1) : new Color(0, 0, 1, 1);
                }
            }
            t.SetPixels(pixels);
            t.Apply();
            return t;
        }

        public static GUIStyle SolidStyle(Color color)
        {
            GUIStyle style = new GUIStyle();
            style.normal.background = Solid(color);
            style.hover.background = style.normal.background;
            style.active.background = style.normal.background;
            return style;
        }
    }

    // Logs what the mouse does to its game object (the cube, the GUI texture): every message but
    // the repeating Over and Drag, which are logged once after each Enter and Down.
    public class MouseWatcher : MonoBehaviour
    {
        bool m_OverLogged;
        bool m_DragLogged;

        void Say(string message)
        {
            Debug.Log("GUI play: mouse " + message + " " + name);
        }

        void OnMouseEnter() { m_OverLogged = false; Say("Enter"); }
        void OnMouseExit() { Say("Exit"); }
        void OnMouseDown() { m_DragLogged = false; Say("Down"); }
        void OnMouseUp() { Say("Up"); }

        void OnMouseOver()
        {
            if (m_OverLogged)
                return;
            m_OverLogged = true;
            Say("Over");
        }

        void OnMouseDrag()
        {
            if (m_DragLogged)
                return;
            m_DragLogged = true;
            Say("Drag");
        }
    }

    // The script in front (GUI depth -1): a green square over the driver's red one.
    public class FrontScript : MonoBehaviour
    {
        GUIStyle m_Green;

        void OnGUI()
        {
            GUI.depth = -1;
            if (m_Green == null)
                m_Green = Layout.SolidStyle(new Color(0, 1, 0, 1));
            GUI.Box(Layout.FrontSquare, GUIContent.none, m_Green);
        }
    }

    // The game: every control of the GUI at fixed rects, a window the test drags by its title,
    // a cube and a GUI texture it clicks and drags; it logs what happened and keeps a picture of
    // the screen once the test has done everything, then quits.
    public class OnGUIPlayDriver : MonoBehaviour
    {
        int m_Clicks;
        bool m_Toggle;
        string m_TextA = "";
        string m_TextB = "field";
        string m_LoggedText = "";
        int m_LastFocus;
        Vector2 m_Scroll;
        Rect m_Window = Layout.Window;
        Rect m_LoggedWindow = Layout.Window;
        GUIStyle m_Red;
        GUIStyle m_WindowStyle;
        Texture2D m_Picture;
        float m_Slider = 0.5f;
        float m_Started;
        int m_FramesAfterDone = -1;
        int m_FieldAID;

        bool m_Ready;
        // Once the test has done everything: the repaint logs where each text's glyphs go.
        bool m_LogPens;
        bool m_PensLogged;
        bool m_WindowPensLogged;
        bool m_MatrixLogged;
        int m_SizedFrames;
        Camera m_Camera;

        void Awake()
        {
            // A small window keeps the software renderer's frames short.
            Screen.SetResolution(640, 480, false);
            // The test's pointer and keys arrive while the window may not hold the focus.
            Application.runInBackground = true;
        }

        void Start()
        {
            m_Started = Time.realtimeSinceStartup;
            gameObject.AddComponent(typeof(FrontScript));
            GameObject eye = new GameObject("Eye");
            Camera camera = (Camera)eye.AddComponent("Camera");
            m_Camera = camera;
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0, 0, 0, 1);
            eye.AddComponent("GUILayer");
            Debug.Log("GUI play: screen " + Screen.width + " x " + Screen.height);

            m_Red = Layout.SolidStyle(new Color(1, 0, 0, 1));
            m_WindowStyle = Layout.SolidStyle(new Color(0, 0, 1, 1));
            m_WindowStyle.padding = new RectOffset(6, 6, 20, 6);
            m_Picture = Layout.Bordered();
        }

        Vector3 m_LastMouse;
        bool m_Focused;
        int m_FocusedFrames;

        void OnApplicationFocus(bool focused)
        {
            m_Focused = focused;
        }

        void Update()
        {
            // What the test waits for before its next step: the mouse seen where it moved it (in
            // window pixels from the top), the button seen going down and up.
            if (m_Ready)
            {
                Vector3 mouse = Input.mousePosition;
                if (mouse.x != m_LastMouse.x || mouse.y != m_LastMouse.y)
                {
                    m_LastMouse = mouse;
                    Layout.Say("GUI play: at " + (int)mouse.x + " " + (Screen.height - 1 - (int)mouse.y));
                }
                if (Input.GetMouseButtonDown(0))
                    Layout.Say("GUI play: button went down");
                if (Input.GetMouseButtonUp(0))
                    Layout.Say("GUI play: button went up");
            }
            // Ready once the window has its size and the first frames (the fonts' and the GUI's
            // set-up) are behind.
            if (!m_Ready && Screen.width == 640 && Screen.height == 480 && m_Focused && ++m_SizedFrames == 10)
            {
                m_Ready = true;
                PlaceObjects();
                Layout.Say("GUI play: ready");
            }
            if (m_FramesAfterDone >= 0 && ++m_FramesAfterDone == 5)
            {
                Application.CaptureScreenshot("ongui.png");
                Debug.Log("GUI play: picture kept, window at (" + m_Window.x + ", " + m_Window.y + ")");
            }
            // Gives up on its own well within the test's wait for the player, after a slow start
            // (up to a minute on a busy machine) and the test's steps.
            if (m_FramesAfterDone == 10 || Time.realtimeSinceStartup - m_Started > 100)
            {
                Layout.Say("GUI play: done");
                Application.Quit();
            }
        }

        void OnGUI()
        {
            Event e = Event.current;
            if (e.type == EventType.MouseDown)
                Debug.Log("GUI play: mouse pressed at " + e.mousePosition);
            // F2 takes the keyboard from the fields: while one has it, the input manager keeps the
            // keys and the mouse to the field.
            if (e.type == EventType.KeyDown && e.keyCode == KeyCode.F2)
            {
                GUIUtility.keyboardControl = 0;
                e.Use();
            }
            if (e.type == EventType.KeyDown && e.keyCode == KeyCode.F5 && m_FramesAfterDone < 0)
            {
                Debug.Log("GUI play: finishing");
                m_FramesAfterDone = 0;
            }

            m_LogPens = e.type == EventType.Repaint && m_FramesAfterDone >= 0 && !m_PensLogged;
            GUI.Box(Layout.Panel, "Panel");
            LogPens("panel", GUI.skin.box, Layout.Panel, "Panel");
            if (GUI.Button(Layout.Button, "Click me"))
                Debug.Log("GUI play: button clicked " + (++m_Clicks));
            LogPens("button", GUI.skin.button, Layout.Button, "Click me");
            GUI.Label(Layout.Label, "Label text");
            LogPens("label", GUI.skin.label, Layout.Label, "Label text");
            bool toggle = GUI.Toggle(Layout.Toggle, m_Toggle, "Toggle");
            LogPens("toggle", GUI.skin.toggle, Layout.Toggle, "Toggle");
            if (toggle != m_Toggle)
            {
                m_Toggle = toggle;
                Debug.Log("GUI play: toggle " + toggle);
            }
            // The fields take the two IDs after this one.
            m_FieldAID = GUIUtility.GetControlID(FocusType.Passive) + 1;
            m_TextA = GUI.TextField(Layout.FieldA, m_TextA);
            m_TextB = GUI.TextField(Layout.FieldB, m_TextB);
            LogPens("fieldA", GUI.skin.textField, Layout.FieldA, m_TextA);
            LogPens("fieldB", GUI.skin.textField, Layout.FieldB, m_TextB);
            if (m_TextA != m_LoggedText)
            {
                m_LoggedText = m_TextA;
                Layout.Say("GUI play: text \"" + m_TextA + "\"");
            }
            if (GUIUtility.keyboardControl != m_LastFocus)
            {
                int from = m_LastFocus;
                m_LastFocus = GUIUtility.keyboardControl;
                Layout.Say("GUI play: focus " + FieldName(from) + " -> " + FieldName(m_LastFocus));
            }

            GUI.BeginGroup(Layout.Group, "Group", GUI.skin.box);
            LogPens("group", GUI.skin.box, new Rect(0, 0, Layout.Group.width, Layout.Group.height), "Group");
            if (e.type == EventType.Repaint && !m_MatrixLogged)
            {
                // A static member returning a record (the GUI matrix) and a point through the clip.
                m_MatrixLogged = true;
                Matrix4x4 m = GUI.matrix;
                bool identity = m.m00 == 1 && m.m11 == 1 && m.m22 == 1 && m.m33 == 1 && m.m03 == 0 && m.m13 == 0;
                Layout.Say("GUI play: matrix identity " + identity + ", group corner on the screen " +
                           GUIUtility.GUIToScreenPoint(new Vector2(0, 0)));
            }
            GUI.Label(new Rect(10, 30, 130, 20), "In the group");
            LogPens("inGroup", GUI.skin.label, new Rect(10, 30, 130, 20), "In the group");
            m_Slider = GUI.HorizontalSlider(new Rect(10, 60, 130, 20), m_Slider, 0, 1);
            GUI.EndGroup();

            m_Scroll = GUI.BeginScrollView(Layout.ScrollView, m_Scroll, new Rect(0, 0, 130, 300));
            for (int i = 0; i < 10; ++i)
            {
                GUI.Label(new Rect(0, i * 30, 130, 30), "Row " + i);
                LogPens("row" + i, GUI.skin.label, new Rect(0, i * 30, 130, 30), "Row " + i);
            }
            GUI.EndScrollView();

            GUI.Box(Layout.BackSquare, GUIContent.none, m_Red);

            m_Window = GUI.Window(7, m_Window, DoWindow, "Window", m_WindowStyle);
            if (e.type == EventType.Repaint && (m_Window.x != m_LoggedWindow.x || m_Window.y != m_LoggedWindow.y))
            {
                m_LoggedWindow = m_Window;
                Debug.Log("GUI play: window moved to (" + m_Window.x + ", " + m_Window.y + ")");
            }

            if (e.type == EventType.Repaint)
                Graphics.DrawTexture(Layout.Picture, m_Picture, 4, 4, 4, 4);
            if (m_LogPens)
                m_PensLogged = true;
        }

        // Once the window has its size: the cube and the GUI texture under their screen points.
        void PlaceObjects()
        {
            Camera camera = m_Camera;
            // The cube under its screen point, 6 units in front of the camera.
            GameObject cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
            cube.name = "Cube";
            cube.transform.position = camera.ScreenToWorldPoint(
                new Vector3(Layout.CubeAt.x, Screen.height - Layout.CubeAt.y, 6));
            cube.AddComponent(typeof(MouseWatcher));

            GameObject element = new GameObject("Element");
            element.transform.position = Vector3.zero;
            element.transform.localScale = Vector3.zero;
            GUITexture texture = (GUITexture)element.AddComponent("GUITexture");
            texture.texture = Layout.Solid(new Color(1, 1, 0, 1));
            // The inset is measured from the bottom of the screen.
            texture.pixelInset = new Rect(Layout.Element.x, Screen.height - Layout.Element.y - Layout.Element.height,
                                          Layout.Element.width, Layout.Element.height);
            element.AddComponent(typeof(MouseWatcher));

        }

        // "GUI play: pens <key> x,y x,y …": the cursor before each character of the text, on the
        // screen, as the style lays the text out in the rect.
        void LogPens(string key, GUIStyle style, Rect rect, string text)
        {
            if (!m_LogPens)
                return;
            GUIContent content = new GUIContent(text);
            System.Text.StringBuilder line = new System.Text.StringBuilder("GUI play: pens " + key);
            for (int i = 0; i < text.Length; ++i)
            {
                Vector2 p = GUIUtility.GUIToScreenPoint(style.GetCursorPixelPosition(rect, content, i));
                line.Append(" " + p.x + "," + p.y);
            }
            Debug.Log(line.ToString());
        }

        string FieldName(int id)
        {
            if (id == 0)
                return "none";
            if (id == m_FieldAID)
                return "field A";
            if (id == m_FieldAID + 1)
                return "field B";
            return "control " + id;
        }

        void DoWindow(int id)
        {
            if (GUI.Button(new Rect(20, 40, 100, 30), "In window"))
                Debug.Log("GUI play: window button clicked");
            if (Event.current.type == EventType.Repaint && m_FramesAfterDone >= 0 && !m_WindowPensLogged)
            {
                m_WindowPensLogged = true;
                m_LogPens = true;
                LogPens("window", m_WindowStyle, new Rect(0, 0, m_Window.width, m_Window.height), "Window");
                LogPens("inWindow", GUI.skin.button, new Rect(20, 40, 100, 30), "In window");
                m_LogPens = false;
            }
            GUI.DragWindow(new Rect(0, 0, 10000, 20));
        }
    }
}
