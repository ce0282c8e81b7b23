using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // What a coroutine may yield to wait for something; the engine's scheduler recognises these
    // classes by their managed class.
    [StructLayout(LayoutKind.Sequential)]
    public class YieldInstruction
    {
    }

    // Resumes the coroutine after the given time (scaled by the time scale).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    // Resumes the coroutine after the next fixed-rate step.
    public sealed class WaitForFixedUpdate : YieldInstruction
    {
    }

    // Resumes the coroutine at the end of the frame, after rendering.
    public sealed class WaitForEndOfFrame : YieldInstruction
    {
    }

    // A running coroutine. Its one field is the native coroutine record, set by the engine.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Coroutine : YieldInstruction
    {
        internal System.IntPtr m_Ptr;

        private Coroutine()
        {
        }

        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }
}
