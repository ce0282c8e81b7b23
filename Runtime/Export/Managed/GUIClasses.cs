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

    // The look of a GUI control. Its first field is the native style, made with the managed style
    // and freed with it; the fields after it are what skins store and what Internal_ApplyToCache
    // copies into the native style.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        [NonSerialized] internal IntPtr m_Ptr;
        [SerializeField] private string m_Name = "";
        [SerializeField] private GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField] private GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField] private GUIStyleState m_Active = new GUIStyleState();
        [SerializeField] private GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField] private GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField] private GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField] private GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField] private GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField] private RectOffset m_Border = new RectOffset();
        [SerializeField] private RectOffset m_Padding = new RectOffset();
        [SerializeField] private RectOffset m_Margin = new RectOffset();
        [SerializeField] private RectOffset m_Overflow = new RectOffset();
        [SerializeField] private Font m_Font;
        [SerializeField] private int m_ImagePosition;
        [SerializeField] private int m_Alignment;
        [SerializeField] private bool m_WordWrap;
        [SerializeField] private int m_TextClipping;
        [SerializeField] private Vector2 m_ContentOffset;
        [SerializeField] private Vector2 m_ClipOffset;
        [SerializeField] private float m_FixedWidth;
        [SerializeField] private float m_FixedHeight;
        [SerializeField] private int m_FontSize;
        [SerializeField] private int m_FontStyle;

        public GUIStyle()
        {
            Init();
        }

        ~GUIStyle()
        {
            if (m_Ptr != IntPtr.Zero)
                Cleanup();
        }
    }

    // The background and text colour of one interaction state of a style.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyleState
    {
        [SerializeField] private Texture2D m_Background;
        [SerializeField] private Color m_TextColor = new Color(0, 0, 0, 1);
    }

    // Edge widths of a style's border, padding, margin or overflow.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class RectOffset
    {
        [SerializeField] private int m_Left;
        [SerializeField] private int m_Right;
        [SerializeField] private int m_Top;
        [SerializeField] private int m_Bottom;
    }

    // The arguments of GUIStyle.Internal_Draw: the content's text and image, the style, the rect.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawArguments
    {
        public string text;
        public Texture image;
        public IntPtr target;
        public Rect position;
    }

    // The arguments of GUIStyle.Internal_DrawWithTextSelection.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawWithTextSelectionArguments
    {
        public IntPtr target;
        public string text;
        public Texture image;
        public Rect position;
        public int firstPos;
        public int lastPos;
        public Color cursorColor;
        public Color selectionColor;
    }

    // A set of styles for the GUI's controls, stored as a script object (the built-in one is
    // "GameSkin/GameSkin.guiskin").
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUISkin : ScriptableObject
    {
        [SerializeField] private Font m_Font;
        [SerializeField] private GUIStyle m_box;
        [SerializeField] private GUIStyle m_button;
        [SerializeField] private GUIStyle m_toggle;
        [SerializeField] private GUIStyle m_label;
        [SerializeField] private GUIStyle m_textField;
        [SerializeField] private GUIStyle m_textArea;
        [SerializeField] private GUIStyle m_window;
        [SerializeField] private GUIStyle m_horizontalSlider;
        [SerializeField] private GUIStyle m_horizontalSliderThumb;
        [SerializeField] private GUIStyle m_verticalSlider;
        [SerializeField] private GUIStyle m_verticalSliderThumb;
        [SerializeField] private GUIStyle m_horizontalScrollbar;
        [SerializeField] private GUIStyle m_horizontalScrollbarThumb;
        [SerializeField] private GUIStyle m_horizontalScrollbarLeftButton;
        [SerializeField] private GUIStyle m_horizontalScrollbarRightButton;
        [SerializeField] private GUIStyle m_verticalScrollbar;
        [SerializeField] private GUIStyle m_verticalScrollbarThumb;
        [SerializeField] private GUIStyle m_verticalScrollbarUpButton;
        [SerializeField] private GUIStyle m_verticalScrollbarDownButton;
        [SerializeField] private GUIStyle m_ScrollView;
        [SerializeField] private GUIStyle[] m_CustomStyles;
        [SerializeField] private GUISettings m_Settings = new GUISettings();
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

    // Settings of the GUI's text editing, stored with a skin.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUISettings
    {
        [SerializeField] private bool m_DoubleClickSelectsWord = true;
        [SerializeField] private bool m_TripleClickSelectsLine = true;
        [SerializeField] private Color m_CursorColor = Color.white;
        [SerializeField] private float m_CursorFlashSpeed = -1;
        [SerializeField] private Color m_SelectionColor = new Color(0.5f, 0.5f, 1.0f, 1.0f);

        public float cursorFlashSpeed
        {
            get { return Internal_GetCursorFlashSpeed(); }
        }
    }
}
