using System;
using System.Collections.Generic;
using System.Runtime.Serialization;

namespace QuarnEngine
{
    // The styles of every control the GUI draws, a default font and the text-editing settings. The
    // built-in skin is a script behaviour of this class among the engine's own resources.
    [Serializable]
    public sealed partial class GUISkin : ScriptableObject
    {
        [SerializeField]
        private Font m_Font;
        [SerializeField]
        private GUIStyle m_box = new GUIStyle();
        [SerializeField]
        private GUIStyle m_button = new GUIStyle();
        [SerializeField]
        private GUIStyle m_toggle = new GUIStyle();
        [SerializeField]
        private GUIStyle m_label = new GUIStyle();
        [SerializeField]
        private GUIStyle m_textField = new GUIStyle();
        [SerializeField]
        private GUIStyle m_textArea = new GUIStyle();
        [SerializeField]
        private GUIStyle m_window = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalSlider = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalSliderThumb = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalSlider = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalSliderThumb = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalScrollbar = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalScrollbarThumb = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalScrollbarLeftButton = new GUIStyle();
        [SerializeField]
        private GUIStyle m_horizontalScrollbarRightButton = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalScrollbar = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalScrollbarThumb = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalScrollbarUpButton = new GUIStyle();
        [SerializeField]
        private GUIStyle m_verticalScrollbarDownButton = new GUIStyle();
        [SerializeField]
        private GUIStyle m_ScrollView = new GUIStyle();
        [SerializeField]
        private GUIStyle[] m_CustomStyles = new GUIStyle[0];
        [SerializeField]
        private GUISettings m_Settings = new GUISettings();

        // The styles by name, ignoring letter case; made on first look-up.
        [NonSerialized]
        private Dictionary<string, GUIStyle> m_Styles;

        public Font font
        {
            get { return m_Font; }
            set
            {
                m_Font = value;
                if (ReferenceEquals(GUI.skin, this))
                    GUIStyle.SetDefaultFont(m_Font);
            }
        }

        public GUIStyle box { get { return m_box; } set { m_box = value; m_Styles = null; } }
        public GUIStyle label { get { return m_label; } set { m_label = value; m_Styles = null; } }
        public GUIStyle textField { get { return m_textField; } set { m_textField = value; m_Styles = null; } }
        public GUIStyle textArea { get { return m_textArea; } set { m_textArea = value; m_Styles = null; } }
        public GUIStyle button { get { return m_button; } set { m_button = value; m_Styles = null; } }
        public GUIStyle toggle { get { return m_toggle; } set { m_toggle = value; m_Styles = null; } }
        public GUIStyle window { get { return m_window; } set { m_window = value; m_Styles = null; } }
        public GUIStyle horizontalSlider
        {
            get { return m_horizontalSlider; }
            set { m_horizontalSlider = value; m_Styles = null; }
        }
        public GUIStyle horizontalSliderThumb
        {
            get { return m_horizontalSliderThumb; }
            set { m_horizontalSliderThumb = value; m_Styles = null; }
        }
        public GUIStyle verticalSlider
        {
            get { return m_verticalSlider; }
            set { m_verticalSlider = value; m_Styles = null; }
        }
        public GUIStyle verticalSliderThumb
        {
            get { return m_verticalSliderThumb; }
            set { m_verticalSliderThumb = value; m_Styles = null; }
        }
        public GUIStyle horizontalScrollbar
        {
            get { return m_horizontalScrollbar; }
            set { m_horizontalScrollbar = value; m_Styles = null; }
        }
        public GUIStyle horizontalScrollbarThumb
        {
            get { return m_horizontalScrollbarThumb; }
            set { m_horizontalScrollbarThumb = value; m_Styles = null; }
        }
        public GUIStyle horizontalScrollbarLeftButton
        {
            get { return m_horizontalScrollbarLeftButton; }
            set { m_horizontalScrollbarLeftButton = value; m_Styles = null; }
        }
        public GUIStyle horizontalScrollbarRightButton
        {
            get { return m_horizontalScrollbarRightButton; }
            set { m_horizontalScrollbarRightButton = value; m_Styles = null; }
        }
        public GUIStyle verticalScrollbar
        {
            get { return m_verticalScrollbar; }
            set { m_verticalScrollbar = value; m_Styles = null; }
        }
        public GUIStyle verticalScrollbarThumb
        {
            get { return m_verticalScrollbarThumb; }
            set { m_verticalScrollbarThumb = value; m_Styles = null; }
        }
        public GUIStyle verticalScrollbarUpButton
        {
            get { return m_verticalScrollbarUpButton; }
            set { m_verticalScrollbarUpButton = value; m_Styles = null; }
        }
        public GUIStyle verticalScrollbarDownButton
        {
            get { return m_verticalScrollbarDownButton; }
            set { m_verticalScrollbarDownButton = value; m_Styles = null; }
        }
        public GUIStyle scrollView { get { return m_ScrollView; } set { m_ScrollView = value; m_Styles = null; } }
        public GUIStyle[] customStyles
        {
            get { return m_CustomStyles; }
            set { m_CustomStyles = value; m_Styles = null; }
        }
        public GUISettings settings { get { return m_Settings; } }

        private void BuildStyleCache()
        {
            m_Styles = new Dictionary<string, GUIStyle>(StringComparer.OrdinalIgnoreCase);
            Add("box", m_box);
            Add("button", m_button);
            Add("toggle", m_toggle);
            Add("label", m_label);
            Add("window", m_window);
            Add("textfield", m_textField);
            Add("textarea", m_textArea);
            Add("horizontalslider", m_horizontalSlider);
            Add("horizontalsliderthumb", m_horizontalSliderThumb);
            Add("verticalslider", m_verticalSlider);
            Add("verticalsliderthumb", m_verticalSliderThumb);
            Add("horizontalscrollbar", m_horizontalScrollbar);
            Add("horizontalscrollbarthumb", m_horizontalScrollbarThumb);
            Add("horizontalscrollbarleftbutton", m_horizontalScrollbarLeftButton);
            Add("horizontalscrollbarrightbutton", m_horizontalScrollbarRightButton);
            Add("verticalscrollbar", m_verticalScrollbar);
            Add("verticalscrollbarthumb", m_verticalScrollbarThumb);
            Add("verticalscrollbarupbutton", m_verticalScrollbarUpButton);
            Add("verticalscrollbardownbutton", m_verticalScrollbarDownButton);
            Add("scrollview", m_ScrollView);
            if (m_CustomStyles != null)
            {
                foreach (GUIStyle style in m_CustomStyles)
                {
                    if (style != null && !string.IsNullOrEmpty(style.name))
                        Add(style.name, style);
                }
            }
        }

        private void Add(string name, GUIStyle style)
        {
            if (style != null)
                m_Styles[name] = style;
        }

        // The style of that name; an error and GUIStyle.none when there is none.
        public GUIStyle GetStyle(string styleName)
        {
            GUIStyle style = FindStyle(styleName);
            if (style != null)
                return style;
            Debug.LogWarning("Unable to find style '" + styleName + "' in the skin " +
                             (Event.current != null ? Event.current.type.ToString() : "<called outside OnGUI>"));
            return GUIStyle.none;
        }

        // The style of that name, null when there is none.
        public GUIStyle FindStyle(string styleName)
        {
            if (styleName == null)
                return null;
            if (m_Styles == null)
                BuildStyleCache();
            GUIStyle style;
            return m_Styles.TryGetValue(styleName, out style) ? style : null;
        }

        internal void MakeCurrent()
        {
            GUIStyle.SetDefaultFont(m_Font);
        }

        public IEnumerator<GUIStyle> GetEnumerator()
        {
            if (m_Styles == null)
                BuildStyleCache();
            return m_Styles.Values.GetEnumerator();
        }

        // A skin built in code, for a player whose resources lack the built-in one: every style
        // without pictures, text in the GUI's default font, light on dark.
        internal static GUISkin CreatePlainSkin()
        {
            // Made without the engine: there is no script behind it to make it with, and it needs none.
            GUISkin skin = (GUISkin)FormatterServices.GetUninitializedObject(typeof(GUISkin));
            skin.m_box = new GUIStyle();
            skin.m_button = new GUIStyle();
            skin.m_toggle = new GUIStyle();
            skin.m_label = new GUIStyle();
            skin.m_textField = new GUIStyle();
            skin.m_textArea = new GUIStyle();
            skin.m_window = new GUIStyle();
            skin.m_horizontalSlider = new GUIStyle();
            skin.m_horizontalSliderThumb = new GUIStyle();
            skin.m_verticalSlider = new GUIStyle();
            skin.m_verticalSliderThumb = new GUIStyle();
            skin.m_horizontalScrollbar = new GUIStyle();
            skin.m_horizontalScrollbarThumb = new GUIStyle();
            skin.m_horizontalScrollbarLeftButton = new GUIStyle();
            skin.m_horizontalScrollbarRightButton = new GUIStyle();
            skin.m_verticalScrollbar = new GUIStyle();
            skin.m_verticalScrollbarThumb = new GUIStyle();
            skin.m_verticalScrollbarUpButton = new GUIStyle();
            skin.m_verticalScrollbarDownButton = new GUIStyle();
            skin.m_ScrollView = new GUIStyle();
            skin.m_CustomStyles = new GUIStyle[0];
            skin.m_Settings = new GUISettings();
            Color light = new Color(0.9f, 0.9f, 0.9f, 1);
            foreach (GUIStyle style in new GUIStyle[] {skin.m_box, skin.m_button, skin.m_toggle, skin.m_label,
                                                       skin.m_textField, skin.m_textArea, skin.m_window})
            {
                style.normal.textColor = light;
                style.hover.textColor = Color.white;
                style.active.textColor = Color.white;
                style.focused.textColor = Color.white;
                style.onNormal.textColor = light;
                style.padding = new RectOffset(4, 4, 3, 3);
                style.margin = new RectOffset(4, 4, 4, 4);
            }
            skin.m_box.alignment = TextAnchor.UpperCenter;
            skin.m_button.alignment = TextAnchor.MiddleCenter;
            skin.m_label.wordWrap = true;
            skin.m_label.padding = new RectOffset(0, 0, 3, 3);
            skin.m_textField.clipping = TextClipping.Clip;
            skin.m_textArea.clipping = TextClipping.Clip;
            skin.m_textArea.wordWrap = true;
            skin.m_window.alignment = TextAnchor.UpperCenter;
            skin.m_window.padding = new RectOffset(8, 8, 20, 8);
            skin.m_toggle.padding = new RectOffset(15, 0, 3, 3);
            skin.m_horizontalSlider.fixedHeight = 12;
            skin.m_horizontalSliderThumb.fixedWidth = 10;
            skin.m_horizontalSliderThumb.fixedHeight = 12;
            skin.m_verticalSlider.fixedWidth = 12;
            skin.m_verticalSliderThumb.fixedWidth = 12;
            skin.m_verticalSliderThumb.fixedHeight = 10;
            skin.m_horizontalScrollbar.fixedHeight = 15;
            skin.m_horizontalScrollbarThumb.fixedHeight = 13;
            skin.m_verticalScrollbar.fixedWidth = 15;
            skin.m_verticalScrollbarThumb.fixedWidth = 13;
            skin.m_horizontalSlider.stretchWidth = true;
            skin.m_verticalSlider.stretchHeight = true;
            skin.m_verticalSlider.stretchWidth = false;
            skin.m_verticalScrollbar.stretchHeight = true;
            skin.m_verticalScrollbar.stretchWidth = false;
            skin.m_horizontalScrollbar.stretchWidth = true;
            skin.m_Styles = null;
            return skin;
        }
    }
}
