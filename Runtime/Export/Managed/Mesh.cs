using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum SkinQuality
    {
        Auto = 0,
        Bone1 = 1,
        Bone2 = 2,
        Bone4 = 4,
    }

    // One input of Mesh.CombineMeshes; the engine reads the fields in this order.
    [StructLayout(LayoutKind.Sequential)]
    public struct CombineInstance
    {
        public Mesh mesh;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }

    public sealed partial class Mesh : Object
    {
        public Mesh()
        {
            Internal_Create(this);
        }

        public void CombineMeshes(CombineInstance[] combine)
        {
            CombineMeshes(combine, true, true);
        }

        public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes)
        {
            CombineMeshes(combine, mergeSubMeshes, true);
        }
    }

    public sealed partial class MeshFilter : Component
    {
    }

    public partial class SkinnedMeshRenderer : Renderer
    {
    }
}
