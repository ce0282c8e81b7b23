// The managed side of the terrain culling benchmark: four 129-sample terrains in a 2 × 2 block,
// each a Terrain component (grass and trees off, so only the three patch steps run per camera),
// and a camera looking over them.

using QuarnEngine;

namespace QuarnTerrainBench
{
    public static class CullLoops
    {
        public const float kSize = 64.0f;
        static TerrainData[] s_Data;
        static Camera s_Camera;

        public static int Prepare(int resolution)
        {
            s_Data = new TerrainData[4];
            for (int k = 0; k < s_Data.Length; ++k)
            {
                TerrainData data = new TerrainData();
                data.heightmapResolution = resolution;
                data.size = new Vector3(kSize, 20.0f, kSize);
                int samples = data.heightmapResolution;
                float[,] heights = new float[samples, samples];
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i)
                        heights[j, i] = 0.5f + 0.25f * Mathf.Sin(i * 0.21f + k) * Mathf.Cos(j * 0.17f);
                data.SetHeights(0, 0, heights);
                s_Data[k] = data;

                GameObject ground = new GameObject("Terrain " + k);
                ground.transform.position = Position(k);
                Terrain terrain = ground.AddComponent<Terrain>();
                terrain.detailObjectDistance = 0.0f;
                terrain.treeDistance = 0.0f;
                terrain.terrainData = data;
            }
            GameObject eye = new GameObject("Bench camera");
            eye.transform.position = new Vector3(kSize, 30.0f, -10.0f);
            eye.transform.rotation = Quaternion.Euler(30.0f, 0.0f, 0.0f);
            s_Camera = eye.AddComponent<Camera>();
            s_Camera.enabled = false;
            return Terrain.activeTerrains.Length;
        }

        public static Vector3 Position(int k)
        {
            return new Vector3(kSize * (k % 2), 0.0f, kSize * (k / 2));
        }

        public static TerrainData Data(int k)
        {
            return s_Data[k];
        }

        public static Camera BenchCamera()
        {
            return s_Camera;
        }
    }
}
