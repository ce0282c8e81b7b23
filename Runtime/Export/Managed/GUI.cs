using System;
using System.Collections.Generic;

namespace QuarnEngine
{
    public enum ScaleMode
    {
        StretchToFill = 0,
        ScaleAndCrop = 1,
        ScaleToFit = 2,
    }

    // The immediate-mode GUI: every control is one call made in OnGUI, once per event; it handles
    // the event (a click, a key, a drag) and, on repaint, draws itself through its style.
    public partial class GUI
    {
        public delegate void WindowFunction(int id);

        // The skin of the running OnGUI; null stands for the built-in one.
        internal static GUISkin s_Skin;
        private static Color s_Color = Color.white;
        private static Color s_BackgroundColor = Color.white;
        private static Color s_ContentColor = Color.white;
        private static bool s_Enabled = true;
        private static bool s_Changed;

        // Hints that keep one kind of control's IDs apart from another's.
        private static readonly int s_BoxHash = "Box".GetHashCode();
        private static readonly int s_ButtonHash = "Button".GetHashCode();
        private static readonly int s_RepeatButtonHash = "repeatButton".GetHashCode();
        private static readonly int s_ToggleHash = "Toggle".GetHashCode();
        private static readonly int s_TextFieldHash = "TextField".GetHashCode();
        private static readonly int s_PasswordFieldHash = "PasswordField".GetHashCode();
        private static readonly int s_SliderHash = "Slider".GetHashCode();
        private static readonly int s_BeginGroupHash = "BeginGroup".GetHashCode();
        private static readonly int s_ScrollviewHash = "scrollView".GetHashCode();
        private static readonly int s_WindowHash = "Window".GetHashCode();
        private static readonly int s_DragWindowHash = "DragWindow".GetHashCode();

        public static float scrollStepSize = 10;

        // ---- State ----

        public static GUISkin skin
        {
            get { return !ReferenceEquals(s_Skin, null) ? s_Skin : GUIUtility.GetDefaultSkin(); }
            set
            {
                s_Skin = value;
                GUISkin current = skin;
                if (!ReferenceEquals(current, null))
                    current.MakeCurrent();
            }
        }

        public static Color color
        {
            get { return s_Color; }
            set
            {
                s_Color = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static Color backgroundColor
        {
            get { return s_BackgroundColor; }
            set
            {
                s_BackgroundColor = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static Color contentColor
        {
            get { return s_ContentColor; }
            set
            {
                s_ContentColor = value;
                Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            }
        }

        public static bool enabled
        {
            get { return s_Enabled; }
            set
            {
                s_Enabled = value;
                Internal_SetEnabled(value);
            }
        }

        // Whether a control changed its value since this was last cleared.
        public static bool changed
        {
            get { return s_Changed; }
            set { s_Changed = value; }
        }

        public static Matrix4x4 matrix
        {
            get { return GUIClip.GetMatrix(); }
            set { GUIClip.SetMatrixForCurrent(value); }
        }

        // Every OnGUI starts with the built-in skin, white colours, the GUI enabled.
        internal static void BeginScript()
        {
            s_Skin = null;
            GUISkin current = skin;
            if (!ReferenceEquals(current, null))
                current.MakeCurrent();
            s_Color = Color.white;
            s_BackgroundColor = Color.white;
            s_ContentColor = Color.white;
            Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
            s_Enabled = true;
            Internal_SetEnabled(true);
            s_Changed = false;
        }

        private static bool IsRepaint
        {
            get { return Event.current.type == EventType.Repaint; }
        }

        // ---- Label, box, texture ----

        public static void Label(Rect position, string text) { Label(position, GUIContent.Temp(text), skin.label); }
        public static void Label(Rect position, Texture image) { Label(position, GUIContent.Temp(image), skin.label); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, skin.label); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, GUIContent.Temp(text), style); }
        public static void Label(Rect position, Texture image, GUIStyle style) { Label(position, GUIContent.Temp(image), style); }

        public static void Label(Rect position, GUIContent content, GUIStyle style)
        {
            if (IsRepaint)
                style.Draw(position, content, false, false, false, false);
        }

        public static void Box(Rect position, string text) { Box(position, GUIContent.Temp(text), skin.box); }
        public static void Box(Rect position, Texture image) { Box(position, GUIContent.Temp(image), skin.box); }
        public static void Box(Rect position, GUIContent content) { Box(position, content, skin.box); }
        public static void Box(Rect position, string text, GUIStyle style) { Box(position, GUIContent.Temp(text), style); }
        public static void Box(Rect position, Texture image, GUIStyle style) { Box(position, GUIContent.Temp(image), style); }

        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_BoxHash, FocusType.Passive);
            if (IsRepaint)
                style.Draw(position, content, id);
        }

        public static void DrawTexture(Rect position, Texture image)
        {
            DrawTexture(position, image, ScaleMode.StretchToFill, true, 0);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode)
        {
            DrawTexture(position, image, scaleMode, true, 0);
        }

        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend)
        {
            DrawTexture(position, image, scaleMode, alphaBlend, 0);
        }

        // The picture fitted into the rect as the mode says, tinted by the GUI colour.
        public static void DrawTexture(Rect position, Texture image, ScaleMode scaleMode, bool alphaBlend,
                                       float imageAspect)
        {
            if (!IsRepaint)
                return;
            if (image == null)
            {
                Debug.LogWarning("null texture passed to GUI.DrawTexture");
                return;
            }
            if (imageAspect == 0)
                imageAspect = (float)image.width / image.height;
            // Both materials multiply the picture by the tint as it is (neither doubles it): the
            // blending one takes it from the vertices, the blitting one from its "_Color".
            Material material = alphaBlend ? blendMaterial : blitMaterial;
            Color tint = s_Color;
            tint.r *= s_ContentColor.r;
            tint.g *= s_ContentColor.g;
            tint.b *= s_ContentColor.b;
            tint.a *= s_ContentColor.a;
            if (!alphaBlend)
                material.color = tint;
            Rect source = new Rect(0, 0, 1, 1);
            float destAspect = position.width / position.height;
            if (scaleMode == ScaleMode.ScaleAndCrop)
            {
                if (destAspect > imageAspect)
                {
                    float h = imageAspect / destAspect;
                    source = new Rect(0, (1 - h) * 0.5f, 1, h);
                }
                else
                {
                    float w = destAspect / imageAspect;
                    source = new Rect(0.5f - w * 0.5f, 0, w, 1);
                }
            }
            else if (scaleMode == ScaleMode.ScaleToFit)
            {
                if (destAspect > imageAspect)
                {
                    float w = imageAspect / destAspect;
                    position = new Rect(position.x + position.width * (1 - w) * 0.5f, position.y, w * position.width,
                                        position.height);
                }
                else
                {
                    float h = destAspect / imageAspect;
                    position = new Rect(position.x, position.y + position.height * (1 - h) * 0.5f, position.width,
                                        h * position.height);
                }
            }
            Graphics.DrawTexture(position, image, source, 0, 0, 0, 0, tint, material);
        }

        // ---- Buttons and toggles ----

        public static bool Button(Rect position, string text) { return Button(position, GUIContent.Temp(text), skin.button); }
        public static bool Button(Rect position, Texture image) { return Button(position, GUIContent.Temp(image), skin.button); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, skin.button); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, GUIContent.Temp(text), style); }
        public static bool Button(Rect position, Texture image, GUIStyle style) { return Button(position, GUIContent.Temp(image), style); }

        // True on the release of a press that began inside, with the mouse still inside; or when
        // the focused button hears space or return.
        public static bool Button(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ButtonHash, FocusType.Native);
            return DoButton(position, id, content, style, false);
        }

        public static bool RepeatButton(Rect position, string text) { return RepeatButton(position, GUIContent.Temp(text), skin.button); }
        public static bool RepeatButton(Rect position, Texture image) { return RepeatButton(position, GUIContent.Temp(image), skin.button); }
        public static bool RepeatButton(Rect position, GUIContent content) { return RepeatButton(position, content, skin.button); }
        public static bool RepeatButton(Rect position, string text, GUIStyle style) { return RepeatButton(position, GUIContent.Temp(text), style); }
        public static bool RepeatButton(Rect position, Texture image, GUIStyle style) { return RepeatButton(position, GUIContent.Temp(image), style); }

        // True in every event while it is held with the mouse inside.
        public static bool RepeatButton(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_RepeatButtonHash, FocusType.Native);
            return DoButton(position, id, content, style, true);
        }

        private static bool DoButton(Rect position, int id, GUIContent content, GUIStyle style, bool repeat)
        {
            Event evt = Event.current;
            switch (evt.type)
            {
            case EventType.MouseDown:
                if (s_Enabled && position.Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    evt.Use();
                    return repeat;
                }
                return false;
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    evt.Use();
                    return !repeat && position.Contains(evt.mousePosition);
                }
                return false;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                    evt.Use();
                return repeat && GUIUtility.hotControl == id && position.Contains(evt.mousePosition);
            case EventType.KeyDown:
                if (!repeat && GUIUtility.keyboardControl == id && s_Enabled &&
                    (evt.character == ' ' || evt.character == '\n' || evt.keyCode == KeyCode.Space ||
                     evt.keyCode == KeyCode.Return || evt.keyCode == KeyCode.KeypadEnter))
                {
                    evt.Use();
                    s_Changed = true;
                    return true;
                }
                return false;
            case EventType.Repaint:
                style.Draw(position, content, id);
                return repeat && GUIUtility.hotControl == id && position.Contains(evt.mousePosition);
            }
            return false;
        }

        public static bool Toggle(Rect position, bool value, string text) { return Toggle(position, value, GUIContent.Temp(text), skin.toggle); }
        public static bool Toggle(Rect position, bool value, Texture image) { return Toggle(position, value, GUIContent.Temp(image), skin.toggle); }
        public static bool Toggle(Rect position, bool value, GUIContent content) { return Toggle(position, value, content, skin.toggle); }
        public static bool Toggle(Rect position, bool value, string text, GUIStyle style) { return Toggle(position, value, GUIContent.Temp(text), style); }
        public static bool Toggle(Rect position, bool value, Texture image, GUIStyle style) { return Toggle(position, value, GUIContent.Temp(image), style); }

        // Flips on a click, drawn "on" while set.
        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ToggleHash, FocusType.Native);
            Event evt = Event.current;
            switch (evt.type)
            {
            case EventType.MouseDown:
            case EventType.MouseUp:
            case EventType.MouseDrag:
            case EventType.KeyDown:
                if (DoButton(position, id, content, style, false))
                {
                    s_Changed = true;
                    return !value;
                }
                return value;
            case EventType.Repaint:
                style.Draw(position, content, id, value);
                return value;
            }
            return value;
        }

        public static int Toolbar(Rect position, int selected, string[] texts)
        {
            return Toolbar(position, selected, ToContents(texts), skin.button);
        }

        public static int Toolbar(Rect position, int selected, GUIContent[] contents, GUIStyle style)
        {
            int count = contents.Length;
            if (count == 0)
                return selected;
            float width = position.width / count;
            for (int i = 0; i < count; ++i)
            {
                Rect cell = new Rect(position.x + i * width, position.y, width, position.height);
                if (Toggle(cell, i == selected, contents[i], style) != (i == selected))
                    selected = i;
            }
            return selected;
        }

        private static GUIContent[] ToContents(string[] texts)
        {
            GUIContent[] contents = new GUIContent[texts.Length];
            for (int i = 0; i < texts.Length; ++i)
                contents[i] = new GUIContent(texts[i]);
            return contents;
        }

        // ---- Text fields ----

        public static string TextField(Rect position, string text) { return TextField(position, text, -1, skin.textField); }
        public static string TextField(Rect position, string text, int maxLength) { return TextField(position, text, maxLength, skin.textField); }
        public static string TextField(Rect position, string text, GUIStyle style) { return TextField(position, text, -1, style); }

        public static string TextField(Rect position, string text, int maxLength, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_TextFieldHash, FocusType.Keyboard);
            return TextEditing.DoTextField(position, id, text, maxLength, style, false, '\0');
        }

        public static string PasswordField(Rect position, string password, char maskChar)
        {
            return PasswordField(position, password, maskChar, -1, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, int maxLength)
        {
            return PasswordField(position, password, maskChar, maxLength, skin.textField);
        }

        public static string PasswordField(Rect position, string password, char maskChar, GUIStyle style)
        {
            return PasswordField(position, password, maskChar, -1, style);
        }

        // Edits the real text while it shows the mask character in its place.
        public static string PasswordField(Rect position, string password, char maskChar, int maxLength, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_PasswordFieldHash, FocusType.Keyboard);
            return TextEditing.DoTextField(position, id, password, maxLength, style, false, maskChar);
        }

        public static string TextArea(Rect position, string text) { return TextArea(position, text, -1, skin.textArea); }
        public static string TextArea(Rect position, string text, int maxLength) { return TextArea(position, text, maxLength, skin.textArea); }
        public static string TextArea(Rect position, string text, GUIStyle style) { return TextArea(position, text, -1, style); }

        public static string TextArea(Rect position, string text, int maxLength, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_TextFieldHash, FocusType.Keyboard);
            return TextEditing.DoTextField(position, id, text, maxLength, style, true, '\0');
        }

        // ---- Sliders and scrollbars ----

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            return Slider(position, value, 0, leftValue, rightValue, skin.horizontalSlider, skin.horizontalSliderThumb, true);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue,
                                             GUIStyle slider, GUIStyle thumb)
        {
            return Slider(position, value, 0, leftValue, rightValue, slider, thumb, true);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            return Slider(position, value, 0, topValue, bottomValue, skin.verticalSlider, skin.verticalSliderThumb, false);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue,
                                           GUIStyle slider, GUIStyle thumb)
        {
            return Slider(position, value, 0, topValue, bottomValue, slider, thumb, false);
        }

        // A value between start and end picked by dragging a thumb along the track; `size` is the
        // thumb's share of the range (scrollbars), 0 for a thumb of its style's own size.
        public static float Slider(Rect position, float value, float size, float start, float end, GUIStyle slider,
                                   GUIStyle thumb, bool horiz)
        {
            int id = GUIUtility.GetControlID(s_SliderHash, FocusType.Native);
            return SliderHandler.Do(position, value, size, start, end, slider, thumb, horiz, id);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue)
        {
            return Scrollbar(position, value, size, leftValue, rightValue, skin.horizontalScrollbar,
                             skin.horizontalScrollbarThumb, skin.horizontalScrollbarLeftButton,
                             skin.horizontalScrollbarRightButton, true);
        }

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue, GUIStyle style)
        {
            return Scrollbar(position, value, size, leftValue, rightValue, style, skin.horizontalScrollbarThumb,
                             skin.horizontalScrollbarLeftButton, skin.horizontalScrollbarRightButton, true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue)
        {
            return Scrollbar(position, value, size, topValue, bottomValue, skin.verticalScrollbar,
                             skin.verticalScrollbarThumb, skin.verticalScrollbarUpButton,
                             skin.verticalScrollbarDownButton, false);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue, GUIStyle style)
        {
            return Scrollbar(position, value, size, topValue, bottomValue, style, skin.verticalScrollbarThumb,
                             skin.verticalScrollbarUpButton, skin.verticalScrollbarDownButton, false);
        }

        // A slider with a step button at each end (their styles' fixed size along the bar; none
        // when that is 0).
        internal static float Scrollbar(Rect position, float value, float size, float start, float end, GUIStyle style,
                                        GUIStyle thumb, GUIStyle lower, GUIStyle upper, bool horiz)
        {
            float lowerSize = horiz ? lower.fixedWidth : lower.fixedHeight;
            float upperSize = horiz ? upper.fixedWidth : upper.fixedHeight;
            Rect lowerRect, upperRect, track;
            if (horiz)
            {
                lowerRect = new Rect(position.x, position.y, lowerSize, position.height);
                upperRect = new Rect(position.x + position.width - upperSize, position.y, upperSize, position.height);
                track = new Rect(position.x + lowerSize, position.y, position.width - lowerSize - upperSize, position.height);
            }
            else
            {
                lowerRect = new Rect(position.x, position.y, position.width, lowerSize);
                upperRect = new Rect(position.x, position.y + position.height - upperSize, position.width, upperSize);
                track = new Rect(position.x, position.y + lowerSize, position.width, position.height - lowerSize - upperSize);
            }
            value = Slider(track, value, size, start, end, style, thumb, horiz);
            float step = start < end ? scrollStepSize : -scrollStepSize;
            if (lowerSize > 0 && RepeatButton(lowerRect, GUIContent.none, lower) && Event.current.type == EventType.MouseDown)
                value -= step;
            if (upperSize > 0 && RepeatButton(upperRect, GUIContent.none, upper) && Event.current.type == EventType.MouseDown)
                value += step;
            float min = Mathf.Min(start, end);
            float max = Mathf.Max(start, end) - Mathf.Abs(size);
            return max < min ? min : Mathf.Clamp(value, min, max);
        }

        // ---- Groups and scroll views ----

        public static void BeginGroup(Rect position) { BeginGroup(position, GUIContent.none, GUIStyle.none); }
        public static void BeginGroup(Rect position, string text) { BeginGroup(position, GUIContent.Temp(text), GUIStyle.none); }
        public static void BeginGroup(Rect position, Texture image) { BeginGroup(position, GUIContent.Temp(image), GUIStyle.none); }
        public static void BeginGroup(Rect position, GUIContent content) { BeginGroup(position, content, GUIStyle.none); }
        public static void BeginGroup(Rect position, GUIStyle style) { BeginGroup(position, GUIContent.none, style); }
        public static void BeginGroup(Rect position, string text, GUIStyle style) { BeginGroup(position, GUIContent.Temp(text), style); }
        public static void BeginGroup(Rect position, Texture image, GUIStyle style) { BeginGroup(position, GUIContent.Temp(image), style); }

        // Until EndGroup, (0, 0) is the group's top left corner and nothing is drawn outside it.
        public static void BeginGroup(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_BeginGroupHash, FocusType.Passive);
            if (IsRepaint && (content != GUIContent.none || style != GUIStyle.none))
                style.Draw(position, content, id);
            GUIClip.PushForCurrent(position, Vector2.zero, Vector2.zero, false);
        }

        public static void EndGroup()
        {
            GUIClip.PopForCurrent();
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false, skin.horizontalScrollbar,
                                   skin.verticalScrollbar, skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   skin.horizontalScrollbar, skin.verticalScrollbar, skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false, horizontalScrollbar,
                                   verticalScrollbar, skin.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   horizontalScrollbar, verticalScrollbar, skin.scrollView);
        }

        // A window onto the view rect: scrollbars where the view is larger than the position (or
        // always, when asked); the wheel scrolls it while the mouse is over it. Until EndScrollView
        // the view's coordinates hold.
        internal static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                                bool alwaysShowHorizontal, bool alwaysShowVertical,
                                                GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                                GUIStyle background)
        {
            int id = GUIUtility.GetControlID(s_ScrollviewHash, FocusType.Passive);
            Event evt = Event.current;
            float barHeight = horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
            float barWidth = verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
            Rect clip = position;
            bool needH = alwaysShowHorizontal || viewRect.width > clip.width;
            bool needV = alwaysShowVertical || viewRect.height > clip.height;
            if (needH)
            {
                clip.height -= barHeight;
                needV = needV || viewRect.height > clip.height;
            }
            if (needV)
            {
                clip.width -= barWidth;
                if (!needH && viewRect.width > clip.width)
                {
                    needH = true;
                    clip.height -= barHeight;
                }
            }
            if (evt.type == EventType.ScrollWheel && position.Contains(evt.mousePosition))
            {
                scrollPosition.x += evt.delta.x * 20;
                scrollPosition.y += evt.delta.y * 20;
                evt.Use();
            }
            if (IsRepaint && background != GUIStyle.none)
                background.Draw(position, GUIContent.none, id);
            if (needH)
                scrollPosition.x = HorizontalScrollbar(new Rect(position.x, position.y + clip.height + horizontalScrollbar.margin.top,
                                                                clip.width, horizontalScrollbar.fixedHeight),
                                                       scrollPosition.x, clip.width, 0, viewRect.width, horizontalScrollbar);
            else
                scrollPosition.x = 0;
            if (needV)
                scrollPosition.y = VerticalScrollbar(new Rect(position.x + clip.width + verticalScrollbar.margin.left, position.y,
                                                              verticalScrollbar.fixedWidth, clip.height),
                                                     scrollPosition.y, clip.height, 0, viewRect.height, verticalScrollbar);
            else
                scrollPosition.y = 0;
            scrollPosition.x = Mathf.Clamp(scrollPosition.x, 0, Mathf.Max(viewRect.width - clip.width, 0));
            scrollPosition.y = Mathf.Clamp(scrollPosition.y, 0, Mathf.Max(viewRect.height - clip.height, 0));
            GUIClip.PushForCurrent(clip, new Vector2(-scrollPosition.x - viewRect.x, -scrollPosition.y - viewRect.y), Vector2.zero,
                         false);
            return scrollPosition;
        }

        public static void EndScrollView()
        {
            GUIClip.PopForCurrent();
        }

        // ---- Windows ----

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            return WindowList.DoWindow(id, clientRect, func, GUIContent.Temp(text), skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, Texture image)
        {
            return WindowList.DoWindow(id, clientRect, func, GUIContent.Temp(image), skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent content)
        {
            return WindowList.DoWindow(id, clientRect, func, content, skin.window);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text, GUIStyle style)
        {
            return WindowList.DoWindow(id, clientRect, func, GUIContent.Temp(text), style);
        }

        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style)
        {
            return WindowList.DoWindow(id, clientRect, func, title, style);
        }

        // Inside a window's function: dragging in the rect (window coordinates) moves the window.
        public static void DragWindow(Rect position)
        {
            int id = GUIUtility.GetControlID(s_DragWindowHash, FocusType.Passive);
            WindowList.DoDragWindow(position, id);
        }

        public static void DragWindow()
        {
            DragWindow(new Rect(0, 0, 10000, 10000));
        }

        public static void FocusWindow(int windowID)
        {
            WindowList.Focus(windowID);
        }

        public static void BringWindowToFront(int windowID)
        {
            WindowList.ToFront(windowID);
        }

        public static void BringWindowToBack(int windowID)
        {
            WindowList.ToBack(windowID);
        }

        public static void UnfocusWindow()
        {
            WindowList.Focus(-1);
        }

        // The in-game windows' turn at an input event, before the scripts above depth 0.
        internal static void BeginWindows(Event evt, int skinMode, IDList idList, int instanceID)
        {
            try
            {
                WindowList.HandleInput(evt);
            }
            finally
            {
                GUIClip.End();
                GUIUtility.s_IDList = null;
            }
        }

        internal static void EndWindows()
        {
        }

        // After the script the windows come after: laid out on layout, drawn on repaint.
        internal static void EndWindowsOfScript(Event evt)
        {
            if (evt.type == EventType.Repaint)
                WindowList.Repaint(evt);
            else if (evt.type == EventType.Layout)
                WindowList.Layout(evt);
        }

        internal static int WindowHash
        {
            get { return s_WindowHash; }
        }
    }
}
