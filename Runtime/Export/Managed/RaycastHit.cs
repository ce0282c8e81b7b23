using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // One hit of a physics query, laid out as the engine writes it: point, normal, triangle index,
    // distance, barycentric coordinate, then the collider reference (pointer-sized).
    [StructLayout(LayoutKind.Sequential)]
    public partial struct RaycastHit
    {
        private Vector3 m_Point;
        private Vector3 m_Normal;
        private int m_FaceID;
        private float m_Distance;
        private Vector2 m_UV;
        private Collider m_Collider;

        public Vector3 point
        {
            get { return m_Point; }
            set { m_Point = value; }
        }

        public Vector3 normal
        {
            get { return m_Normal; }
            set { m_Normal = value; }
        }

        public Vector3 barycentricCoordinate
        {
            get { return new Vector3(1.0f - (m_UV.y + m_UV.x), m_UV.x, m_UV.y); }
            set { m_UV = new Vector2(value.y, value.z); }
        }

        public float distance
        {
            get { return m_Distance; }
            set { m_Distance = value; }
        }

        public int triangleIndex
        {
            get { return m_FaceID; }
        }

        public Vector2 textureCoord
        {
            get { return INTERNAL_CALL_CalculateRaycastTexCoord(m_Collider, ref m_UV, ref m_Point, m_FaceID, 0); }
        }

        public Vector2 textureCoord2
        {
            get { return INTERNAL_CALL_CalculateRaycastTexCoord(m_Collider, ref m_UV, ref m_Point, m_FaceID, 1); }
        }

        public Collider collider
        {
            get { return m_Collider; }
        }

        public Rigidbody rigidbody
        {
            get { return m_Collider != null ? m_Collider.attachedRigidbody : null; }
        }

        public Transform transform
        {
            get
            {
                Rigidbody body = rigidbody;
                if (body != null)
                    return body.transform;
                return m_Collider != null ? m_Collider.transform : null;
            }
        }
    }

    // One point of a contact as the receiver of a collision message sees it.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal Collider m_ThisCollider;
        internal Collider m_OtherCollider;

        public Vector3 point { get { return m_Point; } }
        public Vector3 normal { get { return m_Normal; } }
        public Collider thisCollider { get { return m_ThisCollider; } }
        public Collider otherCollider { get { return m_OtherCollider; } }
    }

    // The argument of "OnCollisionEnter", "OnCollisionStay" and "OnCollisionExit", filled by the
    // engine: the other side's velocity relative to the receiver, its body and collider, and the
    // contact points.
    [StructLayout(LayoutKind.Sequential)]
    public class Collision
    {
        internal Vector3 m_RelativeVelocity;
        internal Rigidbody m_Rigidbody;
        internal Collider m_Collider;
        internal ContactPoint[] m_Contacts;

        public Vector3 relativeVelocity { get { return m_RelativeVelocity; } }
        public Rigidbody rigidbody { get { return m_Rigidbody; } }
        public Collider collider { get { return m_Collider; } }

        public Transform transform
        {
            get
            {
                if (m_Rigidbody != null)
                    return m_Rigidbody.transform;
                return m_Collider != null ? m_Collider.transform : null;
            }
        }

        public GameObject gameObject
        {
            get
            {
                if (m_Rigidbody != null)
                    return m_Rigidbody.gameObject;
                return m_Collider != null ? m_Collider.gameObject : null;
            }
        }

        public ContactPoint[] contacts { get { return m_Contacts; } }
    }
}
