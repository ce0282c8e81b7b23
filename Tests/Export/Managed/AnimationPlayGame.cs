using System;
using QuarnEngine;

namespace AnimationPlayGames
{
    // Logs each clip event it gets: "Play: event <text> at frame <n>".
    public class EventLogger : MonoBehaviour
    {
        public static int s_Frame;

        void OnPlayEvent(string text)
        {
            Debug.Log("Play: event " + text + " at frame " + s_Frame);
        }
    }

    // Plays a clip a script builds: at a fixed frame rate, a cube slides on x and turns red along
    // a clip with an event at its middle, cross-fades to a clip that slides it back, and then the
    // first clip, queued behind, plays again. Every frame it logs the states' times and weights
    // and the cube's x and red: "Play: frame <n> slide <time> <weight> back <time> <weight> queued
    // <time> <weight> x <x> r <red>". A clip cut to a frame range with a loop frame, and sampling
    // at set times, are logged once.
    public class AnimationPlayDriver : MonoBehaviour
    {
        GameObject m_Cube;
        Animation m_Animation;
        AnimationState m_Slide;
        AnimationState m_Back;
        AnimationState m_Queued;
        int m_Frame;

        static AnimationCurve Line(float from, float to)
        {
            // Straight: both slopes are the rise over the second.
            float slope = to - from;
            return new AnimationCurve(new Keyframe(0, from, slope, slope), new Keyframe(1, to, slope, slope));
        }

        static AnimationEvent EventAt(float time, string text)
        {
            AnimationEvent clipEvent = new AnimationEvent();
            clipEvent.time = time;
            clipEvent.functionName = "OnPlayEvent";
            clipEvent.stringParameter = text;
            return clipEvent;
        }

        static string F(float value)
        {
            return value.ToString("0.00000", System.Globalization.CultureInfo.InvariantCulture);
        }

        static string StateText(AnimationState state)
        {
            try
            {
                return state == null ? "- -" : F(state.time) + " " + F(state.enabled ? state.weight : 0);
            }
            catch (NullReferenceException)
            {
                return "- -";
            }
        }

        void Start()
        {
            Time.captureFramerate = 20;
            m_Cube = GameObject.CreatePrimitive(PrimitiveType.Cube);
            m_Cube.name = "Cube";
            m_Cube.AddComponent<EventLogger>();
            m_Animation = m_Cube.AddComponent<Animation>();

            AnimationClip slide = new AnimationClip();
            slide.SetCurve("", typeof(Transform), "localPosition.x", Line(0, 10));
            slide.SetCurve("", typeof(Material), "_Color.r", Line(0, 1));
            slide.AddEvent(EventAt(0.5f, "half"));
            AnimationClip back = new AnimationClip();
            back.SetCurve("", typeof(Transform), "localPosition.x", Line(10, 0));
            back.AddEvent(EventAt(0.25f, "quarter"));
            m_Animation.AddClip(slide, "slide");
            m_Animation.AddClip(back, "back");
            // Frames 0 to 30 of the slide at its frame rate, closed into a loop.
            m_Animation.AddClip(slide, "part", 0, 30, true);
            AnimationState part = m_Animation["part"];
            Debug.Log("Play: frame rate " + F(slide.frameRate) + " slide length " + F(slide.length) +
                      " part length " + F(part.length));

            // Sampling at set times, without playing.
            m_Slide = m_Animation["slide"];
            m_Back = m_Animation["back"];
            foreach (float time in new float[] { 0.25f, 0.75f })
            {
                m_Slide.enabled = true;
                m_Slide.weight = 1;
                m_Slide.time = time;
                m_Animation.Sample();
                Debug.Log("Play: sampled " + F(time) + " x " + F(m_Cube.transform.localPosition.x) + " r " +
                          F(m_Cube.renderer.sharedMaterial.color.r));
            }
            m_Slide.enabled = false;
            m_Slide.time = 0;
            m_Slide.wrapMode = WrapMode.ClampForever;
            m_Animation.Play("slide");
        }

        void LateUpdate()
        {
            ++m_Frame;
            EventLogger.s_Frame = m_Frame;
            Debug.Log("Play: frame " + m_Frame + " slide " + StateText(m_Slide) + " back " + StateText(m_Back) +
                      " queued " + StateText(m_Queued) + " x " + F(m_Cube.transform.localPosition.x) + " r " +
                      F(m_Cube.renderer.sharedMaterial.color.r));
            if (m_Frame == 24)
            {
                Debug.Log("Play: cross-fade at frame " + m_Frame);
                m_Animation.CrossFade("back", 0.2f);
                m_Queued = m_Animation.PlayQueued("slide", QueueMode.CompleteOthers);
            }
            if (m_Frame == 70)
            {
                Debug.Log("Play: done");
                enabled = false;
                Application.Quit();
            }
        }
    }
}
