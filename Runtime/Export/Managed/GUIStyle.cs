using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum TextAnchor
    {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8,
    }

    public enum ImagePosition
    {
        ImageLeft = 0,
        ImageAbove = 1,
        ImageOnly = 2,
        TextOnly = 3,
    }

    public enum TextClipping
    {
        Overflow = 0,
        Clip = 1,
    }

    public enum FontStyle
    {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        BoldAndItalic = 3,
    }

    // What a control shows: a text, an image or both, and a tooltip.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public class GUIContent
    {
        [SerializeField]
        private string m_Text = "";
        [SerializeField]
        private Texture m_Image;
        [SerializeField]
        private string m_Tooltip = "";

        // Shared by the GUI's own calls so that drawing a string allocates nothing.
        private static readonly GUIContent s_Text = new GUIContent();
        private static readonly GUIContent s_Image = new GUIContent();
        private static readonly GUIContent s_TextImage = new GUIContent();

        public static readonly GUIContent none = new GUIContent("");

        public GUIContent()
        {
        }

        public GUIContent(string text) : this(text, null, "")
        {
        }

        public GUIContent(Texture image) : this("", image, "")
        {
        }

        public GUIContent(string text, Texture image) : this(text, image, "")
        {
        }

        public GUIContent(string text, string tooltip) : this(text, null, tooltip)
        {
        }

        public GUIContent(Texture image, string tooltip) : this("", image, tooltip)
        {
        }

        public GUIContent(string text, Texture image, string tooltip)
        {
            m_Text = text;
            m_Image = image;
            m_Tooltip = tooltip;
        }

        public GUIContent(GUIContent src)
        {
            m_Text = src.m_Text;
            m_Image = src.m_Image;
            m_Tooltip = src.m_Tooltip;
        }

        public string text
        {
            get { return m_Text; }
            set { m_Text = value; }
        }

        public Texture image
        {
            get { return m_Image; }
            set { m_Image = value; }
        }

        public string tooltip
        {
            get { return m_Tooltip; }
            set { m_Tooltip = value; }
        }

        internal static GUIContent Temp(string t)
        {
            s_Text.m_Text = t;
            s_Text.m_Tooltip = "";
            return s_Text;
        }

        internal static GUIContent Temp(Texture i)
        {
            s_Image.m_Image = i;
            s_Image.m_Tooltip = "";
            return s_Image;
        }

        internal static GUIContent Temp(string t, Texture i)
        {
            s_TextImage.m_Text = t;
            s_TextImage.m_Image = i;
            s_TextImage.m_Tooltip = "";
            return s_TextImage;
        }
    }

    // The look of one interaction state of a style: its background and text colour. The engine
    // reads the two fields in this order.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyleState
    {
        [SerializeField]
        private Texture2D m_Background;
        [SerializeField]
        private Color m_TextColor = new Color(0, 0, 0, 1);
        [NonSerialized]
        internal GUIStyle m_Owner;

        public Texture2D background
        {
            get { return m_Background; }
            set
            {
                m_Background = value;
                Touch();
            }
        }

        public Color textColor
        {
            get { return m_TextColor; }
            set
            {
                m_TextColor = value;
                Touch();
            }
        }

        private void Touch()
        {
            if (m_Owner != null)
                m_Owner.m_Dirty = true;
        }
    }

    // Edge widths of a rect: a style's border, padding, margin and overflow. The engine reads the
    // four ints in this order.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed class RectOffset
    {
        [SerializeField]
        private int m_Left;
        [SerializeField]
        private int m_Right;
        [SerializeField]
        private int m_Top;
        [SerializeField]
        private int m_Bottom;
        [NonSerialized]
        internal GUIStyle m_Owner;

        public RectOffset()
        {
        }

        public RectOffset(int left, int right, int top, int bottom)
        {
            m_Left = left;
            m_Right = right;
            m_Top = top;
            m_Bottom = bottom;
        }

        public int left
        {
            get { return m_Left; }
            set { m_Left = value; Touch(); }
        }

        public int right
        {
            get { return m_Right; }
            set { m_Right = value; Touch(); }
        }

        public int top
        {
            get { return m_Top; }
            set { m_Top = value; Touch(); }
        }

        public int bottom
        {
            get { return m_Bottom; }
            set { m_Bottom = value; Touch(); }
        }

        public int horizontal
        {
            get { return m_Left + m_Right; }
        }

        public int vertical
        {
            get { return m_Top + m_Bottom; }
        }

        public Rect Add(Rect rect)
        {
            return new Rect(rect.x - m_Left, rect.y - m_Top, rect.width + m_Left + m_Right,
                            rect.height + m_Top + m_Bottom);
        }

        public Rect Remove(Rect rect)
        {
            return new Rect(rect.x + m_Left, rect.y + m_Top, rect.width - m_Left - m_Right,
                            rect.height - m_Top - m_Bottom);
        }

        internal void CopyFrom(RectOffset other)
        {
            m_Left = other.m_Left;
            m_Right = other.m_Right;
            m_Top = other.m_Top;
            m_Bottom = other.m_Bottom;
            Touch();
        }

        public override string ToString()
        {
            return "RectOffset (l:" + m_Left + " r:" + m_Right + " t:" + m_Top + " b:" + m_Bottom + ")";
        }

        private void Touch()
        {
            if (m_Owner != null)
                m_Owner.m_Dirty = true;
        }
    }

    // How one kind of control looks. The managed style is the record scripts edit and a skin
    // stores; the native style it holds is the copy the engine draws and measures with, brought up
    // to date before each use after any change. The engine reads the fields up to font style in
    // this order.
    [Serializable]
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        [NonSerialized]
        internal IntPtr m_Ptr;
        [SerializeField]
        private string m_Name = "";
        [SerializeField]
        private GUIStyleState m_Normal = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Hover = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Active = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_Focused = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnNormal = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnHover = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnActive = new GUIStyleState();
        [SerializeField]
        private GUIStyleState m_OnFocused = new GUIStyleState();
        [SerializeField]
        private RectOffset m_Border = new RectOffset();
        [SerializeField]
        private RectOffset m_Padding = new RectOffset();
        [SerializeField]
        private RectOffset m_Margin = new RectOffset();
        [SerializeField]
        private RectOffset m_Overflow = new RectOffset();
        [SerializeField]
        private Font m_Font;
        [SerializeField]
        private int m_ImagePosition;
        [SerializeField]
        private int m_Alignment;
        [SerializeField]
        private bool m_WordWrap;
        [SerializeField]
        private int m_TextClipping;
        [SerializeField]
        private Vector2 m_ContentOffset;
        [SerializeField]
        private Vector2 m_ClipOffset;
        [SerializeField]
        private float m_FixedWidth;
        [SerializeField]
        private float m_FixedHeight;
        [SerializeField]
        private int m_FontSize;
        [SerializeField]
        private int m_FontStyle;
        // Managed only: how the layout sizes the control.
        [SerializeField]
        private bool m_StretchWidth = true;
        [SerializeField]
        private bool m_StretchHeight;
        // The native copy is behind the fields.
        [NonSerialized]
        internal bool m_Dirty = true;

        private static GUIStyle s_None;

        public GUIStyle()
        {
            Init();
            Adopt();
        }

        public GUIStyle(GUIStyle other)
        {
            if (other == null)
                throw new ArgumentNullException("other");
            m_Name = other.m_Name;
            CopyState(m_Normal, other.m_Normal);
            CopyState(m_Hover, other.m_Hover);
            CopyState(m_Active, other.m_Active);
            CopyState(m_Focused, other.m_Focused);
            CopyState(m_OnNormal, other.m_OnNormal);
            CopyState(m_OnHover, other.m_OnHover);
            CopyState(m_OnActive, other.m_OnActive);
            CopyState(m_OnFocused, other.m_OnFocused);
            m_Border.CopyFrom(other.m_Border);
            m_Padding.CopyFrom(other.m_Padding);
            m_Margin.CopyFrom(other.m_Margin);
            m_Overflow.CopyFrom(other.m_Overflow);
            m_Font = other.m_Font;
            m_ImagePosition = other.m_ImagePosition;
            m_Alignment = other.m_Alignment;
            m_WordWrap = other.m_WordWrap;
            m_TextClipping = other.m_TextClipping;
            m_ContentOffset = other.m_ContentOffset;
            m_ClipOffset = other.m_ClipOffset;
            m_FixedWidth = other.m_FixedWidth;
            m_FixedHeight = other.m_FixedHeight;
            m_FontSize = other.m_FontSize;
            m_FontStyle = other.m_FontStyle;
            m_StretchWidth = other.m_StretchWidth;
            m_StretchHeight = other.m_StretchHeight;
            Init();
            Adopt();
        }

        ~GUIStyle()
        {
            if (m_Ptr != IntPtr.Zero)
                Cleanup();
        }

        // After a skin's fields were read in: the states and offsets may be new objects.
        internal void Apply()
        {
            Adopt();
            m_Dirty = true;
        }

        private static void CopyState(GUIStyleState to, GUIStyleState from)
        {
            to.background = from.background;
            to.textColor = from.textColor;
        }

        private void Adopt()
        {
            m_Normal.m_Owner = this;
            m_Hover.m_Owner = this;
            m_Active.m_Owner = this;
            m_Focused.m_Owner = this;
            m_OnNormal.m_Owner = this;
            m_OnHover.m_Owner = this;
            m_OnActive.m_Owner = this;
            m_OnFocused.m_Owner = this;
            m_Border.m_Owner = this;
            m_Padding.m_Owner = this;
            m_Margin.m_Owner = this;
            m_Overflow.m_Owner = this;
            m_Dirty = true;
        }

        // The native style, made on first use and brought up to date with the fields.
        internal IntPtr NativeStyle
        {
            get
            {
                if (m_Ptr == IntPtr.Zero)
                {
                    Init();
                    m_Dirty = true;
                }
                if (m_Dirty)
                {
                    Internal_ApplyToCache();
                    m_Dirty = false;
                }
                return m_Ptr;
            }
        }

        public static GUIStyle none
        {
            get
            {
                if (s_None == null)
                    s_None = new GUIStyle();
                return s_None;
            }
        }

        public string name
        {
            get { return m_Name; }
            set { m_Name = value; }
        }

        public GUIStyleState normal { get { return m_Normal; } set { m_Normal = Own(value); } }
        public GUIStyleState hover { get { return m_Hover; } set { m_Hover = Own(value); } }
        public GUIStyleState active { get { return m_Active; } set { m_Active = Own(value); } }
        public GUIStyleState focused { get { return m_Focused; } set { m_Focused = Own(value); } }
        public GUIStyleState onNormal { get { return m_OnNormal; } set { m_OnNormal = Own(value); } }
        public GUIStyleState onHover { get { return m_OnHover; } set { m_OnHover = Own(value); } }
        public GUIStyleState onActive { get { return m_OnActive; } set { m_OnActive = Own(value); } }
        public GUIStyleState onFocused { get { return m_OnFocused; } set { m_OnFocused = Own(value); } }
        public RectOffset border { get { return m_Border; } set { m_Border = Own(value); } }
        public RectOffset padding { get { return m_Padding; } set { m_Padding = Own(value); } }
        public RectOffset margin { get { return m_Margin; } set { m_Margin = Own(value); } }
        public RectOffset overflow { get { return m_Overflow; } set { m_Overflow = Own(value); } }

        private GUIStyleState Own(GUIStyleState state)
        {
            if (state == null)
                throw new ArgumentNullException("value");
            state.m_Owner = this;
            m_Dirty = true;
            return state;
        }

        private RectOffset Own(RectOffset offset)
        {
            if (offset == null)
                throw new ArgumentNullException("value");
            offset.m_Owner = this;
            m_Dirty = true;
            return offset;
        }

        public Font font { get { return m_Font; } set { m_Font = value; m_Dirty = true; } }
        public ImagePosition imagePosition
        {
            get { return (ImagePosition)m_ImagePosition; }
            set { m_ImagePosition = (int)value; m_Dirty = true; }
        }
        public TextAnchor alignment
        {
            get { return (TextAnchor)m_Alignment; }
            set { m_Alignment = (int)value; m_Dirty = true; }
        }
        public bool wordWrap { get { return m_WordWrap; } set { m_WordWrap = value; m_Dirty = true; } }
        public TextClipping clipping
        {
            get { return (TextClipping)m_TextClipping; }
            set { m_TextClipping = (int)value; m_Dirty = true; }
        }
        public Vector2 contentOffset
        {
            get { return m_ContentOffset; }
            set { m_ContentOffset = value; m_Dirty = true; }
        }
        internal Vector2 clipOffset
        {
            get { return m_ClipOffset; }
            set { m_ClipOffset = value; m_Dirty = true; }
        }
        public float fixedWidth { get { return m_FixedWidth; } set { m_FixedWidth = value; m_Dirty = true; } }
        public float fixedHeight { get { return m_FixedHeight; } set { m_FixedHeight = value; m_Dirty = true; } }
        public bool stretchWidth { get { return m_StretchWidth; } set { m_StretchWidth = value; } }
        public bool stretchHeight { get { return m_StretchHeight; } set { m_StretchHeight = value; } }
        public int fontSize { get { return m_FontSize; } set { m_FontSize = value; m_Dirty = true; } }
        public FontStyle fontStyle
        {
            get { return (FontStyle)m_FontStyle; }
            set { m_FontStyle = (int)value; m_Dirty = true; }
        }

        public float lineHeight
        {
            get { return Mathf.Round(Internal_GetLineHeight(NativeStyle)); }
        }

        public bool isHeightDependantOnWidth
        {
            get { return m_FixedHeight == 0 && m_WordWrap && m_ImagePosition != (int)ImagePosition.ImageOnly; }
        }

        // ---- Drawing ----

        public void Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.none, isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, string text, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.Temp(text), isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, Texture image, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            Draw(position, GUIContent.Temp(image), isHover, isActive, on, hasKeyboardFocus);
        }

        public void Draw(Rect position, GUIContent content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
        {
            if (Event.current != null && Event.current.type != EventType.Repaint)
            {
                Debug.LogError("Style.Draw may not be called if it is not a RepaintEvent");
                return;
            }
            NativeDraw(position, content, isHover, isActive, on, hasKeyboardFocus);
        }

        // The states a control of that ID shows: hover when the mouse is over it and no other
        // control is hot, active while it is hot, focused while it has the keyboard.
        public void Draw(Rect position, GUIContent content, int controlID)
        {
            Draw(position, content, controlID, false);
        }

        public void Draw(Rect position, GUIContent content, int controlID, bool on)
        {
            if (Event.current.type != EventType.Repaint)
                return;
            bool hot = GUIUtility.hotControl == controlID;
            bool hover = position.Contains(Event.current.mousePosition) &&
                         (GUIUtility.hotControl == 0 || hot) && GUI.enabled;
            bool focus = GUIUtility.keyboardControl == controlID && GUI.enabled &&
                         GUIUtility.CurrentScriptHasKeyboardFocus();
            NativeDraw(position, content, hover, hot && controlID != 0, on, focus);
        }

        public void DrawCursor(Rect position, GUIContent content, int controlID, int character)
        {
            if (Event.current.type != EventType.Repaint)
                return;
            Color cursorColor = GUI.skin.settings.cursorColor;
            float speed = GUI.skin.settings.cursorFlashSpeed;
            float blink = speed > 0 ? (Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) * speed % 1 : 0;
            if (speed == 0 || blink < 0.5f)
                NativeDrawCursor(position, content, character, cursorColor);
        }

        public void DrawWithTextSelection(Rect position, GUIContent content, int controlID, int firstSelectedCharacter,
                                          int lastSelectedCharacter)
        {
            if (Event.current.type != EventType.Repaint)
                return;
            bool focus = GUIUtility.keyboardControl == controlID && GUIUtility.CurrentScriptHasKeyboardFocus();
            Color cursorColor = GUI.skin.settings.cursorColor;
            float speed = GUI.skin.settings.cursorFlashSpeed;
            float blink = speed > 0 ? (Time.realtimeSinceStartup - Internal_GetCursorFlashOffset()) * speed % 1 : 0;
            if (speed != 0 && blink >= 0.5f)
                cursorColor.a = 0;
            bool hover = position.Contains(Event.current.mousePosition) && GUIUtility.hotControl == 0;
            NativeDrawWithTextSelection(position, content, hover, GUIUtility.hotControl == controlID, false, focus,
                                        false, firstSelectedCharacter, lastSelectedCharacter, cursorColor,
                                        GUI.skin.settings.selectionColor);
        }

        // ---- Measuring ----

        public Vector2 GetCursorPixelPosition(Rect position, GUIContent content, int cursorStringIndex)
        {
            return NativeGetCursorPixelPosition(position, content, cursorStringIndex);
        }

        public int GetCursorStringIndex(Rect position, GUIContent content, Vector2 cursorPixelPosition)
        {
            return NativeGetCursorStringIndex(position, content, cursorPixelPosition);
        }

        public Vector2 CalcSize(GUIContent content)
        {
            return NativeCalcSize(content);
        }

        // The size the content needs with this style's padding, and the room for its overflow
        // is not counted.
        public Vector2 CalcScreenSize(Vector2 contentSize)
        {
            return new Vector2(m_FixedWidth != 0 ? m_FixedWidth : Mathf.Ceil(contentSize.x + m_Padding.horizontal),
                               m_FixedHeight != 0 ? m_FixedHeight : Mathf.Ceil(contentSize.y + m_Padding.vertical));
        }

        public float CalcHeight(GUIContent content, float width)
        {
            return NativeCalcHeight(content, width);
        }

        public void CalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            NativeCalcMinMaxWidth(content, out minWidth, out maxWidth);
        }

        public override string ToString()
        {
            return "GUIStyle '" + m_Name + "'";
        }

        public static implicit operator GUIStyle(string str)
        {
            GUISkin skin = GUI.skin;
            return skin != null ? skin.GetStyle(str) : none;
        }
    }
}
