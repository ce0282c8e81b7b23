using System;
using QuarnEngine;

namespace AnimationGames
{
    // The fields the clip "Show" drives on "Cube"; logs them with the cube's pose and colour after
    // every frame's animation.
    public class AnimatedDial : MonoBehaviour
    {
        public float level;
        public bool lit;

        internal static string R(float value)
        {
            return value.ToString("R");
        }

        internal string Pose()
        {
            Transform t = transform;
            Vector3 p = t.localPosition;
            Quaternion q = t.localRotation;
            Vector3 s = t.localScale;
            return R(level) + " " + (lit ? 1 : 0) + " " + R(p.x) + " " + R(p.y) + " " + R(p.z) + " " + R(q.x) + " " +
                   R(q.y) + " " + R(q.z) + " " + R(q.w) + " " + R(s.x) + " " + R(s.y) + " " + R(s.z) + " " +
                   R(renderer.material.color.r);
        }

        void LateUpdate()
        {
            QuarnEngine.Debug.Log("Anim frame: " + Time.frameCount + " " + R(Time.time) + " " + Pose());
        }
    }

    // Runs the game at a captured 10 frames a second in a window, walks into the level where "Cube"
    // plays "Show" only while it is seen, and gives the cube a mesh, a flat-coloured material, the
    // dial and a camera looking at it. Takes screenshots of chosen frames, turns the camera away and
    // back, then poses the cube with GameObject.SampleAnimation and quits.
    public class AnimationRenderedDriver : AnimationLevelDriver
    {
        const int kAwayAt = 9;
        const int kBackAt = 14;
        const int kQuitAt = 18;
        static readonly int[] s_Shots = { 3, 6, 11, 14, 16 };

        GameObject m_Cube;
        Camera m_Camera;

        protected override int CapturedFramerate
        {
            get { return 10; }
        }

        protected override void FrameInLevel(int k)
        {
            if (m_Cube == null)
                return;
            if (k == kAwayAt)
            {
                m_Camera.transform.rotation = Quaternion.Euler(0, 180, 0);
                QuarnEngine.Debug.Log("Anim away: " + Time.frameCount);
            }
            if (k == kBackAt)
            {
                m_Camera.transform.rotation = Quaternion.identity;
                QuarnEngine.Debug.Log("Anim back: " + Time.frameCount);
            }
            if (Array.IndexOf(s_Shots, k) >= 0)
            {
                string file = "frame" + Time.frameCount + ".png";
                Application.CaptureScreenshot(file);
                QuarnEngine.Debug.Log("Anim shot: " + Time.frameCount + " " + file);
            }
            if (k < kQuitAt)
                return;
            foreach (QuarnEngine.Object clip in Resources.FindObjectsOfTypeAll(typeof(AnimationClip)))
            {
                if (clip.name != "Show")
                    continue;
                m_Cube.SampleAnimation((AnimationClip)clip, 1.3f);
                AnimatedDial dial = (AnimatedDial)m_Cube.GetComponent(typeof(AnimatedDial));
                QuarnEngine.Debug.Log("Anim sampled: " + dial.Pose());
            }
            Done();
        }

        protected override void Arrived()
        {
            m_Cube = GameObject.Find("Cube");
            if (m_Cube == null)
            {
                QuarnEngine.Debug.Log("Anim game: Cube missing");
                return;
            }
            GameObject primitive = GameObject.CreatePrimitive(PrimitiveType.Cube);
            MeshFilter filter = (MeshFilter)m_Cube.GetComponent(typeof(MeshFilter));
            filter.sharedMesh = ((MeshFilter)primitive.GetComponent(typeof(MeshFilter))).sharedMesh;
            DestroyImmediate(primitive);
            m_Cube.renderer.material = new Material(
                "Shader \"Anim/Flat\" {\n" +
                "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n" +
                "SubShader { Pass { Cull Off Lighting Off Color [_Color] } }\n}\n");
            m_Cube.renderer.material.color = new Color(0, 0.5f, 0.25f, 1);
            m_Cube.AddComponent(typeof(AnimatedDial));

            GameObject eye = new GameObject("Eye");
            eye.transform.position = new Vector3(0, 0, -6);
            m_Camera = (Camera)eye.AddComponent(typeof(Camera));
            m_Camera.clearFlags = CameraClearFlags.SolidColor;
            m_Camera.backgroundColor = new Color(0, 0, 0, 1);
            m_Camera.fieldOfView = 60;
            QuarnEngine.Debug.Log("Anim loaded: " + Time.frameCount + " " + AnimatedDial.R(Time.time) + " " +
                                  Screen.width + " " + Screen.height);
        }
    }
}
