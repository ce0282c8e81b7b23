using System;
using System.Collections;
using System.Reflection;
using QuarnEngine;

namespace AnimationGames
{
    // Runs the game at a fixed 8 frames a second, walks into the level where "Animated" loops its
    // default clip, and puts the event logger on it. Quits a while after the queued plays ended.
    public class AnimationEventDriver : AnimationLevelDriver
    {
        const int kFramesInLevel = 60;

        protected override int CapturedFramerate
        {
            get { return 8; }
        }

        protected override void FrameInLevel(int framesSinceArrival)
        {
            if (framesSinceArrival >= kFramesInLevel)
                Done();
        }

        protected override void Arrived()
        {
            GameObject animated = GameObject.Find("Animated");
            if (animated == null)
            {
                QuarnEngine.Debug.Log("Anim game: Animated missing");
                return;
            }
            animated.AddComponent(typeof(AnimationEventLogger));
            animated.AddComponent(typeof(SecondListener));
            GameObject sleeper = GameObject.Find("Sleeper");
            if (sleeper != null)
                sleeper.AddComponent(typeof(SleeperEventLogger));
        }
    }

    // An enumeration stored in 64 bits.
    public enum WideCount : long
    {
        None = 0,
        Many = 1L << 40,
    }

    // Logs every clip event it receives with the frame and its argument. The looping clip's events
    // drive the game: the first "LoopStart" starts "Sleeper" looping; the first "LoopEnd" makes
    // "Sleeper" inactive and plays it again there, the second makes it active again; the second
    // "LoopHalf" queues the Once clip twice, the third stops the loop, so the two queued copies play
    // one after the other.
    public class AnimationEventLogger : MonoBehaviour
    {
        int m_Starts;
        int m_Halves;
        int m_Ends;
        GameObject m_Sleeper;
        AnimationState m_First;
        AnimationState m_Second;

        // Whether the state's wrapper still reaches a native state: the clone clears it when the
        // component deletes the clone.
        static bool Reaches(AnimationState state)
        {
            FieldInfo field = typeof(AnimationState).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            return (IntPtr)field.GetValue(state) != IntPtr.Zero;
        }

        void Log(string text)
        {
            QuarnEngine.Debug.Log("Anim event: frame " + Time.frameCount + " " + name + " " + text);
        }

        void LoopStart()
        {
            Log("LoopStart");
            if (++m_Starts != 1)
                return;
            // Found while it is active: an inactive game object is not found by name.
            m_Sleeper = GameObject.Find("Sleeper");
            SleeperAnimation().PlayQueued("Loop", QueueMode.PlayNow);
        }

        Animation SleeperAnimation()
        {
            return (Animation)m_Sleeper.GetComponent(typeof(Animation));
        }

        void LoopHalf(float value)
        {
            Log("LoopHalf " + value.ToString("F2"));
            ++m_Halves;
            Animation animation = (Animation)GetComponent(typeof(Animation));
            if (m_Halves == 2)
            {
                m_First = animation.PlayQueued("Once");
                m_Second = animation.PlayQueued("Once");
                Log("queued " + (m_First != null) + " " + (m_Second != null) + " " + (m_First != m_Second));
            }
            else if (m_Halves == 3)
            {
                animation.Stop("Loop");
                Log("stopped Loop");
            }
        }

        void LoopEnd(string text)
        {
            Log("LoopEnd " + text);
            ++m_Ends;
            if (m_Ends == 1)
            {
                // Deactivation stops its states; the play started while inactive runs on.
                m_Sleeper.active = false;
                SleeperAnimation().PlayQueued("Loop", QueueMode.PlayNow);
                Log("Sleeper inactive");
            }
            else if (m_Ends == 2)
            {
                m_Sleeper.active = true;
                Log("Sleeper active");
            }
        }

        void OnceInt(int value)
        {
            Log("OnceInt " + value + ", clones alive " + Reaches(m_First) + " " + Reaches(m_Second));
        }

        // Two parameters: never called, the engine reports it.
        void OnceTwo(int a, int b)
        {
            Log("OnceTwo called");
        }

        void OnceEnum(WrapMode mode)
        {
            Log("OnceEnum " + mode);
        }

        void OnceObject(QuarnEngine.Object value)
        {
            Log("OnceObject " + (value != null ? value.name : "null"));
        }

        // A reference of another class than the parameter's arrives as null.
        void OnceTransform(Transform value)
        {
            Log("OnceTransform " + (value != null ? value.name : "null"));
        }

        void OnceWide(WideCount value)
        {
            Log("OnceWide " + (long)value);
        }

        // The engine's event record behind the managed event (its first field), and who made the
        // event (its second: 1 a script).
        static bool HasRecord(AnimationEvent animationEvent)
        {
            FieldInfo field = typeof(AnimationEvent).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            return (IntPtr)field.GetValue(animationEvent) != IntPtr.Zero;
        }

        static int Source(AnimationEvent animationEvent)
        {
            FieldInfo field = typeof(AnimationEvent).GetField("m_Source", BindingFlags.NonPublic | BindingFlags.Instance);
            return (int)field.GetValue(animationEvent);
        }

        // Thrown out of the event: logged, and the next events of the step still come.
        void OnceThrow()
        {
            throw new InvalidOperationException("thrown by an event method");
        }

        AnimationEvent m_KeptEvent;

        void OnceEvent(AnimationEvent animationEvent)
        {
            m_KeptEvent = animationEvent;
            Log("OnceEvent record " + HasRecord(animationEvent) + ", source " + Source(animationEvent));
        }

        IEnumerator OnceCoroutine()
        {
            Log("OnceCoroutine begins");
            yield return null;
            // The event kept from the call no longer reaches the engine's record.
            Log("OnceCoroutine resumes, kept event record " + HasRecord(m_KeptEvent));
        }
    }

    // The events "Sleeper" receives while active; its second "LoopHalf" stops its loop.
    public class SleeperEventLogger : MonoBehaviour
    {
        int m_Halves;

        void Log(string text)
        {
            QuarnEngine.Debug.Log("Anim event: frame " + Time.frameCount + " " + name + " " + text);
        }

        void LoopStart()
        {
            Log("LoopStart");
        }

        void LoopHalf(float value)
        {
            Log("LoopHalf " + value.ToString("F2"));
            if (++m_Halves == 2)
            {
                ((Animation)GetComponent(typeof(Animation))).Stop("Loop");
                Log("stopped Loop");
            }
        }

        void LoopEnd(string text)
        {
            Log("LoopEnd " + text);
        }
    }

    // A second script of "Animated": it receives the half-way event after the logger.
    public class SecondListener : MonoBehaviour
    {
        void LoopHalf(float value)
        {
            QuarnEngine.Debug.Log("Anim event: frame " + Time.frameCount + " " + name + " second LoopHalf " +
                                  value.ToString("F2"));
        }
    }
}
