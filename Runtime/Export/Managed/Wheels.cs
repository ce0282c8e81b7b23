using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // How a tire's force grows with its slip: rising to the extremum, then settling on the
    // asymptote, all scaled by the stiffness.
    [StructLayout(LayoutKind.Sequential)]
    public struct WheelFrictionCurve
    {
        private float m_ExtremumSlip;
        private float m_ExtremumValue;
        private float m_AsymptoteSlip;
        private float m_AsymptoteValue;
        private float m_StiffnessFactor;

        public float extremumSlip
        {
            get { return m_ExtremumSlip; }
            set { m_ExtremumSlip = value; }
        }

        public float extremumValue
        {
            get { return m_ExtremumValue; }
            set { m_ExtremumValue = value; }
        }

        public float asymptoteSlip
        {
            get { return m_AsymptoteSlip; }
            set { m_AsymptoteSlip = value; }
        }

        public float asymptoteValue
        {
            get { return m_AsymptoteValue; }
            set { m_AsymptoteValue = value; }
        }

        public float stiffness
        {
            get { return m_StiffnessFactor; }
            set { m_StiffnessFactor = value; }
        }
    }

    // A wheel's contact with the ground, the collider reference last (pointer-sized).
    [StructLayout(LayoutKind.Sequential)]
    public struct WheelHit
    {
        private Vector3 m_Point;
        private Vector3 m_Normal;
        private Vector3 m_ForwardDir;
        private Vector3 m_SidewaysDir;
        private float m_Force;
        private float m_ForwardSlip;
        private float m_SidewaysSlip;
        private Collider m_Collider;

        public Collider collider { get { return m_Collider; } set { m_Collider = value; } }
        public Vector3 point { get { return m_Point; } set { m_Point = value; } }
        public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
        public Vector3 forwardDir { get { return m_ForwardDir; } set { m_ForwardDir = value; } }
        public Vector3 sidewaysDir { get { return m_SidewaysDir; } set { m_SidewaysDir = value; } }
        public float force { get { return m_Force; } set { m_Force = value; } }
        public float forwardSlip { get { return m_ForwardSlip; } set { m_ForwardSlip = value; } }
        public float sidewaysSlip { get { return m_SidewaysSlip; } set { m_SidewaysSlip = value; } }
    }

    public sealed partial class WheelCollider : Collider
    {
    }

    public sealed partial class RaycastCollider : Collider
    {
    }
}
