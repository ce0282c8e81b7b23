namespace QuarnEngine
{
    // A screen resolution: width, height and refresh rate, then one int the engine keeps at 0.
    public struct Resolution
    {
        private int m_Width;
        private int m_Height;
        private int m_RefreshRate;
        private int m_Unused;

        public int width
        {
            get { return m_Width; }
            set { m_Width = value; }
        }

        public int height
        {
            get { return m_Height; }
            set { m_Height = value; }
        }

        public int refreshRate
        {
            get { return m_RefreshRate; }
            set { m_RefreshRate = value; }
        }
    }

    // A set of layers, one bit per layer.
    public partial struct LayerMask
    {
        private int m_Mask;

        public int value
        {
            get { return m_Mask; }
            set { m_Mask = value; }
        }

        public static implicit operator int(LayerMask mask)
        {
            return mask.m_Mask;
        }

        public static implicit operator LayerMask(int mask)
        {
            LayerMask result;
            result.m_Mask = mask;
            return result;
        }
    }

    // The skinning weights of one vertex: four weights, then the four bone indices they apply to.
    public struct BoneWeight
    {
        public float weight0;
        public float weight1;
        public float weight2;
        public float weight3;
        public int boneIndex0;
        public int boneIndex1;
        public int boneIndex2;
        public int boneIndex3;
    }

    // A key of an animation curve: time, value and the slopes on either side.
    public struct Keyframe
    {
        public float time;
        public float value;
        public float inTangent;
        public float outTangent;

        public Keyframe(float time, float value)
        {
            this.time = time;
            this.value = value;
            inTangent = 0.0f;
            outTangent = 0.0f;
        }

        public Keyframe(float time, float value, float inTangent, float outTangent)
        {
            this.time = time;
            this.value = value;
            this.inTangent = inTangent;
            this.outTangent = outTangent;
        }
    }

    // One particle as scripts see it: 15 floats, angles in degrees, the colour as floats.
    public struct Particle
    {
        public Vector3 position;
        public Vector3 velocity;
        public float size;
        public float rotation;
        public float angularVelocity;
        public float energy;
        public float startEnergy;
        public Color color;
    }
}
