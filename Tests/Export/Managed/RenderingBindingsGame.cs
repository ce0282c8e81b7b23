using System;
using QuarnEngine;

namespace RenderingBindingsGames
{
    // Drives the texture, mesh, material, Graphics and render-texture bindings on the OpenGL device:
    // 1. each class's edge cases as tables of rows, each failing row logged "Rendering bindings:
    //    FAIL ..."; the calls whose rules log an error are fenced by "Rendering bindings: marker
    //    <name>" lines, so the test finds each error right after its call;
    // 2. bad input (null, destroyed, negative and huge arguments) to every family, which must raise
    //    the rule's exception or log and return, never crash;
    // 3. a rendering: a mesh built here, materials made from shader text, a camera and a light
    //    moved, a queued Graphics.DrawMesh drawn by Camera.Render into a render texture and a
    //    Graphics.DrawMeshNow from the camera's OnPostRender, read back with ReadPixels and
    //    EncodeToPNG and compared with the colours the scene must give.
    public partial class RenderingBindingsDriver : MonoBehaviour
    {
        internal const string kPrefix = "Rendering bindings: ";
        const int kTarget = 64;

        int m_Checks;
        int m_Failures;
        int m_Frame;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log(kPrefix + "FAIL " + name + " " + detail);
            }
        }

        static void Marker(string name)
        {
            Debug.Log(kPrefix + "marker " + name);
        }

        // True when the action raised an exception of the type; a row of the bad-input table.
        void ExpectRaises(string name, Type exceptionType, Action action)
        {
            try
            {
                action();
                Check(name, false, "raised nothing, expected " + exceptionType.Name);
            }
            catch (Exception e)
            {
                Check(name, exceptionType.IsInstanceOfType(e), "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        void ExpectNoRaise(string name, Action action)
        {
            try
            {
                action();
                Check(name, true, "");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        static bool Near(Color a, Color b, float tolerance)
        {
            return Mathf.Abs(a.r - b.r) <= tolerance && Mathf.Abs(a.g - b.g) <= tolerance &&
                   Mathf.Abs(a.b - b.b) <= tolerance && Mathf.Abs(a.a - b.a) <= tolerance;
        }

        static string Text(Color c)
        {
            return "(" + c.r + ", " + c.g + ", " + c.b + ", " + c.a + ")";
        }

        internal static string SolidShader(string name)
        {
            return "Shader \"" + name + "\" {\n" +
                   "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n" +
                   "SubShader { Pass { Cull Off ZWrite Off Lighting Off Color [_Color] } }\n}\n";
        }

        // A quad in the XY plane from (x0, y0) to (x1, y1), facing -Z.
        internal static Mesh Quad(float x0, float y0, float x1, float y1)
        {
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] {
                new Vector3(x0, y0, 0), new Vector3(x1, y0, 0), new Vector3(x1, y1, 0), new Vector3(x0, y1, 0) };
            mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
            return mesh;
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame != 3)
                return;
            RunTextureCases();
            RunMeshCases();
            RunMaterialCases();
            RunGraphicsCases();
            RunRenderTextureCases();
            RunBadInput();
            Debug.Log(kPrefix + "edge cases done");
            RenderScene();
            RenderPrimitives();
            RenderLitSurface();
            DrawTexturesAndBlit();
            // Same size and mode as now: the request only has to exist in the three-argument form.
            Screen.SetResolution(Screen.width, Screen.height, Screen.fullScreen);
            Debug.Log(kPrefix + "done, " + m_Checks + " checks, " + m_Failures + " failed");
            Application.Quit();
        }

        void RunTextureCases()
        {
            Texture2D texture = new Texture2D(4, 4, TextureFormat.ARGB32, false);
            Check("Texture2D size", texture.width == 4 && texture.height == 4, texture.width + "x" + texture.height);
            Check("Texture2D format", texture.format == TextureFormat.ARGB32, texture.format.ToString());
            Check("GetPixels 70000 squared is null", texture.GetPixels(0, 0, 70000, 70000, 0) == null, "");

            // SetPixel and GetPixel round trips, quantised to bytes.
            Color[] colors = { new Color(1, 0, 0, 1), new Color(0, 1, 0, 0.5f), new Color(0.2f, 0.4f, 0.6f, 0.8f) };
            for (int i = 0; i < colors.Length; ++i)
            {
                texture.SetPixel(i, i, colors[i]);
                Color read = texture.GetPixel(i, i);
                Check("SetPixel " + i, Near(colors[i], read, 1.0f / 255), Text(read));
            }

            Color before = texture.GetPixel(3, 3);
            Marker("SetPixels 15");
            texture.SetPixels(0, 0, 4, 4, new Color[15], 0);
            Marker("after SetPixels 15");
            Check("SetPixels 15 changes nothing", Near(before, texture.GetPixel(3, 3), 0), Text(texture.GetPixel(3, 3)));

            Texture2D a = new Texture2D(8, 8, TextureFormat.ARGB32, false);
            Texture2D atlas = new Texture2D(4, 4);
            Rect[] packed = atlas.PackTextures(new Texture2D[] { a, a }, 0, 64);
            Check("PackTextures twice the same", packed != null && packed.Length == 2 && packed[0].x == packed[1].x &&
                  packed[0].y == packed[1].y && packed[0].width == packed[1].width, "");

            Texture2D sealedTexture = new Texture2D(2, 2);
            sealedTexture.Apply(false, true);
            ExpectRaises("GetPixel after no longer readable", typeof(QuarnException), () => sealedTexture.GetPixel(0, 0));

            Marker("Texture2D 10001");
            ExpectRaises("Texture2D 10001 wide", typeof(QuarnException), () => new Texture2D(10001, 4));
            Marker("Cubemap 100");
            ExpectRaises("Cubemap 100", typeof(QuarnException), () => new Cubemap(100, TextureFormat.ARGB32, false));
            Marker("after Cubemap 100");

            Cubemap cube = new Cubemap(4, TextureFormat.ARGB32, false);
            cube.SetPixel(CubemapFace.NegativeY, 1, 2, new Color(0, 0, 1, 1));
            Check("Cubemap face pixel", Near(cube.GetPixel(CubemapFace.NegativeY, 1, 2), new Color(0, 0, 1, 1), 0), "");
            Marker("Cubemap mip past the chain");
            Color[] faces = cube.GetPixels(CubemapFace.PositiveX, 5);
            Marker("after Cubemap mip");
            Check("Cubemap mip past the chain keeps the computed size", faces != null && faces.Length == 1,
                  faces == null ? "null" : faces.Length.ToString());

            Texture.masterTextureLimit = 0;
            texture.filterMode = FilterMode.Point;
            texture.wrapMode = TextureWrapMode.Clamp;
            texture.anisoLevel = 3;
            Check("Texture settings", texture.filterMode == FilterMode.Point && texture.wrapMode == TextureWrapMode.Clamp &&
                  texture.anisoLevel == 3, "");
        }

        void RunMeshCases()
        {
            Mesh mesh = new Mesh();
            Marker("65536 vertices");
            mesh.vertices = new Vector3[65536];
            Marker("after 65536 vertices");
            Check("65536 vertices refused", mesh.vertexCount == 0, mesh.vertexCount.ToString());
            mesh.vertices = new Vector3[65535];
            Check("65535 vertices accepted", mesh.vertexCount == 65535, mesh.vertexCount.ToString());

            Mesh quad = Quad(0, 0, 1, 1);
            Marker("too few vertices");
            quad.vertices = new Vector3[2];
            Marker("after too few vertices");
            Check("too few vertices refused", quad.vertexCount == 4, quad.vertexCount.ToString());

            quad.normals = new Vector3[] { Vector3.zero, Vector3.zero, Vector3.zero, Vector3.zero };
            quad.normals = null;
            Check("normals null clears", quad.normals.Length == 0, quad.normals.Length.ToString());
            ExpectRaises("tangents null raises", typeof(NullReferenceException), () => quad.tangents = null);

            quad.subMeshCount = 3;
            Check("subMeshCount 3", quad.subMeshCount == 3, quad.subMeshCount.ToString());
            quad.triangles = new int[] { 0, 1, 2 };
            Check("triangles leave one sub-mesh", quad.subMeshCount == 1, quad.subMeshCount.ToString());

            Marker("SetTriangles 7");
            quad.SetTriangles(new int[] { 0, 1, 2, 0, 2, 3, 1 }, 0);
            Marker("SetTriangleStrip 7");
            quad.SetTriangleStrip(new int[] { 0, 1, 2, 3, 0, 1, 2 }, 0);
            Marker("after SetTriangleStrip 7");
            Check("strip of 7 accepted", quad.GetTriangleStrip(0).Length == 7, quad.GetTriangleStrip(0).Length.ToString());

            Check("no colours, empty array", quad.colors.Length == 0, "");
            quad.colors = new Color[] { new Color(0.5f, 0.1f, 1, 0), new Color(0, 0, 0, 0), new Color(1, 1, 1, 1),
                                        new Color(0.3f, 0.3f, 0.3f, 0.3f) };
            Color quantised = quad.colors[0];
            Check("colours quantised", Mathf.Abs(quantised.r - 128.0f / 255) < 1e-6f && Mathf.Abs(quantised.g - 26.0f / 255) < 1e-6f,
                  Text(quantised));

            GameObject holder = new GameObject("Mesh holder");
            MeshFilter filter = (MeshFilter)holder.AddComponent(typeof(MeshFilter));
            filter.sharedMesh = quad;
            Mesh instance = filter.mesh;
            Check("MeshFilter.mesh twice the same", instance == filter.mesh && instance != quad, "");
            Check("shared mesh becomes the instance", filter.sharedMesh == instance, "");

            // The renderer's own material is made once; a subset index past the slots grows them.
            MeshRenderer renderer = (MeshRenderer)holder.AddComponent(typeof(MeshRenderer));
            Material shared = new Material(SolidShader("Script/Shared"));
            renderer.sharedMaterial = shared;
            Material own = renderer.material;
            Check("renderer.material instantiates once", own != shared && renderer.material == own &&
                  renderer.sharedMaterial == own, "");
            renderer.SetSubsetIndex(3, 7);
            Check("SetSubsetIndex(3, 7) grows to 4 slots", renderer.sharedMaterials.Length == 4,
                  renderer.sharedMaterials.Length.ToString());
            Check("SetSubsetIndex(3, 7) batches", renderer.isPartOfStaticBatch &&
                  renderer.staticBatchIndex == instance.GetInstanceID(), renderer.staticBatchIndex.ToString());

            CombineInstance[] combine = new CombineInstance[1];
            combine[0].mesh = instance;
            combine[0].transform = Matrix4x4.identity;
            Marker("CombineMeshes itself");
            instance.CombineMeshes(combine);
            Marker("after CombineMeshes itself");
            Mesh combined = new Mesh();
            combined.CombineMeshes(combine, true, false);
            Check("CombineMeshes copies", combined.vertexCount == instance.vertexCount, combined.vertexCount.ToString());
            DestroyNow(holder);
        }

        static void DestroyNow(QuarnEngine.Object o)
        {
            QuarnEngine.Object.DestroyImmediate(o);
        }

        void RunMaterialCases()
        {
            Material material = new Material(SolidShader("Script/Edge"));
            Check("material from text has a pass", material.passCount == 1, material.passCount.ToString());
            material.renderQueue = 3000;
            Check("renderQueue 3000", material.renderQueue == 3000, material.renderQueue.ToString());
            Shader.globalMaximumLOD = 200;
            Shader.globalMaximumLOD = 1000;
            Check("renderQueue kept by LOD change", material.renderQueue == 3000, material.renderQueue.ToString());

            Check("missing float 0", material.GetFloat("_Nothing") == 0, "");
            Matrix4x4 m = material.GetMatrix("_Nothing");
            Check("missing matrix identity", m.m00 == 1 && m.m11 == 1 && m.m22 == 1 && m.m33 == 1 && m.m01 == 0, "");
            Check("missing texture null", material.GetTexture("_Nothing") == null, "");
            Check("missing colour zero", Near(material.GetColor("_Nothing"), new Color(0, 0, 0, 0), 0), "");
            material.SetColor("_Color", new Color(0.25f, 0.5f, 0.75f, 1));
            Check("colour round trip", Near(material.GetColor("_Color"), new Color(0.25f, 0.5f, 0.75f, 1), 1e-6f), "");
            Check("HasProperty", material.HasProperty("_Color") && !material.HasProperty("_Nothing"), "");

            Material start = new Material(SolidShader("Script/Start"));
            Material end = new Material(SolidShader("Script/End"));
            start.SetColor("_Color", new Color(0, 0, 0, 1));
            end.SetColor("_Color", new Color(1, 1, 1, 1));
            material.Lerp(start, end, 2);
            Check("Lerp t 2 is t 1", Near(material.GetColor("_Color"), new Color(1, 1, 1, 1), 1e-6f),
                  Text(material.GetColor("_Color")));

            Marker("SetPass count");
            Check("SetPass pass count false", !material.SetPass(material.passCount), "");
            Marker("SetPass -1");
            Check("SetPass -1 false", !material.SetPass(-1), "");
            Marker("after SetPass");

            // 15 predefined names, so new names take bits 15..30 and the rest all share bit 31.
            for (int i = 0; i < 40; ++i)
                Shader.EnableKeyword("SCRIPT_KEYWORD_" + i);
            for (int i = 0; i < 40; ++i)
                Shader.DisableKeyword("SCRIPT_KEYWORD_" + i);
            Check("PropertyToID same name same ID", Shader.PropertyToID("_Color") == Shader.PropertyToID("_Color") &&
                  Shader.PropertyToID("_Color") != Shader.PropertyToID("_Other"), "");

            Marker("missing texture environment");
            Shader.SetGlobalTexGenMode("_NoSuchTexture", TexGenMode.CubeNormal);
            Shader.SetGlobalTextureMatrixName("_NoSuchTexture", "_M");
            Marker("CopyProperties null");
            material.CopyPropertiesFromMaterial(null);
            Marker("after CopyProperties null");

            MaterialPropertyBlock block = new MaterialPropertyBlock();
            for (int i = 0; i < 40; ++i)
                block.AddFloat("_F" + i, i);
            block.Clear();
        }

        void RunGraphicsCases()
        {
            Mesh quad = Quad(0, 0, 1, 1);
            Marker("DrawMeshNow without a pass");
            Graphics.DrawMeshNow(null, Vector3.zero, Quaternion.identity);
            Marker("after DrawMeshNow without a pass");
            Material material = new Material(SolidShader("Script/Graphics"));
            Check("SetPass 0", material.SetPass(0), "");
            ExpectRaises("DrawMeshNow null mesh after a pass", typeof(NullReferenceException),
                         () => Graphics.DrawMeshNow(null, Vector3.zero, Quaternion.identity));
            Marker("DrawMeshNow -2");
            Graphics.DrawMeshNow(quad, Vector3.zero, Quaternion.identity, -2);
            Marker("Blit null material");
            Graphics.Blit(null, null, null);
            Marker("nine vertex lights");
            Light[] lights = new Light[9];
            GameObject lightHolder = new GameObject("Lights");
            for (int i = 0; i < lights.Length; ++i)
            {
                GameObject go = new GameObject("Light " + i);
                lights[i] = (Light)go.AddComponent(typeof(Light));
            }
            Graphics.SetupVertexLights(lights);
            Marker("after nine vertex lights");
            Graphics.SetupVertexLights(new Light[] { lights[0], null, lights[1] });
            Graphics.SetupVertexLights(new Light[0]);
            for (int i = 0; i < lights.Length; ++i)
                DestroyNow(lights[i].gameObject);
            DestroyNow(lightHolder);
        }

        void RunRenderTextureCases()
        {
            int[][] depths = { new int[] { 8, 16 }, new int[] { 16, 16 }, new int[] { 24, 24 }, new int[] { 32, 24 },
                               new int[] { 0, 0 } };
            RenderTexture target = new RenderTexture(16, 16, 0);
            foreach (int[] row in depths)
            {
                target.depth = row[0];
                Check("depth " + row[0], target.depth == row[1], target.depth.ToString());
            }
            target.format = RenderTextureFormat.Default;
            Check("default format replaced", target.format != RenderTextureFormat.Default, target.format.ToString());

            Check("Create", target.Create() && target.IsCreated(), "");
            Marker("resize created");
            target.width = 32;
            Marker("after resize created");
            Check("created keeps its width", target.width == 16, target.width.ToString());
            target.Release();
            target.width = 32;
            Check("released takes the width", target.width == 32, target.width.ToString());

            RenderTexture notPowerOfTwo = new RenderTexture(100, 100, 0);
            notPowerOfTwo.isPowerOfTwo = true;
            Marker("Create 100 power of two");
            Check("Create 100 power of two fails", !notPowerOfTwo.Create(), "");
            RenderTexture empty = new RenderTexture(0, 64, 0);
            Marker("Create 0 wide");
            Check("Create 0 wide fails", !empty.Create(), "");
            Marker("ReleaseTemporary constructed");
            RenderTexture.ReleaseTemporary(target);
            Marker("after ReleaseTemporary constructed");
            RenderTexture.ReleaseTemporary(null);
            Vector2 offset = target.GetTexelOffset();
            Check("texel offset on OpenGL", offset.x == 0 && offset.y == 0, "");
            Check("render textures enabled", RenderTexture.enabled, "");
        }

        void RunBadInput()
        {
            Texture2D dead = new Texture2D(2, 2);
            DestroyNow(dead);
            ExpectRaises("destroyed texture width", typeof(NullReferenceException), () => { int w = dead.width; });
            ExpectRaises("destroyed texture GetPixel", typeof(NullReferenceException), () => dead.GetPixel(0, 0));
            ExpectRaises("negative texture", typeof(QuarnException), () => new Texture2D(-1, -1));
            Texture2D live = new Texture2D(4, 4);
            ExpectNoRaise("texture huge and negative", () => {
                live.GetPixels(0, 0, 40000, 40000, 0);
                live.GetPixels(-5, -5, -3, -3, 0);
                live.GetPixels(int.MaxValue, int.MaxValue, 2, 2, 0);
                live.GetPixels(0, 0, 2, 2, -7);
                live.SetPixels(0, 0, 4, 4, null, 0);
                live.SetPixels(0, 0, int.MaxValue, int.MaxValue, new Color[4], 0);
                live.SetPixels(-3, -3, 4, 4, new Color[16], 99);
                live.GetPixel(int.MaxValue, int.MinValue);
                live.GetPixelBilinear(float.NaN, float.PositiveInfinity);
                live.LoadImage(null);
                live.PackTextures(null, -4, -1);
                live.PackTextures(new Texture2D[] { null, dead }, 0, 1 << 30);
                live.ReadPixels(new Rect(-1e9f, -1e9f, 1e9f, 1e9f), int.MinValue, int.MaxValue);
                live.Resize(-1, -1);
            });
            Cubemap cube = new Cubemap(4, TextureFormat.ARGB32, false);
            ExpectNoRaise("cubemap bad faces", () => {
                cube.GetPixels((CubemapFace)99, 0);
                cube.GetPixels(CubemapFace.PositiveX, -5);
                cube.GetPixels(CubemapFace.PositiveX, int.MaxValue);
                cube.SetPixels(null, (CubemapFace)(-1), 0);
                cube.SetPixel((CubemapFace)7, 0, 0, new Color(1, 1, 1, 1));
            });

            Mesh deadMesh = new Mesh();
            DestroyNow(deadMesh);
            ExpectRaises("destroyed mesh", typeof(NullReferenceException), () => { int c = deadMesh.vertexCount; });
            Mesh mesh = Quad(0, 0, 1, 1);
            ExpectRaises("vertices null", typeof(NullReferenceException), () => mesh.vertices = null);
            Marker("sub-mesh count -1");
            mesh.subMeshCount = -1;
            Marker("sub-mesh count huge");
            mesh.subMeshCount = int.MaxValue;
            Marker("after sub-mesh count");
            Check("bad sub-mesh counts change nothing", mesh.subMeshCount == 1, mesh.subMeshCount.ToString());
            ExpectNoRaise("mesh bad indices", () => {
                mesh.SetTriangles(new int[] { 0, 1, 2 }, -1);
                mesh.SetTriangles(new int[] { 0, 1, 70000 }, 0);
                mesh.SetTriangles(null, int.MaxValue);
                mesh.GetTriangles(-1);
                mesh.GetTriangleStrip(int.MinValue);
                mesh.CombineMeshes(null);
                CombineInstance[] withDead = new CombineInstance[2];
                withDead[0].mesh = deadMesh;
                withDead[1].mesh = null;
                withDead[1].subMeshIndex = -9;
                new Mesh().CombineMeshes(withDead);
                mesh.bindposes = null;
                mesh.boneWeights = new BoneWeight[3];
                mesh.uv = new Vector2[1];
                mesh.colors = null;
            });

            ExpectRaises("material from null shader", typeof(NullReferenceException), () => new Material((Shader)null));
            Material material = new Material(SolidShader("Script/Bad"));
            ExpectRaises("Lerp null", typeof(NullReferenceException), () => material.Lerp(null, material, 0.5f));
            ExpectRaises("SetGlobalTexture null", typeof(NullReferenceException), () => Shader.SetGlobalTexture("_X", null));
            Material deadMaterial = new Material(SolidShader("Script/Dead"));
            DestroyNow(deadMaterial);
            ExpectRaises("destroyed material", typeof(NullReferenceException), () => deadMaterial.SetFloat("_X", 1));
            ExpectNoRaise("material bad input", () => {
                material.SetPass(int.MaxValue);
                material.SetPass(int.MinValue);
                material.SetTexture("_MainTex", dead);
                material.SetTexture(null, null);
                material.GetTag(null, true, null);
                Shader.Find(null);
                Shader.PropertyToID(null);
                Shader.EnableKeyword(null);
                Shader.SetGlobalTexGenMode("_NoSuchTexture", TexGenMode.CubeNormal);
                Shader.SetGlobalTextureMatrixName("_NoSuchTexture", "_M");
                MaterialPropertyBlock block = new MaterialPropertyBlock();
                for (int i = 0; i < 100; ++i)
                    block.AddMatrix(i, Matrix4x4.identity);
            });

            ExpectNoRaise("Graphics bad input", () => {
                Graphics.DrawMesh(null, Vector3.zero, Quaternion.identity, null, 40);
                Graphics.DrawMesh(deadMesh, Matrix4x4.identity, deadMaterial, -5, null, int.MinValue, null);
                Graphics.Blit(dead, null, material, int.MaxValue);
                Graphics.BlitMultiTap(null, null, null, null);
                Graphics.BlitMultiTap(null, null, material, null);
                Graphics.SetupVertexLights(null);
                Graphics.DrawTexture(new Rect(0, 0, 1, 1), null);
                // The shorter and longer forms of the same calls.
                Graphics.DrawMesh(null, Vector3.zero, Quaternion.identity, null, 0, null);
                Graphics.DrawMesh(null, Vector3.zero, Quaternion.identity, null, 0, null, 0);
                Graphics.DrawMesh(null, Vector3.zero, Quaternion.identity, null, 0, null, 0, null, false, false);
                Graphics.DrawMesh(null, Matrix4x4.identity, null, 0, null);
                Graphics.DrawMesh(null, Matrix4x4.identity, null, 0, null, 0);
                Graphics.DrawMesh(null, Matrix4x4.identity, null, 0, null, 0, null, true, false);
                Graphics.DrawTexture(new Rect(0, 0, 1, 1), null, 1, 1, 1, 1);
                Graphics.DrawTexture(new Rect(0, 0, 1, 1), dead, new Rect(0, 0, 1, 1), -5, 5, int.MaxValue, int.MinValue);
                Graphics.DrawTexture(new Rect(float.NaN, 0, float.PositiveInfinity, -1), live, new Rect(0, 0, 1, 1), 0, 0,
                                     0, 0, new Color(2, -1, float.NaN, 0.5f), deadMaterial);
            });

            RenderTexture deadTarget = new RenderTexture(4, 4, 0);
            DestroyNow(deadTarget);
            ExpectRaises("destroyed render texture", typeof(NullReferenceException), () => deadTarget.Create());
            ExpectNoRaise("render texture bad input", () => {
                RenderTexture negative = new RenderTexture(-5, -5, -1);
                negative.Create();
                RenderTexture huge = new RenderTexture(int.MaxValue, int.MaxValue, 24);
                huge.Create();
                RenderTexture.active = huge;
                RenderTexture.active = deadTarget;
                RenderTexture.active = null;
                RenderTexture.GetTemporary(0, 0);
                RenderTexture.GetTemporary(-7, -7, -1, (RenderTextureFormat)99);
                RenderTexture.ReleaseTemporary(deadTarget);
            });
        }

        // The scene: blue background, a red quad over the left half queued with Graphics.DrawMesh
        // for this camera only, a yellow one (a property block over the red material) in the
        // bottom-right corner, and a green quad in the top-right quarter of the top-right quarter
        // drawn at once from the camera's OnPostRender.
        void RenderScene()
        {
            RenderTexture target = new RenderTexture(kTarget, kTarget, 16);
            Check("target created", target.Create(), "");

            GameObject lightObject = new GameObject("Moved light");
            Light light = (Light)lightObject.AddComponent(typeof(Light));
            lightObject.transform.position = new Vector3(3, 4, -5);

            GameObject cameraObject = new GameObject("Script camera");
            Camera camera = (Camera)cameraObject.AddComponent(typeof(Camera));
            camera.enabled = false;
            camera.orthographic = true;
            camera.orthographicSize = 1;
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0, 0, 1, 1);
            camera.targetTexture = target;
            // Moved so that world x = 0 falls on the middle column.
            cameraObject.transform.position = new Vector3(0, 0, -5);

            Material red = new Material(SolidShader("Script/Red"));
            red.SetColor("_Color", new Color(1, 0, 0, 1));
            Material green = new Material(SolidShader("Script/Green"));
            green.SetColor("_Color", new Color(0, 1, 0, 1));

            RenderingBindingsPainter painter = (RenderingBindingsPainter)cameraObject.AddComponent(typeof(RenderingBindingsPainter));
            painter.mesh = Quad(0.5f, 0.5f, 1, 1);
            painter.material = green;

            Graphics.DrawMesh(Quad(-1, -1, 0, 1), Vector3.zero, Quaternion.identity, red, 0, camera, 0, null);
            // Yellow through a property block, which the script changes after the call: the queued
            // draw keeps what the block held at the call.
            MaterialPropertyBlock block = new MaterialPropertyBlock();
            block.AddColor("_Color", new Color(1, 1, 0, 1));
            Graphics.DrawMesh(Quad(0.5f, -1, 1, -0.5f), Vector3.zero, Quaternion.identity, red, 0, camera, 0, block);
            block.Clear();
            block.AddColor("_Color", new Color(1, 1, 1, 1));
            camera.Render();
            Check("OnPostRender drew", painter.drawn, "");

            RenderTexture.active = target;
            Texture2D readBack = new Texture2D(kTarget, kTarget, TextureFormat.ARGB32, false);
            readBack.ReadPixels(new Rect(0, 0, kTarget, kTarget), 0, 0, false);
            readBack.Apply(false);

            // The mended clipping: destinations before the start and past the end of the texture.
            Texture2D clipped = new Texture2D(16, 16, TextureFormat.ARGB32, false);
            Color[] white = new Color[256];
            for (int i = 0; i < white.Length; ++i)
                white[i] = new Color(1, 1, 1, 1);
            clipped.SetPixels(white);
            clipped.ReadPixels(new Rect(0, 0, 16, 16), -8, -8, false);
            clipped.ReadPixels(new Rect(40, 40, 16, 16), 12, 12, false);
            RenderTexture.active = null;

            Color blue = new Color(0, 0, 1, 1);
            Color redColor = new Color(1, 0, 0, 1);
            Color greenColor = new Color(0, 1, 0, 1);
            Color whiteColor = new Color(1, 1, 1, 1);
            // (x, y, expected): one row per region and its edges, bottom row first.
            object[][] expected = {
                new object[] { 2, 2, redColor }, new object[] { 31, 60, redColor }, new object[] { 33, 2, blue },
                new object[] { 47, 47, blue }, new object[] { 50, 50, greenColor }, new object[] { 63, 63, greenColor },
                new object[] { 63, 2, new Color(1, 1, 0, 1) }, new object[] { 50, 14, new Color(1, 1, 0, 1) },
                new object[] { 47, 2, blue }, new object[] { 50, 18, blue }, new object[] { 2, 63, redColor },
            };
            foreach (object[] row in expected)
            {
                int x = (int)row[0];
                int y = (int)row[1];
                Color got = readBack.GetPixel(x, y);
                Check("pixel " + x + "," + y, Near(got, (Color)row[2], 0.02f), Text(got) + " expected " + Text((Color)row[2]));
            }
            object[][] clippedRows = {
                new object[] { 0, 0, redColor }, new object[] { 7, 7, redColor }, new object[] { 8, 8, whiteColor },
                new object[] { 11, 11, whiteColor }, new object[] { 12, 12, blue }, new object[] { 15, 15, blue },
            };
            foreach (object[] row in clippedRows)
            {
                int x = (int)row[0];
                int y = (int)row[1];
                Color got = clipped.GetPixel(x, y);
                Check("clipped pixel " + x + "," + y, Near(got, (Color)row[2], 0.02f), Text(got) + " expected " + Text((Color)row[2]));
            }

            byte[] png = readBack.EncodeToPNG();
            Check("PNG signature", png != null && png.Length > 8 && png[0] == 0x89 && png[1] == (byte)'P' &&
                  png[2] == (byte)'N' && png[3] == (byte)'G', png == null ? "null" : png.Length.ToString());
            Texture2D decoded = new Texture2D(2, 2);
            decoded.LoadImage(png);
            Check("PNG decodes to the frame", decoded.width == kTarget && Near(decoded.GetPixel(50, 50), greenColor, 0.02f) &&
                  Near(decoded.GetPixel(2, 2), redColor, 0.02f), decoded.width + " " + Text(decoded.GetPixel(50, 50)));
            Debug.Log(kPrefix + "light at " + light.transform.position.x);
            // The frames after this one are lit by their own lights only.
            DestroyNow(lightObject);
            DestroyNow(cameraObject);
        }
    }

    // The frames of the primitives, the lit surface and the screen-space textures: each rendered
    // into a render texture of its own, read back and compared with a computed picture.
    public partial class RenderingBindingsDriver
    {
        static Texture2D ReadTarget(RenderTexture target)
        {
            RenderTexture.active = target;
            Texture2D readBack = new Texture2D(target.width, target.height, TextureFormat.ARGB32, false);
            readBack.ReadPixels(new Rect(0, 0, target.width, target.height), 0, 0, false);
            readBack.Apply(false);
            RenderTexture.active = null;
            return readBack;
        }

        static Camera MakeCamera(string name, RenderTexture target, float orthographicSize)
        {
            GameObject cameraObject = new GameObject(name);
            Camera camera = (Camera)cameraObject.AddComponent(typeof(Camera));
            camera.enabled = false;
            camera.orthographic = true;
            camera.orthographicSize = orthographicSize;
            camera.clearFlags = CameraClearFlags.SolidColor;
            camera.backgroundColor = new Color(0, 0, 1, 1);
            camera.targetTexture = target;
            cameraObject.transform.position = new Vector3(0, 0, -5);
            return camera;
        }

        // Whether the point (world x, y, seen along +z) lies inside the primitive's outline.
        static bool InsideOutline(PrimitiveType type, float x, float y)
        {
            float ax = Mathf.Abs(x);
            float ay = Mathf.Abs(y);
            switch (type)
            {
            case PrimitiveType.Sphere:
                return x * x + y * y <= 0.25f;
            case PrimitiveType.Capsule:
                return (ax <= 0.5f && ay <= 0.5f) || x * x + (ay - 0.5f) * (ay - 0.5f) <= 0.25f;
            case PrimitiveType.Cylinder:
                return ax <= 0.5f && ay <= 1.0f;
            default:
                return ax <= 0.5f && ay <= 0.5f; // the cube, and the plane scaled to 1 and turned to the camera
            }
        }

        // Each primitive alone in front of an orthographic camera: every pixel clearly inside its
        // outline shows the default material, every pixel clearly outside the background; its
        // collider has the primitive's size.
        void RenderPrimitives()
        {
            RenderTexture target = new RenderTexture(kTarget, kTarget, 16);
            Check("primitive target created", target.Create(), "");
            const float halfHeight = 1.25f;
            Camera camera = MakeCamera("Primitive camera", target, halfHeight);
            GameObject lightObject = new GameObject("Primitive light");
            Light light = (Light)lightObject.AddComponent(typeof(Light));
            light.type = LightType.Directional;
            Color background = new Color(0, 0, 1, 1);
            string[] names = { "Sphere", "Capsule", "Cylinder", "Cube", "Plane" };
            for (int t = 0; t < names.Length; ++t)
            {
                PrimitiveType type = (PrimitiveType)t;
                GameObject primitive = GameObject.CreatePrimitive(type);
                Check("CreatePrimitive " + names[t], primitive != null && primitive.name == names[t],
                      primitive == null ? "null" : primitive.name);
                if (primitive == null)
                    continue;
                MeshFilter filter = (MeshFilter)primitive.GetComponent(typeof(MeshFilter));
                Check(names[t] + " has its mesh", filter != null && filter.sharedMesh != null &&
                      filter.sharedMesh.vertexCount > 0, "");
                CheckCollider(type, names[t], primitive);
                if (type == PrimitiveType.Plane)
                {
                    // 10 wide at scale 1: a tenth is the unit square, turned so its face looks at the camera.
                    primitive.transform.localScale = new Vector3(0.1f, 0.1f, 0.1f);
                    Quaternion turn = Quaternion.Euler(-90, 0, 0);
                    if ((turn * new Vector3(0, 1, 0)).z > 0)
                        turn = Quaternion.Euler(90, 0, 0);
                    primitive.transform.rotation = turn;
                }
                camera.Render();
                Texture2D frame = ReadTarget(target);
                int wrong = 0;
                string first = "";
                float pixel = 2 * halfHeight / kTarget;
                float margin = 1.5f * pixel;
                for (int py = 0; py < kTarget; ++py)
                {
                    for (int px = 0; px < kTarget; ++px)
                    {
                        float x = (px + 0.5f) * pixel - halfHeight;
                        float y = (py + 0.5f) * pixel - halfHeight;
                        bool inside = InsideOutline(type, x, y);
                        // Pixels on the outline's edge may go either way.
                        if (inside != InsideOutline(type, x - margin, y) || inside != InsideOutline(type, x + margin, y) ||
                            inside != InsideOutline(type, x, y - margin) || inside != InsideOutline(type, x, y + margin))
                            continue;
                        bool drawn = !Near(frame.GetPixel(px, py), background, 0.05f);
                        if (drawn != inside)
                        {
                            if (wrong == 0)
                                first = px + "," + py + " " + Text(frame.GetPixel(px, py)) + " inside " + inside;
                            ++wrong;
                        }
                    }
                }
                Check(names[t] + " silhouette", wrong == 0, wrong + " pixels wrong, first " + first);
                DestroyNow(primitive);
            }
            DestroyNow(lightObject);
            DestroyNow(camera.gameObject);
            target.Release();
        }

        void CheckCollider(PrimitiveType type, string name, GameObject primitive)
        {
            const float e = 0.01f;
            switch (type)
            {
            case PrimitiveType.Sphere:
            {
                SphereCollider sphere = (SphereCollider)primitive.GetComponent(typeof(SphereCollider));
                Check(name + " collider", sphere != null && Mathf.Abs(sphere.radius - 0.5f) < e,
                      sphere == null ? "none" : sphere.radius.ToString());
                break;
            }
            case PrimitiveType.Capsule:
            case PrimitiveType.Cylinder:
            {
                CapsuleCollider capsule = (CapsuleCollider)primitive.GetComponent(typeof(CapsuleCollider));
                Check(name + " collider", capsule != null && Mathf.Abs(capsule.radius - 0.5f) < e &&
                      Mathf.Abs(capsule.height - 2) < e,
                      capsule == null ? "none" : capsule.radius + " " + capsule.height);
                break;
            }
            case PrimitiveType.Cube:
            {
                BoxCollider box = (BoxCollider)primitive.GetComponent(typeof(BoxCollider));
                Vector3 size = box != null ? box.size : Vector3.zero;
                Check(name + " collider", box != null && Mathf.Abs(size.x - 1) < e && Mathf.Abs(size.y - 1) < e &&
                      Mathf.Abs(size.z - 1) < e, size.x + " " + size.y + " " + size.z);
                break;
            }
            default:
            {
                MeshCollider mesh = (MeshCollider)primitive.GetComponent(typeof(MeshCollider));
                MeshFilter filter = (MeshFilter)primitive.GetComponent(typeof(MeshFilter));
                Check(name + " collider", mesh != null && mesh.sharedMesh != null && mesh.sharedMesh == filter.sharedMesh,
                      mesh == null ? "none" : "mesh " + (mesh.sharedMesh != null));
                Vector3 size = mesh != null ? mesh.bounds.size : Vector3.zero;
                Check(name + " collider bounds", Mathf.Abs(size.x - 10) < e && Mathf.Abs(size.z - 10) < e,
                      size.x + " " + size.y + " " + size.z);
                break;
            }
            }
        }

        // A surface facing the camera lit only by a directional light that the script turns and
        // moves: straight on it shows its colour, at 60 degrees half of it, from behind nothing.
        void RenderLitSurface()
        {
            RenderTexture target = new RenderTexture(kTarget, kTarget, 16);
            Check("lit target created", target.Create(), "");
            Camera camera = MakeCamera("Lit camera", target, 1);
            camera.renderingPath = RenderingPath.VertexLit;
            Color ambient = RenderSettings.ambientLight;
            RenderSettings.ambientLight = new Color(0, 0, 0, 1);

            Material lit = new Material("Shader \"Script/Lit\" {\n" +
                "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n" +
                "SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" }\n" +
                "  Material { Diffuse [_Color] Ambient (0, 0, 0, 0) } Lighting On } }\n}\n");
            Color albedo = new Color(0.8f, 0.6f, 0.4f, 1);
            lit.SetColor("_Color", albedo);
            Mesh quad = Quad(-2, -2, 2, 2);
            quad.normals = new Vector3[] { new Vector3(0, 0, -1), new Vector3(0, 0, -1), new Vector3(0, 0, -1),
                                           new Vector3(0, 0, -1) };
            GameObject surface = new GameObject("Lit surface");
            ((MeshFilter)surface.AddComponent(typeof(MeshFilter))).sharedMesh = quad;
            ((MeshRenderer)surface.AddComponent(typeof(MeshRenderer))).sharedMaterial = lit;

            GameObject lightObject = new GameObject("Turned light");
            Light light = (Light)lightObject.AddComponent(typeof(Light));
            light.type = LightType.Directional;
            light.color = new Color(1, 1, 1, 1);
            light.intensity = 1;
            object[][] rows = {
                new object[] { "straight on", new Vector3(0, 0, 0), new Vector3(0, 0, -3), 1.0f },
                new object[] { "at 60 degrees", new Vector3(0, 60, 0), new Vector3(4, 2, -6), 0.5f },
                new object[] { "from behind", new Vector3(0, 180, 0), new Vector3(0, 0, 3), 0.0f },
            };
            foreach (object[] row in rows)
            {
                lightObject.transform.rotation = Quaternion.Euler((Vector3)row[1]);
                lightObject.transform.position = (Vector3)row[2];
                camera.Render();
                Texture2D frame = ReadTarget(target);
                float k = (float)row[3];
                Color expected = new Color(albedo.r * k, albedo.g * k, albedo.b * k, 1);
                foreach (int[] at in new int[][] { new int[] { 32, 32 }, new int[] { 5, 60 }, new int[] { 60, 3 } })
                {
                    Color got = frame.GetPixel(at[0], at[1]);
                    got.a = 1;
                    Check("lit " + (string)row[0] + " " + at[0] + "," + at[1], Near(got, expected, 0.03f),
                          Text(got) + " expected " + Text(expected));
                }
            }
            RenderSettings.ambientLight = ambient;
            DestroyNow(surface);
            DestroyNow(lightObject);
            DestroyNow(camera.gameObject);
            target.Release();
        }

        // A 2 x 2 texture (red, green along the bottom; blue, white on top) blitted over a whole
        // render texture, then drawn in screen space with DrawTexture: whole, by a source rectangle,
        // and tinted.
        void DrawTexturesAndBlit()
        {
            Texture2D texture = new Texture2D(2, 2, TextureFormat.ARGB32, false);
            Color r = new Color(1, 0, 0, 1), g = new Color(0, 1, 0, 1), b = new Color(0, 0, 1, 1), w = new Color(1, 1, 1, 1);
            texture.SetPixels(new Color[] { r, g, b, w });
            texture.filterMode = FilterMode.Point;
            texture.Apply(false);
            RenderTexture target = new RenderTexture(kTarget, kTarget, 0);
            Check("texture target created", target.Create(), "");

            Graphics.Blit(texture, target);
            Texture2D blitted = ReadTarget(target);
            object[][] quadrants = { new object[] { 8, 8, r }, new object[] { 56, 8, g }, new object[] { 8, 56, b },
                                     new object[] { 56, 56, w } };
            foreach (object[] q in quadrants)
            {
                Color got = blitted.GetPixel((int)q[0], (int)q[1]);
                Check("Blit Texture2D " + q[0] + "," + q[1], Near(got, (Color)q[2], 0.02f), Text(got));
            }

            // In a pixel space whose y grows downward, as the GUI draws: the rectangle x 8..40,
            // y 8..24 from the top, so rows 40..56 of the read-back frame.
            object[][] rows = {
                new object[] { "whole", new Rect(0, 0, 1, 1), new Color(0.5f, 0.5f, 0.5f, 0.5f), r, g, b, w },
                new object[] { "source", new Rect(0.5f, 0.5f, 0.5f, 0.5f), new Color(0.5f, 0.5f, 0.5f, 0.5f), w, w, w, w },
                new object[] { "tinted", new Rect(0, 0, 1, 1), new Color(0.25f, 0.5f, 0.5f, 0.5f), new Color(0.5f, 0, 0, 1),
                               g, b, new Color(0.5f, 1, 1, 1) },
            };
            foreach (object[] row in rows)
            {
                RenderTexture.active = target;
                GL.Clear(true, true, new Color(0, 0, 0, 1));
                GL.PushMatrix();
                GL.LoadPixelMatrix(0, kTarget, kTarget, 0);
                Graphics.DrawTexture(new Rect(8, 8, 32, 16), texture, (Rect)row[1], 0, 0, 0, 0, (Color)row[2]);
                GL.PopMatrix();
                RenderTexture.active = null;
                Texture2D frame = ReadTarget(target);
                object[][] probes = { new object[] { 12, 44, row[3] }, new object[] { 36, 44, row[4] },
                                      new object[] { 12, 52, row[5] }, new object[] { 36, 52, row[6] },
                                      new object[] { 44, 48, new Color(0, 0, 0, 1) }, new object[] { 12, 36, new Color(0, 0, 0, 1) } };
                foreach (object[] probe in probes)
                {
                    Color got = frame.GetPixel((int)probe[0], (int)probe[1]);
                    got.a = 1;
                    Check("DrawTexture " + (string)row[0] + " " + probe[0] + "," + probe[1], Near(got, (Color)probe[2], 0.03f),
                          Text(got) + " expected " + Text((Color)probe[2]));
                }
            }
            target.Release();
        }
    }

    // Draws its mesh with its material's first pass right after its camera rendered.
    public class RenderingBindingsPainter : MonoBehaviour
    {
        public Mesh mesh;
        public Material material;
        public bool drawn;

        void OnPostRender()
        {
            if (mesh == null || material == null || !material.SetPass(0))
                return;
            Graphics.DrawMeshNow(mesh, Vector3.zero, Quaternion.identity);
            drawn = true;
        }
    }
}
