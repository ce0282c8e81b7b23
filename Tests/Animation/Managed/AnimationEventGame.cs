using System.Collections;
using QuarnEngine;

namespace AnimationGames
{
    // Runs the game at a fixed 8 frames a second, walks into the level where "Animated" loops its
    // default clip, and puts the event logger on it. Quits a while after the queued plays ended.
    public class AnimationEventDriver : MonoBehaviour
    {
        const int kFramesInLevel = 60;
        int m_Frame;
        int m_ArrivedAt = -1;

        void Awake()
        {
            Time.captureFramerate = 8;
            DontDestroyOnLoad(gameObject);
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
            {
                Application.LoadLevel(1);
                return;
            }
            if (m_ArrivedAt >= 0 && m_Frame - m_ArrivedAt >= kFramesInLevel)
            {
                Debug.Log("Anim game: done");
                enabled = false;
                Application.Quit();
            }
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = m_Frame;
            GameObject animated = GameObject.Find("Animated");
            if (animated == null)
            {
                Debug.Log("Anim game: Animated missing");
                return;
            }
            animated.AddComponent(typeof(AnimationEventLogger));
        }
    }

    // Logs every clip event it receives with the frame and its argument. The looping clip's
    // "LoopHalf" drives the game: on its second pass it queues the Once clip twice, on its third it
    // stops the loop, so the two queued copies play one after the other.
    public class AnimationEventLogger : MonoBehaviour
    {
        int m_Halves;

        static void Log(string text)
        {
            Debug.Log("Anim event: frame " + Time.frameCount + " " + text);
        }

        void LoopStart()
        {
            Log("LoopStart");
        }

        void LoopHalf(float value)
        {
            Log("LoopHalf " + value.ToString("F2"));
            ++m_Halves;
            Animation animation = (Animation)GetComponent(typeof(Animation));
            if (m_Halves == 2)
            {
                AnimationState first = animation.PlayQueued("Once");
                AnimationState second = animation.PlayQueued("Once");
                Log("queued " + (first != null) + " " + (second != null) + " " + (first != second));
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
        }

        void OnceInt(int value)
        {
            Log("OnceInt " + value);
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

        void OnceObject(Object value)
        {
            Log("OnceObject " + (value != null ? value.name : "null"));
        }

        // A reference of another class than the parameter's arrives as null.
        void OnceTransform(Transform value)
        {
            Log("OnceTransform " + (value != null ? value.name : "null"));
        }

        void OnceEvent(AnimationEvent animationEvent)
        {
            Log("OnceEvent " + (animationEvent != null));
        }

        IEnumerator OnceCoroutine()
        {
            Log("OnceCoroutine begins");
            yield return null;
            Log("OnceCoroutine resumes");
        }
    }
}
