// Scenarios of the script curve (AnimationCurve, Keyframe, WrapMode), run by
// Tests/Mono/AnimationCurveBindingsTests.cpp.

using System;
using System.Runtime.Serialization;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public static class AnimationCurveScenarios
    {
        private static string Times(AnimationCurve curve)
        {
            Keyframe[] keys = curve.keys;
            string[] parts = new string[keys.Length];
            for (int i = 0; i < keys.Length; ++i)
                parts[i] = Report.Show(keys[i].time);
            return string.Join(",", parts);
        }

        // 0 at 0, 2 at 1, 4 at 2, flat at every key: 1 at 0.5 and 3 at 1.5.
        private static AnimationCurve Rising()
        {
            return new AnimationCurve(new Keyframe(0.0f, 0.0f), new Keyframe(1.0f, 2.0f), new Keyframe(2.0f, 4.0f));
        }

        public static string Construction()
        {
            Report report = new Report();
            AnimationCurve empty = new AnimationCurve();
            report.Add("empty length", empty.length);
            report.Add("empty value", empty.Evaluate(3.0f));
            report.Add("empty pre", empty.preWrapMode);
            report.Add("empty post", empty.postWrapMode);
            report.Add("null keys length", new AnimationCurve(null).length);

            AnimationCurve sorted = new AnimationCurve(new Keyframe(3.0f, 30.0f), new Keyframe(1.0f, 10.0f),
                                                       new Keyframe(2.0f, 20.0f));
            report.Add("sorted times", Times(sorted));
            report.Add("first value", sorted[0].value);
            Keyframe[] copy = sorted.keys;
            copy[0].value = 99.0f;
            report.Add("keys are a copy", sorted[0].value);
            sorted.keys = new Keyframe[] { new Keyframe(5.0f, 1.0f), new Keyframe(4.0f, 2.0f), new Keyframe(4.0f, 3.0f) };
            report.Add("set keys", Times(sorted));
            sorted.keys = null;
            report.Add("set null keys", sorted.length);

            // A curve made without its constructor has no native curve: a null reference to the
            // script, not a crash (and its finalizer has nothing to free).
            AnimationCurve unmade = (AnimationCurve)FormatterServices.GetUninitializedObject(typeof(AnimationCurve));
            report.Raises("unmade curve", () => unmade.Evaluate(0.0f));
            return report.ToString();
        }

        public static string AddAndRemove()
        {
            Report report = new Report();
            AnimationCurve curve = Rising();
            report.Add("add at a taken time", curve.AddKey(new Keyframe(1.0f, 5.0f)));
            report.Add("value kept", curve[1].value);
            report.Add("add between", curve.AddKey(new Keyframe(1.5f, 7.0f)));
            report.Add("add at the end", curve.AddKey(new Keyframe(9.0f, 7.0f)));
            report.Add("add first", curve.AddKey(new Keyframe(-1.0f, 7.0f)));
            report.Add("add to an empty curve", new AnimationCurve().AddKey(new Keyframe(1.0f, 5.0f)));
            report.Add("times", Times(curve));
            curve.RemoveKey(0);
            report.Add("removed first", Times(curve));
            report.Raises("remove -1", () => curve.RemoveKey(-1));
            report.Raises("remove at the length", () => curve.RemoveKey(curve.length));
            report.Raises("key -1", () => { Keyframe key = curve[-1]; });
            report.Raises("key at the length", () => { Keyframe key = curve[curve.length]; });
            report.Add("untouched", Times(curve));
            return report.ToString();
        }

        public static string Evaluation()
        {
            Report report = new Report();
            AnimationCurve curve = Rising();
            report.Add("inside", curve.Evaluate(0.5f));
            report.Add("clamped after", curve.Evaluate(2.5f));
            report.Add("clamped before", curve.Evaluate(-1.0f));
            curve.postWrapMode = WrapMode.Loop;
            report.Add("loop at the end", curve.Evaluate(2.0f));
            report.Add("loop after", curve.Evaluate(2.5f));
            curve.postWrapMode = WrapMode.PingPong;
            report.Add("ping-pong after", curve.Evaluate(2.5f));
            curve.preWrapMode = WrapMode.Loop;
            report.Add("loop before", curve.Evaluate(-0.5f));
            curve.preWrapMode = WrapMode.Once;
            report.Add("once reads back", curve.preWrapMode);
            report.Add("once clamps", curve.Evaluate(-0.5f));
            curve.postWrapMode = WrapMode.Default;
            report.Add("default reads back", curve.postWrapMode);
            curve.postWrapMode = WrapMode.Loop;
            report.Add("loop reads back", curve.postWrapMode);
            curve.AddKey(new Keyframe(0.5f, 10.0f));
            report.Add("after an added key", curve.Evaluate(0.5f));
            Keyframe stepped = new Keyframe(0.0f, 1.0f, 0.0f, float.PositiveInfinity);
            report.Add("stepped", new AnimationCurve(stepped, new Keyframe(1.0f, 5.0f)).Evaluate(0.5f));
            return report.ToString();
        }

        // Curves nobody holds are freed by their finalizers; each frees its own native curve once.
        public static string Collection()
        {
            for (int i = 0; i < 200; ++i)
            {
                AnimationCurve curve = Rising();
                curve.Evaluate(i * 0.01f);
            }
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            AnimationCurve kept = Rising();
            return "kept=" + Report.Show(kept.Evaluate(1.5f));
        }
    }
}
