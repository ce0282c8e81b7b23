// The managed side of the math and random-number benchmark: loops of one script-facing call each,
// as a script calling them every frame makes them. Each loop sums what it gets, so no call can be
// left out, and returns the sum.

using QuarnEngine;

namespace QuarnMathBench
{
    public static class Loops
    {
        // The yardstick: the same loop around a managed-only vector operation.
        public static float ManagedVectorAdd(int count)
        {
            Vector3 sum = Vector3.zero;
            Vector3 step = new Vector3(0.5f, 0.25f, 0.125f);
            for (int i = 0; i < count; ++i)
                sum = sum + step;
            return sum.x;
        }

        public static float RandomValue(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Random.value;
            return sum;
        }

        public static float RandomRangeInt(int count)
        {
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += Random.Range(0, 100);
            return sum;
        }

        public static float RandomInsideUnitSphere(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Random.insideUnitSphere.x;
            return sum;
        }

        public static float QuaternionEuler(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Quaternion.Euler(10.0f, i, 30.0f).w;
            return sum;
        }

        public static float QuaternionSlerp(int count)
        {
            Quaternion a = Quaternion.identity;
            Quaternion b = new Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Quaternion.Slerp(a, b, 0.3f).w;
            return sum;
        }

        public static float MatrixTRS(int count)
        {
            Quaternion rotation = new Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Matrix4x4.TRS(new Vector3(i, 2.0f, 3.0f), rotation, Vector3.one).m03;
            return sum;
        }

        public static float MatrixInverse(int count)
        {
            Matrix4x4 m = Matrix4x4.TRS(new Vector3(1.0f, 2.0f, 3.0f), Quaternion.identity, new Vector3(2.0f, 2.0f, 2.0f));
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Matrix4x4.Inverse(m).m03;
            return sum;
        }

        public static float PerlinNoise(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Mathf.PerlinNoise(i * 0.1f, 0.5f);
            return sum;
        }
    }
}
