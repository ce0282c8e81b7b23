using System;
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
}
