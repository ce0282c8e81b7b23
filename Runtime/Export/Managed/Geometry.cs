namespace QuarnEngine
{
    // A rectangle: corner x, y, then width and height.
    public struct Rect
    {
        public float x;
        public float y;
        public float width;
        public float height;

        public Rect(float left, float top, float width, float height)
        {
            x = left;
            y = top;
            this.width = width;
            this.height = height;
        }

        public float xMin
        {
            get { return x; }
        }

        public float yMin
        {
            get { return y; }
        }

        public float xMax
        {
            get { return x + width; }
        }

        public float yMax
        {
            get { return y + height; }
        }

        // The left and top edges are inside, the right and bottom ones outside.
        public bool Contains(Vector2 point)
        {
            return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
        }

        public bool Contains(Vector3 point)
        {
            return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
        }

        public override string ToString()
        {
            return string.Format("(x:{0:F2}, y:{1:F2}, width:{2:F2}, height:{3:F2})", x, y, width, height);
        }
    }

    // 16 floats in column-major order (mRowColumn: column 0 first), the engine's matrix layout.
    public partial struct Matrix4x4
    {
        public float m00;
        public float m10;
        public float m20;
        public float m30;
        public float m01;
        public float m11;
        public float m21;
        public float m31;
        public float m02;
        public float m12;
        public float m22;
        public float m32;
        public float m03;
        public float m13;
        public float m23;
        public float m33;

        public static Matrix4x4 identity
        {
            get
            {
                Matrix4x4 matrix = new Matrix4x4();
                matrix.m00 = 1.0f;
                matrix.m11 = 1.0f;
                matrix.m22 = 1.0f;
                matrix.m33 = 1.0f;
                return matrix;
            }
        }

        public static Matrix4x4 zero
        {
            get { return new Matrix4x4(); }
        }
    }

    // An axis-aligned box as centre and extents (half the size).
    public partial struct Bounds
    {
        private Vector3 m_Center;
        private Vector3 m_Extents;

        public Bounds(Vector3 center, Vector3 size)
        {
            m_Center = center;
            m_Extents = new Vector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
        }

        public Vector3 center
        {
            get { return m_Center; }
            set { m_Center = value; }
        }

        public Vector3 extents
        {
            get { return m_Extents; }
            set { m_Extents = value; }
        }
    }

    // A ray as origin and direction.
    public struct Ray
    {
        private Vector3 m_Origin;
        private Vector3 m_Direction;

        public Ray(Vector3 origin, Vector3 direction)
        {
            m_Origin = origin;
            m_Direction = direction;
        }

        public Vector3 origin
        {
            get { return m_Origin; }
            set { m_Origin = value; }
        }

        public Vector3 direction
        {
            get { return m_Direction; }
            set { m_Direction = value; }
        }
    }
}
