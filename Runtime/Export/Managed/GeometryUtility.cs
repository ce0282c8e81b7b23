namespace QuarnEngine
{
    // A plane as a unit normal and the distance along it from the origin: points p with
    // Dot(normal, p) + distance = 0 lie on it.
    public struct Plane
    {
        private Vector3 m_Normal;
        private float m_Distance;

        public Plane(Vector3 normal, float distance)
        {
            m_Normal = normal;
            m_Distance = distance;
        }

        public Vector3 normal
        {
            get { return m_Normal; }
            set { m_Normal = value; }
        }

        public float distance
        {
            get { return m_Distance; }
            set { m_Distance = value; }
        }
    }

    public sealed partial class GeometryUtility
    {
        // Left, right, bottom, top, near and far.
        public static Plane[] CalculateFrustumPlanes(Camera camera)
        {
            return CalculateFrustumPlanes(Multiply(camera.projectionMatrix, camera.worldToCameraMatrix));
        }

        public static Plane[] CalculateFrustumPlanes(Matrix4x4 worldToProjectionMatrix)
        {
            Plane[] planes = new Plane[6];
            Internal_ExtractPlanes(planes, worldToProjectionMatrix);
            return planes;
        }

        private static float[] Elements(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        // a × b, column-major like the engine's matrices.
        private static Matrix4x4 Multiply(Matrix4x4 a, Matrix4x4 b)
        {
            float[] left = Elements(a);
            float[] right = Elements(b);
            float[] product = new float[16];
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 4; ++row)
                {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += left[k * 4 + row] * right[column * 4 + k];
                    product[column * 4 + row] = sum;
                }
            Matrix4x4 m = new Matrix4x4();
            m.m00 = product[0]; m.m10 = product[1]; m.m20 = product[2]; m.m30 = product[3];
            m.m01 = product[4]; m.m11 = product[5]; m.m21 = product[6]; m.m31 = product[7];
            m.m02 = product[8]; m.m12 = product[9]; m.m22 = product[10]; m.m32 = product[11];
            m.m03 = product[12]; m.m13 = product[13]; m.m23 = product[14]; m.m33 = product[15];
            return m;
        }
    }
}
