using System;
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

    // The animation component and its clips, as the game object's shortcut and SampleAnimation
    // see them; the rest of their members come with the animation bindings.
    public sealed partial class Animation : Behaviour
    {
        // Stops the state of that name and the queued copies of it.
        public void Stop(string name)
        {
            Internal_StopByName(name);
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

    public sealed partial class AnimationClip : Object
    {
    }
}
