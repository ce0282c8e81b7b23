using System;
using Stopwatch = System.Diagnostics.Stopwatch;
using QuarnEngine;

namespace LevelLoadBench
{
    // Kept across levels, it walks from the first level into the big one and back, again and again:
    // each walk in is timed from the Application.LoadLevel call to OnLevelWasLoaded and to the next
    // Update, and logged. The first level holds this driver only; walking back into it makes a
    // second one, which stands aside. The number of timed walks comes from
    // QUARN_LEVEL_BENCH_ROUNDS (default 10); then the game quits.
    public class LevelLoadDriver : MonoBehaviour
    {
        static LevelLoadDriver s_Kept;

        bool m_StandingAside;
        int m_Rounds = 10;
        int m_Done;
        // 0 in the first level, 1 walking into the big one, 2 walking back.
        int m_Phase;
        long m_RequestedAt;
        double m_LoadedMs = -1.0;

        static double MillisecondsSince(long timestamp)
        {
            return (Stopwatch.GetTimestamp() - timestamp) * 1000.0 / Stopwatch.Frequency;
        }

        void Awake()
        {
            if (s_Kept != null)
            {
                m_StandingAside = true;
                Destroy(gameObject);
                return;
            }
            s_Kept = this;
            DontDestroyOnLoad(gameObject);
            string rounds = Environment.GetEnvironmentVariable("QUARN_LEVEL_BENCH_ROUNDS");
            if (!string.IsNullOrEmpty(rounds))
                m_Rounds = int.Parse(rounds);
        }

        void Update()
        {
            if (m_StandingAside)
                return;
            if (m_Phase == 0)
            {
                m_Phase = 1;
                m_LoadedMs = -1.0;
                m_RequestedAt = Stopwatch.GetTimestamp();
                Application.LoadLevel(1);
                return;
            }
            if (m_Phase != 1 || m_LoadedMs < 0.0)
                return;
            double updateMs = MillisecondsSince(m_RequestedAt);
            Debug.Log(string.Format(System.Globalization.CultureInfo.InvariantCulture,
                "Level load bench: loaded {0:F3} ms, update {1:F3} ms", m_LoadedMs, updateMs));
            if (++m_Done >= m_Rounds)
            {
                Debug.Log("Level load bench: done");
                m_Phase = 3;
                Application.Quit();
                return;
            }
            m_Phase = 2;
            Application.LoadLevel(0);
        }

        void OnLevelWasLoaded(int level)
        {
            if (m_StandingAside)
                return;
            if (m_Phase == 1 && level == 1)
                m_LoadedMs = MillisecondsSince(m_RequestedAt);
            else if (m_Phase == 2 && level == 0)
                m_Phase = 0;
        }
    }
}
