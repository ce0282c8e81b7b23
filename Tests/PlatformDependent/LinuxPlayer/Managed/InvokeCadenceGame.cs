using System;
using System.Collections.Generic;
using QuarnEngine;

namespace ScriptGames
{
    // Repeating invokes asked for from Start, due at once: the first call comes in the next pass of
    // delayed calls, and every later one a whole rate after the one before, counted from the
    // first call; none comes early to make up for time before the game asked.
    public class InvokeCadenceProbe : MonoBehaviour
    {
        const string kGame = "InvokeCadence";
        const float kFastRate = 0.25f;
        const float kSlowRate = 1.0f;
        const int kFastCalls = 5;
        const int kSlowCalls = 2;
        // Float time and the rounding of its sums.
        const float kTolerance = 0.001f;

        int m_AskedFrame;
        readonly List<float> m_FastTimes = new List<float>();
        readonly List<int> m_FastFrames = new List<int>();
        readonly List<float> m_SlowTimes = new List<float>();

        // Frames paced to a target rate, so the game's clock follows the real one (CoroutineGame.cs).
        void Awake()
        {
            Application.targetFrameRate = 200;
        }

        void Start()
        {
            m_AskedFrame = Time.frameCount;
            InvokeRepeating("Fast", 0.0f, kFastRate);
            InvokeRepeating("Slow", 0.0f, kSlowRate);
        }

        void Update()
        {
            GameReport.GiveUpIfLate(kGame);
        }

        void Fast()
        {
            m_FastTimes.Add(Time.time);
            m_FastFrames.Add(Time.frameCount);
            if (m_FastTimes.Count < kFastCalls)
                return;
            CancelInvoke("Fast");
            ReportWhenBothAreDone();
        }

        void Slow()
        {
            m_SlowTimes.Add(Time.time);
            if (m_SlowTimes.Count < kSlowCalls)
                return;
            CancelInvoke("Slow");
            ReportWhenBothAreDone();
        }

        void ReportWhenBothAreDone()
        {
            if (m_FastTimes.Count < kFastCalls || m_SlowTimes.Count < kSlowCalls)
                return;
            GameReport.Check(m_FastFrames.Count > 0 && m_FastFrames[0] <= m_AskedFrame + 1,
                             "the first call comes in the next pass of delayed calls");
            for (int call = 1; call < m_FastTimes.Count; ++call)
            {
                float since = m_FastTimes[call] - m_FastTimes[0];
                GameReport.Check(since >= call * kFastRate - kTolerance,
                                 "call " + call + " at rate " + kFastRate + " comes " + since + " s after the first");
            }
            float second = m_SlowTimes[1] - m_SlowTimes[0];
            GameReport.Check(second >= kSlowRate - kTolerance,
                             "at rate " + kSlowRate + " the second call comes " + second + " s after the first");
            GameReport.Check(!IsInvoking(), "both invokes were cancelled");
            GameReport.Finish(kGame);
        }
    }
}
