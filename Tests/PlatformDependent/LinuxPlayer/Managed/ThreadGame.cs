using System;
using System.Threading;
using QuarnEngine;

namespace ScriptGames
{
    // Code of the script's own throws with nothing to catch it: once on a thread the script started,
    // once on a thread-pool item. The game hears of both through its threaded log callback, with
    // their stack traces; then it checks that the thread is gone, that threads and pool items
    // started afterwards still run, and that frames go on, and quits.
    public class ThreadExceptionProbe : MonoBehaviour
    {
        const string kGame = "ThreadExceptions";
        const string kThreadMessage = "thrown on the script's own thread";
        const string kPoolMessage = "thrown on a thread-pool item";
        const int kFramesAfterwards = 30;

        Thread m_Thrower;
        Thread m_Later;
        int m_ThreadExceptionsLogged;
        int m_PoolExceptionsLogged;
        volatile bool m_LaterThreadRan;
        volatile bool m_LaterPoolItemRan;
        int m_FramesAfterwards = -1;

        void Start()
        {
            Application.RegisterLogCallbackThreaded(OnLog);
            m_Thrower = new Thread(ThrowOnOwnThread);
            m_Thrower.Name = "Script worker";
            m_Thrower.Start();
            ThreadPool.QueueUserWorkItem(ThrowOnPoolItem);
        }

        static void ThrowOnOwnThread()
        {
            throw new InvalidOperationException(kThreadMessage);
        }

        static void ThrowOnPoolItem(object state)
        {
            throw new ArgumentException(kPoolMessage);
        }

        // Any thread. Logging from here would be dropped, so it only counts.
        void OnLog(string condition, string stackTrace, LogType type)
        {
            if (type != LogType.Exception)
                return;
            if (condition.Contains(kThreadMessage) && stackTrace.Contains("ThrowOnOwnThread"))
                Interlocked.Increment(ref m_ThreadExceptionsLogged);
            if (condition.Contains(kPoolMessage) && stackTrace.Contains("ThrowOnPoolItem"))
                Interlocked.Increment(ref m_PoolExceptionsLogged);
        }

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            if (m_FramesAfterwards < 0)
            {
                bool bothLogged = Volatile.Read(ref m_ThreadExceptionsLogged) > 0 &&
                                  Volatile.Read(ref m_PoolExceptionsLogged) > 0;
                if (!bothLogged || !m_Thrower.Join(0))
                    return;
                m_Later = new Thread(() => { m_LaterThreadRan = true; });
                m_Later.Start();
                ThreadPool.QueueUserWorkItem(state => { m_LaterPoolItemRan = true; });
                m_FramesAfterwards = 0;
                return;
            }
            m_FramesAfterwards++;
            if (m_FramesAfterwards < kFramesAfterwards || !m_LaterPoolItemRan || !m_Later.Join(0))
                return;

            Application.RegisterLogCallbackThreaded(null);
            GameReport.CheckEqual(1, m_ThreadExceptionsLogged, "the thread's exception was logged once");
            GameReport.CheckEqual(1, m_PoolExceptionsLogged, "the pool item's exception was logged once");
            GameReport.Check(!m_Thrower.IsAlive, "the thread that threw has ended");
            GameReport.Check(m_LaterThreadRan, "a thread started afterwards ran");
            GameReport.Check(m_LaterPoolItemRan, "a pool item queued afterwards ran");
            GameReport.Event("Probe", "ran " + m_FramesAfterwards + " frames afterwards");
            GameReport.Finish(kGame);
        }
    }

    // A finalizer that throws. The runtime has one thread for every finalizer, which cannot end
    // alone: the player stops.
    public class FinalizerExceptionProbe : MonoBehaviour
    {
        class Doomed
        {
            ~Doomed()
            {
                throw new InvalidOperationException("thrown by a finalizer");
            }
        }

        void Start()
        {
            LeaveGarbage();
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        // In a call of its own, so that no reference to them is left on the stack the collector scans.
        static void LeaveGarbage()
        {
            for (int i = 0; i < 100; ++i)
                new Doomed();
        }

        void Update()
        {
            GameReport.GiveUpIfLate("FinalizerException");
        }
    }
}
