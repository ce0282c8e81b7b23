// The managed side of the terrain heights benchmark: a script writing every height of a 513 × 513
// terrain at once through TerrainData.SetHeights, the two-dimensional array made once.

using QuarnEngine;

namespace QuarnTerrainBench
{
    public static class HeightLoops
    {
        static TerrainData s_Data;
        static float[,] s_Heights;

        public static int Prepare(int resolution)
        {
            s_Data = new TerrainData();
            s_Data.heightmapResolution = resolution;
            int samples = s_Data.heightmapResolution;
            s_Heights = new float[samples, samples];
            for (int j = 0; j < samples; ++j)
                for (int i = 0; i < samples; ++i)
                    s_Heights[j, i] = ((i * 7 + j * 13) % 101) / 100.0f;
            return samples;
        }

        public static int SetHeights()
        {
            s_Data.SetHeights(0, 0, s_Heights);
            return s_Data.heightmapWidth;
        }
    }
}
