using System;
using QuarnEngine;

namespace PhysicsComponentsGames
{
    // Primitives whose colliders fit the built-in meshes: the unit cube and sphere, the capsule of
    // height 2.
    public static class Primitives
    {
        public static GameObject Make(PrimitiveType type)
        {
            return GameObject.CreatePrimitive(type);
        }
    }

    // Drives the joint and collider bindings through their edge cases, one table per class, and
    // feeds them bad input. Each failing row logs "Physics components: FAIL <row>"; the rows that
    // must log an error sit between "Physics components: marker <name>" lines, which the test
    // reads. Rows that need the simulation wait for fixed steps.
    public class PhysicsComponentsDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failed;
        int m_Step;

        GameObject m_Hinged;
        HingeJoint m_Hinge;
        GameObject m_Unbreakable;
        HingeJoint m_UnbreakableHinge;
        GameObject m_Breakable;
        bool m_BreakHeard;
        float m_LargestAngle;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Physics components: FAIL " + row);
            }
        }

        static bool Near(float a, float b, float tolerance)
        {
            return Math.Abs(a - b) <= tolerance;
        }

        static bool Near(Vector3 a, Vector3 b, float tolerance)
        {
            return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance);
        }

        static void Marker(string name)
        {
            Debug.Log("Physics components: marker " + name);
        }

        static GameObject Body(string name, Vector3 position)
        {
            GameObject body = Primitives.Make(PrimitiveType.Cube);
            body.name = name;
            body.transform.position = position;
            body.AddComponent<Rigidbody>();
            return body;
        }

        void Start()
        {
            JointRows();
            ColliderRows();
            WheelRows();
            ControllerRows();
            BadInputRows();
            StartSimulatedRows();
        }

        void JointRows()
        {
            GameObject holder = Body("Joint holder", new Vector3(20, 10, 0));
            HingeJoint hinge = holder.AddComponent<HingeJoint>();

            hinge.breakForce = float.PositiveInfinity;
            Check("breakForce infinity stays infinity", float.IsPositiveInfinity(hinge.breakForce));
            hinge.breakTorque = 12.5f;
            Check("breakTorque round trip", hinge.breakTorque == 12.5f);
            hinge.breakForce = -3.0f;
            Check("a negative breakForce is stored as it is", hinge.breakForce == -3.0f);
            hinge.breakForce = float.PositiveInfinity;

            JointLimits limits = new JointLimits();
            limits.min = 30.0f;
            limits.max = -30.0f;
            limits.minBounce = 0.25f;
            limits.maxBounce = 0.5f;
            hinge.limits = limits;
            JointLimits stored = hinge.limits;
            Check("limits 30/-30 are stored unchanged", stored.min == 30.0f && stored.max == -30.0f &&
                                                            stored.minBounce == 0.25f && stored.maxBounce == 0.5f);

            JointMotor motor = new JointMotor();
            motor.targetVelocity = 90.0f;
            motor.force = 7.0f;
            motor.freeSpin = true;
            hinge.motor = motor;
            JointMotor motorBack = hinge.motor;
            Check("a free-spinning motor reads back free", motorBack.freeSpin && motorBack.targetVelocity == 90.0f &&
                                                               motorBack.force == 7.0f);

            JointSpring spring = new JointSpring();
            spring.spring = 3.0f;
            spring.damper = 0.5f;
            spring.targetPosition = 45.0f;
            hinge.spring = spring;
            Check("spring round trip", hinge.spring.spring == 3.0f && hinge.spring.targetPosition == 45.0f);

            hinge.axis = new Vector3(0, 0, 2);
            Check("an unnormalized axis is stored as it is", hinge.axis == new Vector3(0, 0, 2));
            hinge.anchor = new Vector3(0.5f, 0, 0);
            Check("anchor round trip", hinge.anchor == new Vector3(0.5f, 0, 0));
            hinge.connectedBody = null;
            Check("connectedBody null is the world", hinge.connectedBody == null);

            // Without a live joint: flags are only stored, angle and velocity are 0.
            GameObject sleeper = Body("Inactive hinge", new Vector3(24, 10, 0));
            HingeJoint idle = sleeper.AddComponent<HingeJoint>();
            sleeper.active = false;
            idle.useMotor = true;
            Check("useMotor without a live joint is stored", idle.useMotor);
            Check("angle of an inactive hinge is 0", idle.angle == 0.0f);
            Check("velocity of an inactive hinge is 0", idle.velocity == 0.0f);

            GameObject springHolder = Body("Spring holder", new Vector3(28, 10, 0));
            SpringJoint springJoint = springHolder.AddComponent<SpringJoint>();
            springJoint.spring = 40.0f;
            springJoint.damper = 2.0f;
            springJoint.minDistance = 1.0f;
            springJoint.maxDistance = 0.5f;
            Check("spring joint values round trip", springJoint.spring == 40.0f && springJoint.damper == 2.0f &&
                                                        springJoint.minDistance == 1.0f &&
                                                        springJoint.maxDistance == 0.5f);

            GameObject characterHolder = Body("Character joint holder", new Vector3(32, 10, 0));
            CharacterJoint character = characterHolder.AddComponent<CharacterJoint>();
            SoftJointLimit twist = new SoftJointLimit();
            twist.limit = -20.0f;
            twist.bounciness = 0.1f;
            character.lowTwistLimit = twist;
            Check("soft limit round trip", character.lowTwistLimit.limit == -20.0f &&
                                               character.lowTwistLimit.bounciness == 0.1f);
            character.targetRotation = new Quaternion(0, 0, 0, 0);
            Quaternion identity = character.targetRotation;
            Check("a zero target rotation on a live character joint is the identity",
                  identity.x == 0 && identity.y == 0 && identity.z == 0 && identity.w == 1);
            JointDrive drive = new JointDrive();
            drive.mode = JointDriveMode.Position;
            drive.positionSpring = 5.0f;
            drive.maximumForce = float.PositiveInfinity;
            character.rotationDrive = drive;
            Check("rotation drive round trip", character.rotationDrive.mode == JointDriveMode.Position &&
                                                   float.IsPositiveInfinity(character.rotationDrive.maximumForce));
            character.swingAxis = new Vector3(1, 0, 0);
            Check("swing axis round trip", character.swingAxis == new Vector3(1, 0, 0));

            GameObject idleCharacterHolder = Body("Inactive character joint", new Vector3(36, 10, 0));
            CharacterJoint idleCharacter = idleCharacterHolder.AddComponent<CharacterJoint>();
            idleCharacterHolder.active = false;
            Quaternion before = idleCharacter.targetRotation;
            idleCharacter.targetRotation = new Quaternion(0, 0.7071068f, 0, 0.7071068f);
            Check("a target rotation without a live character joint is dropped", idleCharacter.targetRotation == before);

            GameObject configurableHolder = Body("Configurable holder", new Vector3(40, 10, 0));
            ConfigurableJoint configurable = configurableHolder.AddComponent<ConfigurableJoint>();
            configurable.targetRotation = new Quaternion(0, 0, 2, 0);
            Quaternion unnormalized = configurable.targetRotation;
            Check("configurable target rotation is stored unnormalized",
                  unnormalized.z == 2.0f && unnormalized.w == 0.0f);
            configurable.xMotion = ConfigurableJointMotion.Free;
            configurable.angularZMotion = ConfigurableJointMotion.Limited;
            Check("motions round trip", configurable.xMotion == ConfigurableJointMotion.Free &&
                                            configurable.angularZMotion == ConfigurableJointMotion.Limited &&
                                            configurable.yMotion == ConfigurableJointMotion.Free);
            configurable.configuredInWorldSpace = true;
            Check("configuredInWorldSpace round trip", configurable.configuredInWorldSpace);
            configurable.projectionDistance = 0.25f;
            configurable.rotationDriveMode = RotationDriveMode.Slerp;
            Check("projection and drive mode round trip", configurable.projectionDistance == 0.25f &&
                                                              configurable.rotationDriveMode == RotationDriveMode.Slerp);
            JointDrive slerp = new JointDrive();
            slerp.mode = JointDriveMode.PositionAndVelocity;
            slerp.positionDamper = 3.0f;
            configurable.slerpDrive = slerp;
            Check("slerp drive round trip", configurable.slerpDrive.mode == JointDriveMode.PositionAndVelocity &&
                                                configurable.slerpDrive.positionDamper == 3.0f);
        }

        void ColliderRows()
        {
            // Per-collider materials.
            GameObject plain = Primitives.Make(PrimitiveType.Cube);
            plain.transform.position = new Vector3(-20, 0, 0);
            Collider plainCollider = plain.collider;
            PhysicMaterial first = plainCollider.material;
            PhysicMaterial second = plainCollider.material;
            Check("material without one is \"Default (Instance)\"", first != null && first.name == "Default (Instance)");
            Check("material is created once", object.ReferenceEquals(first, second));
            Check("sharedMaterial then returns the instance", object.ReferenceEquals(plainCollider.sharedMaterial, first));

            PhysicMaterial shared = new PhysicMaterial("Ice");
            shared.dynamicFriction = 0.05f;
            shared.bounciness = 0.3f;
            GameObject left = Primitives.Make(PrimitiveType.Cube);
            left.transform.position = new Vector3(-24, 0, 0);
            GameObject right = Primitives.Make(PrimitiveType.Cube);
            right.transform.position = new Vector3(-28, 0, 0);
            left.collider.sharedMaterial = shared;
            right.collider.sharedMaterial = shared;
            PhysicMaterial own = left.collider.material;
            Check("a shared material's instance is named after it", own != null && own.name == "Ice (Instance)");
            Check("the instance copies the shared values", own != null && Near(own.dynamicFriction, 0.05f, 1e-6f) &&
                                                              Near(own.bounciness, 0.3f, 1e-6f));
            Check("the other collider keeps the shared material", object.ReferenceEquals(right.collider.sharedMaterial, shared));

            // Bounds without a shape.
            GameObject box = Primitives.Make(PrimitiveType.Cube);
            box.transform.position = new Vector3(-32, 1, 0);
            BoxCollider boxCollider = (BoxCollider)box.collider;
            box.active = false;
            Bounds boxBounds = boxCollider.bounds;
            Check("an inactive box has a point bounds at its position",
                  boxBounds.extents == Vector3.zero && boxBounds.center == new Vector3(-32, 1, 0));
            GameObject ball = Primitives.Make(PrimitiveType.Sphere);
            ball.transform.position = new Vector3(-36, 1, 0);
            SphereCollider sphere = (SphereCollider)ball.collider;
            sphere.radius = 2.0f;
            ball.active = false;
            Bounds sphereBounds = sphere.bounds;
            Check("an inactive sphere has its real bounds",
                  Near(sphereBounds.extents, new Vector3(2, 2, 2), 1e-5f) &&
                      Near(sphereBounds.center, new Vector3(-36, 1, 0), 1e-5f));
            ball.active = true;

            // A collider's own ray: the hit names the collider itself and only its shape counts.
            GameObject near = Primitives.Make(PrimitiveType.Cube);
            near.name = "Near box";
            near.transform.position = new Vector3(-40, 0, 5);
            GameObject far = Primitives.Make(PrimitiveType.Cube);
            far.name = "Far box";
            far.transform.position = new Vector3(-40, 0, 10);
            RaycastHit hit;
            bool hitFar = far.collider.Raycast(new Ray(new Vector3(-40, 0, 0), new Vector3(0, 0, 5)), out hit, 100.0f);
            Check("Collider.Raycast hits through another collider (" + hitFar + ", " + hit.distance + ", bounds " + far.collider.bounds.center + ")", hitFar && Near(hit.distance, 9.5f, 1e-3f));
            Check("Collider.Raycast puts the collider itself in the hit", hitFar && object.ReferenceEquals(hit.collider, far.collider));
            bool missed = far.collider.Raycast(new Ray(new Vector3(-40, 0, 0), new Vector3(0, 0, 1)), out hit, 5.0f);
            Check("Collider.Raycast stops at its distance", !missed && hit.collider == null);
            bool zero = far.collider.Raycast(new Ray(new Vector3(-40, 0, 0), Vector3.zero), out hit, 100.0f);
            Check("Collider.Raycast with no direction has no hit", !zero);

            Check("a static collider has no attached body", near.collider.attachedRigidbody == null);
            GameObject moving = Body("Moving box", new Vector3(-44, 0, 0));
            Check("a body's collider names its body", object.ReferenceEquals(moving.collider.attachedRigidbody, moving.rigidbody));
            near.collider.isTrigger = true;
            Check("isTrigger round trip", near.collider.isTrigger);
            near.collider.isTrigger = false;
            Vector3 closest = near.collider.ClosestPointOnBounds(new Vector3(-40, 5, 5));
            Check("ClosestPointOnBounds clamps to the box " + closest, Near(closest, new Vector3(-40, 0.5f, 5), 1e-3f));

            GameObject capsuleObject = Primitives.Make(PrimitiveType.Capsule);
            capsuleObject.transform.position = new Vector3(-48, 0, 0);
            CapsuleCollider capsule = (CapsuleCollider)capsuleObject.collider;
            capsule.direction = 2;
            capsule.height = 3.0f;
            capsule.radius = 0.25f;
            capsule.center = new Vector3(0, 1, 0);
            Check("capsule values round trip", capsule.direction == 2 && capsule.height == 3.0f &&
                                                   capsule.radius == 0.25f && capsule.center == new Vector3(0, 1, 0));
            boxCollider.size = new Vector3(2, 3, 4);
            boxCollider.center = new Vector3(0, 0.5f, 0);
            Check("box values round trip", boxCollider.size == new Vector3(2, 3, 4) && boxCollider.center == new Vector3(0, 0.5f, 0));

            GameObject planeObject = GameObject.CreatePrimitive(PrimitiveType.Plane);
            planeObject.transform.position = new Vector3(-52, 0, 0);
            MeshCollider meshCollider = planeObject.collider as MeshCollider;
            if (meshCollider != null)
            {
                Mesh mesh = meshCollider.sharedMesh;
                meshCollider.sharedMesh = mesh;
                Check("setting the same mesh keeps it", object.ReferenceEquals(meshCollider.sharedMesh, mesh));
                meshCollider.smoothSphereCollisions = true;
                Check("smoothSphereCollisions round trip", meshCollider.smoothSphereCollisions);
                meshCollider.sharedMesh = null;
                Check("sharedMesh null clears it", meshCollider.sharedMesh == null);
            }
            else
            {
                Check("a plane carries a mesh collider", false);
            }
        }

        void WheelRows()
        {
            GameObject car = Body("Car", new Vector3(80, 50, 0));
            GameObject wheelObject = new GameObject("Wheel");
            wheelObject.transform.parent = car.transform;
            wheelObject.transform.localPosition = new Vector3(0, -0.5f, 0);
            WheelCollider wheel = wheelObject.AddComponent<WheelCollider>();
            wheel.mass = 0.0f;
            Check("a wheel of mass 0 weighs 0.00001", wheel.mass == 0.00001f);
            wheel.steerAngle = 30.0f;
            Check("steerAngle round trip on a live wheel " + wheel.steerAngle, Near(wheel.steerAngle, 30.0f, 1e-3f));
            wheel.motorTorque = 5.0f;
            Check("motorTorque round trip on a live wheel", Near(wheel.motorTorque, 5.0f, 1e-5f));
            WheelHit hit = new WheelHit();
            hit.force = 123.0f;
            bool grounded = wheel.GetGroundHit(out hit);
            Check("a wheel in the air has no ground hit and keeps the record", !grounded && hit.force == 123.0f);
            Check("a wheel in the air is not grounded", !wheel.isGrounded);
            WheelFrictionCurve curve = new WheelFrictionCurve();
            curve.extremumSlip = 1.0f;
            curve.asymptoteValue = 2.0f;
            curve.stiffness = 0.5f;
            wheel.sidewaysFriction = curve;
            Check("friction curve round trip", wheel.sidewaysFriction.extremumSlip == 1.0f &&
                                                   wheel.sidewaysFriction.asymptoteValue == 2.0f &&
                                                   wheel.sidewaysFriction.stiffness == 0.5f);
            JointSpring suspension = new JointSpring();
            suspension.spring = 100.0f;
            suspension.damper = 10.0f;
            wheel.suspensionSpring = suspension;
            Check("suspension spring round trip", wheel.suspensionSpring.spring == 100.0f);
            wheel.radius = 0.4f;
            wheel.suspensionDistance = 0.2f;
            Check("radius and suspension round trip", wheel.radius == 0.4f && wheel.suspensionDistance == 0.2f);

            car.active = false;
            Check("steerAngle without a wheel is 0", wheel.steerAngle == 0.0f);
            Check("rpm without a wheel is 0", wheel.rpm == 0.0f);
            Check("motorTorque without a wheel is 0", wheel.motorTorque == 0.0f);
            Check("no ground hit without a wheel", !wheel.GetGroundHit(out hit));

            GameObject rayObject = new GameObject("Raycast collider");
            RaycastCollider rayCollider = rayObject.AddComponent<RaycastCollider>();
            rayCollider.length = 2.5f;
            rayCollider.center = new Vector3(0, 1, 0);
            Check("raycast collider round trip", rayCollider.length == 2.5f && rayCollider.center == new Vector3(0, 1, 0));
        }

        void ControllerRows()
        {
            GameObject floor = Primitives.Make(PrimitiveType.Cube);
            floor.name = "Controller floor";
            floor.transform.position = new Vector3(100, -0.5f, 0);
            floor.transform.localScale = new Vector3(10, 1, 10);
            GameObject walker = new GameObject("Walker");
            walker.transform.position = new Vector3(100, 1.2f, 0);
            CharacterController controller = walker.AddComponent<CharacterController>();
            controller.Move(new Vector3(0, -0.5f, 0));
            Check("a move onto the floor ends grounded", controller.isGrounded &&
                                                              (controller.collisionFlags & CollisionFlags.Below) != 0);
            float startY = walker.transform.position.y;
            controller.SimpleMove(new Vector3(3, 100, 0));
            Vector3 moved = walker.transform.position;
            Check("SimpleMove ignores the speed's y " + moved, moved.y <= startY + 0.001f && moved.x > 100.0f);

            controller.stepOffset = 0.4f;
            controller.slopeLimit = 30.0f;
            Check("step offset and slope limit round trip", controller.stepOffset == 0.4f && controller.slopeLimit == 30.0f);
            controller.detectCollisions = false;
            Check("detectCollisions round trip", !controller.detectCollisions);
            controller.detectCollisions = true;

            walker.active = false;
            Vector3 before = walker.transform.position;
            CollisionFlags flags = controller.Move(new Vector3(1, 0, 0));
            Check("Move on an inactive controller returns 0", flags == CollisionFlags.None);
            Check("Move on an inactive controller leaves the transform", walker.transform.position == before);
            walker.active = true;

            Marker("controller radius -1");
            float radius = controller.radius;
            controller.radius = -1.0f;
            Check("a negative controller radius is refused", controller.radius == radius);
            Marker("Move NaN");
            Vector3 at = walker.transform.position;
            controller.Move(new Vector3(float.NaN, 0, 0));
            Check("a NaN move moves nothing", walker.transform.position == at);
            Marker("wheel radius -1");
            WheelCollider wheel = new GameObject("Bad wheel").AddComponent<WheelCollider>();
            float wheelRadius = wheel.radius;
            wheel.radius = -1.0f;
            Check("a negative wheel radius is refused", wheel.radius == wheelRadius);
            Marker("wheel mass NaN");
            float mass = wheel.mass;
            wheel.mass = float.NaN;
            Check("a NaN wheel mass is refused", wheel.mass == mass);
            Marker("end of controller rows");
        }

        void BadInputRows()
        {
            GameObject holder = Body("Bad input holder", new Vector3(60, 10, 0));
            HingeJoint hinge = holder.AddComponent<HingeJoint>();
            hinge.axis = new Vector3(1, 0, 0);
            Marker("axis NaN");
            hinge.axis = new Vector3(float.NaN, 0, 0);
            Check("a NaN axis is refused", hinge.axis == new Vector3(1, 0, 0));
            // A joint added to a body with a mesh anchors at the top of its bounds.
            Vector3 anchor = hinge.anchor;
            Check("the anchor starts on top of the cube", anchor == new Vector3(0, 0.5f, 0));
            Marker("anchor infinity");
            hinge.anchor = new Vector3(0, float.PositiveInfinity, 0);
            Check("an infinite anchor is refused", hinge.anchor == anchor);
            Marker("breakForce NaN");
            hinge.breakForce = float.NaN;
            Check("a NaN break force is refused", float.IsPositiveInfinity(hinge.breakForce));
            Marker("breakTorque minus infinity");
            hinge.breakTorque = float.NegativeInfinity;
            Check("a break torque of minus infinity is refused", float.IsPositiveInfinity(hinge.breakTorque));
            Marker("limits NaN");
            JointLimits limits = new JointLimits();
            limits.min = float.NaN;
            hinge.limits = limits;
            Check("NaN limits are refused", !float.IsNaN(hinge.limits.min));
            Marker("motor NaN");
            JointMotor motor = new JointMotor();
            motor.targetVelocity = float.NaN;
            hinge.motor = motor;
            Check("a NaN motor is refused", !float.IsNaN(hinge.motor.targetVelocity));

            ConfigurableJoint configurable = Body("Bad configurable", new Vector3(64, 10, 0)).AddComponent<ConfigurableJoint>();
            Marker("motion 7");
            configurable.xMotion = (ConfigurableJointMotion)7;
            Check("an unknown motion is refused", configurable.xMotion == ConfigurableJointMotion.Free);
            Marker("zero target rotation");
            Quaternion rotationBefore = configurable.targetRotation;
            configurable.targetRotation = new Quaternion(0, 0, 0, 0);
            Check("a zero configurable target rotation is refused", configurable.targetRotation == rotationBefore);
            Marker("drive NaN");
            JointDrive drive = new JointDrive();
            drive.positionSpring = float.NaN;
            configurable.xDrive = drive;
            Check("a NaN drive is refused", !float.IsNaN(configurable.xDrive.positionSpring));

            GameObject ball = Primitives.Make(PrimitiveType.Sphere);
            ball.transform.position = new Vector3(68, 0, 0);
            SphereCollider sphere = (SphereCollider)ball.collider;
            float radius = sphere.radius;
            Marker("radius -1");
            sphere.radius = -1.0f;
            Check("a negative radius is refused", sphere.radius == radius);
            Marker("radius NaN");
            sphere.radius = float.NaN;
            Check("a NaN radius is refused", sphere.radius == radius);
            Marker("center infinity");
            sphere.center = new Vector3(float.NegativeInfinity, 0, 0);
            Check("an infinite centre is refused", sphere.center == Vector3.zero);

            GameObject box = Primitives.Make(PrimitiveType.Cube);
            box.transform.position = new Vector3(72, 0, 0);
            BoxCollider boxCollider = (BoxCollider)box.collider;
            Vector3 size = boxCollider.size;
            Marker("size NaN");
            boxCollider.size = new Vector3(1, float.NaN, 1);
            Check("a NaN size is refused", boxCollider.size == size);
            Marker("size negative");
            boxCollider.size = new Vector3(1, -2, 1);
            Check("a negative size is refused", boxCollider.size == size);

            CapsuleCollider capsule = (CapsuleCollider)Primitives.Make(PrimitiveType.Capsule).collider;
            int direction = capsule.direction;
            Marker("direction 5");
            capsule.direction = 5;
            Check("an unknown capsule direction is refused", capsule.direction == direction);
            Marker("height -1");
            float height = capsule.height;
            capsule.height = -1.0f;
            Check("a negative height is refused", capsule.height == height);

            RaycastHit hit;
            Marker("Raycast NaN origin");
            bool nanHit = boxCollider.Raycast(new Ray(new Vector3(float.NaN, 0, 0), new Vector3(1, 0, 0)), out hit, 10.0f);
            Check("a ray from NaN has no hit", !nanHit);
            Marker("Raycast NaN distance");
            bool nanDistance = boxCollider.Raycast(new Ray(new Vector3(70, 0, 0), new Vector3(1, 0, 0)), out hit, float.NaN);
            Check("a NaN distance has no hit", !nanDistance);

            // Destroyed and null receivers raise, passed colliders that are gone count as none.
            Marker("destroyed");
            GameObject doomed = Primitives.Make(PrimitiveType.Sphere);
            SphereCollider doomedCollider = (SphereCollider)doomed.collider;
            DestroyImmediate(doomedCollider);
            bool raised = false;
            try
            {
                doomedCollider.radius = 2.0f;
            }
            catch (NullReferenceException)
            {
                raised = true;
            }
            Check("a destroyed collider raises NullReferenceException", raised);
            raised = false;
            try
            {
                doomedCollider.Raycast(new Ray(Vector3.zero, Vector3.up), out hit, 1.0f);
            }
            catch (NullReferenceException)
            {
                raised = true;
            }
            Check("Raycast on a destroyed collider raises", raised);
            GameObject deadBody = Body("Dead body", new Vector3(76, 10, 0));
            Rigidbody deadRigidbody = deadBody.rigidbody;
            DestroyImmediate(deadBody);
            hinge.connectedBody = deadRigidbody;
            Check("a destroyed connected body is no body", hinge.connectedBody == null);
            PhysicMaterial deadMaterial = new PhysicMaterial("Gone");
            DestroyImmediate(deadMaterial);
            sphere.sharedMaterial = deadMaterial;
            Check("a destroyed material is no material", sphere.sharedMaterial == null);
            Marker("end of bad input");
        }

        void StartSimulatedRows()
        {
            // A hinge with reversed limits, driven hard by its motor: the physics copy is ordered,
            // so the hinge stays within 30 degrees either way.
            m_Hinged = Body("Limited hinge", new Vector3(0, 20, 30));
            m_Hinged.rigidbody.useGravity = false;
            m_Hinge = m_Hinged.AddComponent<HingeJoint>();
            m_Hinge.axis = new Vector3(0, 0, 1);
            m_Hinge.anchor = new Vector3(-0.5f, 0, 0);
            JointLimits limits = new JointLimits();
            limits.min = 30.0f;
            limits.max = -30.0f;
            m_Hinge.limits = limits;
            m_Hinge.useLimits = true;
            JointMotor motor = new JointMotor();
            motor.targetVelocity = 400.0f;
            motor.force = 1000.0f;
            m_Hinge.motor = motor;
            m_Hinge.useMotor = true;

            // An unbreakable joint under a huge pull, and a weak one under a small one.
            m_Unbreakable = Body("Unbreakable", new Vector3(10, 20, 30));
            m_UnbreakableHinge = m_Unbreakable.AddComponent<HingeJoint>();
            m_UnbreakableHinge.breakForce = float.PositiveInfinity;
            m_UnbreakableHinge.breakTorque = float.PositiveInfinity;
            m_Breakable = Body("Breakable", new Vector3(20, 20, 30));
            m_Breakable.AddComponent<HingeJoint>().breakForce = 1.0f;
            m_Breakable.AddComponent<BreakListener>().driver = this;
        }

        public void HeardBreak()
        {
            m_BreakHeard = true;
        }

        void FixedUpdate()
        {
            ++m_Step;
            if (m_Hinge != null)
                m_LargestAngle = Math.Max(m_LargestAngle, Math.Abs(m_Hinge.angle));
            if (m_Step <= 5)
            {
                m_Unbreakable.rigidbody.AddForce(new Vector3(0, 1e30f, 0));
                m_Breakable.rigidbody.AddForce(new Vector3(0, 500, 0));
            }
            if (m_Step != 60)
                return;
            Check("the hinge moved under its motor", m_LargestAngle > 20.0f);
            Check("reversed limits hold the hinge within 30 degrees", m_LargestAngle < 32.0f);
            Check("an unbreakable joint holds", m_UnbreakableHinge != null && m_Unbreakable.GetComponent<HingeJoint>() != null);
            Check("a weak joint breaks", m_BreakHeard && m_Breakable.GetComponent<HingeJoint>() == null);
            Debug.Log("Physics components: largest hinge angle " + m_LargestAngle.ToString("F1"));
            Debug.Log("Physics components: done, " + m_Checks + " checks, " + m_Failed + " failed");
            Application.Quit();
        }
    }

    public class BreakListener : MonoBehaviour
    {
        public PhysicsComponentsDriver driver;

        void OnJointBreak(float force)
        {
            if (driver != null)
                driver.HeardBreak();
        }
    }
}
