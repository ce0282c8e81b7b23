using System.Collections.Generic;
using QuarnEngine;

namespace ParticleLineTextGames
{
    // A trail behind an object this script moves 0.25 to the right each frame at a captured 10
    // frames a second, drawn by an orthographic camera into a render texture read back each frame.
    // Points live 0.35 s, so the strip runs from the object back to the oldest move whose time has
    // not run out; the script keeps its own table of moves and checks, frame by frame, that the
    // strip covers exactly those columns (the rows of its constant width, 0.25) and that the column
    // of the move that just expired is empty again. Failing rows log "Trail frames: FAIL ...".
    public class TrailFrameDriver : MonoBehaviour
    {
        const int kSize = 64;           // 32 pixels a unit, x = 0 at column 32
        const float kStep = 0.25f;
        const float kLife = 0.35f;
        const string kPrefix = "Trail frames: ";

        RenderTexture m_Target;
        Camera m_Camera;
        GameObject m_Mover;
        List<float> m_Times = new List<float>();
        List<float> m_Xs = new List<float>();
        int m_Frame;
        int m_Checks;
        int m_Failures;
        int m_Drops;

        static string VertexColourShader()
        {
            return "Shader \"Script/TrailColours\" {\n" +
                   "SubShader { Pass { Cull Off ZWrite Off Lighting Off\n" +
                   "  BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex }\n" +
                   "  SetTexture [_Dummy] { combine primary } } }\n}\n";
        }

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log(kPrefix + "FAIL " + name + " " + detail);
            }
        }

        void Start()
        {
            Time.captureFramerate = 10;
            m_Target = new RenderTexture(kSize, kSize, 16);
            m_Target.Create();
            GameObject cameraObject = new GameObject("Trail camera");
            m_Camera = (Camera)cameraObject.AddComponent(typeof(Camera));
            m_Camera.enabled = false;
            m_Camera.orthographic = true;
            m_Camera.orthographicSize = 1;
            m_Camera.clearFlags = CameraClearFlags.SolidColor;
            m_Camera.backgroundColor = new Color(0, 0, 1, 1);
            m_Camera.targetTexture = m_Target;
            cameraObject.transform.position = new Vector3(0, 0, -5);

            m_Mover = new GameObject("Mover");
            m_Mover.transform.position = new Vector3(-1.0f, 0, 0);
            TrailRenderer trail = (TrailRenderer)m_Mover.AddComponent("TrailRenderer");
            trail.time = kLife;
            trail.startWidth = 0.25f;
            trail.endWidth = 0.25f;
            trail.material = new Material(VertexColourShader());
        }

        static int Column(float x)
        {
            return 32 + Mathf.RoundToInt(x * 32);
        }

        void Update()
        {
            ++m_Frame;
            float x = -1.0f + kStep * m_Frame;
            m_Mover.transform.position = new Vector3(x, 0, 0);
            m_Times.Add(Time.time);
            m_Xs.Add(x);
            m_Camera.Render();
            if (m_Frame < 2)
                return;

            // The oldest move whose time has not run out (a point lives while time + life >= now).
            int oldest = m_Times.Count - 1;
            while (oldest > 0 && m_Times[oldest - 1] + kLife >= Time.time)
                --oldest;
            // The first recorded point is the object's start before any move.
            RenderTexture.active = m_Target;
            Texture2D frame = new Texture2D(kSize, kSize, TextureFormat.ARGB32, false);
            frame.ReadPixels(new Rect(0, 0, kSize, kSize), 0, 0, false);
            frame.Apply(false);
            RenderTexture.active = null;

            int from = Column(m_Xs[oldest]);
            int to = Mathf.Min(Column(x), kSize);
            string name = "frame " + m_Frame;
            // A trail is drawn only while it holds three points or more.
            if (m_Times.Count - oldest < 3)
            {
                Color none = frame.GetPixel((from + to) / 2, 32);
                Check(name + " not drawn with " + (m_Times.Count - oldest) + " points", none.r < 0.1f && none.b > 0.9f,
                      "(" + none.r + ", " + none.b + ")");
            }
            else if (to - from >= 2)
            {
                for (int column = from + 1; column < to - 1 && column < kSize; ++column)
                {
                    Color inside = frame.GetPixel(column, 32);
                    Check(name + " strip at column " + column, inside.r > 0.9f && inside.g > 0.9f,
                          "(" + inside.r + ", " + inside.g + ", " + inside.b + ")");
                }
                Color above = frame.GetPixel((from + to) / 2, 32 + 6);
                Check(name + " width", above.r < 0.1f && above.b > 0.9f, "(" + above.r + ", " + above.b + ")");
            }
            // The move before the oldest has expired: its stretch is empty again.
            if (oldest > 0)
            {
                ++m_Drops;
                int gone = Column(m_Xs[oldest - 1]);
                for (int column = gone + 1; column < from - 1; ++column)
                {
                    Color outside = frame.GetPixel(column, 32);
                    Check(name + " expired column " + column, outside.r < 0.1f && outside.b > 0.9f,
                          "(" + outside.r + ", " + outside.g + ", " + outside.b + ")");
                }
            }
            Destroy(frame);
            if (m_Frame == 7)
            {
                Debug.Log(kPrefix + "done, " + m_Checks + " checks, " + m_Failures + " failed, " + m_Drops +
                          " frames after a drop");
                Application.Quit();
            }
        }
    }
}
