using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // A float curve of keys. Its first field is the native curve it owns.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class AnimationCurve
    {
        internal IntPtr m_Ptr;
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
