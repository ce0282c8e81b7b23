using System;
using QuarnEngine;

namespace PhysicsBindingsGames
{
    // Drives the physics query and settings, Rigidbody, ConstantForce and PhysicMaterial bindings
    // from a script in the batch-mode player. It builds its own world at run time (a floor, three
    // boxes in a row, free bodies) and checks, as tables, each member's edge cases; every row that
    // misreads logs "Physics script: FAIL <row> <detail>". Then it hands the bindings bad input
    // (values that are not numbers, negative radii and masses, null and destroyed objects), which
    // must be refused without reaching the physics layer, and bodies whose game object is inactive,
    // which must take nothing. It ends with "Physics script: done <checks> checks, <failures>
    // failures" and quits.
    // Keeps the Collision of the first "OnCollisionEnter" its game object hears.
    public class CollisionListener : MonoBehaviour
    {
        public Collision entered;
        public int enterCount;

        void OnCollisionEnter(Collision collision)
        {
            if (enterCount++ == 0)
                entered = collision;
        }
    }

    public class PhysicsBindingsDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failures;
        int m_Frame;
        Rigidbody m_ParkedBody;
        Rigidbody m_ConstantForceBody;
        CollisionListener m_Listener;
        float m_ConstantForceStart;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log("Physics script: FAIL " + name + " " + detail);
            }
        }

        void CheckFloat(string name, float expected, float actual, float tolerance)
        {
            Check(name, Mathf.Abs(expected - actual) <= tolerance, "expected " + expected + " got " + actual);
        }

        void CheckVector(string name, Vector3 expected, Vector3 actual, float tolerance)
        {
            Check(name, (expected - actual).magnitude <= tolerance, "expected " + expected + " got " + actual);
        }

        // The call must not raise; a raise is a failure of the row.
        void CheckDoesNotRaise(string name, Action call)
        {
            try
            {
                call();
                Check(name, true, "");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        // The call must raise a NullReferenceException with an empty message.
        void CheckNullReference(string name, Action call)
        {
            try
            {
                call();
                Check(name, false, "did not raise");
            }
            catch (NullReferenceException e)
            {
                Check(name, e.Message == "" || e.Message == new NullReferenceException().Message, "message '" + e.Message + "'");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name);
            }
        }

        static GameObject MakeBox(string name, Vector3 position, Vector3 scale, bool body)
        {
            GameObject box = new GameObject(name);
            box.transform.position = position;
            box.transform.localScale = scale;
            box.AddComponent("BoxCollider");
            if (body)
                box.AddComponent("Rigidbody");
            return box;
        }

        static Rigidbody MakeFloatingBody(string name, Vector3 position)
        {
            GameObject box = MakeBox(name, position, Vector3.one, true);
            box.rigidbody.useGravity = false;
            return box.rigidbody;
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
            {
                MakeBox("Floor", new Vector3(0.0f, -0.5f, 0.0f), new Vector3(40.0f, 1.0f, 40.0f), false);
                for (int i = 0; i < 3; ++i)
                    MakeBox("Row" + i, new Vector3(0.0f, 0.5f, 5.0f + 5.0f * i), Vector3.one, false);
                return;
            }
            if (m_Frame == 2)
            {
                RunQueryTables();
                RunSettingsTables();
                RunRigidbodyTables();
                RunPhysicMaterialTables();
                RunBadInputTable();
                StartParkedBody();
                StartConstantForce();
                StartDrop();
                return;
            }
            // Let the fixed steps run for half a second of game time.
            if (Time.time - m_ConstantForceStart < 0.5f)
                return;
            if (m_ParkedBody != null)
            {
                FinishParkedBody();
                FinishConstantForce();
                FinishDrop();
                m_ParkedBody = null;
                Debug.Log("Physics script: done " + m_Checks + " checks, " + m_Failures + " failures");
                Application.Quit();
            }
        }

        void RunQueryTables()
        {
            // A zero, tiny or not-a-number direction answers no hit without asking the scene.
            Vector3[] shortDirections = { Vector3.zero, new Vector3(0.0f, 0.0f, 0.000001f),
                                          new Vector3(float.NaN, 0.0f, 1.0f) };
            foreach (Vector3 direction in shortDirections)
            {
                string label = " direction " + direction;
                RaycastHit hit;
                Check("Raycast" + label, !Physics.Raycast(Vector3.zero, direction), "");
                Check("Raycast out" + label, !Physics.Raycast(new Vector3(0.0f, 0.5f, 0.0f), direction, out hit) && hit.collider == null, "");
                RaycastHit[] all = Physics.RaycastAll(new Vector3(0.0f, 0.5f, 0.0f), direction);
                Check("RaycastAll" + label, all != null && all.Length == 0, all == null ? "null" : "length " + all.Length);
                RaycastHit[] swept = Physics.SphereCastAll(new Vector3(0.0f, 0.5f, 0.0f), 0.2f, direction);
                Check("SphereCastAll" + label, swept != null && swept.Length == 0, swept == null ? "null" : "length " + swept.Length);
                Check("SphereCast" + label, !Physics.SphereCast(new Vector3(0.0f, 0.5f, 0.0f), 0.2f, direction, out hit), "");
            }

            // An unnormalised direction behaves as its unit vector; the distance is along it.
            RaycastHit unit;
            RaycastHit longer;
            bool hitUnit = Physics.Raycast(new Vector3(0.0f, 0.5f, 0.0f), new Vector3(0.0f, 0.0f, 1.0f), out unit);
            bool hitLonger = Physics.Raycast(new Vector3(0.0f, 0.5f, 0.0f), new Vector3(0.0f, 0.0f, 5.0f), out longer);
            Check("Raycast (0,0,1) hits", hitUnit, "");
            Check("Raycast (0,0,5) hits", hitLonger, "");
            CheckFloat("Raycast distance", 4.5f, unit.distance, 0.01f);
            CheckFloat("Raycast (0,0,5) distance", unit.distance, longer.distance, 0.0001f);
            CheckVector("Raycast point", new Vector3(0.0f, 0.5f, 4.5f), unit.point, 0.01f);
            CheckVector("Raycast normal", new Vector3(0.0f, 0.0f, -1.0f), unit.normal, 0.01f);
            GameObject first = GameObject.Find("Row0");
            Check("Raycast collider", unit.collider != null && unit.collider == first.collider, "");
            Check("Raycast collider is the same wrapper", (object)unit.collider == (object)first.collider, "");
            Check("Raycast transform", unit.transform == first.transform, "");
            Vector2 uv = unit.textureCoord;
            Check("Raycast textureCoord of a box", uv.x == 0.0f && uv.y == 0.0f, uv.x + ", " + uv.y);

            // RaycastAll through the row: every box once, each element's collider the box's own
            // BoxCollider wrapper and its distance that box's front face. The order is the scene's
            // report order, logged for the test.
            RaycastHit[] row = Physics.RaycastAll(new Vector3(0.0f, 0.5f, 0.0f), new Vector3(0.0f, 0.0f, 1.0f), 100.0f);
            Check("RaycastAll row", row.Length == 3, "length " + row.Length);
            string order = "";
            bool[] seen = new bool[3];
            foreach (RaycastHit hit in row)
            {
                string name = hit.collider != null ? hit.collider.gameObject.name : "null";
                order += name + " ";
                int index = name.StartsWith("Row") ? int.Parse(name.Substring(3)) : -1;
                Check("RaycastAll element " + name, index >= 0 && !seen[index], "");
                if (index < 0)
                    continue;
                seen[index] = true;
                Check("RaycastAll collider " + name, (object)hit.collider == (object)GameObject.Find(name).collider, "");
                CheckFloat("RaycastAll distance " + name, 4.5f + 5.0f * index, hit.distance, 0.01f);
            }
            Debug.Log("Physics script: RaycastAll order " + order.Trim());
            Check("RaycastAll stops at its distance", Physics.RaycastAll(new Vector3(0.0f, 0.5f, 0.0f), Vector3.forward, 10.0f).Length == 2, "");

            // Sweeps and overlaps.
            RaycastHit swept2;
            Check("SphereCast hits", Physics.SphereCast(new Vector3(0.0f, 0.5f, 0.0f), 0.25f, Vector3.forward, out swept2), "");
            CheckFloat("SphereCast distance from an endless sweep", 4.25f, swept2.distance, 0.05f);
            Check("CheckSphere on the row", Physics.CheckSphere(new Vector3(0.0f, 0.5f, 5.0f), 0.1f), "");
            Check("CheckSphere in the air", !Physics.CheckSphere(new Vector3(0.0f, 5.0f, 0.0f), 0.5f), "");
            Collider[] touching = Physics.OverlapSphere(new Vector3(0.0f, 0.5f, 7.5f), 3.0f);
            int boxes = 0;
            foreach (Collider c in touching)
                if (c != null && c.gameObject.name.StartsWith("Row"))
                    ++boxes;
            Check("OverlapSphere between two boxes", boxes == 2, "found " + boxes);
        }

        void RunSettingsTables()
        {
            // The layer-collision matrix stays symmetric whichever order the layers are named in.
            Check("layers collide at first", !Physics.GetIgnoreLayerCollision(3, 5), "");
            Physics.IgnoreLayerCollision(3, 5, true);
            Check("IgnoreLayerCollision(3,5) read as (5,3)", Physics.GetIgnoreLayerCollision(5, 3), "");
            Check("IgnoreLayerCollision(3,5) read as (3,5)", Physics.GetIgnoreLayerCollision(3, 5), "");
            Check("other pairs untouched", !Physics.GetIgnoreLayerCollision(3, 4), "");
            Physics.IgnoreLayerCollision(5, 3, false);
            Check("IgnoreLayerCollision(5,3,false) read as (3,5)", !Physics.GetIgnoreLayerCollision(3, 5), "");
            // Layers outside 0..31 log the layer error and change nothing.
            int[,] badLayers = { { 3, 40 }, { -1, 3 }, { 32, 0 } };
            for (int i = 0; i < badLayers.GetLength(0); ++i)
            {
                int a = badLayers[i, 0];
                int b = badLayers[i, 1];
                CheckDoesNotRaise("IgnoreLayerCollision(" + a + "," + b + ")", () => Physics.IgnoreLayerCollision(a, b, true));
                Check("GetIgnoreLayerCollision(" + a + "," + b + ")", !Physics.GetIgnoreLayerCollision(a, b), "");
            }
            Check("bad layers left (3,5) alone", !Physics.GetIgnoreLayerCollision(3, 5), "");

            int[,] solverRows = { { 0, 1 }, { -7, 1 }, { 250, 100 }, { 12, 12 } };
            for (int i = 0; i < solverRows.GetLength(0); ++i)
            {
                Physics.solverIterationCount = solverRows[i, 0];
                Check("solverIterationCount(" + solverRows[i, 0] + ")", Physics.solverIterationCount == solverRows[i, 1],
                      "got " + Physics.solverIterationCount);
            }
            Physics.bounceThreshold = 2.0f;
            CheckFloat("bounceThreshold", 2.0f, Physics.bounceThreshold, 1e-6f);
            Physics.sleepVelocity = 0.3f;
            CheckFloat("sleepVelocity", 0.3f, Physics.sleepVelocity, 1e-6f);
            Physics.sleepAngularVelocity = 0.2f;
            CheckFloat("sleepAngularVelocity", 0.2f, Physics.sleepAngularVelocity, 1e-6f);
            Physics.maxAngularVelocity = 9.0f;
            CheckFloat("maxAngularVelocity", 9.0f, Physics.maxAngularVelocity, 1e-6f);
            Physics.minPenetrationForPenalty = 0.02f;
            CheckFloat("minPenetrationForPenalty", 0.02f, Physics.minPenetrationForPenalty, 1e-6f);
            Check("penetrationPenaltyForce is always 0", Physics.penetrationPenaltyForce == 0.0f, "");
            Physics.gravity = new Vector3(0.0f, -9.81f, 0.0f);
            CheckVector("gravity", new Vector3(0.0f, -9.81f, 0.0f), Physics.gravity, 1e-6f);
        }

        void RunRigidbodyTables()
        {
            Rigidbody body = MakeFloatingBody("Constraints", new Vector3(-10.0f, 3.0f, 0.0f));
            // constraints keep the six freeze bits only; freezeRotation keeps the position bits.
            int[,] constraintRows = { { 127, 126 }, { 1, 0 }, { 2, 2 }, { 112, 112 }, { 255, 126 } };
            for (int i = 0; i < constraintRows.GetLength(0); ++i)
            {
                body.constraints = (RigidbodyConstraints)constraintRows[i, 0];
                Check("constraints(" + constraintRows[i, 0] + ")", (int)body.constraints == constraintRows[i, 1],
                      "got " + (int)body.constraints);
            }
            body.constraints = RigidbodyConstraints.FreezePositionX;
            body.freezeRotation = true;
            Check("freezeRotation on constraints 2", (int)body.constraints == 114, "got " + (int)body.constraints);
            Check("freezeRotation reads true", body.freezeRotation, "");
            body.freezeRotation = false;
            Check("freezeRotation off keeps 2", (int)body.constraints == 2, "got " + (int)body.constraints);
            body.constraints = RigidbodyConstraints.None;

            // Plain settings read back.
            body.mass = 3.0f;
            CheckFloat("mass", 3.0f, body.mass, 1e-5f);
            body.drag = 0.5f;
            CheckFloat("drag", 0.5f, body.drag, 1e-6f);
            body.angularDrag = 0.25f;
            CheckFloat("angularDrag", 0.25f, body.angularDrag, 1e-6f);
            body.isKinematic = true;
            Check("isKinematic", body.isKinematic, "");
            body.AddForce(new Vector3(0.0f, 0.0f, 10.0f), ForceMode.VelocityChange);
            CheckVector("AddForce on a kinematic body changes nothing", Vector3.zero, body.velocity, 1e-6f);
            body.isKinematic = false;
            body.interpolation = RigidbodyInterpolation.Interpolate;
            Check("interpolation", body.interpolation == RigidbodyInterpolation.Interpolate, "");
            body.interpolation = RigidbodyInterpolation.None;
            body.collisionDetectionMode = CollisionDetectionMode.Continuous;
            Check("collisionDetectionMode", body.collisionDetectionMode == CollisionDetectionMode.Continuous, "");
            body.detectCollisions = false;
            Check("detectCollisions off", !body.detectCollisions, "");
            body.detectCollisions = true;
            body.velocity = new Vector3(1.0f, 2.0f, 3.0f);
            CheckVector("velocity", new Vector3(1.0f, 2.0f, 3.0f), body.velocity, 1e-5f);
            body.velocity = Vector3.zero;
            body.centerOfMass = new Vector3(0.1f, 0.0f, 0.0f);
            CheckVector("centerOfMass", new Vector3(0.1f, 0.0f, 0.0f), body.centerOfMass, 1e-5f);
            body.mass = 4.0f;
            CheckVector("mass keeps a chosen centre", new Vector3(0.1f, 0.0f, 0.0f), body.centerOfMass, 1e-5f);
            CheckVector("ClosestPointOnBounds inside", new Vector3(-10.1f, 3.1f, 0.2f),
                        body.ClosestPointOnBounds(new Vector3(-10.1f, 3.1f, 0.2f)), 1e-4f);
            CheckVector("ClosestPointOnBounds outside", new Vector3(-9.5f, 3.0f, 0.0f),
                        body.ClosestPointOnBounds(new Vector3(-5.0f, 3.0f, 0.0f)), 1e-3f);

            // An explosion of radius 0 pushes with its full force however far away it is; with a
            // radius short of the body it pushes not at all.
            Rigidbody far = MakeFloatingBody("Far", new Vector3(20.0f, 3.0f, 0.0f));
            far.mass = 1.0f;
            far.AddExplosionForce(5.0f, new Vector3(0.0f, 3.0f, 0.0f), 0.0f, 0.0f, ForceMode.VelocityChange);
            CheckVector("explosion radius 0", new Vector3(5.0f, 0.0f, 0.0f), far.velocity, 1e-3f);
            far.velocity = Vector3.zero;
            far.AddExplosionForce(5.0f, new Vector3(0.0f, 3.0f, 0.0f), 10.0f, 0.0f, ForceMode.VelocityChange);
            CheckVector("explosion out of reach", Vector3.zero, far.velocity, 1e-6f);
            // Inside the bounds with no upwards modifier: straight up.
            far.AddExplosionForce(2.0f, new Vector3(20.0f, 3.0f, 0.0f), 0.0f, 0.0f, ForceMode.VelocityChange);
            CheckVector("explosion inside the body", new Vector3(0.0f, 2.0f, 0.0f), far.velocity, 1e-3f);

            // Sweeps: the body's box swept along -y meets the floor 2.5 below.
            Rigidbody sweeper = MakeFloatingBody("Sweeper", new Vector3(12.0f, 3.0f, 12.0f));
            RaycastHit sweepHit;
            Check("SweepTest down", sweeper.SweepTest(Vector3.down, out sweepHit), "");
            CheckFloat("SweepTest distance", 2.5f, sweepHit.distance, 0.05f);
            Check("SweepTest collider", sweepHit.collider == GameObject.Find("Floor").collider, "");
            Check("SweepTest zero direction", !sweeper.SweepTest(Vector3.zero, out sweepHit) && sweepHit.collider == null, "");
            RaycastHit[] sweptAll = sweeper.SweepTestAll(Vector3.zero);
            Check("SweepTestAll zero direction", sweptAll != null && sweptAll.Length == 0, "");
            Check("SweepTestAll down", sweeper.SweepTestAll(Vector3.down).Length >= 1, "");
        }

        void RunPhysicMaterialTables()
        {
            PhysicMaterial unnamed = new PhysicMaterial();
            Check("new PhysicMaterial() has an empty name", unnamed.name == "", "'" + unnamed.name + "'");
            PhysicMaterial ice = new PhysicMaterial("Ice");
            Check("new PhysicMaterial(name)", ice.name == "Ice", "'" + ice.name + "'");
            ice.dynamicFriction = 0.05f;
            CheckFloat("dynamicFriction", 0.05f, ice.dynamicFriction, 1e-6f);
            ice.staticFriction = 0.1f;
            CheckFloat("staticFriction", 0.1f, ice.staticFriction, 1e-6f);
            ice.bounciness = 0.5f;
            CheckFloat("bounciness", 0.5f, ice.bounciness, 1e-6f);
            ice.dynamicFriction2 = 0.3f;
            CheckFloat("dynamicFriction2", 0.3f, ice.dynamicFriction2, 1e-6f);
            ice.staticFriction2 = 0.4f;
            CheckFloat("staticFriction2", 0.4f, ice.staticFriction2, 1e-6f);
            ice.frictionCombine = PhysicMaterialCombine.Minimum;
            Check("frictionCombine", ice.frictionCombine == PhysicMaterialCombine.Minimum, "");
            ice.bounceCombine = PhysicMaterialCombine.Maximum;
            Check("bounceCombine", ice.bounceCombine == PhysicMaterialCombine.Maximum, "");
            // A collider without a material gets its own "Default (Instance)" copy, made once.
            Collider floor = GameObject.Find("Floor").collider;
            PhysicMaterial first = floor.material;
            PhysicMaterial second = floor.material;
            Check("collider material without one", first != null && first.name == "Default (Instance)",
                  first == null ? "null" : "'" + first.name + "'");
            Check("collider material made once", (object)first == (object)second, "");
            // The stored direction keeps its length; anisotropy follows it (off below 0.1).
            Vector3[] directions = { new Vector3(0.0f, 0.05f, 0.0f), new Vector3(0.0f, 2.0f, 0.0f) };
            foreach (Vector3 direction in directions)
            {
                ice.frictionDirection2 = direction;
                CheckVector("frictionDirection2 " + direction, direction, ice.frictionDirection2, 0.0f);
            }
        }

        void RunBadInputTable()
        {
            Rigidbody body = MakeFloatingBody("BadInput", new Vector3(-12.0f, 3.0f, 8.0f));
            body.mass = 2.0f;
            body.drag = 0.5f;
            PhysicMaterial material = new PhysicMaterial("Bad");
            material.dynamicFriction = 0.4f;
            GameObject holder = new GameObject("ConstantForceHolder");
            holder.AddComponent("Rigidbody");
            ConstantForce constant = (ConstantForce)holder.AddComponent("ConstantForce");
            constant.force = new Vector3(1.0f, 0.0f, 0.0f);
            Vector3 nan = new Vector3(float.NaN, 0.0f, 0.0f);
            Vector3 infinite = new Vector3(0.0f, float.PositiveInfinity, 0.0f);

            // Each call is refused with an error and leaves everything as it was.
            Action[] refused = {
                () => body.AddForce(nan),
                () => body.AddForce(infinite, ForceMode.Impulse),
                () => body.AddRelativeForce(nan),
                () => body.AddTorque(infinite),
                () => body.AddRelativeTorque(nan),
                () => body.AddForceAtPosition(Vector3.up, nan),
                () => body.AddExplosionForce(float.NaN, Vector3.zero, 1.0f),
                () => body.AddExplosionForce(5.0f, Vector3.zero, -1.0f),
                () => body.AddForce(Vector3.up, (ForceMode)7),
                () => body.velocity = nan,
                () => body.angularVelocity = infinite,
                () => body.position = nan,
                () => body.rotation = new Quaternion(float.NaN, 0.0f, 0.0f, 1.0f),
                () => body.MovePosition(infinite),
                () => body.centerOfMass = nan,
                () => body.inertiaTensor = infinite,
                () => body.mass = -1.0f,
                () => body.mass = float.NaN,
                () => body.drag = -0.5f,
                () => body.SetDensity(-3.0f),
                () => constant.force = nan,
                () => constant.relativeTorque = infinite,
                () => material.dynamicFriction = float.NaN,
                () => material.frictionDirection2 = infinite,
                () => Physics.gravity = nan,
                () => Physics.sleepVelocity = float.PositiveInfinity,
            };
            for (int i = 0; i < refused.Length; ++i)
                CheckDoesNotRaise("refused call " + i, refused[i]);
            CheckFloat("mass stays", 2.0f, body.mass, 1e-5f);
            CheckFloat("drag stays", 0.5f, body.drag, 1e-6f);
            CheckVector("velocity stays", Vector3.zero, body.velocity, 0.0f);
            CheckVector("angular velocity stays", Vector3.zero, body.angularVelocity, 0.0f);
            CheckVector("position stays", new Vector3(-12.0f, 3.0f, 8.0f), body.position, 1e-4f);
            CheckVector("constant force stays", new Vector3(1.0f, 0.0f, 0.0f), constant.force, 0.0f);
            CheckFloat("material friction stays", 0.4f, material.dynamicFriction, 0.0f);
            CheckVector("gravity stays", new Vector3(0.0f, -9.81f, 0.0f), Physics.gravity, 1e-6f);
            CheckFloat("sleepVelocity stays", 0.3f, Physics.sleepVelocity, 1e-6f);

            // Queries with bad origins or radii answer no hit.
            RaycastHit hit;
            Check("Raycast from NaN", !Physics.Raycast(nan, Vector3.forward, out hit), "");
            Check("Raycast with NaN distance", !Physics.Raycast(new Vector3(0.0f, 0.5f, 0.0f), Vector3.forward, float.NaN), "");
            Check("RaycastAll from infinity", Physics.RaycastAll(infinite, Vector3.forward).Length == 0, "");
            Check("CheckSphere of radius -1", !Physics.CheckSphere(new Vector3(0.0f, 0.5f, 5.0f), -1.0f), "");
            Check("CheckSphere of radius NaN", !Physics.CheckSphere(new Vector3(0.0f, 0.5f, 5.0f), float.NaN), "");
            Check("OverlapSphere of radius -1", Physics.OverlapSphere(new Vector3(0.0f, 0.5f, 5.0f), -1.0f).Length == 0, "");
            Check("CheckCapsule of radius -1", !Physics.CheckCapsule(new Vector3(0.0f, 0.5f, 5.0f), new Vector3(0.0f, 0.5f, 10.0f), -1.0f), "");
            Check("SphereCast of radius -2", !Physics.SphereCast(new Vector3(0.0f, 0.5f, 0.0f), -2.0f, Vector3.forward, out hit), "");
            Check("CapsuleCastAll of radius -2", Physics.CapsuleCastAll(Vector3.zero, Vector3.up, -2.0f, Vector3.forward).Length == 0, "");

            // Null and destroyed colliders are refused with the null-reference exception.
            Collider row = GameObject.Find("Row0").collider;
            GameObject doomed = MakeBox("Doomed", new Vector3(30.0f, 0.5f, 30.0f), Vector3.one, true);
            Collider doomedCollider = doomed.collider;
            Rigidbody doomedBody = doomed.rigidbody;
            DestroyImmediate(doomed);
            CheckNullReference("IgnoreCollision(null, collider)", () => Physics.IgnoreCollision(null, row));
            CheckNullReference("IgnoreCollision(collider, null)", () => Physics.IgnoreCollision(row, null));
            CheckNullReference("IgnoreCollision(destroyed, collider)", () => Physics.IgnoreCollision(doomedCollider, row));
            CheckNullReference("destroyed body AddForce", () => doomedBody.AddForce(Vector3.up));
            CheckNullReference("destroyed body velocity", () => { Vector3 v = doomedBody.velocity; });
            CheckNullReference("destroyed body SweepTest", () => doomedBody.SweepTest(Vector3.down, out hit));
            // The direction is looked at first: a zero one answers no hit even for a destroyed body.
            CheckDoesNotRaise("destroyed body SweepTest with no direction", () => Check("destroyed SweepTest zero", !doomedBody.SweepTest(Vector3.zero, out hit), ""));
            CheckDoesNotRaise("destroyed body SweepTestAll with no direction", () => Check("destroyed SweepTestAll zero", doomedBody.SweepTestAll(Vector3.zero).Length == 0, ""));

            // Ignoring collisions needs both colliders active.
            GameObject sleeper = MakeBox("Inactive", new Vector3(-30.0f, 0.5f, -30.0f), Vector3.one, false);
            sleeper.active = false;
            CheckDoesNotRaise("IgnoreCollision with an inactive collider", () => Physics.IgnoreCollision(sleeper.collider, row));
        }

        // A body whose game object is inactive has no simulated actor: it answers neutral values
        // and takes no force, wake-up or sleep, neither now nor once it is active again.
        void StartParkedBody()
        {
            m_ParkedBody = MakeFloatingBody("Parked", new Vector3(-20.0f, 3.0f, -20.0f));
            m_ParkedBody.gameObject.active = false;
            // Velocities are read after each push: a later Sleep would clear them and hide one.
            CheckDoesNotRaise("inactive body AddForce", () => m_ParkedBody.AddForce(new Vector3(0.0f, 0.0f, 7.0f), ForceMode.VelocityChange));
            CheckVector("inactive body velocity after AddForce", Vector3.zero, m_ParkedBody.velocity, 0.0f);
            CheckDoesNotRaise("inactive body AddExplosionForce", () => m_ParkedBody.AddExplosionForce(7.0f, new Vector3(-25.0f, 3.0f, -20.0f), 0.0f, 0.0f, ForceMode.VelocityChange));
            CheckVector("inactive body velocity after AddExplosionForce", Vector3.zero, m_ParkedBody.velocity, 0.0f);
            CheckDoesNotRaise("inactive body AddTorque", () => m_ParkedBody.AddTorque(new Vector3(0.0f, 7.0f, 0.0f), ForceMode.VelocityChange));
            CheckVector("inactive body angular velocity after AddTorque", Vector3.zero, m_ParkedBody.angularVelocity, 0.0f);
            CheckDoesNotRaise("inactive body WakeUp", () => m_ParkedBody.WakeUp());
            CheckDoesNotRaise("inactive body Sleep", () => m_ParkedBody.Sleep());
            Check("inactive body is not sleeping", !m_ParkedBody.IsSleeping(), "");
            m_ParkedBody.gameObject.active = true;
        }

        void FinishParkedBody()
        {
            CheckVector("reactivated body kept still", new Vector3(-20.0f, 3.0f, -20.0f), m_ParkedBody.transform.position, 0.001f);
            CheckVector("reactivated body took no force", Vector3.zero, m_ParkedBody.velocity, 0.0001f);
        }

        // A constant force of 2 units along +x on a floating body of mass 1 for half a second.
        void StartConstantForce()
        {
            m_ConstantForceBody = MakeFloatingBody("Pushed", new Vector3(20.0f, 3.0f, 20.0f));
            m_ConstantForceBody.mass = 1.0f;
            ConstantForce push = (ConstantForce)m_ConstantForceBody.gameObject.AddComponent("ConstantForce");
            push.force = new Vector3(2.0f, 0.0f, 0.0f);
            CheckVector("ConstantForce.force", new Vector3(2.0f, 0.0f, 0.0f), push.force, 0.0f);
            push.relativeTorque = new Vector3(0.0f, 0.0f, 0.0f);
            m_ConstantForceStart = Time.time;
        }

        void FinishConstantForce()
        {
            float speed = m_ConstantForceBody.velocity.x;
            Check("ConstantForce pushed along +x", speed > 0.5f && m_ConstantForceBody.velocity.y == 0.0f, "velocity " + m_ConstantForceBody.velocity);
        }

        // A box dropped half a unit onto the floor: its script hears "OnCollisionEnter" with the
        // floor as the other side, a vertical relative velocity, and the contact points with the
        // box's collider first and a vertical normal.
        void StartDrop()
        {
            GameObject box = MakeBox("Dropped", new Vector3(-15.0f, 1.0f, 15.0f), Vector3.one, true);
            m_Listener = (CollisionListener)box.AddComponent(typeof(CollisionListener));
        }

        void FinishDrop()
        {
            Collision collision = m_Listener.entered;
            Check("OnCollisionEnter heard", collision != null, "count " + m_Listener.enterCount);
            if (collision == null)
                return;
            Collider floor = GameObject.Find("Floor").collider;
            Collider own = m_Listener.gameObject.collider;
            Check("Collision.collider is the floor", (object)collision.collider == (object)floor, "");
            Check("Collision.rigidbody of the static floor", collision.rigidbody == null, "");
            Check("Collision.gameObject", collision.gameObject == floor.gameObject, "");
            Vector3 relative = collision.relativeVelocity;
            Check("Collision.relativeVelocity is vertical", Mathf.Abs(relative.x) < 0.01f && Mathf.Abs(relative.z) < 0.01f &&
                  Mathf.Abs(relative.y) > 0.0f, relative.ToString());
            // The floor meets the box at the speed of its fall from half a unit: sqrt(2gh).
            CheckFloat("Collision.relativeVelocity is the landing speed", Mathf.Sqrt(2.0f * 9.81f * 0.5f), relative.y, 0.1f);
            Check("Collision has contacts", collision.contacts != null && collision.contacts.Length > 0, "");
            if (collision.contacts == null)
                return;
            foreach (ContactPoint contact in collision.contacts)
            {
                Check("contact thisCollider", (object)contact.thisCollider == (object)own, "");
                Check("contact otherCollider", (object)contact.otherCollider == (object)floor, "");
                CheckFloat("contact normal is vertical", 1.0f, Mathf.Abs(contact.normal.y), 0.01f);
                CheckFloat("contact point on the floor", 0.0f, contact.point.y, 0.05f);
            }
            Debug.Log("Physics script: collision relativeVelocity " + collision.relativeVelocity + " contacts " +
                      collision.contacts.Length + " normal " + collision.contacts[0].normal);
        }
    }
}
