using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The control-ID list of a GUI state. The engine constructs it with the address of the native
    // list, which stays in the first field.
    [StructLayout(LayoutKind.Sequential)]
    internal sealed partial class IDList
    {
        internal IntPtr m_Ptr;

        internal IDList(IntPtr ptr)
        {
            m_Ptr = ptr;
        }
    }

    // The look of a GUI control. Its first field is the native style.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        internal IntPtr m_Ptr;
    }

    // A GUI event. The object holds the engine's event record inline, in the record's order; the
    // engine passes the address of that record to its GUI code.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        private int m_Type;
        private Vector2 m_MousePosition;
        private Vector2 m_Delta;
        private int m_Button;
        private int m_Modifiers;
        private float m_Pressure;
        private int m_ClickCount;
        private char m_Character;
        private short m_KeyCode;
        private IntPtr m_CommandName;
    }

    // The GUI's clip stack: groups and scroll views push their rectangles on it.
    internal sealed partial class GUIClip
    {
    }

    // Settings of the GUI's text editing.
    public sealed partial class GUISettings
    {
        public float cursorFlashSpeed
        {
            get { return Internal_GetCursorFlashSpeed(); }
        }
    }
}
