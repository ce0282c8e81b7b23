using System;
using System.Collections;
using QuarnEngine;

namespace ScriptGames
{
    // Runs a coroutine loop and a repeating invoke; the probe stops and restarts it from outside.
    public class CoroutineRunner : MonoBehaviour
    {
        [NonSerialized] public int steps;
        [NonSerialized] public int beats;

        public void Begin()
        {
            StartCoroutine(Loop());
            InvokeRepeating("Beat", 0.01f, 0.01f);
        }

        IEnumerator Loop()
        {
            while (true)
            {
                steps++;
                yield return null;
            }
        }

        void Beat()
        {
            beats++;
        }
    }

    // Checks when coroutines and invokes resume, one case after another, in one long coroutine:
    // its own Start. Which callback ran last tells the phase of the frame a coroutine resumed in.
    public class CoroutineProbe : MonoBehaviour
    {
        const string kGame = "Coroutines";

        public GameObject runnerObject;
        public CoroutineRunner runner;

        [NonSerialized] public int updates;
        [NonSerialized] public int lateUpdates;
        [NonSerialized] public int fixedUpdates;
        string m_LastCallback = "";
        int m_Pings;
        int m_Ticks;
        int m_Counter;
        int m_EnumeratorCounter;
        bool m_InnerDone;
        int m_InnerEndUpdates;
        int m_Waiters;
        bool m_EndOfFrameCame;

        // Frames paced to the target rate take longer than the clock's smallest step, so the game's
        // clock follows the real one that the checks read (an idle batch-mode frame is shorter
        // than that step, and every frame then counts as the step).
        void Awake()
        {
            Application.targetFrameRate = 200;
            GameReport.CheckEqual(200, Application.targetFrameRate, "the target frame rate");
        }

        void Update()
        {
            updates++;
            m_LastCallback = "Update";
            GameReport.GiveUpIfLate(kGame);
        }

        void LateUpdate()
        {
            lateUpdates++;
            m_LastCallback = "LateUpdate";
        }

        void FixedUpdate()
        {
            fixedUpdates++;
            m_LastCallback = "FixedUpdate";
        }

        IEnumerator Start()
        {
            // Start runs in the first frame's first pass of delayed calls, before any Update.
            int startUpdates = updates;
            yield return null;
            GameReport.Check(startUpdates == 0 && updates == 2 && lateUpdates == 1 && m_LastCallback == "Update",
                             "yield null in Start resumes after the next frame's Update, before its LateUpdate");

            int before = updates;
            yield return null;
            GameReport.Check(updates == before + 1 && m_LastCallback == "Update",
                             "yield null resumes one frame later after Update");

            double waitStart = GameReport.Seconds;
            yield return new WaitForSeconds(0.25f);
            GameReport.Check(GameReport.WaitedAbout(waitStart, 0.25) && m_LastCallback == "Update",
                             "WaitForSeconds resumes after its time, after an Update");

            before = updates;
            yield return new WaitForSeconds(0.0f);
            GameReport.Check(updates == before + 1, "WaitForSeconds(0) resumes in the next frame");

            before = fixedUpdates;
            yield return new WaitForFixedUpdate();
            GameReport.Check(fixedUpdates > before && m_LastCallback == "FixedUpdate",
                             "WaitForFixedUpdate resumes right after a fixed step");

            yield return StartCoroutine(Inner());
            GameReport.Check(m_InnerDone && updates == m_InnerEndUpdates,
                             "yielding a coroutine resumes as soon as it ends");

            GameReport.Check(StartCoroutine(NoYield()) == null, "a coroutine that never yields gives no Coroutine");
            Coroutine shortOne = StartCoroutine(Frames(1));
            yield return null;
            yield return null;
            before = updates;
            yield return shortOne;
            GameReport.Check(updates == before, "yielding a finished coroutine continues at once");

            Coroutine awaited = StartCoroutine(Frames(3));
            StartCoroutine(WaitFor(awaited));
            StartCoroutine(WaitFor(awaited));
            yield return StartCoroutine(Frames(6));
            GameReport.CheckEqual(1, m_Waiters, "only one coroutine may wait for another");

            yield return StartCoroutine(StopByName());
            yield return StartCoroutine(Invokes());
            yield return StartCoroutine(Deactivation());
            yield return StartCoroutine(EndOfFrame());
            GameReport.Finish(kGame);
        }

        IEnumerator Inner()
        {
            yield return null;
            yield return null;
            m_InnerDone = true;
            m_InnerEndUpdates = updates;
        }

        IEnumerator NoYield()
        {
            yield break;
        }

        IEnumerator Frames(int count)
        {
            for (int i = 0; i < count; ++i)
                yield return null;
        }

        IEnumerator WaitFor(Coroutine other)
        {
            yield return other;
            m_Waiters++;
        }

        IEnumerator Counter()
        {
            while (true)
            {
                m_Counter++;
                yield return null;
            }
        }

        IEnumerator EnumeratorCounter()
        {
            while (true)
            {
                m_EnumeratorCounter++;
                yield return null;
            }
        }

        IEnumerator StopByName()
        {
            GameReport.Check(StartCoroutine("Counter") != null, "StartCoroutine by name starts the method's coroutine");
            StartCoroutine(EnumeratorCounter());
            yield return StartCoroutine(Frames(3));
            StopCoroutine("Counter");
            StopCoroutine("EnumeratorCounter");
            int counter = m_Counter;
            int enumeratorCounter = m_EnumeratorCounter;
            yield return StartCoroutine(Frames(3));
            GameReport.Check(counter > 1 && m_Counter == counter,
                             "StopCoroutine stops the coroutine started by that name");
            GameReport.Check(m_EnumeratorCounter > enumeratorCounter,
                             "StopCoroutine by name leaves a coroutine started from an enumerator running");
        }

        void Ping()
        {
            m_Pings++;
        }

        void Tick()
        {
            m_Ticks++;
        }

        IEnumerator Invokes()
        {
            Invoke("Ping", 0.0f);
            GameReport.Check(m_Pings == 0 && IsInvoking("Ping"), "Invoke waits for the next pass of delayed calls");
            yield return null;
            GameReport.Check(m_Pings == 1 && !IsInvoking("Ping"), "Invoke(0) calls the method once, soon");

            Invoke("Ping", 0.2f);
            double invoked = GameReport.Seconds;
            while (m_Pings == 1)
                yield return null;
            GameReport.Check(GameReport.WaitedAbout(invoked, 0.2), "Invoke calls the method after its time");

            InvokeRepeating("Tick", 0.02f, 0.02f);
            GameReport.Check(IsInvoking("Tick") && IsInvoking(), "InvokeRepeating is pending");
            while (m_Ticks < 3)
                yield return null;
            CancelInvoke("Tick");
            int ticks = m_Ticks;
            GameReport.Check(!IsInvoking("Tick"), "CancelInvoke cancels the repeating call");
            yield return new WaitForSeconds(0.1f);
            GameReport.CheckEqual(ticks, m_Ticks, "no call after CancelInvoke");

            bool raised = false;
            try
            {
                InvokeRepeating("Tick", 0.0f, 0.000001f);
            }
            catch (QuarnException exception)
            {
                raised = exception.Message == "Invoke repeat rate has to be larger than 0.00001F)";
            }
            GameReport.Check(raised && !IsInvoking("Tick"), "a repeat rate of 0.000001 raises");
        }

        IEnumerator Deactivation()
        {
            runner.Begin();
            yield return StartCoroutine(Frames(2));
            runner.enabled = false;
            int steps = runner.steps;
            yield return StartCoroutine(Frames(2));
            GameReport.Check(runner.steps > steps, "disabling a behaviour leaves its coroutines running");
            runner.enabled = true;

            runnerObject.active = false;
            steps = runner.steps;
            int beats = runner.beats;
            yield return new WaitForSeconds(0.1f);
            GameReport.Check(runner.steps == steps, "deactivating the game object stops its coroutines");
            GameReport.Check(runner.beats > beats, "deactivating the game object leaves its invokes running");
            GameReport.Check(runner.StartCoroutine("Loop") == null, "no coroutine starts on an inactive game object");

            runnerObject.active = true;
            yield return StartCoroutine(Frames(2));
            GameReport.Check(runner.steps == steps, "a stopped coroutine does not come back with the game object");
            runner.CancelInvoke();
            GameReport.Check(!runner.IsInvoking(), "CancelInvoke without a name cancels every invoke");
        }

        IEnumerator WaitForTheEndOfTheFrame()
        {
            yield return new WaitForEndOfFrame();
            m_EndOfFrameCame = true;
        }

        IEnumerator EndOfFrame()
        {
            // Two waits: the player warns about the first only.
            StartCoroutine(WaitForTheEndOfTheFrame());
            StartCoroutine(WaitForTheEndOfTheFrame());
            yield return StartCoroutine(Frames(5));
            GameReport.Check(!m_EndOfFrameCame,
                             "WaitForEndOfFrame waits for a rendered frame, which batch mode never has");
        }
    }
}
