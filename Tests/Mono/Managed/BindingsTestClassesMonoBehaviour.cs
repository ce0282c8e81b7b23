// Scenarios of the MonoBehaviour bindings (Invoke and coroutines), run by
// Tests/Mono/MonoBehaviourBindingsTests.cpp, which runs the delayed calls between the steps.

using System.Collections;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public class Invoker : MonoBehaviour
    {
        public static List<string> Calls = new List<string>();

        void Tick()
        {
            Calls.Add("Tick");
        }

        void TickLonger()
        {
            Calls.Add("TickLonger");
        }

        IEnumerator Steps()
        {
            Calls.Add("step 1");
            yield return null;
            Calls.Add("step 2");
            yield return null;
            Calls.Add("step 3");
        }

        IEnumerator Counted(int count)
        {
            for (int step = 1; step <= count; ++step)
            {
                Calls.Add("counted " + step);
                yield return null;
            }
        }

        public IEnumerator Quick()
        {
            Calls.Add("quick");
            yield break;
        }

        public static string TakeCalls()
        {
            string calls = string.Join(",", Calls.ToArray());
            Calls.Clear();
            return calls;
        }
    }

    public static class MonoBehaviourScenarios
    {
        private static GameObject s_Holder;
        private static Invoker s_Invoker;

        private static Invoker MakeInvoker(string name)
        {
            Invoker.Calls.Clear();
            s_Holder = new GameObject(name);
            s_Invoker = s_Holder.AddComponent<Invoker>();
            return s_Invoker;
        }

        public static string InvokeBegin()
        {
            Report report = new Report();
            Invoker invoker = MakeInvoker("Invoking");
            report.Add("nothing pending", invoker.IsInvoking());
            invoker.Invoke("Tick", 0.0f);
            invoker.Invoke("TickLonger", 0.0f);
            report.Add("pending", invoker.IsInvoking("Tick"));
            report.Add("any pending", invoker.IsInvoking());
            report.Add("other name", invoker.IsInvoking("Tock"));
            invoker.CancelInvoke("Tick");
            report.Add("cancelled", invoker.IsInvoking("Tick"));
            report.Add("longer name stays", invoker.IsInvoking("TickLonger"));
            invoker.Invoke("Tick", 0.0f);
            report.Raises("repeat rate too small", delegate { invoker.InvokeRepeating("Tick", 0.0f, 0.000001f); });
            report.Raises("negative repeat rate", delegate { invoker.InvokeRepeating("Tick", 0.0f, -1.0f); });
            report.Raises("repeat rate 0", delegate { invoker.InvokeRepeating("Tick", 0.0f, 0.0f); });
            report.Add("ran at once", Invoker.TakeCalls());
            return report.ToString();
        }

        public static string InvokeAfterPass()
        {
            Report report = new Report();
            report.Add("ran", Invoker.TakeCalls());
            report.Add("pending", s_Invoker.IsInvoking());
            s_Invoker.InvokeRepeating("Tick", 0.0f, 1.0f);
            s_Invoker.Invoke("TickLonger", 100.0f);
            report.Add("repeating pending", s_Invoker.IsInvoking("Tick"));
            s_Invoker.CancelInvoke();
            report.Add("all cancelled", s_Invoker.IsInvoking());
            QuarnEngine.Object.DestroyImmediate(s_Holder);
            return report.ToString();
        }

        public static string CoroutinesBegin()
        {
            Report report = new Report();
            Invoker invoker = MakeInvoker("Coroutines");
            Coroutine steps = invoker.StartCoroutine("Steps");
            report.Add("by name", steps != null ? steps.GetType().Name : "null");
            report.Add("first step at once", Invoker.TakeCalls());
            Coroutine counted = invoker.StartCoroutine("Counted", 5);
            report.Add("by name with a value", counted != null ? counted.GetType().Name : "null");
            report.Add("counted first step", Invoker.TakeCalls());
            report.Add("finished at once", invoker.StartCoroutine(invoker.Quick()));
            report.Add("quick ran", Invoker.TakeCalls());
            report.Raises("null routine", delegate { invoker.StartCoroutine_Auto(null); });
            report.Add("no such method", invoker.StartCoroutine("NoSuchMethod"));
            report.Add("useGUILayout", invoker.useGUILayout);
            invoker.useGUILayout = false;
            report.Add("useGUILayout off", invoker.useGUILayout);
            return report.ToString();
        }

        public static string CoroutinesAfterFirstFrame()
        {
            Report report = new Report();
            report.Add("second steps", Invoker.TakeCalls());
            s_Invoker.StopCoroutine("Counted");
            return report.ToString();
        }

        public static string CoroutinesAfterSecondFrame()
        {
            Report report = new Report();
            report.Add("third step, counted stopped", Invoker.TakeCalls());
            s_Invoker.StartCoroutine("Counted", 3);
            Invoker.TakeCalls();
            s_Invoker.StopAllCoroutines();
            return report.ToString();
        }

        public static string CoroutinesAfterStop()
        {
            Report report = new Report();
            report.Add("nothing after StopAllCoroutines", Invoker.TakeCalls());
            QuarnEngine.Object.DestroyImmediate(s_Holder);
            return report.ToString();
        }

        public static string CoroutineOnInactive()
        {
            Report report = new Report();
            Invoker invoker = MakeInvoker("Sleeper");
            s_Holder.active = false;
            report.Add("by routine", invoker.StartCoroutine(invoker.Quick()));
            report.Add("ran", Invoker.TakeCalls());
            QuarnEngine.Object.DestroyImmediate(s_Holder);
            return report.ToString();
        }
    }
}
