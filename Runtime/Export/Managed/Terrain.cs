using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The native patch renderer of one terrain, which the managed terrain code drives. Its first
    // field is the native renderer's address: 0 before it is made and after it is disposed.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TerrainRenderer : IDisposable
    {
        internal IntPtr m_TerrainRenderer;

        public TerrainRenderer(int instanceID, TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_TerrainRenderer(this, instanceID, terrainData, ref position, lightmapIndex);
        }

        // A renderer nobody disposed is freed on the main thread, where the patch meshes live.
        ~TerrainRenderer()
        {
            if (m_TerrainRenderer != IntPtr.Zero)
                Dispose();
        }

        public void RenderStep1(Camera camera, int maxLodLevel, float tau, float splatDistance)
        {
            Internal_RenderStep1(camera, maxLodLevel, tau, splatDistance, 0);
        }
    }

    // The native grass and detail renderer of one terrain; the first field as TerrainRenderer's.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class DetailRenderer : IDisposable
    {
        internal IntPtr m_DetailRenderer;

        public DetailRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_DetailRenderer(this, terrainData, ref position, lightmapIndex);
        }

        ~DetailRenderer()
        {
            if (m_DetailRenderer != IntPtr.Zero)
                Dispose();
        }
    }

    // The native tree renderer of one terrain; the first field as TerrainRenderer's.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class TreeRenderer
    {
        internal IntPtr m_TreeRenderer;

        public TreeRenderer(TerrainData terrainData, Vector3 position, int lightmapIndex)
        {
            INTERNAL_CALL_TreeRenderer(this, terrainData, ref position, lightmapIndex);
        }

        ~TreeRenderer()
        {
            if (m_TreeRenderer != IntPtr.Zero)
                Cleanup();
        }
    }

    // The terrain asset: heights, texture layers, trees and details.
    public sealed partial class TerrainData : Object
    {
        public void SetHeights(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new NullReferenceException();
            Internal_SetHeights(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        public void SetHeightsDelayLOD(int xBase, int yBase, float[,] heights)
        {
            if (heights == null)
                throw new NullReferenceException();
            Internal_SetHeightsDelayLOD(xBase, yBase, heights.GetLength(1), heights.GetLength(0), heights);
        }

        public void SetDetailLayer(int xBase, int yBase, int layer, int[,] details)
        {
            if (details == null)
                throw new NullReferenceException();
            Internal_SetDetailLayer(xBase, yBase, details.GetLength(1), details.GetLength(0), layer, details);
        }

        public void SetAlphamaps(int x, int y, float[,,] map)
        {
            if (map == null)
                throw new NullReferenceException();
            Internal_SetAlphamaps(x, y, map.GetLength(1), map.GetLength(0), map);
        }

    }

    public sealed partial class TerrainCollider : Collider
    {
    }

    // Wind that bends trees and waves grass: everywhere (directional) or within a radius.
    public sealed partial class WindZone : Component
    {
    }

    // A tree placed as its own game object.
    public sealed partial class Tree : Component
    {
    }

    // A terrain texture layer: the texture, then its tile size and tile offset.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class SplatPrototype
    {
        internal Texture2D m_Texture;
        internal Vector2 m_TileSize = new Vector2(15.0f, 15.0f);
        internal Vector2 m_TileOffset;

        public Texture2D texture { get { return m_Texture; } set { m_Texture = value; } }
        public Vector2 tileSize { get { return m_TileSize; } set { m_TileSize = value; } }
        public Vector2 tileOffset { get { return m_TileOffset; } set { m_TileOffset = value; } }
    }

    // A tree that can be planted: the prefab, then how strongly the wind bends it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TreePrototype
    {
        internal GameObject m_Prefab;
        internal float m_BendFactor = 1.0f;

        public GameObject prefab { get { return m_Prefab; } set { m_Prefab = value; } }
        public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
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

        public GameObject prototype { get { return m_Prototype; } set { m_Prototype = value; } }
        public Texture2D prototypeTexture { get { return m_PrototypeTexture; } set { m_PrototypeTexture = value; } }
        public Color healthyColor { get { return m_HealthyColor; } set { m_HealthyColor = value; } }
        public Color dryColor { get { return m_DryColor; } set { m_DryColor = value; } }
        public float minWidth { get { return m_MinWidth; } set { m_MinWidth = value; } }
        public float maxWidth { get { return m_MaxWidth; } set { m_MaxWidth = value; } }
        public float minHeight { get { return m_MinHeight; } set { m_MinHeight = value; } }
        public float maxHeight { get { return m_MaxHeight; } set { m_MaxHeight = value; } }
        public float noiseSpread { get { return m_NoiseSpread; } set { m_NoiseSpread = value; } }
        public float bendFactor { get { return m_BendFactor; } set { m_BendFactor = value; } }
        public int renderMode { get { return m_RenderMode; } set { m_RenderMode = value; } }
        public bool usePrototypeMesh { get { return m_UsePrototypeMesh != 0; } set { m_UsePrototypeMesh = value ? 1 : 0; } }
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
