using System;
using QuarnEngine;

namespace ClothBindingsGames
{
    // Drives the cloth bindings from a script in the batch-mode player. It builds sheet meshes of
    // its own at run time and hangs interactive cloths from them: one drapes over a ball from two
    // pinned corners, one is pulled until it tears, one falls freely to show when a setting
    // rebuilds the cloth. The settings' range rules, bad input, null and destroyed receivers and
    // arguments are checked as tables; every row that misreads logs "Cloth bindings: FAIL <row>",
    // and the calls that must log an error sit between "Cloth bindings: marker <name>" lines that
    // the test reads. It ends with "Cloth bindings: done, <checks> checks, <failed> failed".
    public class ClothBindingsDriver : MonoBehaviour
    {
        const int kDrapeCells = 20;
        const float kDrapeSize = 4.0f;
        const float kHeight = 2.0f;
        const int kDrapeSteps = 100;
        const int kTearCells = 8;
        const float kTearSize = 2.0f;
        const int kTearSteps = 60;

        int m_Checks;
        int m_Failed;
        int m_Step;

        InteractiveCloth m_Drape;
        InteractiveCloth m_Tearing;
        Vector3 m_TearOrigin;
        int m_TearParticles;
        int m_TornAtStep;
        InteractiveCloth m_Falling;
        float m_FallingStart;
        InteractiveCloth m_Unpinned;
        SkinnedCloth m_Skinned;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Cloth bindings: FAIL " + row);
            }
        }

        void CheckValue(string row, float expected, float actual)
        {
            Check(row + " (expected " + expected + ", got " + actual + ")", Math.Abs(expected - actual) <= 1e-6f);
        }

        // The call must raise NullReferenceException; the bindings raise it with an empty message
        // (a null reference is already refused by the runtime's own call check, with its text).
        void CheckNullReference(string row, Action call)
        {
            CheckNullReference(row, call, true);
        }

        void CheckNullReference(string row, Action call, bool emptyMessage)
        {
            try
            {
                call();
                Check(row + " did not raise", false);
            }
            catch (NullReferenceException e)
            {
                Check(row + " raised with the message '" + e.Message + "'", !emptyMessage || e.Message.Length == 0);
            }
            catch (Exception e)
            {
                Check(row + " raised " + e.GetType().Name, false);
            }
        }

        void CheckDoesNotRaise(string row, Action call)
        {
            try
            {
                call();
                Check(row, true);
            }
            catch (Exception e)
            {
                Check(row + " raised " + e.GetType().Name + ": " + e.Message, false);
            }
        }

        static void Marker(string name)
        {
            Debug.Log("Cloth bindings: marker " + name);
        }

        static bool Finite(Vector3 v)
        {
            return !float.IsNaN(v.x) && !float.IsNaN(v.y) && !float.IsNaN(v.z) && !float.IsInfinity(v.x) &&
                   !float.IsInfinity(v.y) && !float.IsInfinity(v.z);
        }

        static bool AllFinite(Vector3[] points)
        {
            foreach (Vector3 point in points)
            {
                if (!Finite(point))
                    return false;
            }
            return true;
        }

        // `cells` × `cells` squares of `size` in the XZ plane about the origin; vertex (row, column)
        // is row × (cells + 1) + column.
        static Mesh Sheet(int cells, float size)
        {
            int side = cells + 1;
            Vector3[] vertices = new Vector3[side * side];
            for (int r = 0; r < side; ++r)
            {
                for (int c = 0; c < side; ++c)
                    vertices[r * side + c] = new Vector3(c * size / cells - size * 0.5f, 0, r * size / cells - size * 0.5f);
            }
            int[] triangles = new int[cells * cells * 6];
            int t = 0;
            for (int r = 0; r < cells; ++r)
            {
                for (int c = 0; c < cells; ++c)
                {
                    int a = r * side + c, b = a + 1, d = a + side, e = d + 1;
                    triangles[t++] = a;
                    triangles[t++] = d;
                    triangles[t++] = b;
                    triangles[t++] = b;
                    triangles[t++] = d;
                    triangles[t++] = e;
                }
            }
            Mesh mesh = new Mesh();
            mesh.vertices = vertices;
            mesh.triangles = triangles;
            return mesh;
        }

        static InteractiveCloth MakeCloth(string name, Mesh mesh, Vector3 position)
        {
            GameObject holder = new GameObject(name);
            holder.transform.position = position;
            InteractiveCloth cloth = holder.AddComponent<InteractiveCloth>();
            cloth.mesh = mesh;
            return cloth;
        }

        static BoxCollider Box(string name, Vector3 position, Vector3 size)
        {
            GameObject holder = new GameObject(name);
            holder.transform.position = position;
            BoxCollider box = holder.AddComponent<BoxCollider>();
            box.size = size;
            return box;
        }

        void Start()
        {
            ClothSettings();
            InteractiveSettings();
            BadInput();
            DeadObjects();
            SkinnedSettings();
            RendererSettings();
            StartDrape();
            StartTear();
            StartFalling();
        }

        // The common settings: the cloth's range rules, and what scripts read back.
        void ClothSettings()
        {
            InteractiveCloth cloth = MakeCloth("Settings", Sheet(2, 1.0f), new Vector3(-40, kHeight, 0));
            Check("a new cloth is enabled", cloth.enabled);

            Marker("stretching 0");
            cloth.stretchingStiffness = 0.0f;
            Marker("stretching 0 end");
            CheckValue("stretching stiffness 0 stores 0", 0.0f, cloth.stretchingStiffness);

            Marker("bending 0");
            cloth.bendingStiffness = 0.0f;
            Marker("bending 0 end");
            CheckValue("bending stiffness 0 stores 0", 0.0f, cloth.bendingStiffness);

            // Each row: the setting, the value handed over, the value stored.
            string[] names = { "bending 1.5", "bending -1", "damping 2", "thickness -1", "stretching 3" };
            float[] given = { 1.5f, -1.0f, 2.0f, -1.0f, 3.0f };
            float[] stored = { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
            for (int i = 0; i < names.Length; ++i)
            {
                Marker(names[i]);
                if (names[i].StartsWith("bending"))
                    cloth.bendingStiffness = given[i];
                else if (names[i].StartsWith("damping"))
                    cloth.damping = given[i];
                else if (names[i].StartsWith("thickness"))
                    cloth.thickness = given[i];
                else
                    cloth.stretchingStiffness = given[i];
                Marker(names[i] + " end");
                float read = names[i].StartsWith("bending") ? cloth.bendingStiffness
                           : names[i].StartsWith("damping") ? cloth.damping
                           : names[i].StartsWith("thickness") ? cloth.thickness
                                                              : cloth.stretchingStiffness;
                CheckValue(names[i] + " stores its nearest allowed value", stored[i], read);
            }

            cloth.bendingStiffness = 0.25f;
            cloth.stretchingStiffness = 0.75f;
            cloth.damping = 0.5f;
            cloth.thickness = 0.05f;
            CheckValue("bending stiffness reads back", 0.25f, cloth.bendingStiffness);
            CheckValue("stretching stiffness reads back", 0.75f, cloth.stretchingStiffness);
            CheckValue("damping reads back", 0.5f, cloth.damping);
            CheckValue("thickness reads back", 0.05f, cloth.thickness);
            cloth.externalAcceleration = new Vector3(1, 2, 3);
            cloth.randomAcceleration = new Vector3(0.5f, 0, 0.25f);
            Check("external acceleration reads back", cloth.externalAcceleration == new Vector3(1, 2, 3));
            Check("random acceleration reads back", cloth.randomAcceleration == new Vector3(0.5f, 0, 0.25f));
            cloth.useGravity = false;
            cloth.selfCollision = true;
            Check("use gravity reads back", !cloth.useGravity);
            Check("self collision reads back", cloth.selfCollision);
            cloth.useGravity = true;
            cloth.selfCollision = false;
            Check("use gravity reads back on", cloth.useGravity);
            Check("self collision reads back off", !cloth.selfCollision);
            cloth.enabled = false;
            Check("enabled reads back off", !cloth.enabled);
            cloth.enabled = true;
            Check("enabled reads back on", cloth.enabled);

            // The particles as the cloth was built: world positions of the mesh, normals alongside.
            Vector3[] vertices = cloth.vertices;
            Check("a 2 x 2 sheet has 9 particles (" + vertices.Length + ")", vertices.Length == 9);
            Check("the particles are where the mesh put them",
                  vertices.Length == 9 && vertices[0] == new Vector3(-40.5f, kHeight, -0.5f) &&
                      vertices[8] == new Vector3(-39.5f, kHeight, 0.5f));
            Check("one normal per particle", cloth.normals.Length == 9);
            Check("each read is a new array", !ReferenceEquals(cloth.vertices, cloth.vertices));
        }

        void InteractiveSettings()
        {
            Mesh mesh = Sheet(2, 1.0f);
            InteractiveCloth cloth = MakeCloth("Interactive settings", mesh, new Vector3(-50, kHeight, 0));
            Check("the mesh reads back as the same object", ReferenceEquals(cloth.mesh, mesh));

            string[] names = { "friction 2", "friction -1", "pressure -1", "collision response -1", "tear factor -1",
                               "attachment tear factor -1", "attachment response 3", "density -1" };
            float[] given = { 2.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 3.0f, -1.0f };
            float[] stored = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };
            for (int i = 0; i < names.Length; ++i)
            {
                Marker(names[i]);
                float read;
                switch (i)
                {
                case 0:
                case 1: cloth.friction = given[i]; read = cloth.friction; break;
                case 2: cloth.pressure = given[i]; read = cloth.pressure; break;
                case 3: cloth.collisionResponse = given[i]; read = cloth.collisionResponse; break;
                case 4: cloth.tearFactor = given[i]; read = cloth.tearFactor; break;
                case 5: cloth.attachmentTearFactor = given[i]; read = cloth.attachmentTearFactor; break;
                case 6: cloth.attachmentResponse = given[i]; read = cloth.attachmentResponse; break;
                default: cloth.density = given[i]; read = cloth.density; break;
                }
                Marker(names[i] + " end");
                CheckValue(names[i] + " stores its nearest allowed value", stored[i], read);
            }

            cloth.friction = 0.3f;
            cloth.density = 2.0f;
            cloth.pressure = 1.5f;
            cloth.collisionResponse = 0.4f;
            cloth.tearFactor = 0.7f;
            cloth.attachmentTearFactor = 0.9f;
            cloth.attachmentResponse = 0.6f;
            CheckValue("friction reads back", 0.3f, cloth.friction);
            CheckValue("density reads back", 2.0f, cloth.density);
            CheckValue("pressure reads back", 1.5f, cloth.pressure);
            CheckValue("collision response reads back", 0.4f, cloth.collisionResponse);
            CheckValue("tear factor reads back", 0.7f, cloth.tearFactor);
            CheckValue("attachment tear factor reads back", 0.9f, cloth.attachmentTearFactor);
            CheckValue("attachment response reads back", 0.6f, cloth.attachmentResponse);
            Check("a new cloth is not torn", !cloth.isTeared);

            // Without a mesh there is no cloth and no particle to read.
            cloth.mesh = null;
            Check("a cloth without a mesh reads null", cloth.mesh == null);
            Check("a cloth without a mesh has no particles", cloth.vertices.Length == 0 && cloth.normals.Length == 0);
            cloth.mesh = mesh;
            Check("the mesh set again builds the cloth", cloth.vertices.Length == 9);
        }

        // Values that are not numbers never reach the cloth; the old value stays.
        void BadInput()
        {
            InteractiveCloth cloth = MakeCloth("Bad input", Sheet(2, 1.0f), new Vector3(-60, kHeight, 0));
            cloth.bendingStiffness = 0.5f;
            cloth.thickness = 0.1f;
            cloth.tearFactor = 0.5f;
            cloth.externalAcceleration = new Vector3(0, 1, 0);

            Marker("bending NaN");
            cloth.bendingStiffness = float.NaN;
            Marker("bending NaN end");
            CheckValue("bending stiffness NaN keeps the old value", 0.5f, cloth.bendingStiffness);
            Marker("thickness infinity");
            cloth.thickness = float.PositiveInfinity;
            Marker("thickness infinity end");
            CheckValue("thickness infinity keeps the old value", 0.1f, cloth.thickness);
            Marker("tear factor NaN");
            cloth.tearFactor = float.NaN;
            Marker("tear factor NaN end");
            CheckValue("tear factor NaN keeps the old value", 0.5f, cloth.tearFactor);
            Marker("external acceleration NaN");
            cloth.externalAcceleration = new Vector3(float.NaN, 0, 0);
            Marker("external acceleration NaN end");
            Check("external acceleration NaN keeps the old value", cloth.externalAcceleration == new Vector3(0, 1, 0));
            Marker("random acceleration infinity");
            cloth.randomAcceleration = new Vector3(0, float.PositiveInfinity, 0);
            Marker("random acceleration infinity end");
            Check("random acceleration infinity keeps the old value", cloth.randomAcceleration == Vector3.zero);

            Vector3 before = cloth.vertices[4];
            Marker("force NaN");
            cloth.AddForceAtPosition(new Vector3(float.NaN, 0, 0), before, 1.0f, ForceMode.VelocityChange);
            Marker("force NaN end");
            Marker("position infinity");
            cloth.AddForceAtPosition(Vector3.up, new Vector3(0, float.PositiveInfinity, 0), 1.0f, ForceMode.VelocityChange);
            Marker("position infinity end");
            Marker("radius -1");
            cloth.AddForceAtPosition(Vector3.up, before, -1.0f, ForceMode.VelocityChange);
            Marker("radius -1 end");
            Marker("mode 7");
            cloth.AddForceAtPosition(Vector3.up, before, 1.0f, (ForceMode)7);
            Marker("mode 7 end");
        }

        // Null and destroyed receivers raise; null and destroyed colliders are no collider.
        void DeadObjects()
        {
            InteractiveCloth nobody = null;
            CheckNullReference("null receiver: bendingStiffness", () => { nobody.bendingStiffness = 0.5f; }, false);
            CheckNullReference("null receiver: AttachToCollider", () => nobody.AttachToCollider(null, false, false), false);

            InteractiveCloth doomed = MakeCloth("Doomed", Sheet(2, 1.0f), new Vector3(-70, kHeight, 0));
            DestroyImmediate(doomed);
            CheckNullReference("destroyed receiver: thickness", () => { float unused = doomed.thickness; });
            CheckNullReference("destroyed receiver: vertices", () => { Vector3[] unused = doomed.vertices; });
            CheckNullReference("destroyed receiver: tearFactor", () => { doomed.tearFactor = 1.0f; });
            CheckNullReference("destroyed receiver: AddForceAtPosition",
                               () => doomed.AddForceAtPosition(Vector3.up, Vector3.zero, 1.0f));
            CheckNullReference("destroyed receiver: enabled", () => { bool unused = doomed.enabled; });

            // A collider destroyed under the falling sheet would pin it if it counted.
            InteractiveCloth cloth = MakeCloth("Unpinned", Sheet(2, 1.0f), new Vector3(-80, kHeight, 0));
            BoxCollider gone = Box("Gone", new Vector3(-80, kHeight, 0), new Vector3(3, 0.5f, 3));
            DestroyImmediate(gone);
            CheckDoesNotRaise("AttachToCollider with a destroyed collider", () => cloth.AttachToCollider(gone, true, true));
            CheckDoesNotRaise("DetachFromCollider with a destroyed collider", () => cloth.DetachFromCollider(gone));
            CheckDoesNotRaise("AttachToCollider with null", () => cloth.AttachToCollider(null));
            CheckDoesNotRaise("DetachFromCollider with null", () => cloth.DetachFromCollider(null));
            m_Unpinned = cloth;
        }

        static bool Same(ClothSkinningCoefficient a, ClothSkinningCoefficient b)
        {
            return a.maxDistance == b.maxDistance && a.maxDistanceBias == b.maxDistanceBias &&
                   a.collisionSphereRadius == b.collisionSphereRadius &&
                   a.collisionSphereDistance == b.collisionSphereDistance;
        }

        static bool AllSame(ClothSkinningCoefficient[] read, ClothSkinningCoefficient expected)
        {
            foreach (ClothSkinningCoefficient coefficient in read)
            {
                if (!Same(coefficient, expected))
                    return false;
            }
            return true;
        }

        // A skinned cloth on a sheet: one coefficient record per particle, copied whole both ways.
        void SkinnedSettings()
        {
            GameObject holder = new GameObject("Skinned");
            holder.transform.position = new Vector3(-90, kHeight, 0);
            holder.AddComponent<SkinnedMeshRenderer>().sharedMesh = Sheet(2, 1.0f);
            SkinnedCloth cloth = holder.AddComponent<SkinnedCloth>();
            m_Skinned = cloth;

            // Before its first pass the cloth's particles are the mesh's, in the mesh's own space.
            Vector3[] particles = cloth.vertices;
            Check("a skinned sheet has its particles before its first pass (" + particles.Length + ")",
                  particles.Length == 9 && particles[0] == new Vector3(-0.5f, 0, -0.5f));
            ClothSkinningCoefficient[] coefficients = cloth.coefficients;
            Check("one coefficient per particle (" + coefficients.Length + ")", coefficients.Length == 9);
            ClothSkinningCoefficient defaults = new ClothSkinningCoefficient();
            defaults.maxDistance = 0.05f;
            defaults.collisionSphereRadius = 0.5f;
            Check("new coefficients have the defaults", AllSame(coefficients, defaults));

            ClothSkinningCoefficient set = new ClothSkinningCoefficient();
            set.maxDistance = 0.25f;
            set.maxDistanceBias = -0.5f;
            set.collisionSphereRadius = 0.75f;
            set.collisionSphereDistance = 0.125f;
            ClothSkinningCoefficient[] all = new ClothSkinningCoefficient[9];
            for (int i = 0; i < all.Length; ++i)
                all[i] = set;
            all[8].maxDistance = 1.0f;
            cloth.coefficients = all;
            ClothSkinningCoefficient[] read = cloth.coefficients;
            Check("coefficients read back field for field",
                  read.Length == 9 && Same(read[0], set) && Same(read[7], set) && read[8].maxDistance == 1.0f);
            Check("each read is a new array", !ReferenceEquals(cloth.coefficients, cloth.coefficients));

            // Lists of the wrong length, and records that are not numbers, change nothing.
            ClothSkinningCoefficient[] shortList = new ClothSkinningCoefficient[8];
            ClothSkinningCoefficient[] longList = new ClothSkinningCoefficient[10];
            ClothSkinningCoefficient[] nanList = new ClothSkinningCoefficient[9];
            nanList[3].collisionSphereRadius = float.NaN;
            ClothSkinningCoefficient[][] bad = { shortList, longList, null, nanList };
            string[] names = { "coefficients one short", "coefficients one long", "coefficients null", "coefficients NaN" };
            for (int i = 0; i < bad.Length; ++i)
            {
                Marker(names[i]);
                cloth.coefficients = bad[i];
                Marker(names[i] + " end");
                read = cloth.coefficients;
                Check(names[i] + " leaves the coefficients unchanged",
                      read.Length == 9 && Same(read[0], set) && read[8].maxDistance == 1.0f);
            }

            cloth.worldVelocityScale = 0.25f;
            cloth.worldAccelerationScale = 0.75f;
            CheckValue("world velocity scale reads back", 0.25f, cloth.worldVelocityScale);
            CheckValue("world acceleration scale reads back", 0.75f, cloth.worldAccelerationScale);
            Marker("velocity scale NaN");
            cloth.worldVelocityScale = float.NaN;
            Marker("velocity scale NaN end");
            CheckValue("world velocity scale NaN keeps the old value", 0.25f, cloth.worldVelocityScale);
            Marker("acceleration scale infinity");
            cloth.worldAccelerationScale = float.NegativeInfinity;
            Marker("acceleration scale infinity end");
            CheckValue("world acceleration scale infinity keeps the old value", 0.75f, cloth.worldAccelerationScale);

            // Settings of the common part reach the skinned cloth too.
            cloth.bendingStiffness = 0.5f;
            CheckValue("a skinned cloth's bending stiffness reads back", 0.5f, cloth.bendingStiffness);

            Marker("fade time -1");
            cloth.SetEnabledFading(false, -1.0f);
            Marker("fade time -1 end");
            Check("a refused fade leaves the cloth enabled", cloth.enabled);

            SkinnedCloth doomed = new GameObject("Doomed skin").AddComponent<SkinnedCloth>();
            DestroyImmediate(doomed);
            CheckNullReference("destroyed receiver: coefficients", () => { ClothSkinningCoefficient[] unused = doomed.coefficients; });
            CheckNullReference("destroyed receiver: SetEnabledFading", () => doomed.SetEnabledFading(true, 1.0f));
        }

        // Fading out in no time disables the cloth at its next late update, not at once; fading in
        // enables a disabled cloth at once.
        void FadeOut()
        {
            m_Skinned.SetEnabledFading(false, 0.0f);
            Check("fading out leaves the cloth enabled until its late update", m_Skinned.enabled);
        }

        void FadeIn()
        {
            Check("faded out in no time, the cloth is disabled", !m_Skinned.enabled);
            m_Skinned.SetEnabledFading(true, 0.5f);
            Check("fading in enables the cloth at once", m_Skinned.enabled);
        }

        void RendererSettings()
        {
            InteractiveCloth cloth = MakeCloth("Drawn", Sheet(2, 1.0f), new Vector3(-100, kHeight, 0));
            ClothRenderer drawn = cloth.gameObject.AddComponent<ClothRenderer>();
            Check("a cloth renderer pauses when not visible by default", drawn.pauseWhenNotVisible);
            drawn.pauseWhenNotVisible = false;
            Check("pause when not visible reads back off", !drawn.pauseWhenNotVisible);
            drawn.pauseWhenNotVisible = true;
            Check("pause when not visible reads back on", drawn.pauseWhenNotVisible);
            DestroyImmediate(drawn);
            CheckNullReference("destroyed receiver: pauseWhenNotVisible", () => { bool unused = drawn.pauseWhenNotVisible; });
        }

        // A 20 × 20 sheet pinned at its two near corners, over a ball.
        void StartDrape()
        {
            Vector3 origin = new Vector3(0, kHeight, 0);
            float half = kDrapeSize * 0.5f;
            BoxCollider left = Box("Left pin", new Vector3(-half, kHeight, -half), new Vector3(0.3f, 0.3f, 0.3f));
            BoxCollider right = Box("Right pin", new Vector3(half, kHeight, -half), new Vector3(0.3f, 0.3f, 0.3f));
            GameObject ball = new GameObject("Ball");
            ball.transform.position = new Vector3(0, 1, 0);
            ball.AddComponent<SphereCollider>().radius = 0.8f;
            m_Drape = MakeCloth("Drape", Sheet(kDrapeCells, kDrapeSize), origin);
            m_Drape.AttachToCollider(left);
            m_Drape.AttachToCollider(right, false, true);
        }

        // An 8 × 8 sheet held along its first row, pulled down at its far edge.
        void StartTear()
        {
            m_TearOrigin = new Vector3(20, kHeight, 0);
            float half = kTearSize * 0.5f;
            BoxCollider bar = Box("Bar", m_TearOrigin + new Vector3(0, 0, -half), new Vector3(kTearSize + 0.4f, 0.3f, 0.3f));
            m_Tearing = MakeCloth("Tearing", Sheet(kTearCells, kTearSize), m_TearOrigin);
            m_Tearing.tearFactor = 0.5f;
            m_Tearing.attachmentTearFactor = 1000.0f;
            m_Tearing.AttachToCollider(bar, false, false);
            m_TearParticles = m_Tearing.vertices.Length;
            Check("the tearing sheet has 81 particles (" + m_TearParticles + ")", m_TearParticles == 81);
        }

        // Falls freely; a tear factor that makes the cloth tearable rebuilds it where the mesh is.
        void StartFalling()
        {
            m_Falling = MakeCloth("Falling", Sheet(2, 1.0f), new Vector3(40, kHeight, 0));
            m_FallingStart = m_Falling.vertices[4].y;
        }

        void FixedUpdate()
        {
            ++m_Step;
            if (m_Step == 10)
                Rebuilds();
            if (m_Step == 11)
                KeepsWhenStillTearable();
            if (m_Step == 20)
                FadeOut();
            if (m_Step == 30)
                FadeIn();
            if (m_TornAtStep == 0 && m_Step <= kTearSteps)
                Pull();
            if (m_Step == kTearSteps + 1)
                CheckTear();
            if (m_Step == kDrapeSteps)
            {
                CheckDrape();
                Debug.Log("Cloth bindings: done, " + m_Checks + " checks, " + m_Failed + " failed");
                Application.Quit();
            }
        }

        void Rebuilds()
        {
            float fallen = m_Falling.vertices[4].y;
            Check("the free sheet falls (" + fallen + ")", fallen < m_FallingStart - 0.05f);
            Check("a destroyed collider pins nothing", m_Unpinned.vertices[4].y < kHeight - 0.05f);
            m_Falling.tearFactor = 0.5f;
            CheckValue("tear factor 0 to 0.5 rebuilds the cloth where its mesh is", m_FallingStart, m_Falling.vertices[4].y);
            Check("the rebuilt cloth has its particles (" + m_Falling.vertices.Length + ")", m_Falling.vertices.Length == 9);
            m_Falling.AddForceAtPosition(new Vector3(0, -5, 0), m_Falling.vertices[4], 2.0f, ForceMode.VelocityChange);
        }

        // A tearable cloth that stays tearable only takes the new factor: nothing is rebuilt, so the
        // sheet pushed down a step ago stays where it moved to.
        void KeepsWhenStillTearable()
        {
            float before = m_Falling.vertices[4].y;
            Check("the pushed sheet moved (" + before + ")", before < m_FallingStart - 0.05f);
            m_Falling.tearFactor = 0.7f;
            CheckValue("tear factor 0.5 to 0.7 keeps the cloth", before, m_Falling.vertices[4].y);
            CheckValue("tear factor 0.7 reads back", 0.7f, m_Falling.tearFactor);
        }

        void Pull()
        {
            Vector3 farEdge = m_TearOrigin + new Vector3(0, 0, kTearSize * 0.5f);
            m_Tearing.AddForceAtPosition(new Vector3(0, -60, 0), farEdge, kTearSize, ForceMode.VelocityChange);
            if (m_Tearing.isTeared)
                m_TornAtStep = m_Step;
        }

        void CheckTear()
        {
            Check("a sheet pulled beyond its tear factor tears", m_Tearing.isTeared);
            Vector3[] torn = m_Tearing.vertices;
            Check("tearing adds particles (" + torn.Length + " after " + m_TearParticles + ")", torn.Length > m_TearParticles);
            Check("the torn sheet's particles are finite", AllFinite(torn));
            Debug.Log("Cloth bindings: torn at step " + m_TornAtStep + " with " + torn.Length + " particles");
            // A torn cloth has no inside to hold a pressure; the value is kept all the same.
            m_Tearing.pressure = 2.0f;
            CheckValue("pressure on a torn cloth is stored", 2.0f, m_Tearing.pressure);
        }

        void CheckDrape()
        {
            Vector3[] p = m_Drape.vertices;
            int side = kDrapeCells + 1;
            Check("the drape has one vertex per particle (" + p.Length + ")", p.Length == side * side);
            Check("the drape's particles are finite", AllFinite(p));
            Check("the drape's normals match its particles", m_Drape.normals.Length == p.Length);
            if (p.Length != side * side || !AllFinite(p))
                return;
            Vector3 centre = new Vector3(0, 1, 0);
            float lowest = kHeight;
            int inside = 0;
            foreach (Vector3 point in p)
            {
                if ((point - centre).magnitude < 0.8f - 0.02f)
                    ++inside;
                lowest = Math.Min(lowest, point.y);
            }
            Check("no particle of the drape is inside the ball (" + inside + ")", inside == 0);
            Check("the corners hang where they were pinned (" + p[0].y + ", " + p[side - 1].y + ")",
                  Math.Abs(p[0].y - kHeight) < 0.05f && Math.Abs(p[side - 1].y - kHeight) < 0.05f);
            Check("the free edge fell past the ball's top (" + lowest + ")", lowest < 1.0f);
            Check("the drape did not tear", !m_Drape.isTeared);
            Debug.Log("Cloth bindings: drape lowest " + lowest.ToString("F2"));
        }
    }
}
