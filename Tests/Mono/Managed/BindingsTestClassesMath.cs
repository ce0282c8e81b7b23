// Scenarios of the Math module (Vector3, Quaternion, Matrix4x4, Bounds, Mathf), run by
// Tests/Mono/MathBindingsTests.cpp. Each case is one row: a name and what the engine answered.

using System;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public static class MathScenarios
    {
        private static readonly Quaternion kQuarterTurnAboutY = new Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);

        public static string Rotations()
        {
            Report report = new Report();
            Quaternion identity = Quaternion.identity;
            report.Add("angle axis of a zero axis", Quaternion.AngleAxis(90.0f, Vector3.zero));
            report.Add("angle axis of a long axis", Quaternion.AngleAxis(90.0f, new Vector3(0.0f, 2.0f, 0.0f)));
            report.Add("axis angle in radians", Quaternion.AxisAngle(Vector3.up, Mathf.PI * 0.5f));
            report.Add("inverse is the conjugate", Quaternion.Inverse(new Quaternion(0.0f, 0.0f, 0.0f, 2.0f)));
            report.Add("inverse of a turn", Quaternion.Inverse(kQuarterTurnAboutY));
            report.Add("slerp beyond 1 stops", Quaternion.Slerp(identity, kQuarterTurnAboutY, 1.5f) ==
                                                   Quaternion.Slerp(identity, kQuarterTurnAboutY, 1.0f));
            report.Add("slerp below 0 stops", Quaternion.Slerp(identity, kQuarterTurnAboutY, -1.0f));
            report.Add("lerp beyond 1 stops", Quaternion.Lerp(identity, kQuarterTurnAboutY, 1.5f));
            report.Add("lerp half", Quaternion.Lerp(identity, kQuarterTurnAboutY, 0.5f));
            report.Add("unclamped slerp goes on", Quaternion.UnclampedSlerp(identity, kQuarterTurnAboutY, 1.5f));
            report.Add("from x to y", Quaternion.FromToRotation(Vector3.right, Vector3.up) * Vector3.right);
            report.Add("look along x", Quaternion.LookRotation(Vector3.right) * Vector3.forward);
            report.Add("look along up", Quaternion.LookRotation(Vector3.up, Vector3.up) * Vector3.forward);
            report.Add("look along nothing", Quaternion.LookRotation(Vector3.zero));

            float angle;
            Vector3 axis;
            identity.ToAngleAxis(out angle, out axis);
            report.Add("identity angle", angle);
            report.Add("identity axis", axis);
            Quaternion.AngleAxis(60.0f, new Vector3(0.0f, 0.0f, 3.0f)).ToAngleAxis(out angle, out axis);
            report.Add("turn angle", angle);
            report.Add("turn axis", axis);
            new Quaternion(0.0f, 0.0f, 0.0f, 0.0f).ToAngleAxis(out angle, out axis);
            report.Add("zero quaternion angle", angle);

            report.Add("euler y", Quaternion.Euler(0.0f, 90.0f, 0.0f));
            report.Add("euler angles", Quaternion.Euler(30.0f, 60.0f, 90.0f).eulerAngles);
            report.Add("euler wraps", Quaternion.Euler(new Vector3(0.0f, -90.0f, 0.0f)).eulerAngles);
            report.Add("euler of a long quaternion", new Quaternion(0.0f, 0.0f, 0.0f, 5.0f).eulerAngles);
            Quaternion set = identity;
            set.eulerAngles = new Vector3(0.0f, 0.0f, 90.0f);
            report.Add("euler set", set * Vector3.right);

            Transform transform = new GameObject("EulerTransform").transform;
            transform.eulerAngles = new Vector3(0.0f, 90.0f, 0.0f);
            report.Add("transform euler", transform.eulerAngles);
            report.Add("transform forward", transform.forward);
            transform.Rotate(0.0f, 90.0f, 0.0f);
            report.Add("transform rotated", transform.forward);
            return report.ToString();
        }

        public static string Vectors()
        {
            Report report = new Report();
            report.Add("slerp half", Vector3.Slerp(Vector3.right, Vector3.up, 0.5f));
            report.Add("slerp beyond 1", Vector3.Slerp(Vector3.right, Vector3.up, 2.0f));
            report.Add("slerp lengths", Vector3.Slerp(Vector3.right, new Vector3(0.0f, 3.0f, 0.0f), 0.5f).magnitude);
            report.Add("rotate towards", Vector3.RotateTowards(Vector3.right, Vector3.up, Mathf.PI / 4.0f, 0.0f));
            report.Add("rotate towards grows", Vector3.RotateTowards(Vector3.right, new Vector3(0.0f, 4.0f, 0.0f),
                                                                     Mathf.PI, 1.0f));
            Vector3 normal = new Vector3(0.0f, 2.0f, 0.0f);
            Vector3 tangent = new Vector3(1.0f, 1.0f, 0.0f);
            Vector3.OrthoNormalize(ref normal, ref tangent);
            report.Add("normal", normal);
            report.Add("tangent", tangent);
            Vector3 binormal = new Vector3(3.0f, 3.0f, 3.0f);
            Vector3.OrthoNormalize(ref normal, ref tangent, ref binormal);
            report.Add("binormal", binormal);
            report.Add("cross", Vector3.Cross(Vector3.right, Vector3.up));
            report.Add("normalized zero", Vector3.zero.normalized);
            report.Add("angle", Vector3.Angle(Vector3.right, Vector3.up));
            return report.ToString();
        }

        public static string Matrices()
        {
            Report report = new Report();
            Matrix4x4 identity = Matrix4x4.identity;
            report.Add("identity", identity.isIdentity);
            Matrix4x4 nearly = identity;
            nearly.m01 = 0.001f;
            report.Add("off by 0.001", nearly.isIdentity);
            nearly.m01 = 0.000001f;
            report.Add("off by 0.000001", nearly.isIdentity);
            nearly.m33 = 1.00001f;
            report.Add("off by the tolerance", nearly.isIdentity);

            Matrix4x4 trs = Matrix4x4.TRS(new Vector3(1.0f, 2.0f, 3.0f), kQuarterTurnAboutY, new Vector3(2.0f, 2.0f, 2.0f));
            report.Add("trs point", trs.MultiplyPoint(Vector3.right));
            report.Add("trs inverse point", trs.inverse.MultiplyPoint(new Vector3(1.0f, 2.0f, 1.0f)));
            Matrix4x4 inverted;
            report.Add("invert", Matrix4x4.Invert(trs, out inverted));
            report.Add("inverted point", inverted.MultiplyPoint(new Vector3(1.0f, 2.0f, 1.0f)));
            report.Add("invert singular", Matrix4x4.Invert(Matrix4x4.zero, out inverted));
            report.Add("inverse of a singular matrix is no identity", Matrix4x4.Inverse(Matrix4x4.zero).isIdentity);
            Matrix4x4 transposed = trs.transpose;
            report.Add("transposed", new Vector3(transposed.m30, transposed.m31, transposed.m32));
            report.Add("transposed twice", Matrix4x4.Transpose(transposed).m03);

            Matrix4x4 ortho = Matrix4x4.Ortho(-2.0f, 2.0f, -1.0f, 1.0f, 0.0f, 10.0f);
            report.Add("ortho", ortho.MultiplyPoint(new Vector3(2.0f, 1.0f, 0.0f)));
            Matrix4x4 perspective = Matrix4x4.Perspective(90.0f, 2.0f, 1.0f, 100.0f);
            report.Add("perspective scale", new Vector3(perspective.m00, perspective.m11, perspective.m32));
            return report.ToString();
        }

        public static string Boxes()
        {
            Report report = new Report();
            Bounds box = new Bounds(new Vector3(1.0f, 0.0f, 0.0f), new Vector3(2.0f, 2.0f, 2.0f));
            report.Add("contains the centre", box.Contains(new Vector3(1.0f, 0.0f, 0.0f)));
            report.Add("contains a face", box.Contains(new Vector3(2.0f, 0.5f, -1.0f)));
            report.Add("contains a corner", box.Contains(new Vector3(0.0f, 1.0f, 1.0f)));
            report.Add("outside", box.Contains(new Vector3(2.001f, 0.0f, 0.0f)));
            report.Add("distance inside", box.SqrDistance(new Vector3(1.5f, 0.0f, 0.0f)));
            report.Add("distance outside", box.SqrDistance(new Vector3(4.0f, 0.0f, 2.0f)));
            float distance;
            report.Add("ray hits", box.IntersectRay(new Ray(new Vector3(-5.0f, 0.0f, 0.0f), Vector3.right), out distance));
            report.Add("ray distance", distance);
            report.Add("ray misses", box.IntersectRay(new Ray(new Vector3(-5.0f, 3.0f, 0.0f), Vector3.right)));
            report.Add("ray away", box.IntersectRay(new Ray(new Vector3(-5.0f, 0.0f, 0.0f), Vector3.left)));
            return report.ToString();
        }

        public static string Numbers()
        {
            Report report = new Report();
            int[] values = { 0, 1, 3, 5, 6, 12, 1025, 1 << 30 };
            foreach (int value in values)
            {
                report.Add("closest " + value, Mathf.ClosestPowerOfTwo(value));
                report.Add("next " + value, Mathf.NextPowerOfTwo(value));
                report.Add("power " + value, Mathf.IsPowerOfTwo(value));
            }
            report.Add("noise on the lattice", Mathf.PerlinNoise(3.0f, 4.0f));
            report.Add("noise is symmetric", Mathf.PerlinNoise(1.3f, 2.7f) == Mathf.PerlinNoise(-1.3f, -2.7f));
            bool inRange = true;
            for (int i = 0; i < 500; i++)
            {
                float n = Mathf.PerlinNoise(i * 0.37f, i * 0.11f);
                inRange = inRange && n >= -0.1f && n <= 1.1f;
            }
            report.Add("noise in range", inRange);
            return report.ToString();
        }
    }
}
