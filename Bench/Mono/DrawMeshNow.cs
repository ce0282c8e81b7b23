// The managed side of the immediate-drawing benchmark: a frame's worth of Graphics.DrawMeshNow
// calls from a script, one per small mesh, with the pass the script set once.

using QuarnEngine;

namespace QuarnDrawBench
{
    public static class DrawLoops
    {
        public static int DrawAll(Material material, Mesh[] meshes)
        {
            if (!material.SetPass(0))
                return -1;
            Quaternion rotation = Quaternion.identity;
            for (int i = 0; i < meshes.Length; ++i)
                Graphics.DrawMeshNow(meshes[i], new Vector3(i % 32, i / 32, 10), rotation);
            return meshes.Length;
        }
    }
}
