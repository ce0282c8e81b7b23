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

    // The animation component and its clips, as the game object's shortcut and SampleAnimation
    // see them; their own members come with the animation bindings.
    public sealed partial class Animation : Behaviour
    {
    }

    public sealed partial class AnimationClip : Object
    {
    }
}
