// The managed side of the animation script benchmark: loops of one call each, as a script calling
// them every frame makes them. Each loop sums what it gets, so no call can be left out.

using QuarnEngine;

namespace QuarnAnimationScriptBench
{
    public static class Loops
    {
        static readonly Keyframe[] s_Keys = {
            new Keyframe(0.0f, 0.0f, 0.0f, 2.0f), new Keyframe(1.0f, 1.0f, 0.5f, -0.5f),
            new Keyframe(2.0f, 0.25f, -1.0f, 1.0f), new Keyframe(3.0f, 1.0f, 0.0f, 0.0f)};
        static readonly AnimationCurve s_Curve = new AnimationCurve(s_Keys);

        // Times walking over the keys and a little past both ends, as frames sample a curve.
        static float TimeAt(int i)
        {
            return (i % 320) * 0.01f - 0.1f;
        }

        public static float EvaluateCurve(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += s_Curve.Evaluate(TimeAt(i));
            return sum;
        }

        // The yardstick: the same cubic Hermite segments, clamped at the ends, in C#.
        public static float EvaluateHermite(int count)
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += Hermite(s_Keys, TimeAt(i));
            return sum;
        }

        static float Hermite(Keyframe[] keys, float t)
        {
            if (t <= keys[0].time)
                return keys[0].value;
            int last = keys.Length - 1;
            if (t >= keys[last].time)
                return keys[last].value;
            int segment = 0;
            while (t >= keys[segment + 1].time)
                ++segment;
            Keyframe a = keys[segment];
            Keyframe b = keys[segment + 1];
            float dt = b.time - a.time;
            float s = (t - a.time) / dt;
            float s2 = s * s;
            float s3 = s2 * s;
            return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * a.outTangent * dt +
                   (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * b.inTangent * dt;
        }

        // Cross-fades back and forth between the component's two states.
        public static int CrossFadeBackAndForth(Animation animation, int count)
        {
            for (int i = 0; i < count; ++i)
                animation.CrossFade((i & 1) == 0 ? "a" : "b", 0.3f);
            return count;
        }
    }
}
