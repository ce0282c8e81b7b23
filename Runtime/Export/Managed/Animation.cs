using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // How a curve, a clip or an animation state goes on beyond its end. Curves keep their own
    // codes: Loop repeats, PingPong ping-pongs, and every other mode clamps (and reads back as
    // ClampForever).
    public enum WrapMode
    {
        Default = 0,
        Once = 1,
        Loop = 2,
        PingPong = 4,
        ClampForever = 8,
    }

    // A float curve of keys sorted by time. Its first field is the native curve it owns, made by
    // the constructor and freed when the curve is collected.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationCurve
    {
        internal IntPtr m_Ptr;

        // The keys are copied and sorted by time; keys of equal time stay, in no defined order.
        public AnimationCurve(params Keyframe[] keys)
        {
            Init(keys);
        }

        // No keys, clamped on both sides.
        public AnimationCurve()
        {
            Init(null);
        }

        ~AnimationCurve()
        {
            Cleanup();
        }

        // A copy of every key; setting replaces them all (sorted by time).
        public Keyframe[] keys
        {
            get { return GetKeys(); }
            set { SetKeys(value); }
        }

        // A copy of the key at the index.
        public Keyframe this[int index]
        {
            get { return GetKey_Internal(index); }
        }

        // Inserts the key in time order; -1, and nothing inserted, when a key has exactly its time.
        public int AddKey(Keyframe key)
        {
            return AddKey_Internal(key);
        }
    }

    // An event of an animation clip. Its first field is the native event record; the second says
    // who made it: 1 a script, anything else the engine delivering the event.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationEvent
    {
        internal IntPtr m_Ptr;
        internal int m_Source;

        // A script's event frees its record when collected; a delivered event owns none.
        ~AnimationEvent()
        {
            Destroy();
        }
    }

    // How a state mixes with the states below it: blended by weight, or added to them.
    public enum AnimationBlendMode
    {
        Blend = 0,
        Additive = 1,
    }

    // Whether a queued play waits for the states of its layer to end or starts at once.
    public enum QueueMode
    {
        CompleteOthers = 0,
        PlayNow = 2,
    }

    // Which other states a play stops: those of the same layer, or all.
    public enum PlayMode
    {
        StopSameLayer = 0,
        StopAll = 4,
    }

    // The playback state of one clip in an Animation. Its first field is the address of the
    // native state's handle slot; the state clears it when it dies, so a kept AnimationState
    // outliving its state reaches nothing.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationState
    {
        internal IntPtr m_Ptr;
    }

    // The animation component: its clips, one state per clip, and their playback. Enumerating it
    // gives its states.
    public sealed partial class Animation : Behaviour, IEnumerable
    {
        // Stops the state of that name and the queued copies of it.
        public void Stop(string name)
        {
            Internal_StopByName(name);
        }

        public void Rewind(string name)
        {
            Internal_RewindByName(name);
        }

        // The state of that name; null when there is none.
        public AnimationState this[string name]
        {
            get { return GetState(name); }
        }

        // Plays the default clip; false when it is not among the clips.
        public bool Play()
        {
            return PlayDefaultAnimation(PlayMode.StopSameLayer);
        }

        public bool Play(PlayMode mode)
        {
            return PlayDefaultAnimation(mode);
        }

        // False, with a logged error, when no state has that name.
        public bool Play(string animation)
        {
            return Play(animation, PlayMode.StopSameLayer);
        }

        public void CrossFade(string animation)
        {
            CrossFade(animation, 0.3f, PlayMode.StopSameLayer);
        }

        public void CrossFade(string animation, float fadeLength)
        {
            CrossFade(animation, fadeLength, PlayMode.StopSameLayer);
        }

        public void Blend(string animation)
        {
            Blend(animation, 1.0f, 0.3f);
        }

        public void Blend(string animation, float targetWeight)
        {
            Blend(animation, targetWeight, 0.3f);
        }

        public AnimationState CrossFadeQueued(string animation)
        {
            return CrossFadeQueued(animation, 0.3f, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        public AnimationState CrossFadeQueued(string animation, float fadeLength)
        {
            return CrossFadeQueued(animation, fadeLength, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        public AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue)
        {
            return CrossFadeQueued(animation, fadeLength, queue, PlayMode.StopSameLayer);
        }

        // The whole clip under the new name.
        public void AddClip(AnimationClip clip, string newName)
        {
            AddClip(clip, newName, int.MinValue, int.MaxValue, false);
        }

        public void AddClip(AnimationClip clip, string newName, int firstFrame, int lastFrame)
        {
            AddClip(clip, newName, firstFrame, lastFrame, false);
        }

        public void RemoveClip(string clipName)
        {
            RemoveClip2(clipName);
        }

        public IEnumerator GetEnumerator()
        {
            int count = GetStateCount();
            for (int i = 0; i < count; ++i)
                yield return GetStateAtIndex(i);
        }

        public AnimationState PlayQueued(string animation)
        {
            return PlayQueued(animation, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        public AnimationState PlayQueued(string animation, QueueMode queue)
        {
            return PlayQueued(animation, queue, PlayMode.StopSameLayer);
        }
    }

    // Curves and events played by an Animation. A script's clip (new AnimationClip()) is empty.
    public sealed partial class AnimationClip : Object
    {
    }
}
