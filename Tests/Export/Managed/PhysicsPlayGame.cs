using QuarnEngine;

namespace PhysicsPlayGames
{
    // Physics played through scripts alone: at start the script makes primitives, gives them
    // bodies and colliders and pushes them; the messages the simulation sends come back with their
    // Collision records and are logged as "Play: ..." lines, and after 120 fixed steps the final
    // positions are logged and the player quits.
    public class PhysicsPlayDriver : MonoBehaviour
    {
        const int kSteps = 120;
        int m_Step;
        GameObject m_Ball;
        GameObject m_Pusher;
        GameObject m_Hanger;
        GameObject m_Walker;
        CharacterController m_Controller;

        void Start()
        {
            GameObject ground = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Cube);
            ground.name = "Ground";
            ground.transform.position = new Vector3(0, -0.5f, 0);
            ground.transform.localScale = new Vector3(40, 1, 40);

            // A ball dropped from 3 units.
            m_Ball = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Sphere);
            m_Ball.name = "Ball";
            m_Ball.transform.position = new Vector3(0, 3, 0);
            m_Ball.AddComponent<Rigidbody>();
            m_Ball.AddComponent<MessageLogger>();

            // A floating box pushed through a trigger gate.
            m_Pusher = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Cube);
            m_Pusher.name = "Pusher";
            m_Pusher.transform.position = new Vector3(3, 2, 6);
            Rigidbody pusherBody = m_Pusher.AddComponent<Rigidbody>();
            pusherBody.useGravity = false;
            pusherBody.AddForce(new Vector3(4, 0, 0), ForceMode.VelocityChange);
            GameObject gate = new GameObject("Gate");
            gate.transform.position = new Vector3(5.5f, 2, 6);
            BoxCollider gateCollider = gate.AddComponent<BoxCollider>();
            gateCollider.isTrigger = true;
            gateCollider.size = new Vector3(1, 3, 3);
            gate.AddComponent<MessageLogger>();

            // A box on a hinge to the world, pulled hard enough to break it.
            m_Hanger = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Cube);
            m_Hanger.name = "Hanger";
            m_Hanger.transform.position = new Vector3(-6, 4, -6);
            m_Hanger.AddComponent<Rigidbody>();
            HingeJoint hinge = m_Hanger.AddComponent<HingeJoint>();
            hinge.breakForce = 200.0f;
            m_Hanger.AddComponent<MessageLogger>();
            // A character walks along the ground, up a step 0.3 high and into a wall standing on it.
            GameObject step = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Cube);
            step.name = "Step";
            step.transform.position = new Vector3(10, 0.15f, -9);
            step.transform.localScale = new Vector3(4, 0.3f, 6);
            GameObject wall = PhysicsComponentsGames.Primitives.Make(PrimitiveType.Cube);
            wall.name = "Wall";
            wall.transform.position = new Vector3(10, 1.8f, -6.5f);
            wall.transform.localScale = new Vector3(4, 3, 1);
            m_Walker = new GameObject("Walker");
            m_Walker.transform.position = new Vector3(10, 1.1f, -15);
            m_Controller = m_Walker.AddComponent<CharacterController>();
            m_Controller.stepOffset = 0.4f;
            m_Walker.AddComponent<MessageLogger>();
            Debug.Log("Play: scene made");
        }

        void FixedUpdate()
        {
            ++m_Step;
            if (m_Step == 5)
                m_Hanger.rigidbody.AddForce(new Vector3(0, -20000, 0));
            if (m_Step < kSteps)
            {
                m_Controller.SimpleMove(new Vector3(0, 0, 4));
                return;
            }
            Log("Ball", m_Ball);
            Log("Pusher", m_Pusher);
            Log("Hanger", m_Hanger);
            Log("Walker", m_Walker);
            Debug.Log("Play: done");
            Application.Quit();
        }

        static void Log(string name, GameObject target)
        {
            Vector3 p = target.transform.position;
            Debug.Log("Play: final " + name + " " + p.x.ToString("F2") + " " + p.y.ToString("F2") + " " + p.z.ToString("F2"));
        }
    }

    // Logs the messages its game object hears, with what the Collision carries.
    public class MessageLogger : MonoBehaviour
    {
        void OnCollisionEnter(Collision collision)
        {
            if (collision == null)
            {
                Debug.Log("Play: OnCollisionEnter " + name + " without a Collision");
                return;
            }
            ContactPoint[] contacts = collision.contacts;
            string text = "Play: OnCollisionEnter " + name + " hit " + collision.gameObject.name + ", " +
                          contacts.Length + " contacts";
            if (contacts.Length > 0)
            {
                Vector3 n = contacts[0].normal;
                text += ", normal " + n.x.ToString("F2") + " " + n.y.ToString("F2") + " " + n.z.ToString("F2") +
                        ", this " + contacts[0].thisCollider.name + ", other " + contacts[0].otherCollider.name;
            }
            text += ", relative speed " + collision.relativeVelocity.magnitude.ToString("F1");
            text += ", body " + (collision.rigidbody == null ? "none" : collision.rigidbody.name);
            Debug.Log(text);
        }

        System.Collections.Generic.List<string> m_Touched = new System.Collections.Generic.List<string>();

        // Once per collider: a walking controller touches the ground at every move.
        void OnControllerColliderHit(ControllerColliderHit hit)
        {
            if (hit == null || hit.collider == null || m_Touched.Contains(hit.collider.name))
                return;
            m_Touched.Add(hit.collider.name);
            Debug.Log("Play: OnControllerColliderHit " + hit.controller.name + " touched " + hit.collider.name);
        }

        void OnTriggerEnter(Collider other)
        {
            Debug.Log("Play: OnTriggerEnter " + name + " by " + other.name);
        }

        void OnJointBreak(float force)
        {
            Debug.Log("Play: OnJointBreak " + name + (force > 0.0f ? " with a force" : " without a force"));
        }
    }
}
