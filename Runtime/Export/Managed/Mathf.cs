using System;

namespace QuarnEngine
{
    // Single-precision math for scripts. The powers of two and the noise come from the engine
    // (Math.cs, generated), the rest is computed here.
    public sealed partial class Mathf
    {
        public const float PI = 3.14159274f;
        public const float Infinity = float.PositiveInfinity;
        public const float NegativeInfinity = float.NegativeInfinity;
        public const float Deg2Rad = 0.0174532924f;
        public const float Rad2Deg = 57.29578f;
        // The smallest positive float.
        public const float Epsilon = float.Epsilon;

        private Mathf()
        {
        }

        public static float Sin(float f) { return (float)Math.Sin(f); }
        public static float Cos(float f) { return (float)Math.Cos(f); }
        public static float Tan(float f) { return (float)Math.Tan(f); }
        public static float Asin(float f) { return (float)Math.Asin(f); }
        public static float Acos(float f) { return (float)Math.Acos(f); }
        public static float Atan(float f) { return (float)Math.Atan(f); }
        public static float Atan2(float y, float x) { return (float)Math.Atan2(y, x); }
        public static float Sqrt(float f) { return (float)Math.Sqrt(f); }
        public static float Abs(float f) { return Math.Abs(f); }
        public static int Abs(int value) { return Math.Abs(value); }
        public static float Pow(float f, float p) { return (float)Math.Pow(f, p); }
        public static float Exp(float power) { return (float)Math.Exp(power); }
        public static float Log(float f) { return (float)Math.Log(f); }
        public static float Log(float f, float p) { return (float)Math.Log(f, p); }
        public static float Log10(float f) { return (float)Math.Log10(f); }
        public static float Ceil(float f) { return (float)Math.Ceiling(f); }
        public static float Floor(float f) { return (float)Math.Floor(f); }
        // Halves round to the even neighbour.
        public static float Round(float f) { return (float)Math.Round(f); }
        public static int CeilToInt(float f) { return (int)Math.Ceiling(f); }
        public static int FloorToInt(float f) { return (int)Math.Floor(f); }
        public static int RoundToInt(float f) { return (int)Math.Round(f); }

        // 1 for zero and positive values, -1 for negative ones.
        public static float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

        public static float Min(float a, float b) { return a < b ? a : b; }
        public static int Min(int a, int b) { return a < b ? a : b; }
        public static float Max(float a, float b) { return a > b ? a : b; }
        public static int Max(int a, int b) { return a > b ? a : b; }

        public static float Min(params float[] values)
        {
            if (values.Length == 0)
                return 0.0f;
            float result = values[0];
            for (int i = 1; i < values.Length; i++)
                result = Min(result, values[i]);
            return result;
        }

        public static float Max(params float[] values)
        {
            if (values.Length == 0)
                return 0.0f;
            float result = values[0];
            for (int i = 1; i < values.Length; i++)
                result = Max(result, values[i]);
            return result;
        }

        public static float Clamp(float value, float min, float max)
        {
            if (value < min)
                return min;
            return value > max ? max : value;
        }

        public static int Clamp(int value, int min, int max)
        {
            if (value < min)
                return min;
            return value > max ? max : value;
        }

        public static float Clamp01(float value)
        {
            return Clamp(value, 0.0f, 1.0f);
        }

        // t is clamped to 0 ... 1.
        public static float Lerp(float from, float to, float t)
        {
            return from + (to - from) * Clamp01(t);
        }

        // Lerp along the shorter way round, for angles in degrees.
        public static float LerpAngle(float a, float b, float t)
        {
            float delta = Repeat(b - a, 360.0f);
            if (delta > 180.0f)
                delta -= 360.0f;
            return a + delta * Clamp01(t);
        }

        public static float MoveTowards(float current, float target, float maxDelta)
        {
            if (Abs(target - current) <= maxDelta)
                return target;
            return current + Sign(target - current) * maxDelta;
        }

        public static float MoveTowardsAngle(float current, float target, float maxDelta)
        {
            return MoveTowards(current, current + DeltaAngle(current, target), maxDelta);
        }

        // Hermite interpolation between from and to, t clamped to 0 ... 1.
        public static float SmoothStep(float from, float to, float t)
        {
            t = Clamp01(t);
            t = -2.0f * t * t * t + 3.0f * t * t;
            return to * t + from * (1.0f - t);
        }

        // Equal within a millionth of the larger magnitude (or a few float steps near zero).
        public static bool Approximately(float a, float b)
        {
            return Abs(b - a) < Max(0.000001f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
        }

        // t wrapped into 0 ... length.
        public static float Repeat(float t, float length)
        {
            return t - Floor(t / length) * length;
        }

        // t bounced between 0 and length.
        public static float PingPong(float t, float length)
        {
            t = Repeat(t, length * 2.0f);
            return length - Abs(t - length);
        }

        // Where value lies between from and to, clamped to 0 ... 1; 0 when from equals to.
        public static float InverseLerp(float from, float to, float value)
        {
            if (from == to)
                return 0.0f;
            return Clamp01((value - from) / (to - from));
        }

        // The shortest difference between two angles in degrees, in -180 ... 180.
        public static float DeltaAngle(float current, float target)
        {
            float delta = Repeat(target - current, 360.0f);
            if (delta > 180.0f)
                delta -= 360.0f;
            return delta;
        }
    }
}
