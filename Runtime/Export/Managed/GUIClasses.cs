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

        // The same hints in the same order give the same IDs in every event of a frame.
        internal int NextID(int hint)
        {
            return CalculateNextFromHintList(hint);
        }

        internal void Rewind()
        {
            ResetIdx();
        }

        internal void SkipTo(int id)
        {
            Internal_SkipToControlID(id);
        }
    }

    public enum EventType
    {
        MouseDown = 0,
        MouseUp = 1,
        MouseMove = 2,
        MouseDrag = 3,
        KeyDown = 4,
        KeyUp = 5,
        ScrollWheel = 6,
        Repaint = 7,
        Layout = 8,
        DragUpdated = 9,
        DragPerform = 10,
        Ignore = 11,
        Used = 12,
        ValidateCommand = 13,
        ExecuteCommand = 14,
        DragExited = 15,
    }

    [Flags]
    public enum EventModifiers
    {
        None = 0,
        Shift = 1,
        Control = 2,
        Alt = 4,
        Command = 8,
        Numeric = 16,
        CapsLock = 32,
        FunctionKey = 64,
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

        // The event the running OnGUI handles; set by the GUI before each call.
        private static Event s_Current;

        public Event()
        {
            m_Type = (int)EventType.Ignore;
        }

        public Event(Event other)
        {
            if (other == null)
                throw new ArgumentNullException("other");
            CopyInternal(other, this);
        }

        ~Event()
        {
            // Frees the record's command name.
            m_CommandName = ConvertStringToCString(m_CommandName, null);
        }

        public static Event current
        {
            get { return s_Current; }
            set { s_Current = value; }
        }

        public EventType type
        {
            get { return (EventType)m_Type; }
            set { m_Type = (int)value; }
        }

        // The type the event had before a control used it.
        public EventType rawType
        {
            get { return (EventType)m_Type; }
        }

        public Vector2 mousePosition
        {
            get { return m_MousePosition; }
            set { m_MousePosition = value; }
        }

        public Vector2 delta
        {
            get { return m_Delta; }
            set { m_Delta = value; }
        }

        public int button
        {
            get { return m_Button; }
            set { m_Button = value; }
        }

        public EventModifiers modifiers
        {
            get { return (EventModifiers)m_Modifiers; }
            set { m_Modifiers = (int)value; }
        }

        public float pressure
        {
            get { return m_Pressure; }
            set { m_Pressure = value; }
        }

        public int clickCount
        {
            get { return m_ClickCount; }
            set { m_ClickCount = value; }
        }

        public char character
        {
            get { return m_Character; }
            set { m_Character = value; }
        }

        public KeyCode keyCode
        {
            get { return (KeyCode)(ushort)m_KeyCode; }
            set { m_KeyCode = (short)value; }
        }

        public string commandName
        {
            get { return ConvertCStringToString(m_CommandName); }
            set { m_CommandName = ConvertStringToCString(m_CommandName, value); }
        }

        public bool shift
        {
            get { return (m_Modifiers & (int)EventModifiers.Shift) != 0; }
        }

        public bool control
        {
            get { return (m_Modifiers & (int)EventModifiers.Control) != 0; }
        }

        public bool alt
        {
            get { return (m_Modifiers & (int)EventModifiers.Alt) != 0; }
        }

        public bool command
        {
            get { return (m_Modifiers & (int)EventModifiers.Command) != 0; }
        }

        public bool isKey
        {
            get { return m_Type == (int)EventType.KeyDown || m_Type == (int)EventType.KeyUp; }
        }

        public bool isMouse
        {
            get { return m_Type >= (int)EventType.MouseDown && m_Type <= (int)EventType.MouseDrag; }
        }

        // Marks the event as handled: the controls after this one and the scripts below see it as
        // used.
        public void Use()
        {
            m_Type = (int)EventType.Used;
        }

        public override string ToString()
        {
            if (isKey)
                return "Event:" + type + "   Character:" + (int)m_Character + "   Modifiers:" + modifiers +
                       "   KeyCode:" + keyCode;
            if (isMouse)
                return "Event: " + type + "   Position: " + m_MousePosition + " Modifiers: " + modifiers;
            return "Event: " + type;
        }
    }

    // The GUI's clip stack: groups and scroll views push their rectangles on it.
    internal sealed partial class GUIClip
    {
        internal static void PushForCurrent(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
        {
            INTERNAL_CALL_Push(Event.current, ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }

        internal static void PopForCurrent()
        {
            Pop(Event.current);
        }

        internal static Vector2 Unclip(Vector2 pos)
        {
            INTERNAL_CALL_Unclip_Vector2(ref pos);
            return pos;
        }

        internal static Rect Unclip(Rect rect)
        {
            INTERNAL_CALL_Unclip_Rect(ref rect);
            return rect;
        }

        internal static Vector2 Clip(Vector2 absolutePos)
        {
            INTERNAL_CALL_Clip_Vector2(ref absolutePos);
            return absolutePos;
        }

        internal static Rect Clip(Rect absoluteRect)
        {
            return INTERNAL_CALL_Clip_Rect(ref absoluteRect);
        }

        internal static void SetMatrixForCurrent(Matrix4x4 m)
        {
            INTERNAL_CALL_SetMatrix(Event.current, ref m);
        }
    }

    // Settings of the GUI's text editing.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUISettings
    {
        [SerializeField]
        private bool m_DoubleClickSelectsWord = true;
        [SerializeField]
        private bool m_TripleClickSelectsLine = true;
        [SerializeField]
        private Color m_CursorColor = new Color(1, 1, 1, 1);
        [SerializeField]
        private float m_CursorFlashSpeed = -1;
        [SerializeField]
        private Color m_SelectionColor = new Color(0.5f, 0.5f, 1, 1);

        public bool doubleClickSelectsWord
        {
            get { return m_DoubleClickSelectsWord; }
            set { m_DoubleClickSelectsWord = value; }
        }

        public bool tripleClickSelectsLine
        {
            get { return m_TripleClickSelectsLine; }
            set { m_TripleClickSelectsLine = value; }
        }

        public Color cursorColor
        {
            get { return m_CursorColor; }
            set { m_CursorColor = value; }
        }

        // Blinks a second; a negative setting follows the system's caret blink time.
        public float cursorFlashSpeed
        {
            get { return m_CursorFlashSpeed >= 0 ? m_CursorFlashSpeed : Internal_GetCursorFlashSpeed(); }
            set { m_CursorFlashSpeed = value; }
        }

        public Color selectionColor
        {
            get { return m_SelectionColor; }
            set { m_SelectionColor = value; }
        }
    }
}
