using System;
using System.Reflection;
using QuarnEngine;

namespace SceneBindingsGames
{
    // Drives the camera, light, settings, screen, GL, geometry, renderer, projector and skybox
    // bindings in the player on its OpenGL device. Every row of every table logs
    // "Scene bindings: FAIL <row> <detail>" when the answer differs from the rule, and the run ends
    // with "Scene bindings: done, <n> checks, <m> failed" and a quit request. Rows whose rule is a
    // logged error print a marker line first, so the test can find the error right after it.
    public class SceneBindingsDriver : MonoBehaviour
    {
        int m_Frame;
        int m_Checks;
        int m_Failures;
        bool m_FullScreenAtStart;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log("Scene bindings: FAIL " + name + " " + detail);
            }
        }

        void CheckFloat(string name, float expected, float actual)
        {
            Check(name, Mathf.Abs(expected - actual) <= 1e-4f, "expected " + expected + " got " + actual);
        }

        void Marker(string text)
        {
            Debug.Log("Scene bindings: marker " + text);
        }

        // Runs the action and checks that it raises exactly the named exception (and, when given,
        // with that message); a raise of another kind, or none, fails the row.
        void ExpectRaise(string name, Type expected, string message, Action action)
        {
            try
            {
                action();
                Check(name, false, "raised nothing, expected " + expected.Name);
            }
            catch (Exception e)
            {
                Exception raised = e is TargetInvocationException && e.InnerException != null ? e.InnerException : e;
                Check(name, raised.GetType() == expected, "raised " + raised.GetType().Name + " expected " + expected.Name);
                if (message != null)
                    Check(name + " message", raised.Message == message, "message \"" + raised.Message + "\"");
            }
        }

        void ExpectNoRaise(string name, Action action)
        {
            try
            {
                action();
                Check(name, true, "");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        // One row of a clamping setter: the value set and what the getter answers afterwards.
        struct Row
        {
            public string name;
            public Action<float> set;
            public Func<float> get;
            public float value;
            public float expected;
            public Row(string name, Action<float> set, Func<float> get, float value, float expected)
            {
                this.name = name;
                this.set = set;
                this.get = get;
                this.value = value;
                this.expected = expected;
            }
        }

        void RunRows(Row[] rows)
        {
            foreach (Row row in rows)
            {
                row.set(row.value);
                CheckFloat(row.name + "(" + row.value + ")", row.expected, row.get());
            }
        }

        static Matrix4x4 Translation(float x, float y, float z)
        {
            Matrix4x4 m = Matrix4x4.identity;
            m.m03 = x;
            m.m13 = y;
            m.m23 = z;
            return m;
        }

        static float[] Elements(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        static bool SameMatrix(Matrix4x4 a, Matrix4x4 b)
        {
            float[] x = Elements(a);
            float[] y = Elements(b);
            for (int i = 0; i < 16; ++i)
                if (Mathf.Abs(x[i] - y[i]) > 1e-4f)
                    return false;
            return true;
        }

        static Matrix4x4 Multiply(Matrix4x4 a, Matrix4x4 b)
        {
            float[] left = Elements(a);
            float[] right = Elements(b);
            float[] p = new float[16];
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 4; ++row)
                    for (int k = 0; k < 4; ++k)
                        p[column * 4 + row] += left[k * 4 + row] * right[column * 4 + k];
            Matrix4x4 m = new Matrix4x4();
            m.m00 = p[0]; m.m10 = p[1]; m.m20 = p[2]; m.m30 = p[3];
            m.m01 = p[4]; m.m11 = p[5]; m.m21 = p[6]; m.m31 = p[7];
            m.m02 = p[8]; m.m12 = p[9]; m.m22 = p[10]; m.m32 = p[11];
            m.m03 = p[12]; m.m13 = p[13]; m.m23 = p[14]; m.m33 = p[15];
            return m;
        }

        static Camera MakeCamera(string name, bool tagged)
        {
            GameObject holder = new GameObject(name);
            Camera camera = (Camera)holder.AddComponent("Camera");
            if (tagged)
                holder.tag = "MainCamera";
            return camera;
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 2)
            {
                CameraCases();
                LightCases();
                SettingsCases();
                ScreenCases();
                GLCases();
                GeometryCases();
                RendererCases();
                BadInputCases();
                Debug.Log("Scene bindings: done, " + m_Checks + " checks, " + m_Failures + " failed");
            }
            else if (m_Frame == 3)
            {
                // The full-screen request of ScreenCases has been applied after the frame.
                Debug.Log("Scene bindings: fullScreen switched after a frame " + (Screen.fullScreen != m_FullScreenAtStart));
                Application.Quit();
            }
        }

        void CameraCases()
        {
            Camera camera = MakeCamera("Edge camera", false);

            // A wrong array is reported before the camera is looked up, so a destroyed camera with
            // a 31-element array still reports the length.
            Camera doomed = MakeCamera("Doomed camera", false);
            DestroyImmediate(doomed.gameObject);
            string lengthError = " Array needs to contain exactly 32 floats for layerCullDistances.";
            ExpectRaise("layerCullDistances 31 on a destroyed camera", typeof(QuarnException), lengthError,
                        () => doomed.layerCullDistances = new float[31]);
            ExpectRaise("layerCullDistances 33", typeof(QuarnException), lengthError,
                        () => camera.layerCullDistances = new float[33]);
            ExpectRaise("layerCullDistances null", typeof(NullReferenceException), null,
                        () => camera.layerCullDistances = null);
            ExpectRaise("fieldOfView of a destroyed camera", typeof(NullReferenceException), "",
                        () => { float unused = doomed.fieldOfView; });
            float[] distances = new float[32];
            distances[5] = 12.5f;
            camera.layerCullDistances = distances;
            float[] back = camera.layerCullDistances;
            Check("layerCullDistances round trip", back.Length == 32 && back[5] == 12.5f, "length " + back.Length);

            RunRows(new Row[] {
                new Row("fieldOfView", v => camera.fieldOfView = v, () => camera.fieldOfView, 200.0f, 200.0f),
                new Row("nearClipPlane", v => camera.nearClipPlane = v, () => camera.nearClipPlane, -1.0f, -1.0f),
                new Row("nearClipPlane", v => camera.nearClipPlane = v, () => camera.nearClipPlane, 0.3f, 0.3f),
                new Row("farClipPlane", v => camera.farClipPlane = v, () => camera.farClipPlane, 100.0f, 100.0f),
                new Row("orthographicSize", v => camera.orthographicSize = v, () => camera.orthographicSize, -2.0f, -2.0f),
                new Row("depth", v => camera.depth = v, () => camera.depth, 7.0f, 7.0f),
                new Row("aspect", v => camera.aspect = v, () => camera.aspect, 2.0f, 2.0f),
            });
            camera.fieldOfView = 60.0f;
            camera.orthographicSize = 5.0f;

            camera.renderingPath = (RenderingPath)7;
            Check("renderingPath 7", (int)camera.renderingPath == 7, "got " + camera.renderingPath);
            Check("actualRenderingPath 7", (int)camera.actualRenderingPath == 7, "got " + camera.actualRenderingPath);
            camera.renderingPath = RenderingPath.UsePlayerSettings;
            Check("IsFiltered", camera.IsFiltered(null) && camera.IsFiltered(gameObject), "false");
            camera.clearFlags = CameraClearFlags.Depth;
            Check("clearFlags", camera.clearFlags == CameraClearFlags.Depth, "got " + camera.clearFlags);
            // Any int is stored and read back as it is, not converted like older stored values.
            camera.clearFlags = (CameraClearFlags)9;
            Check("clearFlags 9", (int)camera.clearFlags == 9, "got " + camera.clearFlags);
            camera.clearFlags = CameraClearFlags.SolidColor;

            // The window's pixel rectangle; a target of zero size gives a zero rectangle.
            camera.rect = new Rect(0.0f, 0.0f, 0.5f, 1.0f);
            Rect pixels = camera.pixelRect;
            CheckFloat("pixelRect width is half the screen", Screen.width * 0.5f, pixels.width);
            CheckFloat("pixelWidth", pixels.width, camera.pixelWidth);
            CheckFloat("pixelHeight", Screen.height, camera.pixelHeight);
            camera.ResetAspect();
            CheckFloat("ResetAspect", pixels.width / pixels.height, camera.aspect);
            RenderTexture empty = new RenderTexture(0, 0, 0);
            camera.targetTexture = empty;
            Check("targetTexture", camera.targetTexture == empty, "not the texture");
            camera.pixelRect = new Rect(1.0f, 2.0f, 30.0f, 40.0f);
            Rect zero = camera.rect;
            Check("pixelRect on a zero-size target stores zeros",
                  zero.x == 0.0f && zero.y == 0.0f && zero.width == 0.0f && zero.height == 0.0f, zero.ToString());
            camera.targetTexture = null;
            camera.rect = new Rect(0.0f, 0.0f, 1.0f, 1.0f);

            // Points: the centre of the view projects to the centre of the screen, and back.
            camera.transform.position = new Vector3(0.0f, 0.0f, -10.0f);
            Vector3 screen = camera.WorldToScreenPoint(Vector3.zero);
            CheckFloat("WorldToScreenPoint x", Mathf.Floor(Screen.width * 0.5f + 0.5f), screen.x);
            CheckFloat("WorldToScreenPoint z", 10.0f, screen.z);
            Vector3 viewport = camera.WorldToViewportPoint(Vector3.zero);
            CheckFloat("WorldToViewportPoint y", 0.5f, viewport.y);
            Vector3 world = camera.ViewportToWorldPoint(new Vector3(0.5f, 0.5f, 10.0f));
            Check("ViewportToWorldPoint", world.sqrMagnitude < 1e-6f, world.ToString());
            Ray ray = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 0.0f));
            CheckFloat("ViewportPointToRay direction z", 1.0f, ray.direction.z);
            Vector3 behind = camera.WorldToScreenPoint(new Vector3(0.0f, 0.0f, -10.0f));
            Check("a point at the camera cannot be projected", behind.sqrMagnitude == 0.0f, behind.ToString());

            // Matrices a script takes over stay until reset.
            Matrix4x4 view = Translation(1.0f, 2.0f, 3.0f);
            camera.worldToCameraMatrix = view;
            camera.transform.position = new Vector3(5.0f, 5.0f, 5.0f);
            Check("worldToCameraMatrix stays", SameMatrix(view, camera.worldToCameraMatrix), "changed");
            camera.ResetWorldToCameraMatrix();
            Check("ResetWorldToCameraMatrix", !SameMatrix(view, camera.worldToCameraMatrix), "kept");

            // Camera.main: the first enabled camera of the tagged list; re-tagging moves a game
            // object to the list's end; disabled cameras and inactive game objects are skipped.
            Camera first = MakeCamera("Main A", true);
            Camera second = MakeCamera("Main B", true);
            Check("main is the earlier tagged camera", Camera.main == first, "got " + Camera.main);
            first.gameObject.tag = "Untagged";
            first.gameObject.tag = "MainCamera";
            Check("main follows the tag order", Camera.main == second, "got " + Camera.main);
            second.enabled = false;
            Check("main skips a disabled camera", Camera.main == first, "got " + Camera.main);
            second.enabled = true;
            second.gameObject.active = false;
            Check("main skips an inactive game object", Camera.main == first, "got " + Camera.main);
            first.gameObject.tag = "Untagged";
            Check("main without tagged cameras", Camera.main == null, "got " + Camera.main);

            Camera[] all = Camera.allCameras;
            Check("allCameras", Array.IndexOf(all, camera) >= 0 && Array.IndexOf(all, first) >= 0 &&
                                Array.IndexOf(all, second) < 0, "length " + all.Length);
            Check("current outside rendering", Camera.current == null, "got " + Camera.current);

            Marker("CopyFrom null");
            camera.CopyFrom(null);
            Marker("RenderToCubemap null");
            Check("RenderToCubemap(null) is false", !camera.RenderToCubemap((RenderTexture)null), "true");
            Marker("cubemap done");

            // A render from a script runs and leaves the camera usable.
            camera.backgroundColor = new Color(0.25f, 0.5f, 0.75f, 1.0f);
            ExpectNoRaise("Render", () => camera.Render());
            ExpectNoRaise("RenderDontRestore", () => camera.RenderDontRestore());
            Camera.SetupCurrent(null);
            Check("SetupCurrent(null) clears the current camera", Camera.current == null, "got " + Camera.current);
        }

        void LightCases()
        {
            GameObject holder = new GameObject("Edge light");
            Light light = (Light)holder.AddComponent("Light");
            light.type = LightType.Spot;
            RunRows(new Row[] {
                new Row("intensity", v => light.intensity = v, () => light.intensity, 9.0f, 8.0f),
                new Row("intensity", v => light.intensity = v, () => light.intensity, -1.0f, 0.0f),
                new Row("range", v => light.range = v, () => light.range, -5.0f, 0.0f),
                new Row("range", v => light.range = v, () => light.range, float.NaN, 0.0f),
                new Row("spotAngle", v => light.spotAngle = v, () => light.spotAngle, 200.0f, 179.0f),
                new Row("spotAngle", v => light.spotAngle = v, () => light.spotAngle, 0.0f, 1.0f),
                new Row("shadowStrength", v => light.shadowStrength = v, () => light.shadowStrength, 3.0f, 3.0f),
                new Row("shadowBias", v => light.shadowBias = v, () => light.shadowBias, 20.0f, 20.0f),
            });
            // The consistency check that the spot angle runs brings the bias into 0..10.
            light.spotAngle = 45.0f;
            CheckFloat("shadowBias after spotAngle", 10.0f, light.shadowBias);
            light.color = new Color(1.0f, 0.5f, 0.25f, 1.0f);
            CheckFloat("color", 0.5f, light.color.g);
            light.renderMode = LightRenderMode.ForceVertex;
            Check("renderMode", light.renderMode == LightRenderMode.ForceVertex, "got " + light.renderMode);
            Check("cookie unset", light.cookie == null, "set");

            // Cookies: a spot light keeps only square ones (a wrong one is logged and dropped);
            // a cubemap cookie belongs to point lights and leaves others silently.
            light.type = LightType.Spot;
            Marker("non-square cookie");
            light.cookie = new Texture2D(4, 8);
            Check("a non-square cookie is removed", light.cookie == null, "kept");
            Marker("cubemap cookie");
            light.cookie = new Cubemap(4, TextureFormat.ARGB32, false);
            Check("a cubemap cookie on a spot light is removed", light.cookie == null, "kept");
            Marker("cookies done");
            Texture2D square = new Texture2D(8, 8);
            light.cookie = square;
            Check("a square cookie stays", light.cookie == square, "dropped");
            light.cookie = null;
            Check("flare unset", light.flare == null, "set");

            // GetLights: type and culling-mask bit (layer mod 32).
            light.type = LightType.Point;
            light.cullingMask = 2;
            Light[] found = Light.GetLights(LightType.Point, 33);
            Check("GetLights layer 33 tests bit 1", Array.IndexOf(found, light) >= 0, "count " + found.Length);
            light.cullingMask = 1;
            found = Light.GetLights(LightType.Point, 33);
            Check("GetLights skips other masks", Array.IndexOf(found, light) < 0, "count " + found.Length);
            found = Light.GetLights(LightType.Spot, 0);
            Check("GetLights skips other types", Array.IndexOf(found, light) < 0, "count " + found.Length);

            LensFlare flare = (LensFlare)holder.AddComponent("LensFlare");
            flare.brightness = 3.5f;
            CheckFloat("LensFlare.brightness", 3.5f, flare.brightness);
            flare.color = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            CheckFloat("LensFlare.color", 0.3f, flare.color.b);
            flare.flare = null;
            Check("LensFlare.flare", flare.flare == null, "set");

            OcclusionArea area = (OcclusionArea)holder.AddComponent("OcclusionArea");
            area.center = new Vector3(1.0f, 2.0f, 3.0f);
            area.size = new Vector3(-4.0f, 5.0f, 6.0f);
            CheckFloat("OcclusionArea.center", 2.0f, area.center.y);
            CheckFloat("OcclusionArea.size unchecked", -4.0f, area.size.x);
        }

        void SettingsCases()
        {
            // Quality: level 7 selects 5 and is saved; IncreaseLevel at the top does nothing.
            QualitySettings.currentLevel = 7;
            Check("currentLevel 7 -> 5", QualitySettings.currentLevel == 5, "got " + QualitySettings.currentLevel);
            Check("currentLevel saved", PlayerPrefs.GetInt("QuarnGraphicsQuality", -1) == 5,
                  "saved " + PlayerPrefs.GetInt("QuarnGraphicsQuality", -1));
            QualitySettings.IncreaseLevel();
            Check("IncreaseLevel at 5", QualitySettings.currentLevel == 5, "got " + QualitySettings.currentLevel);
            QualitySettings.DecreaseLevel();
            Check("DecreaseLevel", QualitySettings.currentLevel == 4, "got " + QualitySettings.currentLevel);
            QualitySettings.currentLevel = -3;
            Check("currentLevel -3 -> 0", QualitySettings.currentLevel == 0, "got " + QualitySettings.currentLevel);
            RunRows(new Row[] {
                new Row("shadowCascades", v => QualitySettings.shadowCascades = (int)v, () => QualitySettings.shadowCascades, 3.0f, 2.0f),
                new Row("shadowCascades", v => QualitySettings.shadowCascades = (int)v, () => QualitySettings.shadowCascades, 0.0f, 1.0f),
                new Row("shadowCascades", v => QualitySettings.shadowCascades = (int)v, () => QualitySettings.shadowCascades, 9.0f, 4.0f),
                new Row("shadowDistance", v => QualitySettings.shadowDistance = v, () => QualitySettings.shadowDistance, -3.0f, 0.0f),
                new Row("maxQueuedFrames", v => QualitySettings.maxQueuedFrames = (int)v, () => QualitySettings.maxQueuedFrames, 50.0f, 10.0f),
                new Row("maxQueuedFrames", v => QualitySettings.maxQueuedFrames = (int)v, () => QualitySettings.maxQueuedFrames, -3.0f, -1.0f),
                new Row("pixelLightCount", v => QualitySettings.pixelLightCount = (int)v, () => Light.pixelLightCount, 6.0f, 6.0f),
            });
            QualitySettings.softVegetation = true;
            Check("softVegetation", QualitySettings.softVegetation, "false");

            // Render settings of the current level.
            RenderSettings.fog = true;
            RenderSettings.fogMode = FogMode.Linear;
            RenderSettings.fogStartDistance = 2.0f;
            RenderSettings.fogEndDistance = 40.0f;
            RenderSettings.fogColor = new Color(0.5f, 0.5f, 0.5f, 1.0f);
            Check("fog", RenderSettings.fog && RenderSettings.fogMode == FogMode.Linear, "off");
            CheckFloat("fogEndDistance", 40.0f, RenderSettings.fogEndDistance);
            RenderSettings.ambientLight = new Color(0.2f, 0.3f, 0.4f, 1.0f);
            CheckFloat("ambientLight", 0.3f, RenderSettings.ambientLight.g);
            RenderSettings.haloStrength = 0.7f;
            CheckFloat("haloStrength", 0.7f, RenderSettings.haloStrength);
            RenderSettings.skybox = null;
            Check("skybox", RenderSettings.skybox == null, "set");
            RenderSettings.fog = false;

            // Lightmaps: a null array or element raises; an empty table is stored.
            ExpectRaise("lightmaps null", typeof(NullReferenceException), null, () => LightmapSettings.lightmaps = null);
            ExpectRaise("lightmaps null element", typeof(NullReferenceException), null,
                        () => LightmapSettings.lightmaps = new LightmapData[] { new LightmapData(), null });
            LightmapSettings.lightmaps = new LightmapData[] { new LightmapData(), new LightmapData() };
            LightmapData[] maps = LightmapSettings.lightmaps;
            Check("lightmaps round trip", maps.Length == 2 && maps[1] != null && maps[1].lightmap == null,
                  "length " + maps.Length);
            LightmapSettings.lightmaps = new LightmapData[0];
            Check("lightmaps emptied", LightmapSettings.lightmaps.Length == 0, "not empty");
            LightmapSettings.lightmapsMode = LightmapsMode.Dual;
            Check("lightmapsMode", LightmapSettings.lightmapsMode == LightmapsMode.Dual, "single");
        }

        void ScreenCases()
        {
            Check("Screen size", Screen.width > 0 && Screen.height > 0, Screen.width + "x" + Screen.height);
            // Full screen, the current resolution is the screen's own size; in a window it is the
            // desktop's, which holds the window.
            Resolution current = Screen.currentResolution;
            if (Screen.fullScreen)
                Check("currentResolution is the screen's size", current.width == Screen.width && current.height == Screen.height,
                      current.width + "x" + current.height);
            else
                Check("currentResolution is the desktop's, around the window",
                      current.width >= Screen.width && current.height >= Screen.height && current.width > 0,
                      current.width + "x" + current.height + " for " + Screen.width + "x" + Screen.height);
            Check("resolutions", Screen.resolutions != null, "null");
            m_FullScreenAtStart = Screen.fullScreen;
            Screen.fullScreen = !m_FullScreenAtStart;
            Check("fullScreen waits for the frame", Screen.fullScreen == m_FullScreenAtStart, "switched at once");
            Screen.autorotateToPortrait = false;
            Check("autorotateToPortrait", !Screen.autorotateToPortrait && Screen.autorotateToLandscapeLeft, "bits");
            Screen.autorotateToPortrait = true;
            Screen.orientation = (ScreenOrientation)42;
            Check("orientation unchecked", (int)Screen.orientation == 42, "got " + Screen.orientation);
            Screen.orientation = ScreenOrientation.Portrait;
        }

        void GLCases()
        {
            ExpectRaise("GL.Begin(0)", typeof(QuarnException), "Invalid mode for GL.Begin", () => GL.Begin(0));
            ExpectRaise("GL.Begin(2)", typeof(QuarnException), "Invalid mode for GL.Begin", () => GL.Begin(2));
            int[] units = { -1, 8, int.MaxValue, int.MinValue };
            foreach (int unit in units)
            {
                int u = unit;
                ExpectRaise("GL.MultiTexCoord2 unit " + u, typeof(ArgumentException), null, () => GL.MultiTexCoord2(u, 0.0f, 0.0f));
                ExpectRaise("GL.MultiTexCoord3 unit " + u, typeof(ArgumentException), null, () => GL.MultiTexCoord3(u, 0.0f, 0.0f, 0.0f));
                ExpectRaise("GL.MultiTexCoord unit " + u, typeof(ArgumentException), null, () => GL.MultiTexCoord(u, Vector3.zero));
            }
            GL.PushMatrix();
            GL.LoadOrtho();
            GL.Begin(GL.QUADS);
            GL.MultiTexCoord2(7, 0.0f, 0.0f);
            GL.Color(new Color(1.0f, 0.0f, 0.0f, 1.0f));
            GL.Vertex3(0.0f, 0.0f, 0.0f);
            GL.Vertex3(1.0f, 0.0f, 0.0f);
            GL.Vertex3(1.0f, 1.0f, 0.0f);
            GL.Vertex3(0.0f, 1.0f, 0.0f);
            GL.End();
            GL.PopMatrix();

            // MultMatrix replaces the world matrix: A then B leaves view x B.
            Matrix4x4 view = Translation(0.0f, 0.0f, -5.0f);
            Matrix4x4 a = Translation(1.0f, 0.0f, 0.0f);
            Matrix4x4 b = Translation(0.0f, 2.0f, 0.0f);
            GL.modelview = view;
            GL.MultMatrix(a);
            GL.MultMatrix(b);
            Check("MultMatrix replaces", SameMatrix(Multiply(view, b), GL.modelview), "not view x B");
            Matrix4x4 projection = Matrix4x4.Perspective(60.0f, 1.5f, 0.3f, 100.0f);
            Check("GetGPUProjectionMatrix on OpenGL", SameMatrix(projection, GL.GetGPUProjectionMatrix(projection, true)) &&
                  SameMatrix(projection, GL.GetGPUProjectionMatrix(projection, false)), "changed");

            // Sixteen pushes: the last logs the full stack (once per stack); the fifteen saved
            // states come back in reverse order, and one pop more logs the empty stacks.
            for (int i = 1; i <= 15; ++i)
            {
                GL.modelview = Translation(i, 0.0f, 0.0f);
                GL.PushMatrix();
            }
            GL.modelview = Translation(16.0f, 0.0f, 0.0f);
            Marker("sixteenth push");
            GL.PushMatrix();
            Marker("pops");
            bool restored = true;
            for (int i = 15; i >= 1; --i)
            {
                GL.PopMatrix();
                if (!SameMatrix(Translation(i, 0.0f, 0.0f), GL.modelview))
                    restored = false;
            }
            Check("the fifteen pushes pop in reverse order", restored, "a state was lost");
            Marker("pop past the bottom");
            GL.PopMatrix();
            Marker("stacks done");
            ExpectNoRaise("InvalidateState", () => GL.InvalidateState());
            ExpectNoRaise("ClearWithSkybox(null)", () => GL.ClearWithSkybox(true, null));
        }

        void GeometryCases()
        {
            Camera camera = MakeCamera("Frustum camera", false);
            camera.transform.position = Vector3.zero;
            camera.nearClipPlane = 1.0f;
            camera.farClipPlane = 10.0f;
            Plane[] planes = GeometryUtility.CalculateFrustumPlanes(camera);
            Check("six planes", planes.Length == 6, "length " + planes.Length);
            Bounds inFront = new Bounds(new Vector3(0.0f, 0.0f, 5.0f), Vector3.one);
            Bounds behind = new Bounds(new Vector3(0.0f, 0.0f, -5.0f), Vector3.one);
            Bounds tooFar = new Bounds(new Vector3(0.0f, 0.0f, 20.0f), Vector3.one);
            Check("box in front", GeometryUtility.TestPlanesAABB(planes, inFront), "outside");
            Check("box behind", !GeometryUtility.TestPlanesAABB(planes, behind), "inside");
            Check("box past the far plane", !GeometryUtility.TestPlanesAABB(planes, tooFar), "inside");
            Check("no planes", GeometryUtility.TestPlanesAABB(new Plane[0], behind), "outside");
            Plane[] many = new Plane[40];
            for (int i = 0; i < many.Length; ++i)
                many[i] = planes[i % 6];
            Check("forty planes", !GeometryUtility.TestPlanesAABB(many, behind), "inside");
            ExpectRaise("TestPlanesAABB null", typeof(NullReferenceException), null,
                        () => GeometryUtility.TestPlanesAABB(null, inFront));

            // The extractor writes six planes: shorter arrays are refused, not written past.
            MethodInfo extract = typeof(GeometryUtility).GetMethod("Internal_ExtractPlanes", BindingFlags.NonPublic | BindingFlags.Static);
            Check("extractor found", extract != null, "missing");
            if (extract != null)
            {
                foreach (int length in new int[] { 0, 5 })
                {
                    int n = length;
                    ExpectRaise("ExtractPlanes into " + n, typeof(ArgumentException), null,
                                () => extract.Invoke(null, new object[] { new Plane[n], Matrix4x4.identity }));
                }
                ExpectRaise("ExtractPlanes into null", typeof(NullReferenceException), null,
                            () => extract.Invoke(null, new object[] { null, Matrix4x4.identity }));
                ExpectNoRaise("ExtractPlanes into 8", () => extract.Invoke(null, new object[] { new Plane[8], Matrix4x4.identity }));
            }
        }

        void RendererCases()
        {
            GameObject holder = new GameObject("Edge renderer");
            Renderer renderer = (Renderer)holder.AddComponent("MeshRenderer");
            Check("renderer made", renderer != null, "null");
            if (renderer == null)
                return;

            // material instantiates once, from the default material when the slot is empty.
            Material instance = renderer.material;
            Check("material instance", instance != null && instance.name.EndsWith(" (Instance)"),
                  instance == null ? "null" : instance.name);
            Check("material once", renderer.material == instance, "a second instance");
            Check("sharedMaterial is the instance", renderer.sharedMaterial == instance, "not the instance");

            // SetSubsetIndex(3, 7) on one material: four slots.
            renderer.SetSubsetIndex(3, 7);
            Check("SetSubsetIndex grows the slots", renderer.sharedMaterials.Length == 4,
                  "length " + renderer.sharedMaterials.Length);
            Check("not statically batched without a mesh", !renderer.isPartOfStaticBatch && renderer.staticBatchIndex == 0,
                  "batched");
            // With a mesh to draw, the subsets make it part of a static batch of that mesh.
            MeshFilter filter = (MeshFilter)holder.AddComponent("MeshFilter");
            Mesh mesh = new Mesh();
            filter.sharedMesh = mesh;
            Check("statically batched with a mesh", renderer.isPartOfStaticBatch && renderer.staticBatchIndex == mesh.GetInstanceID(),
                  "index " + renderer.staticBatchIndex);
            Marker("SetSubsetIndex -1");
            renderer.SetSubsetIndex(-1, 2);
            Marker("SetSubsetIndex huge");
            renderer.SetSubsetIndex(int.MaxValue, 2);
            Marker("subsets done");
            Check("refused indices change nothing", renderer.sharedMaterials.Length == 4,
                  "length " + renderer.sharedMaterials.Length);

            ExpectRaise("sharedMaterials null", typeof(NullReferenceException), "material array is null",
                        () => renderer.sharedMaterials = null);
            Material gone = renderer.materials[1];
            DestroyImmediate(gone);
            renderer.sharedMaterials = new Material[] { instance, gone };
            Material[] shared = renderer.sharedMaterials;
            Check("a destroyed material is an empty slot", shared.Length == 2 && shared[0] == instance && shared[1] == null,
                  "length " + shared.Length);
            renderer.sharedMaterials = new Material[0];
            Check("no slots", renderer.sharedMaterials.Length == 0, "slots left");
            renderer.sharedMaterial = null;
            Check("sharedMaterial null makes one empty slot", renderer.sharedMaterials.Length == 1 && renderer.sharedMaterial == null,
                  "length " + renderer.sharedMaterials.Length);

            RunRows(new Row[] {
                new Row("lightmapIndex", v => renderer.lightmapIndex = (int)v, () => renderer.lightmapIndex, -1.0f, -1.0f),
                new Row("lightmapIndex", v => renderer.lightmapIndex = (int)v, () => renderer.lightmapIndex, 255.0f, -1.0f),
                new Row("lightmapIndex", v => renderer.lightmapIndex = (int)v, () => renderer.lightmapIndex, 3.0f, 3.0f),
            });
            Marker("lightmapIndex 256");
            renderer.lightmapIndex = 256;
            Check("lightmapIndex 256 reads -1", renderer.lightmapIndex == -1, "got " + renderer.lightmapIndex);
            renderer.lightmapTilingOffset = new Vector4(2.0f, 3.0f, 0.5f, 0.25f);
            CheckFloat("lightmapTilingOffset", 0.25f, renderer.lightmapTilingOffset.w);
            renderer.castShadows = false;
            Check("castShadows", !renderer.castShadows && renderer.receiveShadows, "shadows");
            renderer.enabled = false;
            Check("enabled", !renderer.enabled, "still enabled");
            Bounds bounds = renderer.bounds;
            Check("bounds without a mesh", bounds.center.sqrMagnitude == 0.0f && bounds.extents.sqrMagnitude == 0.0f, "not empty");
            Check("not visible", !renderer.isVisible, "visible");

            Marker("Render without a pass");
            renderer.Render(0);
            Marker("render done");

            Projector projector = (Projector)holder.AddComponent("Projector");
            RunRows(new Row[] {
                new Row("Projector.nearClipPlane", v => projector.nearClipPlane = v, () => projector.nearClipPlane, -3.0f, -3.0f),
                new Row("Projector.fieldOfView", v => projector.fieldOfView = v, () => projector.fieldOfView, 0.0f, 0.0f),
                new Row("Projector.aspectRatio", v => projector.aspectRatio = v, () => projector.aspectRatio, -1.0f, -1.0f),
                new Row("Projector.orthographicSize", v => projector.orthographicSize = v, () => projector.orthographicSize, 0.0f, 0.0f),
            });
            projector.ignoreLayers = -1;
            Check("Projector.ignoreLayers", projector.ignoreLayers == -1, "got " + projector.ignoreLayers);
            projector.material = gone;
            Check("Projector.material destroyed", projector.material == null, "set");

            Skybox skybox = (Skybox)new GameObject("Edge skybox").AddComponent("Skybox");
            skybox.material = instance;
            Check("Skybox.material", skybox.material == instance, "not the material");
            skybox.material = null;
            Check("Skybox.material null", skybox.material == null, "set");
        }

        // Destroyed receivers of every family raise NullReferenceException with an empty message;
        // negative and huge values are refused or clamped, never reach the device unchecked.
        void BadInputCases()
        {
            GameObject holder = new GameObject("Doomed components");
            Camera camera = (Camera)holder.AddComponent("Camera");
            Light light = (Light)holder.AddComponent("Light");
            Renderer renderer = (Renderer)holder.AddComponent("MeshRenderer");
            Projector projector = (Projector)holder.AddComponent("Projector");
            Skybox skybox = (Skybox)holder.AddComponent("Skybox");
            LensFlare flare = (LensFlare)holder.AddComponent("LensFlare");
            OcclusionArea area = (OcclusionArea)holder.AddComponent("OcclusionArea");
            DestroyImmediate(holder);
            Action[] members = {
                () => camera.Render(),
                () => { Vector3 unused = camera.WorldToScreenPoint(Vector3.zero); },
                () => camera.SetReplacementShader(null, null),
                () => { float unused = light.intensity; },
                () => light.cookie = null,
                () => { Material unused = renderer.material; },
                () => renderer.SetSubsetIndex(0, 0),
                () => renderer.sharedMaterials = new Material[0],
                () => projector.material = null,
                () => { Material unused = skybox.material; },
                () => flare.brightness = 1.0f,
                () => { Vector3 unused = area.center; },
            };
            for (int i = 0; i < members.Length; ++i)
                ExpectRaise("destroyed receiver " + i, typeof(NullReferenceException), "", members[i]);

            // Null receivers: the runtime's own null check stops the call before the engine.
            Camera noCamera = null;
            Light noLight = null;
            Renderer noRenderer = null;
            ExpectRaise("null camera", typeof(NullReferenceException), null, () => noCamera.Render());
            ExpectRaise("null light", typeof(NullReferenceException), null, () => noLight.intensity = 1.0f);
            ExpectRaise("null renderer", typeof(NullReferenceException), null, () => noRenderer.Render(0));

            Camera live = MakeCamera("Bad input camera", false);
            ExpectNoRaise("RenderWithShader without a shader", () => live.RenderWithShader(null, null));
            ExpectNoRaise("SetReplacementShader destroyed", () => live.SetReplacementShader(null, "RenderType"));
            ExpectNoRaise("Skybox material destroyed", () => RenderSettings.skybox = null);
            ExpectRaise("layerCullDistances huge", typeof(QuarnException), null, () => live.layerCullDistances = new float[1 << 20]);
            ExpectNoRaise("GetLights huge layer", () => Light.GetLights(LightType.Point, int.MinValue));
            ExpectNoRaise("CopyFrom a destroyed camera", () => live.CopyFrom(camera));
            ExpectNoRaise("targetTexture destroyed", () => live.targetTexture = null);
            live.fieldOfView = float.PositiveInfinity;
            ExpectNoRaise("points with an infinite field of view", () => live.ScreenToWorldPoint(new Vector3(1e30f, -1e30f, 5.0f)));
            live.fieldOfView = 60.0f;
            ExpectNoRaise("SetResolution negative", () => Screen.SetResolution(-5, -5, false, -1));
            QualitySettings.currentLevel = int.MinValue;
            Check("currentLevel int.MinValue", QualitySettings.currentLevel == 0, "got " + QualitySettings.currentLevel);
            QualitySettings.currentLevel = int.MaxValue;
            Check("currentLevel int.MaxValue", QualitySettings.currentLevel == 5, "got " + QualitySettings.currentLevel);
            ExpectRaise("GL.Begin huge", typeof(QuarnException), null, () => GL.Begin(int.MaxValue));
        }
    }
}
