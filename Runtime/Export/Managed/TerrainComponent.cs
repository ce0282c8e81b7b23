using System;
using System.Collections.Generic;

namespace QuarnEngine
{
    // The terrain component: draws its terrain data through the native patch, detail and tree
    // renderers whenever a camera culls, and keeps them in step with changes to the data.
    public sealed class Terrain : MonoBehaviour
    {
        [SerializeField] private TerrainData m_TerrainData;
        [SerializeField] private float m_TreeDistance = 5000.0f;
        [SerializeField] private float m_TreeBillboardDistance = 50.0f;
        [SerializeField] private float m_TreeCrossFadeLength = 5.0f;
        [SerializeField] private int m_TreeMaximumFullLODCount = 50;
        [SerializeField] private float m_DetailObjectDistance = 80.0f;
        [SerializeField] private float m_DetailObjectDensity = 1.0f;
        [SerializeField] private float m_HeightmapPixelError = 5.0f;
        [SerializeField] private float m_SplatMapDistance = 1000.0f;
        [SerializeField] private int m_HeightmapMaximumLOD = 0;
        [SerializeField] private bool m_CastShadows = true;
        [SerializeField] private int m_LightmapIndex = -1;

        // The flags "OnTerrainChanged" carries (the asset's change notification).
        private const int kHeightmap = 1;
        private const int kTreeInstances = 2;
        private const int kDelayedHeightmapUpdate = 4;
        private const int kFlushEverythingImmediately = 8;
        private const int kRemoveDirtyDetailsImmediately = 16;
        private const int kWillBeDestroyed = 256;

        private static readonly List<Terrain> s_ActiveTerrains = new List<Terrain>();
        private static readonly List<Terrain> s_Visible = new List<Terrain>();
        // Told (step, terrain) as each culling step runs, when a test game sets it; null otherwise.
        private static Action<int, Terrain> s_StepObserver;

        private TerrainRenderer m_PatchRenderer;
        private DetailRenderer m_DetailRenderer;
        private TreeRenderer m_TreeRenderer;
        // The heightmap's resolution and size the renderers were made or last reloaded for: a
        // change of either (told with the heights' flag) reloads everything.
        private int m_RenderedResolution;
        private Vector3 m_RenderedSize;

        public TerrainData terrainData
        {
            get { return m_TerrainData; }
            set
            {
                if (m_TerrainData == value)
                    return;
                bool active = s_ActiveTerrains.Contains(this);
                if (active)
                    OnDisable();
                m_TerrainData = value;
                if (active)
                    OnEnable();
            }
        }

        public float heightmapPixelError { get { return m_HeightmapPixelError; } set { m_HeightmapPixelError = value; } }
        public int heightmapMaximumLOD { get { return m_HeightmapMaximumLOD; } set { m_HeightmapMaximumLOD = value; } }
        public float basemapDistance { get { return m_SplatMapDistance; } set { m_SplatMapDistance = value; } }
        public bool castShadows { get { return m_CastShadows; } set { m_CastShadows = value; } }
        public float detailObjectDistance { get { return m_DetailObjectDistance; } set { m_DetailObjectDistance = value; } }
        public float detailObjectDensity { get { return m_DetailObjectDensity; } set { m_DetailObjectDensity = value; } }
        public float treeDistance { get { return m_TreeDistance; } set { m_TreeDistance = value; } }
        public float treeBillboardDistance { get { return m_TreeBillboardDistance; } set { m_TreeBillboardDistance = value; } }
        public float treeCrossFadeLength { get { return m_TreeCrossFadeLength; } set { m_TreeCrossFadeLength = value; } }
        public int treeMaximumFullLODCount { get { return m_TreeMaximumFullLODCount; } set { m_TreeMaximumFullLODCount = value; } }
        public int lightmapIndex
        {
            get { return m_LightmapIndex; }
            set
            {
                m_LightmapIndex = value;
                if (m_PatchRenderer != null) m_PatchRenderer.lightmapIndex = value;
                if (m_DetailRenderer != null) m_DetailRenderer.lightmapIndex = value;
                if (m_TreeRenderer != null && m_TreeRenderer.m_TreeRenderer != IntPtr.Zero) m_TreeRenderer.lightmapIndex = value;
            }
        }

        public static Terrain[] activeTerrains { get { return s_ActiveTerrains.ToArray(); } }
        public static Terrain activeTerrain { get { return s_ActiveTerrains.Count > 0 ? s_ActiveTerrains[s_ActiveTerrains.Count - 1] : null; } }

        public float SampleHeight(Vector3 worldPosition)
        {
            if (m_TerrainData == null)
                return 0.0f;
            Vector3 local = worldPosition - transform.position;
            Vector3 size = m_TerrainData.size;
            return m_TerrainData.GetInterpolatedHeight(local.x / size.x, local.z / size.z);
        }

        public Vector3 GetPosition()
        {
            return transform.position;
        }

        private void OnEnable()
        {
            if (!s_ActiveTerrains.Contains(this))
                s_ActiveTerrains.Add(this);
            if (m_TerrainData == null)
                return;
            m_TerrainData.AddUser(gameObject);
            CreateRenderers();
            LinkAllNeighbors();
        }

        private void OnDisable()
        {
            s_ActiveTerrains.Remove(this);
            if (m_TerrainData != null)
                m_TerrainData.RemoveUser(gameObject);
            DisposeRenderers();
            LinkAllNeighbors();
        }

        private void CreateRenderers()
        {
            if (m_PatchRenderer != null)
                return;
            Vector3 position = transform.position;
            m_PatchRenderer = new TerrainRenderer(0, m_TerrainData, position, m_LightmapIndex);
            m_DetailRenderer = new DetailRenderer(m_TerrainData, position, m_LightmapIndex);
            m_TreeRenderer = new TreeRenderer(m_TerrainData, position, m_LightmapIndex);
            RememberHeightmapShape();
        }

        private void RememberHeightmapShape()
        {
            m_RenderedResolution = m_TerrainData.heightmapResolution;
            m_RenderedSize = m_TerrainData.size;
        }

        private bool HeightmapReshaped()
        {
            Vector3 size = m_TerrainData.size;
            return m_TerrainData.heightmapResolution != m_RenderedResolution || size.x != m_RenderedSize.x
                   || size.y != m_RenderedSize.y || size.z != m_RenderedSize.z;
        }

        // The tree renderer takes its prototypes, instances and the terrain's size when it is made
        // (without drawable prototypes it stays empty): it is made anew whenever they change.
        private void RemakeTreeRenderer()
        {
            if (m_TreeRenderer != null)
                m_TreeRenderer.Cleanup();
            m_TreeRenderer = new TreeRenderer(m_TerrainData, transform.position, m_LightmapIndex);
        }

        private void ReloadEverything()
        {
            m_PatchRenderer.ReloadAll();
            m_DetailRenderer.ReloadAllDetails();
            RemakeTreeRenderer();
            RememberHeightmapShape();
            // Neighbours are found by the terrains' sizes.
            LinkAllNeighbors();
        }

        private void DisposeRenderers()
        {
            if (m_PatchRenderer != null)
                m_PatchRenderer.Dispose();
            if (m_DetailRenderer != null)
                m_DetailRenderer.Dispose();
            if (m_TreeRenderer != null)
                m_TreeRenderer.Cleanup();
            m_PatchRenderer = null;
            m_DetailRenderer = null;
            m_TreeRenderer = null;
        }

        private bool HasTreeRenderer
        {
            get { return m_TreeRenderer != null && m_TreeRenderer.m_TreeRenderer != IntPtr.Zero; }
        }

        // The change notification of the terrain data: each change reaches the renderers that
        // draw it before the next frame.
        private void OnTerrainChanged(int flags)
        {
            if ((flags & kWillBeDestroyed) != 0)
            {
                DisposeRenderers();
                LinkAllNeighbors();
                return;
            }
            if (m_PatchRenderer == null || m_TerrainData == null)
                return;
            // Loaded or prototypes refreshed, or the heightmap resized or rescaled: every patch,
            // detail and tree is made again.
            if ((flags & kFlushEverythingImmediately) != 0 || ((flags & kHeightmap) != 0 && HeightmapReshaped()))
            {
                ReloadEverything();
                return;
            }
            // Heights: the patches' errors and bounds; the patch renderer refills the meshes of
            // the patches the edit touched when it next draws them. Details stand on the heights.
            if ((flags & kHeightmap) != 0)
            {
                m_PatchRenderer.ReloadPrecomputedError();
                m_PatchRenderer.ReloadBounds();
                m_DetailRenderer.ReloadAllDetails();
            }
            if ((flags & kDelayedHeightmapUpdate) != 0)
                m_PatchRenderer.ReloadPrecomputedError();
            if ((flags & kTreeInstances) != 0)
                RemakeTreeRenderer();
            if ((flags & kRemoveDirtyDetailsImmediately) != 0)
                m_DetailRenderer.ReloadDirtyDetails();
        }

        // A level load moved the lightmaps: this terrain's index moves with them.
        private void ShiftLightmapIndex(int offset)
        {
            if (m_LightmapIndex >= 0)
                lightmapIndex = m_LightmapIndex + offset;
        }

        // Neighbours are the active terrains whose corner lies one terrain size away along x or z.
        private static void LinkAllNeighbors()
        {
            foreach (Terrain terrain in s_ActiveTerrains)
            {
                if (terrain.m_PatchRenderer == null)
                    continue;
                terrain.m_PatchRenderer.SetNeighbors(terrain.FindNeighbor(-1, 0), terrain.FindNeighbor(0, 1),
                                                     terrain.FindNeighbor(1, 0), terrain.FindNeighbor(0, -1));
            }
        }

        private TerrainRenderer FindNeighbor(int dx, int dz)
        {
            Vector3 size = m_TerrainData.size;
            Vector3 expected = transform.position + new Vector3(dx * size.x, 0.0f, dz * size.z);
            foreach (Terrain other in s_ActiveTerrains)
            {
                if (other == this || other.m_PatchRenderer == null)
                    continue;
                Vector3 position = other.transform.position;
                if (Mathf.Abs(position.x - expected.x) < 1.0f && Mathf.Abs(position.z - expected.z) < 1.0f)
                    return other.m_PatchRenderer;
            }
            return null;
        }

        private bool VisibleTo(int cullingMask)
        {
            return m_PatchRenderer != null && m_TerrainData != null && (cullingMask & (1 << gameObject.layer)) != 0;
        }

        // Called by every camera whose culling mask is not empty while it culls. Step 2 reads what
        // step 1 left in the neighbours, so step 1 runs on every terrain before step 2 on any.
        internal static void CullAllTerrains(int cullingMask)
        {
            // Every camera calls this, terrains or not: nothing is allocated per call.
            if (s_ActiveTerrains.Count == 0)
                return;
            Camera camera = Camera.current;
            List<Terrain> visible = s_Visible;
            visible.Clear();
            foreach (Terrain terrain in s_ActiveTerrains)
                if (terrain.VisibleTo(cullingMask))
                    visible.Add(terrain);
            Action<int, Terrain> observer = s_StepObserver;
            foreach (Terrain terrain in visible)
            {
                if (observer != null)
                    observer(1, terrain);
                terrain.m_PatchRenderer.RenderStep1(camera, terrain.m_HeightmapMaximumLOD, terrain.m_HeightmapPixelError,
                                                    terrain.m_SplatMapDistance);
            }
            foreach (Terrain terrain in visible)
            {
                if (observer != null)
                    observer(2, terrain);
                terrain.m_PatchRenderer.RenderStep2();
            }
            foreach (Terrain terrain in visible)
            {
                if (observer != null)
                    observer(3, terrain);
                terrain.m_PatchRenderer.RenderStep3(camera, terrain.gameObject.layer, terrain.m_CastShadows);
            }
            foreach (Terrain terrain in visible)
            {
                int layer = terrain.gameObject.layer;
                if (terrain.m_DetailObjectDistance > 0.0f)
                    terrain.m_DetailRenderer.Render(camera, terrain.m_DetailObjectDistance, layer, terrain.m_DetailObjectDensity);
                if (terrain.HasTreeRenderer && camera != null && terrain.m_TreeDistance > 0.0f)
                    // Trees are lit by the directional lights that reach their layer (the renderer uses four).
                    terrain.m_TreeRenderer.Render(camera, Light.GetLights(LightType.Directional, layer), terrain.m_TreeBillboardDistance, terrain.m_TreeDistance,
                                                  terrain.m_TreeCrossFadeLength, terrain.m_TreeMaximumFullLODCount, layer);
            }
        }

        // Called when a light collects its shadow casters: the trees outside the view cast too.
        internal static void CullAllTerrainsShadowCaster(Light light)
        {
            Camera camera = Camera.current;
            if (camera == null)
                return;
            foreach (Terrain terrain in s_ActiveTerrains)
            {
                if (!terrain.m_CastShadows || !terrain.HasTreeRenderer || terrain.m_TerrainData == null)
                    continue;
                terrain.m_TreeRenderer.RenderShadowCasters(camera, QualitySettings.shadowDistance,
                                                           terrain.m_TreeMaximumFullLODCount, terrain.gameObject.layer);
            }
        }
    }
}
