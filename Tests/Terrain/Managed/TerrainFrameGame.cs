using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;

namespace TerrainFrameGames
{
    // Builds a terrain with a round hill from SetHeights, lets the camera draw it through the
    // terrain component (the camera's culling calls Terrain.CullAllTerrains), reads the frame back
    // and compares its silhouette, seen side-on through an orthographic camera, with the one the
    // heights give. Also casts rays down onto the terrain collider. Each failing row logs
    // "Terrain frame: FAIL <row>".
    public class TerrainFrameDriver : MonoBehaviour
    {
        const int kTarget = 64;
        const float kSize = 32.0f;
        const float kHeight = 12.0f;
        const float kRadius = 12.0f;
        int m_Checks;
        int m_Failed;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Terrain frame: FAIL " + row);
            }
        }

        // The hill's height (world units) at the world (x, z) of the terrain standing at the origin.
        static float Hill(float x, float z)
        {
            float dx = x - kSize * 0.5f, dz = z - kSize * 0.5f;
            float r = (float)Math.Sqrt(dx * dx + dz * dz);
            return r >= kRadius ? 0.0f : kHeight * (1.0f - r / kRadius);
        }

        void Start()
        {
            TerrainData data = new TerrainData();
            data.size = new Vector3(kSize, 16.0f, kSize);
            int samples = data.heightmapResolution;
            float[,] heights = new float[samples, samples];
            float step = kSize / (samples - 1);
            for (int j = 0; j < samples; ++j)
                for (int i = 0; i < samples; ++i)
                    heights[j, i] = Hill(i * step, j * step) / 16.0f;
            data.SetHeights(0, 0, heights);

            GameObject ground = new GameObject("Terrain");
            Terrain terrain = ground.AddComponent<Terrain>();
            terrain.heightmapPixelError = 0.01f;
            terrain.terrainData = data;
            ground.AddComponent<TerrainCollider>().terrainData = data;

            RaycastRows(data);
            FrameRows();
            StepOrderRows(data);
            Debug.Log("Terrain frame: done, " + m_Checks + " checks, " + m_Failed + " failed");
            Application.Quit();
        }

        void RaycastRows(TerrainData data)
        {
            float[][] points = { new float[] { 16, 16 }, new float[] { 10, 13 }, new float[] { 20.5f, 18.25f }, new float[] { 2, 30 } };
            foreach (float[] p in points)
            {
                RaycastHit hit;
                bool found = Physics.Raycast(new Vector3(p[0], 100, p[1]), new Vector3(0, -1, 0), out hit);
                float expected = data.GetInterpolatedHeight(p[0] / kSize, p[1] / kSize);
                Check("a ray down at " + p[0] + ", " + p[1] + " hits at " + (found ? hit.point.y.ToString() : "nothing") + " for " + expected,
                      found && Math.Abs(hit.point.y - expected) < 0.05f);
                // The texture coordinate is the hit's place over the terrain's size.
                Vector2 uv = found ? hit.textureCoord : Vector2.zero;
                Check("the ray's texture coordinate at " + p[0] + ", " + p[1] + " is " + uv.x + ", " + uv.y,
                      found && Math.Abs(uv.x - hit.point.x / kSize) < 1e-4f && Math.Abs(uv.y - hit.point.z / kSize) < 1e-4f);
            }
        }

        void FrameRows()
        {
            RenderTexture target = new RenderTexture(kTarget, kTarget, 24);
            GameObject eye = new GameObject("Side camera");
            Camera camera = eye.AddComponent<Camera>();
            camera.enabled = false;
            camera.orthographic = true;
            camera.orthographicSize = kSize * 0.5f;
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0, 0, 1, 1);
            camera.targetTexture = target;
            camera.nearClipPlane = 0.1f;
            camera.farClipPlane = 200.0f;
            // Looking along +z from in front of the terrain, its middle at the centre column; the
            // view spans y from -4 to 28.
            eye.transform.position = new Vector3(kSize * 0.5f, 12.0f, -50.0f);
            camera.Render();

            RenderTexture.active = target;
            Texture2D frame = new Texture2D(kTarget, kTarget, TextureFormat.ARGB32, false);
            frame.ReadPixels(new Rect(0, 0, kTarget, kTarget), 0, 0, false);
            frame.Apply(false);
            RenderTexture.active = null;

            int drawn = 0, wrong = 0;
            float pixel = kSize / kTarget;
            for (int c = 0; c < kTarget; ++c)
            {
                float x = (c + 0.5f) * pixel;
                // The silhouette: the highest point of the terrain along the line of sight.
                float top = 0.0f;
                for (int k = 0; k <= 256; ++k)
                    top = Math.Max(top, Hill(x, kSize * k / 256.0f));
                for (int r = 0; r < kTarget; ++r)
                {
                    float y = -4.0f + (r + 0.5f) * pixel;
                    Color seen = frame.GetPixel(c, r);
                    bool terrainPixel = !(seen.b > 0.9f && seen.r < 0.1f && seen.g < 0.1f);
                    if (terrainPixel)
                        ++drawn;
                    // One pixel of slack at the outline and above the flat ground, which is seen edge-on.
                    if (y > 0.6f && Math.Abs(y - top) > 1.5f * pixel && terrainPixel != (y < top))
                    {
                        ++wrong;
                        if (wrong <= 5)
                            Debug.Log("Terrain frame: column " + c + " row " + r + " y " + y + " top " + top + " drawn " + terrainPixel);
                    }
                }
            }
            Check("the terrain is drawn: " + drawn + " pixels", drawn > 100);
            Check("the silhouette follows the heights: " + wrong + " pixels differ", wrong == 0);
        }

        // Step 2 of a terrain reads what step 1 left in its neighbours: with a neighbour beside the
        // hill, a camera's culling must run step 1 on both before step 2 on either.
        void StepOrderRows(TerrainData data)
        {
            GameObject neighbour = new GameObject("Neighbour");
            neighbour.transform.position = new Vector3(kSize, 0, 0);
            neighbour.AddComponent<Terrain>().terrainData = data;

            List<string> trace = new List<string>();
            FieldInfo observer = typeof(Terrain).GetField("s_StepObserver", BindingFlags.NonPublic | BindingFlags.Static);
            Check("the terrain component can be observed", observer != null);
            if (observer == null)
                return;
            observer.SetValue(null, (Action<int, Terrain>)((step, terrain) => trace.Add(step + " " + terrain.name)));

            GameObject eye = new GameObject("Trace camera");
            Camera camera = eye.AddComponent<Camera>();
            camera.enabled = false;
            camera.targetTexture = new RenderTexture(kTarget, kTarget, 24);
            eye.transform.position = new Vector3(kSize, 20.0f, -30.0f);
            camera.Render();
            observer.SetValue(null, null);

            string seen = string.Join(", ", trace.ToArray());
            Debug.Log("Terrain frame: steps " + seen);
            Check("step 1 on both terrains before step 2 on either, then step 3: " + seen,
                  seen == "1 Terrain, 1 Neighbour, 2 Terrain, 2 Neighbour, 3 Terrain, 3 Neighbour");
            DestroyImmediate(neighbour);
        }
    }

    // Adds the terrain component first, to an asset that is still flat, and then, one frame
    // apart, shapes, resizes and plants the asset, the way a game edits its terrain while it is on
    // screen. At the end of the frame after each change it reads the window back and compares it,
    // seen side-on through an orthographic camera, with the outline the heights give (and the
    // trees where they stand); rays meet the collider where the new heights are and give their
    // texture coordinate. Each failing row logs "Terrain follow: FAIL <row>".
    public class TerrainFollowDriver : MonoBehaviour
    {
        const float kHeight = 16.0f;
        int m_Checks;
        int m_Failed;
        TerrainData m_Data;
        Terrain m_Terrain;
        Camera m_Camera;
        Texture2D m_Frame;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Terrain follow: FAIL " + row);
            }
        }

        static float Hill(float x, float z)
        {
            float dx = x - 16.0f, dz = z - 16.0f;
            float r = (float)Math.Sqrt(dx * dx + dz * dz);
            return r >= 12.0f ? 0.0f : 12.0f * (1.0f - r / 12.0f);
        }

        // A ridge along z over the resized terrain, highest at x = 28 and z = 16. Like the hill it
        // comes down to the ground at the front edge: seen side-on, a terrain shows nothing below
        // its front edge (its underside faces the camera there).
        static float Ridge(float x, float z)
        {
            float d = Math.Abs(x - 28.0f);
            return d >= 9.0f ? 0.0f : 14.0f * (1.0f - d / 9.0f) * (float)Math.Sin(z * Math.PI / 32.0);
        }

        void Shape(Func<float, float, float> height)
        {
            Vector3 size = m_Data.size;
            int samples = m_Data.heightmapResolution;
            float[,] heights = new float[samples, samples];
            for (int j = 0; j < samples; ++j)
                for (int i = 0; i < samples; ++i)
                    heights[j, i] = height(i * size.x / (samples - 1), j * size.z / (samples - 1)) / size.y;
            m_Data.SetHeights(0, 0, heights);
        }

        IEnumerator Start()
        {
            GameObject eye = new GameObject("Side camera");
            m_Camera = eye.AddComponent<Camera>();
            m_Camera.orthographic = true;
            m_Camera.orthographicSize = 24.0f;
            m_Camera.clearFlags = CameraClearFlags.SolidColor;
            m_Camera.backgroundColor = new Color(0, 0, 1, 1);
            m_Camera.nearClipPlane = 1.0f;
            m_Camera.farClipPlane = 300.0f;
            // Looking along +z from in front of the terrains, the view spans y from -4 to 44.
            eye.transform.position = new Vector3(20.0f, 20.0f, -100.0f);
            m_Frame = new Texture2D(Screen.width, Screen.height, TextureFormat.ARGB32, false);

            // The component first, while the asset is flat.
            m_Data = new TerrainData();
            m_Data.size = new Vector3(32.0f, kHeight, 32.0f);
            GameObject ground = new GameObject("Terrain");
            m_Terrain = ground.AddComponent<Terrain>();
            m_Terrain.heightmapPixelError = 0.01f;
            m_Terrain.treeBillboardDistance = 1000.0f;
            m_Terrain.terrainData = m_Data;
            ground.AddComponent<TerrainCollider>().terrainData = m_Data;
            yield return new WaitForEndOfFrame();
            OutlineRows("flat", (x, z) => 0.0f);

            yield return null;
            Shape(Hill);
            yield return new WaitForEndOfFrame();
            OutlineRows("hill", Hill);
            RayRows("hill", Hill);

            yield return null;
            m_Data.heightmapResolution = 65;
            m_Data.size = new Vector3(40.0f, kHeight, 32.0f);
            Shape(Ridge);
            yield return new WaitForEndOfFrame();
            Check("the resized asset is 65 samples wide", m_Data.heightmapResolution == 65);
            OutlineRows("resized ridge", Ridge);
            RayRows("resized ridge", Ridge);

            yield return null;
            Vector3[] trees = Plant();
            yield return new WaitForEndOfFrame();
            TreeRows(trees);

            Debug.Log("Terrain follow: done, " + m_Checks + " checks, " + m_Failed + " failed");
            Application.Quit();
        }

        Color[] ReadFrame()
        {
            m_Frame.ReadPixels(new Rect(0, 0, Screen.width, Screen.height), 0, 0, false);
            m_Frame.Apply(false);
            return m_Frame.GetPixels();
        }

        static bool IsBackground(Color c)
        {
            return c.b > 0.9f && c.r < 0.1f && c.g < 0.1f;
        }

        // The player draws the development build's mark (128 x 16 pixels, one pixel in from the
        // right and three up from the bottom) over every frame of a development build, which the
        // project's writer makes; a pixel of margin around it.
        static bool UnderDevelopmentMark(int column, int row, int width)
        {
            return column >= width - 130 && row >= 2 && row < 20;
        }

        // Column by column: above the flat ground (seen edge-on) a pixel shows terrain exactly below
        // the highest point of the terrain along the line of sight, with a pixel of slack at the
        // outline; beside the terrain nothing shows.
        void OutlineRows(string stage, Func<float, float, float> height)
        {
            Color[] frame = ReadFrame();
            int width = Screen.width, rows = Screen.height;
            Vector3 size = m_Data.size;
            float pixel = Math.Abs(m_Camera.ScreenToWorldPoint(new Vector3(0.5f, 1.5f, 10)).y
                                   - m_Camera.ScreenToWorldPoint(new Vector3(0.5f, 0.5f, 10)).y);
            // Orthographic: a row's height is the same in every column.
            float[] rowY = new float[rows];
            for (int r = 0; r < rows; ++r)
                rowY[r] = m_Camera.ScreenToWorldPoint(new Vector3(0.5f, r + 0.5f, 10)).y;
            int drawn = 0, wrong = 0, beside = 0;
            for (int c = 0; c < width; ++c)
            {
                float x = m_Camera.ScreenToWorldPoint(new Vector3(c + 0.5f, 0.5f, 10)).x;
                bool inside = x > 2.0f * pixel && x < size.x - 2.0f * pixel;
                bool outside = x < -2.0f * pixel || x > size.x + 2.0f * pixel;
                float top = 0.0f;
                if (inside)
                    for (int k = 0; k <= 256; ++k)
                        top = Math.Max(top, m_Data.GetInterpolatedHeight(x / size.x, k / 256.0f));
                for (int r = 0; r < rows; ++r)
                {
                    if (UnderDevelopmentMark(c, r, width))
                        continue;
                    float y = rowY[r];
                    bool terrain = !IsBackground(frame[r * width + c]);
                    if (terrain)
                        ++drawn;
                    if (outside && terrain)
                        ++beside;
                    if (inside && y > 0.6f && Math.Abs(y - top) > 1.5f * pixel && terrain != (y < top))
                    {
                        ++wrong;
                        if (wrong <= 5)
                            Debug.Log("Terrain follow: " + stage + " column " + c + " row " + r + " y " + y + " top " + top
                                      + " drawn " + terrain);
                    }
                }
            }
            if (stage != "flat")
                Check(stage + ": the terrain is drawn: " + drawn + " pixels", drawn > 100);
            Check(stage + ": the outline follows the heights: " + wrong + " pixels differ", wrong == 0);
            Check(stage + ": nothing is drawn beside the terrain: " + beside + " pixels", beside == 0);
        }

        // Rays down meet the collider at the new heights, and report where they hit over the size.
        void RayRows(string stage, Func<float, float, float> height)
        {
            Vector3 size = m_Data.size;
            float[][] points = { new float[] { 0.5f, 0.5f }, new float[] { 0.31f, 0.4f }, new float[] { 0.7f, 0.83f } };
            foreach (float[] p in points)
            {
                RaycastHit hit;
                bool found = Physics.Raycast(new Vector3(p[0] * size.x, 100, p[1] * size.z), new Vector3(0, -1, 0), out hit);
                float expected = m_Data.GetInterpolatedHeight(p[0], p[1]);
                Check(stage + ": a ray down at " + p[0] + ", " + p[1] + " hits at " + (found ? hit.point.y.ToString() : "nothing")
                      + " for " + expected, found && Math.Abs(hit.point.y - expected) < 0.05f);
                Vector2 uv = found ? hit.textureCoord : Vector2.zero;
                Check(stage + ": its texture coordinate is " + uv.x + ", " + uv.y,
                      found && Math.Abs(uv.x - p[0]) < 1e-4f && Math.Abs(uv.y - p[1]) < 1e-4f);
            }
        }

        // Twenty directional lights (the tree renderer takes the first sixteen) and two trees: a
        // red quad 2 wide and 6 tall facing the camera, planted at two places on the ridge.
        Vector3[] Plant()
        {
            for (int i = 0; i < 20; ++i)
            {
                Light lamp = new GameObject("Lamp " + i).AddComponent<Light>();
                lamp.type = LightType.Directional;
            }
            Mesh quad = new Mesh();
            quad.vertices = new Vector3[] { new Vector3(-1, 0, 0), new Vector3(1, 0, 0), new Vector3(1, 6, 0), new Vector3(-1, 6, 0) };
            quad.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
            GameObject prefab = GameObject.CreatePrimitive(PrimitiveType.Cube);
            prefab.name = "Tree prefab";
            // Far from the camera's view: only the planted trees are seen.
            prefab.transform.position = new Vector3(5000, 0, 0);
            ((MeshFilter)prefab.GetComponent(typeof(MeshFilter))).sharedMesh = quad;
            prefab.renderer.material = new Material(
                "Shader \"Terrain Follow/Flat\" {\n" +
                "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n" +
                "SubShader { Pass { Cull Off Lighting Off Color [_Color] } }\n}\n");
            prefab.renderer.material.color = new Color(1, 0, 0, 1);
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = prefab;
            m_Data.treePrototypes = new TreePrototype[] { prototype };

            // At the front edge, where no terrain stands between them and the camera.
            float[][] places = { new float[] { 0.4f, 0.1f }, new float[] { 0.85f, 0.1f } };
            TreeInstance[] instances = new TreeInstance[places.Length];
            Vector3[] bases = new Vector3[places.Length];
            Vector3 size = m_Data.size;
            for (int i = 0; i < places.Length; ++i)
            {
                float ground = m_Data.GetInterpolatedHeight(places[i][0], places[i][1]);
                instances[i].position = new Vector3(places[i][0], ground / size.y, places[i][1]);
                instances[i].widthScale = 1.0f;
                instances[i].heightScale = 1.0f;
                instances[i].color = new Color32(255, 255, 255, 255);
                instances[i].lightmapColor = new Color32(255, 255, 255, 255);
                bases[i] = new Vector3(places[i][0] * size.x, ground, places[i][1] * size.z);
            }
            m_Data.treeInstances = instances;
            return bases;
        }

        static bool IsRed(Color c)
        {
            return c.r > 0.7f && c.g < 0.3f && c.b < 0.3f;
        }

        // Each tree shows red from its foot up to 6 above it and 1 to either side, and nowhere else.
        void TreeRows(Vector3[] bases)
        {
            Color[] frame = ReadFrame();
            int width = Screen.width, rows = Screen.height;
            int red = 0, stray = 0;
            int[] inside = new int[bases.Length];
            for (int c = 0; c < width; ++c)
            {
                for (int r = 0; r < rows; ++r)
                {
                    if (UnderDevelopmentMark(c, r, width) || !IsRed(frame[r * width + c]))
                        continue;
                    ++red;
                    Vector3 world = m_Camera.ScreenToWorldPoint(new Vector3(c + 0.5f, r + 0.5f, 10));
                    bool placed = false;
                    for (int i = 0; i < bases.Length; ++i)
                    {
                        if (Math.Abs(world.x - bases[i].x) < 1.3f && world.y > bases[i].y - 0.3f && world.y < bases[i].y + 6.3f)
                        {
                            placed = true;
                            // The middle of the tree, well inside its quad.
                            if (Math.Abs(world.x - bases[i].x) < 0.6f && world.y > bases[i].y + 2.0f && world.y < bases[i].y + 4.0f)
                                ++inside[i];
                        }
                    }
                    if (!placed)
                        ++stray;
                }
            }
            for (int i = 0; i < bases.Length; ++i)
            {
                Vector3 middle = m_Camera.WorldToScreenPoint(bases[i] + new Vector3(0, 3, 0));
                int c = (int)middle.x, r = (int)middle.y;
                bool shown = c >= 0 && c < width && r >= 0 && r < rows && IsRed(frame[r * width + c]);
                Check("tree " + i + " stands at " + bases[i] + " (" + inside[i] + " red pixels in its middle)", shown && inside[i] > 10);
            }
            Check("no red beside the trees: " + stray + " of " + red + " pixels", red > 0 && stray == 0);
        }
    }
}
