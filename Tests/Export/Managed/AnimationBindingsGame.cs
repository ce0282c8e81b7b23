using System;
using System.Reflection;
using QuarnEngine;

namespace AnimationBindingsGames
{
    // Takes the events the engine delivers: tries to change one, keeps it for the driver to touch
    // after the call, and notes the state that sent it.
    public class EventCatcher : MonoBehaviour
    {
        public static AnimationEvent s_Kept;
        public static string s_SetterMessage;
        public static string s_SenderName;

        void OnClipEvent(AnimationEvent delivered)
        {
            if (s_Kept != null)
                return;
            s_Kept = delivered;
            s_SenderName = delivered.animationState != null ? delivered.animationState.name : "none";
            try
            {
                delivered.time = 3.0f;
                s_SetterMessage = "no exception";
            }
            catch (QuarnException e)
            {
                s_SetterMessage = e.Message;
            }
        }
    }

    // A script class the game lists as no script: a curve aimed at it has no script to name.
    public class UnlistedBehaviour : MonoBehaviour
    {
    }

    // Drives the curve, clip, event, component and state bindings through their edge cases and
    // bad input, as tables. Each failing row logs "Animation bindings: FAIL <row>"; calls that must
    // log an error sit after "Animation bindings: marker <name>" lines, which the test reads.
    public class AnimationBindingsDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failed;
        int m_Frame;
        GameObject m_Player;
        Animation m_PlayerAnimation;
        AnimationState m_DeadState;

        void Check(string row, bool ok)
        {
            ++m_Checks;
            if (!ok)
            {
                ++m_Failed;
                Debug.Log("Animation bindings: FAIL " + row);
            }
        }

        static void Marker(string name)
        {
            Debug.Log("Animation bindings: marker " + name);
        }

        static bool Near(float a, float b)
        {
            return Math.Abs(a - b) <= 1e-5f;
        }

        // The call raises T (through reflection: the inner exception), with the message when one
        // is given.
        void Throws<T>(string row, Action call, string message) where T : Exception
        {
            try
            {
                call();
                Check(row + ": no exception", false);
            }
            catch (Exception thrown)
            {
                Exception e = thrown is TargetInvocationException && thrown.InnerException != null
                    ? thrown.InnerException : thrown;
                Check(row + ": " + e.GetType().Name + " '" + e.Message + "'",
                      e is T && (message == null || e.Message == message));
            }
        }

        // Any exception or none, but the player goes on.
        void Survives(string row, Action call)
        {
            try
            {
                call();
            }
            catch (Exception e)
            {
                Debug.Log("Animation bindings: " + row + " raised " + e.GetType().Name);
            }
            ++m_Checks;
        }

        static object CallPrivate(object target, string name, params object[] arguments)
        {
            MethodInfo method = target.GetType().GetMethod(name, BindingFlags.Instance | BindingFlags.NonPublic);
            return method.Invoke(target, arguments);
        }

        // A clip of length 2 moving x from 0 to 1.
        static AnimationClip TwoSecondClip()
        {
            AnimationClip clip = new AnimationClip();
            clip.SetCurve("", typeof(Transform), "localPosition.x", new AnimationCurve(new Keyframe(0, 0), new Keyframe(2, 1)));
            return clip;
        }

        void Start()
        {
            Time.captureFramerate = 30;
            CurveRows();
            StateRows();
            EventRows();
            ClipRows();
            BadInputRows();
            StartDelivery();
        }

        void CurveRows()
        {
            AnimationCurve one = new AnimationCurve(new Keyframe(1, 2));
            Check("AddKey at an existing time answers -1", one.AddKey(1, 5) == -1);
            Check("AddKey at an existing time changes nothing", one.length == 1 && Near(one[0].value, 2));
            Check("AddKey on an empty curve answers 0", new AnimationCurve().AddKey(1, 5) == 0);
            Check("AddKey smooths the new key between its neighbours",
                  new AnimationCurve(new Keyframe(0, 0), new Keyframe(2, 2)).AddKey(1, 1) == 1);

            AnimationCurve sorted = new AnimationCurve();
            sorted.keys = new Keyframe[] { new Keyframe(3, 30), new Keyframe(1, 10), new Keyframe(2, 20) };
            Keyframe[] keys = sorted.keys;
            Check("SetKeys sorts by time", keys.Length == 3 && keys[0].time == 1 && keys[1].time == 2 && keys[2].time == 3
                                              && keys[0].value == 10 && keys[2].value == 30);

            sorted.preWrapMode = WrapMode.Once;
            sorted.postWrapMode = WrapMode.Loop;
            Check("preWrapMode Once reads ClampForever", sorted.preWrapMode == WrapMode.ClampForever);
            Check("postWrapMode Loop reads Loop", sorted.postWrapMode == WrapMode.Loop);

            Check("MoveKey answers the new index", sorted.MoveKey(0, new Keyframe(2.5f, 25)) == 1);
            foreach (int index in new int[] { -1, sorted.length })
            {
                int at = index;
                Throws<IndexOutOfRangeException>("MoveKey " + at, () => sorted.MoveKey(at, new Keyframe(9, 9)), null);
                Throws<IndexOutOfRangeException>("RemoveKey " + at, () => sorted.RemoveKey(at), null);
                Throws<IndexOutOfRangeException>("GetKey " + at, () => { Keyframe k = sorted[at]; }, null);
                Throws<IndexOutOfRangeException>("SmoothTangents " + at, () => sorted.SmoothTangents(at, 0), null);
            }
            Check("out-of-range calls leave the keys", sorted.length == 3);
        }

        void StateRows()
        {
            GameObject holder = new GameObject("State holder");
            Animation animation = holder.AddComponent<Animation>();
            animation.AddClip(TwoSecondClip(), "walk");
            int count = (int)CallPrivate(animation, "GetStateCount");
            Check("one state per clip", count == 1 && animation.GetClipCount() == 1);
            foreach (int index in new int[] { -1, count })
            {
                int at = index;
                Throws<QuarnException>("GetStateAtIndex " + at, () => CallPrivate(animation, "GetStateAtIndex", at),
                                       "Animation State out of bounds!");
            }
            AnimationState walk = animation["walk"];
            Check("the state by name", walk != null && walk.name == "walk" && Near(walk.length, 2));
            Check("the same wrapper each time", ReferenceEquals(walk, animation["walk"]));
            Check("no state for an unknown name", animation["run"] == null);
            walk.normalizedTime = 0.5f;
            Check("normalizedTime 0.5 of length 2 is time 1", Near(walk.time, 1));
            walk.normalizedSpeed = 2;
            Check("normalizedSpeed 2 of length 2 is speed 4", Near(walk.speed, 4) && Near(walk.normalizedSpeed, 2));
            walk.layer = 3;
            walk.blendMode = AnimationBlendMode.Additive;
            Check("layer and blend mode read back", walk.layer == 3 && walk.blendMode == AnimationBlendMode.Additive);
            Marker("Play unknown");
            Check("Play of an unknown name answers false", !animation.Play("run"));
            Check("Play of a known name answers true", animation.Play("walk") && animation.IsPlaying("walk") && animation.isPlaying);
            animation.Stop();
            Check("Stop stops every state", !animation.isPlaying);

            // The state dies with its component.
            m_DeadState = walk;
            QuarnEngine.Object.DestroyImmediate(animation);
            Throws<NullReferenceException>("a state of a destroyed component", () => { float w = m_DeadState.weight; }, null);
            Throws<NullReferenceException>("a state's setter after its component", () => m_DeadState.speed = 1, null);
        }

        void EventRows()
        {
            AnimationEvent fresh = new AnimationEvent();
            Check("a new event reads time 0", fresh.time == 0);
            Check("a new event reads empty texts",
                  fresh.functionName == "" && fresh.stringParameter == "" && fresh.data == "");
            Check("a new event reads no object and no state",
                  fresh.objectReferenceParameter == null && fresh.animationState == null);
            fresh.functionName = "OnClipEvent";
            fresh.stringParameter = "text";
            fresh.intParameter = 7;
            fresh.floatParameter = 0.5f;
            fresh.objectReferenceParameter = gameObject;
            fresh.messageOptions = SendMessageOptions.DontRequireReceiver;
            Check("a script's event keeps what it is given",
                  fresh.functionName == "OnClipEvent" && fresh.data == "text" && fresh.intParameter == 7 &&
                  fresh.floatParameter == 0.5f && fresh.objectReferenceParameter == gameObject &&
                  fresh.messageOptions == SendMessageOptions.DontRequireReceiver);
        }

        void ClipRows()
        {
            AnimationClip clip = TwoSecondClip();
            Check("a clip's length is its end", Near(clip.length, 2));
            clip.wrapMode = WrapMode.PingPong;
            Check("a clip's wrap mode reads back", clip.wrapMode == WrapMode.PingPong);
            Marker("unlisted script");
            clip.SetCurve("", typeof(UnlistedBehaviour), "m_Speed", new AnimationCurve(new Keyframe(0, 0), new Keyframe(5, 1)));
            Check("a curve for a missing script is not set", Near(clip.length, 2));
            Throws<NullReferenceException>("SetCurve with a null type",
                                           () => clip.SetCurve("", null, "localPosition.x", new AnimationCurve()), null);
            clip.ClearCurves();
            Check("ClearCurves leaves an empty range", !Near(clip.length, 2));
        }

        void BadInputRows()
        {
            GameObject holder = new GameObject("Bad input holder");
            Animation animation = holder.AddComponent<Animation>();
            AnimationClip clip = TwoSecondClip();
            animation.AddClip(clip, "walk");
            AnimationState walk = animation["walk"];
            float nan = float.NaN;
            float inf = float.PositiveInfinity;
            Survives("time NaN", () => walk.time = nan);
            Survives("time infinity", () => walk.time = inf);
            Survives("normalizedTime NaN", () => walk.normalizedTime = nan);
            Survives("speed NaN", () => walk.speed = nan);
            Survives("normalizedSpeed infinity", () => walk.normalizedSpeed = -inf);
            Survives("weight NaN", () => walk.weight = nan);
            Survives("layer -1", () => walk.layer = -1);
            Survives("CrossFade NaN", () => animation.CrossFade("walk", nan));
            Survives("Blend infinity", () => animation.Blend("walk", inf, nan));
            Survives("CrossFadeQueued NaN", () => animation.CrossFadeQueued("walk", nan, QueueMode.PlayNow));
            Survives("frame range reversed", () => animation.AddClip(clip, "cut", 50, -50, true));
            Survives("frame range huge", () => animation.AddClip(clip, "huge", int.MinValue + 1, int.MaxValue - 1, true));
            Survives("SyncLayer -1", () => animation.SyncLayer(-1));
            Survives("Sample", () => animation.Sample());
            Survives("Rewind", () => animation.Rewind());
            Survives("Evaluate NaN", () => new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 1)).Evaluate(nan));
            Survives("AddKey NaN", () => new AnimationCurve(new Keyframe(0, 0)).AddKey(nan, 1));
            Survives("MoveKey infinity", () => new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 1)).MoveKey(0, new Keyframe(inf, 1)));
            Survives("null keys", () => new AnimationCurve().keys = null);
            Survives("null curve removes", () => clip.SetCurve("", typeof(Transform), "localPosition.x", null));
            Survives("event time NaN", () => { AnimationEvent e = new AnimationEvent(); e.time = nan; e.functionName = "X"; clip.AddEvent(e); });

            Throws<NullReferenceException>("AddClip null", () => animation.AddClip(null, "none"), null);
            Throws<NullReferenceException>("RemoveClip null", () => animation.RemoveClip((AnimationClip)null), null);
            Throws<NullReferenceException>("AddEvent null", () => clip.AddEvent(null), "Animation Event is out of scope");
            Throws<NullReferenceException>("AddMixingTransform null", () => walk.AddMixingTransform(null, true), null);
            AnimationClip gone = TwoSecondClip();
            QuarnEngine.Object.DestroyImmediate(gone);
            Throws<NullReferenceException>("a destroyed clip's length", () => { float l = gone.length; }, null);
            Throws<NullReferenceException>("AddClip of a destroyed clip", () => animation.AddClip(gone, "gone"), null);
            GameObject goneTransform = new GameObject("Gone transform");
            Transform t = goneTransform.transform;
            QuarnEngine.Object.DestroyImmediate(goneTransform);
            Throws<NullReferenceException>("AddMixingTransform destroyed", () => walk.AddMixingTransform(t, false), null);
            animation.Play("walk");
        }

        // A clip with an event at 0.1 s plays on an object with the catcher; Update checks what the
        // catcher saw once it has been delivered.
        void StartDelivery()
        {
            m_Player = new GameObject("Event player");
            m_Player.AddComponent<EventCatcher>();
            m_PlayerAnimation = m_Player.AddComponent<Animation>();
            AnimationClip clip = TwoSecondClip();
            AnimationEvent clipEvent = new AnimationEvent();
            clipEvent.time = 0.1f;
            clipEvent.functionName = "OnClipEvent";
            clip.AddEvent(clipEvent);
            m_PlayerAnimation.AddClip(clip, "evented");
            m_PlayerAnimation.Play("evented");
        }

        void Update()
        {
            ++m_Frame;
            if (EventCatcher.s_Kept == null && m_Frame < 60)
                return;
            Check("the event was delivered", EventCatcher.s_Kept != null);
            Check("a delivered event's setter refuses: '" + EventCatcher.s_SetterMessage + "'",
                  EventCatcher.s_SetterMessage == "AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data");
            Check("a delivered event names its state: " + EventCatcher.s_SenderName, EventCatcher.s_SenderName == "evented");
            if (EventCatcher.s_Kept != null)
            {
                Throws<NullReferenceException>("a delivered event after the call",
                                               () => { float time = EventCatcher.s_Kept.time; }, "Animation Event is out of scope");
                Throws<QuarnException>("a delivered event's setter after the call",
                                       () => EventCatcher.s_Kept.functionName = "x",
                                       "AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data");
            }
            Debug.Log("Animation bindings: done, " + m_Checks + " checks, " + m_Failed + " failed");
            enabled = false;
            Application.Quit();
        }
    }
}
