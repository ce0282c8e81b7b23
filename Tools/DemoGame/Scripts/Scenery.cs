using QuarnEngine;

namespace Courtyard
{
    // What a visitor sees of the courtyard: the stones under "Courtyard" (the paving, the basin,
    // the fountain's jet, the bench and the pillars, each the game's cube mesh) take their shapes
    // and the built-in diffuse material when the level starts, under a low evening sun, seen
    // through a camera on the path. A few frames in the script keeps a picture of the view in the
    // data folder ("screenshotName"), which the demo's run checks is not blank when the game
    // renders through OpenGL (batch mode draws nothing, so its picture is black).
    public class Scenery : MonoBehaviour
    {
        public int screenshotFrame = 20;
        public string screenshotName = "courtyard.png";

        // The label in the top left corner: the visits the director counted in the preferences.
        public static readonly Rect visitsRect = new Rect(10.0f, 10.0f, 220.0f, 30.0f);

        int m_Frames;
        bool m_LabelLogged;

        static Vector3 ShapeOf(string stone)
        {
            if (stone == "Paving")
                return new Vector3(16.0f, 0.1f, 16.0f);
            if (stone == "Basin")
                return new Vector3(3.0f, 0.5f, 3.0f);
            if (stone == "Fountain")
                return new Vector3(0.4f, 1.2f, 0.4f);
            if (stone == "Bench seat")
                return new Vector3(2.0f, 0.15f, 0.6f);
            if (stone.StartsWith("Pillar"))
                return new Vector3(0.6f, 3.0f, 0.6f);
            return Vector3.one;
        }

        void Start()
        {
            int stones = 0;
            for (int i = 0; i < transform.childCount; ++i)
            {
                Transform child = transform.GetChild(i);
                Renderer stone = (Renderer)child.gameObject.GetComponent(typeof(Renderer));
                if (stone == null)
                    continue;
                // The renderer's own copy of the built-in diffuse material.
                Material material = stone.material;
                child.localScale = ShapeOf(child.name);
                if (material != null)
                    ++stones;
            }

            GameObject sun = new GameObject("Evening sun");
            Light light = (Light)sun.AddComponent("Light");
            light.type = LightType.Directional;
            light.color = new Color(1.0f, 0.85f, 0.6f, 1.0f);
            light.intensity = 0.5f;
            sun.transform.rotation = Quaternion.Euler(40.0f, -30.0f, 0.0f);
            RenderSettings.ambientLight = new Color(0.25f, 0.27f, 0.35f, 1.0f);

            GameObject eye = new GameObject("Visitor's eye");
            Camera camera = (Camera)eye.AddComponent("Camera");
            eye.tag = "MainCamera";
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0.45f, 0.6f, 0.85f, 1.0f);
            camera.fieldOfView = 50.0f;
            eye.transform.position = new Vector3(-3.0f, 3.0f, -8.0f);
            eye.transform.LookAt(new Vector3(0.5f, 1.0f, 0.0f), Vector3.up);
            // The title over the view, drawn by the camera's GUI layer.
            eye.AddComponent("GUILayer");
            GameObject title = new GameObject("Title");
            GUIText titleText = (GUIText)title.AddComponent("GUIText");
            titleText.text = "The Courtyard";
            titleText.anchor = (int)TextAnchor.UpperCenter;
            title.transform.position = new Vector3(0.5f, 0.97f, 0.0f);
            Debug.Log("Demo: the courtyard's " + stones + " stones are seen through " + Camera.main.name +
                      " in the light of the " + sun.name);
        }

        void OnGUI()
        {
            string text = "Visit " + PlayerPrefs.GetInt("Courtyard.Visits", 0);
            GUI.Label(visitsRect, text);
            if (Event.current.type == EventType.Repaint && !m_LabelLogged)
            {
                m_LabelLogged = true;
                Debug.Log("Demo: the GUI label reads \"" + text + "\" in " + visitsRect);
            }
        }

        void Update()
        {
            if (++m_Frames == screenshotFrame)
            {
                Application.CaptureScreenshot(screenshotName);
                Debug.Log("Demo: a picture of the courtyard is kept in " + screenshotName);
            }
        }
    }
}
