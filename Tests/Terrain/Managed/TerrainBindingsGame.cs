using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;

namespace TerrainBindingsGames
{
    // Stands on a terrain's user game object and keeps the change flags the asset sends.
    public class ChangeListener : MonoBehaviour
    {
        public static int s_Calls;
        public static int s_LastFlags;

        void OnTerrainChanged(int flags)
        {
            ++s_Calls;
            s_LastFlags = flags;
        }
    }

    // Drives the terrain data, collider, renderer, wind and tree bindings and the terrain component
    // through their edge cases and bad input, as tables. Each failing row logs
    // "Terrain bindings: FAIL <row>".
    public class TerrainBindingsDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failed;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Terrain bindings: FAIL " + row);
            }
        }

        static bool Near(float a, float b)
        {
            return Math.Abs(a - b) <= 1e-4f;
        }

        void Throws<T>(string row, Action call) where T : Exception
        {
            try
            {
                call();
                Check(row + ": no exception", false);
            }
            catch (Exception thrown)
            {
                Exception e = thrown is TargetInvocationException && thrown.InnerException != null
                    ? thrown.InnerException : thrown;
                Check(row + ": " + e.GetType().Name + " '" + e.Message + "'", e is T);
            }
        }

        static Exception Raises(Action call)
        {
            try
            {
                call();
                return null;
            }
            catch (Exception thrown)
            {
                return thrown;
            }
        }

        static IntPtr NativeTreeRenderer(TreeRenderer renderer)
        {
            FieldInfo field = typeof(TreeRenderer).GetField("m_TreeRenderer", BindingFlags.Instance | BindingFlags.NonPublic);
            return field != null ? (IntPtr)field.GetValue(renderer) : new IntPtr(-1);
        }

        // An asset with one tree prototype (a cube) and one tree on it.
        static TerrainData PlantedData()
        {
            TerrainData data = new TerrainData();
            GameObject prefab = GameObject.CreatePrimitive(PrimitiveType.Cube);
            prefab.transform.position = new Vector3(0, -1000, 0);
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = prefab;
            data.treePrototypes = new TreePrototype[] { prototype };
            TreeInstance tree = new TreeInstance();
            tree.position = new Vector3(0.5f, 0.0f, 0.5f);
            tree.widthScale = 1.0f;
            tree.heightScale = 1.0f;
            tree.color = new Color32(255, 255, 255, 255);
            tree.lightmapColor = new Color32(255, 255, 255, 255);
            data.treeInstances = new TreeInstance[] { tree };
            return data;
        }

        static object CallHidden(object target, string name, params object[] arguments)
        {
            MethodInfo method = target.GetType().GetMethod(name, BindingFlags.Instance | BindingFlags.NonPublic | BindingFlags.Public);
            return method.Invoke(target, arguments);
        }

        IEnumerator Start()
        {
            AssetRows();
            TreeRows();
            PrototypeRows();
            RendererRows();
            ComponentRows();
            BadInputRows();
            MadeTextureRows();
            LeftToTheCollector();
            // The queued releases run at the end of a frame.
            yield return null;
            yield return null;
            ForgottenRenderersFreed();
            Debug.Log("Terrain bindings: done, " + m_Checks + " checks, " + m_Failed + " failed");
            Application.Quit();
        }

        // Texture2D objects the terrain made itself: neither the script's own nor alphamaps.
        static List<Texture2D> MadeTextures(HashSet<int> before)
        {
            List<Texture2D> made = new List<Texture2D>();
            foreach (QuarnEngine.Object found in Resources.FindObjectsOfTypeAll(typeof(Texture2D)))
            {
                if (!before.Contains(found.GetInstanceID()) && !found.name.StartsWith("SplatAlpha"))
                    made.Add((Texture2D)found);
            }
            return made;
        }

        // The base map and the detail atlas the asset makes are objects a script finds and may
        // destroy: the asset makes them anew when it needs them, and its own destruction frees
        // only what is left.
        void MadeTextureRows()
        {
            HashSet<int> before = new HashSet<int>();
            Texture2D grassTexture = new Texture2D(4, 4);
            foreach (QuarnEngine.Object found in Resources.FindObjectsOfTypeAll(typeof(Texture2D)))
                before.Add(found.GetInstanceID());

            TerrainData data = new TerrainData();
            DetailPrototype grass = new DetailPrototype();
            grass.prototypeTexture = grassTexture;
            for (int round = 0; round < 2; ++round)
            {
                data.splatPrototypes = new SplatPrototype[] { new SplatPrototype() };
                data.detailPrototypes = new DetailPrototype[] { grass };
                List<Texture2D> made = MadeTextures(before);
                Check("round " + round + ": the asset made its base map and its detail atlas: " + made.Count, made.Count == 2);
                foreach (Texture2D texture in made)
                {
                    before.Add(texture.GetInstanceID());
                    DestroyImmediate(texture);
                }
            }
            // On screen and edited after its textures went.
            GameObject ground = new GameObject("Textured terrain");
            ground.AddComponent<Terrain>().terrainData = data;
            GameObject eye = new GameObject("Texture eye");
            Camera camera = eye.AddComponent<Camera>();
            camera.enabled = false;
            camera.targetTexture = new RenderTexture(16, 16, 24);
            eye.transform.position = new Vector3(16, 10, -20);
            camera.Render();
            CallHidden(data, "RecalculateBasemapIfDirty");
            data.SetHeights(0, 0, new float[2, 2]);
            camera.Render();
            // Remade once more, then the asset goes with one of them already destroyed.
            data.splatPrototypes = new SplatPrototype[] { new SplatPrototype() };
            data.detailPrototypes = new DetailPrototype[] { grass };
            List<Texture2D> last = MadeTextures(before);
            Check("made anew once more: " + last.Count, last.Count == 2);
            if (last.Count > 0)
                DestroyImmediate(last[0]);
            DestroyImmediate(ground);
            DestroyImmediate(data);
            Check("the asset's destruction freed the rest: " + MadeTextures(before).Count, MadeTextures(before).Count == 0);
            DestroyImmediate(eye);
        }

        void AssetRows()
        {
            TerrainData data = new TerrainData();
            Check("a new asset is 33 samples wide", data.heightmapResolution == 33 && data.heightmapWidth == 33 && data.heightmapHeight == 33);
            Vector3 size = data.size;
            Check("a new asset is 32 x 1 x 32: " + size, size.x == 32 && size.y == 1 && size.z == 32);
            Throws<QuarnException>("GetHeights one past the edge", () => data.GetHeights(0, 0, 34, 1));
            Throws<QuarnException>("GetHeights one past the bottom edge", () => data.GetHeights(0, 1, 1, 33));
            float[,] row = data.GetHeights(0, 0, 33, 1);
            Check("GetHeights exactly to the edge", row.GetLength(0) == 1 && row.GetLength(1) == 33);

            float[,] hill = new float[3, 4];
            hill[2, 3] = 0.5f;
            data.SetHeights(10, 20, hill);
            Check("SetHeights writes sample (x + i, y + j) from [j, i]", Near(data.GetHeights(13, 22, 1, 1)[0, 0], 0.5f)
                  && Near(data.GetHeight(13, 22), 0.5f));
            data.size = new Vector3(64, 10, 64);
            Check("the height scales with the size", Near(data.GetHeight(13, 22), 5.0f));
            Check("the interpolated height at a sample", Near(data.GetInterpolatedHeight(13.0f / 32.0f, 22.0f / 32.0f), 5.0f));

            data.SetHeightsDelayLOD(0, 0, new float[2, 2]);
            int[] patches = data.ComputeDelayedLod();
            Check("delayed heights leave patches to recompute: " + patches.Length, patches.Length > 0);
            Check("and none after they were recomputed", data.ComputeDelayedLod().Length == 0);

            Check("the alphamap fields share one value",
                  data.alphamapResolution == data.alphamapWidth && data.alphamapWidth == data.alphamapHeight);
            data.alphamapResolution = 100000;
            Check("a huge alphamap resolution is clamped: " + data.alphamapResolution, data.alphamapResolution == 2048);
            data.alphamapResolution = 16;
            data.baseMapResolution = 1;
            Check("the base map resolution is clamped", data.baseMapResolution == 16);

            data.wavingGrassStrength = 0.25f;
            data.wavingGrassTint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            Check("the waving grass fields store", data.wavingGrassStrength == 0.25f && Near(data.wavingGrassTint.b, 0.3f));
        }

        void TreeRows()
        {
            TerrainData data = new TerrainData();
            GameObject user = new GameObject("Terrain user");
            user.AddComponent<ChangeListener>();
            data.AddUser(user);
            Check("HasUser after AddUser", data.HasUser(user));
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = new GameObject("Tree prefab");
            data.treePrototypes = new TreePrototype[] { prototype, new TreePrototype() };
            Check("tree prototypes read back", data.treePrototypes.Length == 2 && data.treePrototypes[0].prefab == prototype.prefab
                  && data.treePrototypes[1].prefab == null && data.treePrototypes[1].bendFactor == 1.0f);
            for (int i = 0; i < 3; ++i)
            {
                TreeInstance tree = new TreeInstance();
                tree.position = new Vector3(0.25f * (i + 1), 0.0f, 0.5f);
                tree.widthScale = 1.0f;
                tree.heightScale = 1.0f + i;
                tree.prototypeIndex = i % 2;
                CallHidden(data, "AddTree", tree);
            }
            TreeInstance[] before = data.treeInstances;
            ChangeListener.s_Calls = 0;
            data.treeInstances = before;
            TreeInstance[] after = data.treeInstances;
            Check("setting the trees back notifies 2: " + ChangeListener.s_LastFlags, ChangeListener.s_Calls == 1 && ChangeListener.s_LastFlags == 2);
            bool same = after.Length == 3;
            for (int i = 0; same && i < 3; ++i)
                same = after[i].position == before[i].position && after[i].heightScale == before[i].heightScale
                       && after[i].prototypeIndex == before[i].prototypeIndex;
            Check("and changes no tree", same);
            Throws<NullReferenceException>("null tree instances", () => data.treeInstances = null);
            Check("which leaves the trees", data.treeInstances.Length == 3);
            data.RemoveUser(user);
            Check("no user after RemoveUser", !data.HasUser(user));
        }

        void PrototypeRows()
        {
            TerrainData data = new TerrainData();
            DetailPrototype grass = new DetailPrototype();
            grass.minWidth = 3.0f;
            grass.renderMode = 1;
            data.detailPrototypes = new DetailPrototype[] { grass };
            DetailPrototype[] read = data.detailPrototypes;
            Check("a detail prototype reads back", read.Length == 1 && read[0].minWidth == 3.0f && read[0].renderMode == 1
                  && read[0].noiseSpread == 10.0f);
            Throws<NullReferenceException>("detail prototypes with a null element",
                                           () => data.detailPrototypes = new DetailPrototype[] { new DetailPrototype(), null });
            Check("raise before any change", data.detailPrototypes.Length == 1 && data.detailPrototypes[0].minWidth == 3.0f);
            Throws<NullReferenceException>("null detail prototypes", () => data.detailPrototypes = null);

            SplatPrototype layer = new SplatPrototype();
            layer.tileSize = new Vector2(4, 8);
            data.splatPrototypes = new SplatPrototype[] { layer, new SplatPrototype() };
            SplatPrototype[] layers = data.splatPrototypes;
            Check("splat prototypes read back", layers.Length == 2 && layers[0].tileSize.x == 4 && layers[0].tileSize.y == 8
                  && layers[1].tileSize.x == 15 && layers[1].tileSize.y == 15 && data.alphamapLayers == 2);
            Throws<NullReferenceException>("splat prototypes with a null element",
                                           () => data.splatPrototypes = new SplatPrototype[] { null });
            Throws<NullReferenceException>("tree prototypes with a null element",
                                           () => data.treePrototypes = new TreePrototype[] { null });

            data.alphamapResolution = 16;
            float[,,] weights = new float[2, 3, 2];
            weights[1, 2, 1] = 1.0f;
            data.SetAlphamaps(4, 5, weights);
            float[,,] back = data.GetAlphamaps(4, 5, 3, 2);
            Check("alphamaps read back as [height, width, layers]", back.GetLength(0) == 2 && back.GetLength(1) == 3
                  && back.GetLength(2) == 2 && Near(back[1, 2, 1], 1.0f) && Near(back[1, 2, 0], 0.0f));
            Check("one alphamap texture for two layers", (Texture2D)CallHidden(data, "GetAlphamapTexture", 0) != null);

            data.SetDetailResolution(32, 8);
            Check("the detail grid is 32 wide", data.detailResolution == 32 && data.detailWidth == 32 && data.detailHeight == 32);
            int[,] tufts = new int[2, 2];
            tufts[1, 1] = 7;
            data.SetDetailLayer(8, 8, 0, tufts);
            int[,] layerBack = data.GetDetailLayer(8, 8, 2, 2, 0);
            Check("a detail layer reads back", layerBack[1, 1] == 7 && layerBack[0, 0] == 0);
            int[] supported = data.GetSupportedLayers(0, 0, 32, 32);
            Check("the layer is supported", supported.Length == 1 && supported[0] == 0);
        }

        void RendererRows()
        {
            TerrainData data = new TerrainData();
            DetailRenderer details = new DetailRenderer(data, Vector3.zero, 0);
            details.lightmapIndex = -1;
            Check("a detail lightmap index of -1 reads 255: " + details.lightmapIndex, details.lightmapIndex == 255);
            details.Render(null, 80, 0, 1);
            details.Dispose();
            Throws<NullReferenceException>("a disposed detail renderer", () => details.ReloadAllDetails());

            TerrainRenderer left = new TerrainRenderer(0, data, Vector3.zero, 3);
            TerrainRenderer right = new TerrainRenderer(0, data, new Vector3(32, 0, 0), 0);
            Check("the renderer keeps its data and lightmap", left.terrainData == data && left.lightmapIndex == 3);
            left.SetNeighbors(null, null, right, null);
            right.SetNeighbors(left, null, null, null);
            GameObject eye = new GameObject("Eye");
            eye.transform.position = new Vector3(31, 2, 16);
            Camera camera = eye.AddComponent<Camera>();
            // Both drawn finely at their shared border, then one goes: the other must no longer
            // reach it (the sanitizer sees any read of the freed renderer).
            left.RenderStep1(camera, 0, 0.01f, 1000);
            right.RenderStep1(camera, 0, 0.01f, 1000);
            right.Dispose();
            left.RenderStep1(camera, 0, 0.01f, 1000);
            left.RenderStep2();
            left.RenderStep3(camera, 0, false);
            left.RenderStep1(null, 0, 5, 1000);
            left.RenderStep2();
            left.RenderStep3(null, 0, false);
            Throws<NullReferenceException>("a disposed renderer's step", () => right.RenderStep2());
            Throws<NullReferenceException>("a disposed renderer's lightmap", () => { int i = right.lightmapIndex; });
            left.terrainData = null;
            Check("the renderer's data can be cleared", left.terrainData == null);
            left.Dispose();

            // Cleanup lets the native renderer go at once; a second one finds nothing to free, and
            // the renderer is then a disposed one.
            TreeRenderer trees = new TreeRenderer(data, Vector3.zero, 0);
            Check("a new tree renderer holds a native one", NativeTreeRenderer(trees) != IntPtr.Zero);
            trees.Cleanup();
            Check("TreeRenderer.Cleanup lets it go", NativeTreeRenderer(trees) == IntPtr.Zero);
            Check("TreeRenderer.Cleanup twice raises nothing", Raises(() => trees.Cleanup()) == null);
            Throws<NullReferenceException>("a cleaned-up tree renderer's reload", () => trees.ReloadTrees());

            // More lights than the renderer takes: it is given the first 16 (the sanitizer build
            // sees any index past them), and a null light is passed over, with a tree to light.
            Light[] lamps = new Light[20];
            for (int i = 0; i < lamps.Length; ++i)
            {
                lamps[i] = new GameObject("Lamp " + i).AddComponent<Light>();
                lamps[i].type = LightType.Directional;
            }
            TerrainData planted = PlantedData();
            TreeRenderer lit = new TreeRenderer(planted, Vector3.zero, 0);
            Exception many = Raises(() => lit.Render(camera, lamps, 50.0f, 1000.0f, 5.0f, 50, 0));
            Check("a tree renderer draws with 20 lights: " + many, many == null);
            Exception withNull = Raises(() => lit.Render(camera, new Light[] { lamps[0], null, lamps[1] }, 50.0f, 1000.0f, 5.0f, 50, 0));
            Check("and with a null among them: " + withNull, withNull == null);
            Throws<NullReferenceException>("but not without a camera", () => lit.Render(null, lamps, 50.0f, 1000.0f, 5.0f, 50, 0));
            Check("the lights are untouched", lamps[19] != null && lamps[19].type == LightType.Directional);
            lit.Cleanup();
            DestroyImmediate(planted);
            foreach (Light lamp in lamps)
                DestroyImmediate(lamp.gameObject);
            Throws<NullReferenceException>("a tree renderer without terrain data", () => new TreeRenderer(null, Vector3.zero, 0));

            GameObject treeObject = new GameObject("Tree");
            Tree tree = treeObject.AddComponent<Tree>();
            Check("Tree.data is null", tree != null && tree.data == null);
            DestroyImmediate(tree);
            Throws<NullReferenceException>("Tree.data of a destroyed tree", () => { ScriptableObject d = tree.data; });

            GameObject windObject = new GameObject("Wind");
            WindZone wind = windObject.AddComponent<WindZone>();
            wind.windMain = 3.0f;
            wind.mode = 1;
            wind.radius = -2.0f;
            Check("wind zone fields store as given", wind.windMain == 3.0f && wind.mode == 1 && wind.radius == -2.0f);
            DestroyImmediate(windObject);
            Throws<NullReferenceException>("a destroyed wind zone", () => { float m = wind.windMain; });

            GameObject ground = new GameObject("Ground");
            TerrainCollider collider = ground.AddComponent<TerrainCollider>();
            collider.terrainData = data;
            Check("the collider keeps its data", collider.terrainData == data);
            collider.terrainData = null;
            Check("and lets it go", collider.terrainData == null);
        }

        void ComponentRows()
        {
            TerrainData data = new TerrainData();
            GameObject first = new GameObject("Terrain A");
            GameObject second = new GameObject("Terrain B");
            second.transform.position = new Vector3(32, 0, 0);
            Terrain a = first.AddComponent<Terrain>();
            Terrain b = second.AddComponent<Terrain>();
            a.terrainData = data;
            b.terrainData = data;
            Check("two active terrains", Terrain.activeTerrains.Length == 2);
            Check("a terrain adds its game object as a user", data.HasUser(first) && data.HasUser(second));
            data.SetHeights(0, 0, new float[1, 1]);
            b.enabled = false;
            Check("a disabled terrain leaves the list", Terrain.activeTerrains.Length == 1 && !data.HasUser(second));
            b.enabled = true;
            Check("and comes back", Terrain.activeTerrains.Length == 2);
            DestroyImmediate(first);
            DestroyImmediate(second);
            Check("destroyed terrains leave the list", Terrain.activeTerrains.Length == 0);
        }

        // Renderers nobody disposed: the collector finalizes them, and their finalizers hand the
        // native renderers to the main thread, which frees them (with the materials each detail
        // renderer made) at the end of the frame.
        List<WeakReference> m_Forgotten;
        int m_MaterialsBeforeForgotten;
        int m_MaterialsWithForgotten;

        static int MaterialCount()
        {
            return Resources.FindObjectsOfTypeAll(typeof(Material)).Length;
        }

        void LeftToTheCollector()
        {
            m_MaterialsBeforeForgotten = MaterialCount();
            m_Forgotten = MakeForgottenRenderers(new TerrainData());
            m_MaterialsWithForgotten = MaterialCount();
            Check("forgotten detail renderers hold materials: " + m_MaterialsBeforeForgotten + " then " + m_MaterialsWithForgotten,
                  m_MaterialsWithForgotten > m_MaterialsBeforeForgotten);
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            int alive = 0;
            foreach (WeakReference renderer in m_Forgotten)
                alive += renderer.IsAlive ? 1 : 0;
            Check("forgotten renderers were finalized: " + alive + " of " + m_Forgotten.Count + " remain", alive == 0);
        }

        // Frames after the collection: the native renderers were freed on the main thread.
        void ForgottenRenderersFreed()
        {
            int materials = MaterialCount();
            Check("forgotten renderers were freed with their materials: " + materials + " materials, " + m_MaterialsBeforeForgotten
                  + " before them", materials == m_MaterialsBeforeForgotten);
        }

        static List<WeakReference> MakeForgottenRenderers(TerrainData data)
        {
            List<WeakReference> made = new List<WeakReference>();
            for (int i = 0; i < 4; ++i)
            {
                // Tracking resurrection: alive until the finalizer has run.
                made.Add(new WeakReference(new TerrainRenderer(0, data, Vector3.zero, 0), true));
                made.Add(new WeakReference(new DetailRenderer(data, Vector3.zero, 0), true));
            }
            return made;
        }

        void BadInputRows()
        {
            TerrainData data = new TerrainData();
            data.SetHeights(0, 0, new float[,] { { 0.25f } });
            data.alphamapResolution = 16;
            int[] xs = { -1, 0, 32, int.MaxValue, int.MinValue };
            foreach (int x in xs)
            {
                if (x == 0)
                    continue;
                int at = x;
                Throws<QuarnException>("SetHeights at x " + at, () => data.SetHeights(at, 0, new float[2, 2]));
                Throws<QuarnException>("GetHeights at x " + at, () => data.GetHeights(at, 0, 2, 2));
                Throws<QuarnException>("GetAlphamaps at x " + at, () => data.GetAlphamaps(at, 0, 1, 1));
            }
            Throws<QuarnException>("GetHeights of negative size", () => data.GetHeights(0, 0, -1, 1));
            Throws<QuarnException>("GetHeights of huge size", () => data.GetHeights(1, 1, int.MaxValue, int.MaxValue));
            Throws<QuarnException>("SetHeights of a block past the edge", () => data.SetHeights(0, 0, new float[1, 34]));
            Throws<QuarnException>("Internal_SetHeights with a smaller array",
                                   () => CallHidden(data, "Internal_SetHeights", 0, 0, 5, 5, new float[2, 2]));
            Throws<QuarnException>("Internal_SetHeightsDelayLOD with a larger array",
                                   () => CallHidden(data, "Internal_SetHeightsDelayLOD", 0, 0, 1, 1, new float[2, 2]));
            Throws<NullReferenceException>("Internal_SetHeights with no array",
                                           () => CallHidden(data, "Internal_SetHeights", 0, 0, 1, 1, null));
            Throws<NullReferenceException>("SetHeights with no array", () => data.SetHeights(0, 0, null));
            Check("the heights are unchanged", Near(data.GetHeights(0, 0, 1, 1)[0, 0], 0.25f) && Near(data.GetHeight(1, 1), 0.0f));

            data.splatPrototypes = new SplatPrototype[] { new SplatPrototype() };
            data.alphamapResolution = 16;
            Throws<QuarnException>("SetAlphamaps with the wrong layer count", () => data.SetAlphamaps(0, 0, new float[2, 2, 2]));
            Throws<QuarnException>("SetAlphamaps past the edge", () => data.SetAlphamaps(15, 0, new float[1, 2, 1]));
            Throws<QuarnException>("Internal_SetAlphamaps with a smaller array",
                                   () => CallHidden(data, "Internal_SetAlphamaps", 0, 0, 4, 4, new float[1, 1, 1]));
            Throws<IndexOutOfRangeException>("GetAlphamapTexture past the count", () => CallHidden(data, "GetAlphamapTexture", 1));
            Throws<IndexOutOfRangeException>("GetAlphamapTexture at -1", () => CallHidden(data, "GetAlphamapTexture", -1));

            data.SetDetailResolution(16, 8);
            Throws<QuarnException>("SetDetailResolution with 0 per patch", () => data.SetDetailResolution(16, 0));
            Throws<QuarnException>("SetDetailResolution with -5 per patch", () => data.SetDetailResolution(16, -5));
            Throws<QuarnException>("SetDetailResolution negative", () => data.SetDetailResolution(-16, 8));
            data.SetDetailResolution(100000, 8);
            data.SetDetailResolution(4096, 1);
            Check("the detail grid is unchanged", data.detailResolution == 16
                  && (int)CallHidden(data, "get_detailResolutionPerPatch") == 8);
            Throws<QuarnException>("SetDetailLayer past the edge", () => data.SetDetailLayer(0, 0, 0, new int[17, 1]));
            Throws<QuarnException>("SetDetailLayer at a negative corner", () => data.SetDetailLayer(-1, 0, 0, new int[1, 1]));
            Throws<QuarnException>("Internal_SetDetailLayer with a smaller array",
                                   () => CallHidden(data, "Internal_SetDetailLayer", 0, 0, 4, 4, 0, new int[1, 1]));
            Throws<QuarnException>("GetDetailLayer past the edge", () => data.GetDetailLayer(0, 0, 17, 1, 0));

            data.heightmapResolution = 100000;
            Check("a huge heightmap resolution stays within the largest: " + data.heightmapResolution, data.heightmapResolution <= 4097);

            TerrainData gone = new TerrainData();
            DestroyImmediate(gone);
            Throws<NullReferenceException>("a destroyed asset's width", () => { int w = gone.heightmapWidth; });
            Throws<NullReferenceException>("a destroyed asset's SetHeights", () => gone.SetHeights(0, 0, new float[1, 1]));
            TerrainRenderer orphan = new TerrainRenderer(0, gone, Vector3.zero, 0);
            Check("a renderer of a destroyed asset has none", orphan.terrainData == null);
            orphan.RenderStep1(null, 0, 5, 1000);
            orphan.Dispose();
            Check("HasUser of no game object", !data.HasUser(null));
        }
    }
}
