using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The joints' value records, laid out field for field as the engine keeps them, so the
    // bindings copy them whole. Angles are degrees.

    // The spring of a hinge (target position in degrees) or of a wheel's suspension.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpring
    {
        public float spring;
        public float damper;
        public float targetPosition;
    }

    // A hinge's motor; the free-spin switch is held as a whole word, as the engine holds it.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointMotor
    {
        private float m_TargetVelocity;
        private float m_Force;
        private int m_FreeSpin;

        public float targetVelocity
        {
            get { return m_TargetVelocity; }
            set { m_TargetVelocity = value; }
        }

        public float force
        {
            get { return m_Force; }
            set { m_Force = value; }
        }

        public bool freeSpin
        {
            get { return m_FreeSpin != 0; }
            set { m_FreeSpin = value ? 1 : 0; }
        }
    }

    // A hinge's two angle limits, each with its bounce and a hardness the physics layer takes as
    // it is.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimits
    {
        private float m_Min;
        private float m_MinBounce;
        private float m_MinHardness;
        private float m_Max;
        private float m_MaxBounce;
        private float m_MaxHardness;

        public float min
        {
            get { return m_Min; }
            set { m_Min = value; }
        }

        public float minBounce
        {
            get { return m_MinBounce; }
            set { m_MinBounce = value; }
        }

        public float max
        {
            get { return m_Max; }
            set { m_Max = value; }
        }

        public float maxBounce
        {
            get { return m_MaxBounce; }
            set { m_MaxBounce = value; }
        }
    }

    // A limit of a character or configurable joint: degrees for angles, a distance for the
    // linear limit.
    [StructLayout(LayoutKind.Sequential)]
    public struct SoftJointLimit
    {
        private float m_Limit;
        private float m_Bounciness;
        private float m_Spring;
        private float m_Damper;

        public float limit
        {
            get { return m_Limit; }
            set { m_Limit = value; }
        }

        public float bounciness
        {
            get { return m_Bounciness; }
            set { m_Bounciness = value; }
        }

        public float spring
        {
            get { return m_Spring; }
            set { m_Spring = value; }
        }

        public float damper
        {
            get { return m_Damper; }
            set { m_Damper = value; }
        }
    }

    // Which targets a drive follows.
    public enum JointDriveMode
    {
        None = 0,
        Position = 1,
        Velocity = 2,
        PositionAndVelocity = 3,
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct JointDrive
    {
        private int m_Mode;
        private float m_PositionSpring;
        private float m_PositionDamper;
        private float m_MaximumForce;

        public JointDriveMode mode
        {
            get { return (JointDriveMode)m_Mode; }
            set { m_Mode = (int)value; }
        }

        public float positionSpring
        {
            get { return m_PositionSpring; }
            set { m_PositionSpring = value; }
        }

        public float positionDamper
        {
            get { return m_PositionDamper; }
            set { m_PositionDamper = value; }
        }

        public float maximumForce
        {
            get { return m_MaximumForce; }
            set { m_MaximumForce = value; }
        }
    }

    public enum ConfigurableJointMotion
    {
        Locked = 0,
        Limited = 1,
        Free = 2,
    }

    public enum RotationDriveMode
    {
        XYAndZ = 0,
        Slerp = 1,
    }

    public enum JointProjectionMode
    {
        None = 0,
        PositionAndRotation = 1,
        PositionOnly = 2,
    }
}
