using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The native patch renderer of one terrain, which the managed terrain code drives. Its first
    // field is the native renderer's address: 0 before it is made and after it is disposed.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TerrainRenderer
    {
        internal IntPtr m_TerrainRenderer;
    }

    // A terrain texture layer: the texture, then its tile size and tile offset.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatPrototype
    {
        internal Texture2D m_Texture;
        internal Vector2 m_TileSize = new Vector2(15.0f, 15.0f);
        internal Vector2 m_TileOffset;
    }

    // A tree that can be planted: the prefab, then how strongly the wind bends it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        internal GameObject m_Prefab;
        internal float m_BendFactor = 1.0f;
    }

    // A detail layer (grass or detail meshes), in the order the engine reads its fields.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class DetailPrototype
    {
        internal GameObject m_Prototype;
        internal Texture2D m_PrototypeTexture;
        internal Color m_HealthyColor = new Color(67.0f / 255.0f, 249.0f / 255.0f, 42.0f / 255.0f, 1.0f);
        internal Color m_DryColor = new Color(205.0f / 255.0f, 188.0f / 255.0f, 26.0f / 255.0f, 1.0f);
        internal float m_MinWidth = 1.0f;
        internal float m_MaxWidth = 2.0f;
        internal float m_MinHeight = 1.0f;
        internal float m_MaxHeight = 2.0f;
        internal float m_NoiseSpread = 10.0f;
        internal float m_BendFactor = 1.0f;
        internal int m_RenderMode = 2;
        internal int m_UsePrototypeMesh;
    }

    // A planted tree, 36 bytes as the engine keeps it: position in terrain-normalised units,
    // width and height scale, colour and lightmap colour (packed), the prototype index, and a
    // float the tree renderer uses as scratch space.
    public struct TreeInstance
    {
        public Vector3 position;
        public float widthScale;
        public float heightScale;
        public Color32 color;
        public Color32 lightmapColor;
        public int prototypeIndex;
        internal float temporaryDistance;
    }
}
