using System;
using System.Collections.Generic;

namespace QuarnEngine
{
    // A size rule for one layout control (GUILayout.Width, ExpandWidth ...).
    public sealed class GUILayoutOption
    {
        internal enum Type
        {
            fixedWidth,
            fixedHeight,
            minWidth,
            maxWidth,
            minHeight,
            maxHeight,
            stretchWidth,
            stretchHeight,
        }

        internal Type type;
        internal float value;

        internal GUILayoutOption(Type type, float value)
        {
            this.type = type;
            this.value = value;
        }
    }

    // One laid-out rect: its least and greatest size on each axis (0 horizontal, 1 vertical),
    // whether it takes spare room, and where the layout put it.
    internal class GUILayoutEntry
    {
        internal readonly float[] min = new float[2];
        internal readonly float[] max = new float[2];
        internal readonly bool[] stretch = new bool[2];
        internal Rect rect;
        internal GUIStyle style;
        // Laid out on its own (an area), not by the group holding it.
        internal bool detached;

        internal RectOffset Margin
        {
            get { return style != null ? style.margin : s_NoMargin; }
        }

        private static readonly RectOffset s_NoMargin = new RectOffset();

        internal float MarginBefore(int axis)
        {
            return axis == 0 ? Margin.left : Margin.top;
        }

        internal float MarginAfter(int axis)
        {
            return axis == 0 ? Margin.right : Margin.bottom;
        }

        internal virtual void Calc(int axis)
        {
        }

        internal virtual void Set(int axis, float position, float size)
        {
            if (axis == 0)
            {
                rect.x = position;
                rect.width = size;
            }
            else
            {
                rect.y = position;
                rect.height = size;
            }
        }

        internal void ApplyOptions(GUILayoutOption[] options)
        {
            if (options == null)
                return;
            foreach (GUILayoutOption option in options)
            {
                switch (option.type)
                {
                case GUILayoutOption.Type.fixedWidth:
                    min[0] = max[0] = option.value;
                    stretch[0] = false;
                    break;
                case GUILayoutOption.Type.fixedHeight:
                    min[1] = max[1] = option.value;
                    stretch[1] = false;
                    break;
                case GUILayoutOption.Type.minWidth:
                    min[0] = option.value;
                    max[0] = Mathf.Max(max[0], min[0]);
                    break;
                case GUILayoutOption.Type.maxWidth:
                    max[0] = option.value;
                    min[0] = Mathf.Min(min[0], max[0]);
                    stretch[0] = false;
                    break;
                case GUILayoutOption.Type.minHeight:
                    min[1] = option.value;
                    max[1] = Mathf.Max(max[1], min[1]);
                    break;
                case GUILayoutOption.Type.maxHeight:
                    max[1] = option.value;
                    min[1] = Mathf.Min(min[1], max[1]);
                    stretch[1] = false;
                    break;
                case GUILayoutOption.Type.stretchWidth:
                    stretch[0] = option.value != 0;
                    break;
                case GUILayoutOption.Type.stretchHeight:
                    stretch[1] = option.value != 0;
                    break;
                }
            }
        }
    }

    // A control whose height follows its width (word-wrapped text).
    internal sealed class GUIWordWrapEntry : GUILayoutEntry
    {
        internal GUIContent content;
        private bool m_FixedHeight;

        internal GUIWordWrapEntry(GUIStyle style, GUIContent content, GUILayoutOption[] options)
        {
            this.style = style;
            this.content = new GUIContent(content);
            float minWidth, maxWidth;
            style.CalcMinMaxWidth(content, out minWidth, out maxWidth);
            min[0] = minWidth;
            max[0] = maxWidth;
            stretch[0] = style.stretchWidth;
            stretch[1] = style.stretchHeight;
            ApplyOptions(options);
            m_FixedHeight = min[1] != 0 || max[1] != 0;
        }

        internal override void Calc(int axis)
        {
            if (axis == 1 && !m_FixedHeight)
                min[1] = max[1] = style.CalcHeight(content, rect.width);
        }
    }

    // Controls in a row or a column, laid out by the sizes of what they hold.
    internal class GUILayoutGroup : GUILayoutEntry
    {
        internal readonly List<GUILayoutEntry> entries = new List<GUILayoutEntry>();
        internal bool isVertical = true;
        internal int cursor;
        // Sizes given by options, which the contents do not change.
        internal GUILayoutOption[] options;

        private RectOffset Padding
        {
            get { return style != null ? style.padding : s_NoPadding; }
        }

        private static readonly RectOffset s_NoPadding = new RectOffset();

        private float PaddingBefore(int axis)
        {
            return axis == 0 ? Padding.left : Padding.top;
        }

        private float PaddingAfter(int axis)
        {
            return axis == 0 ? Padding.right : Padding.bottom;
        }

        internal GUILayoutEntry Next()
        {
            if (cursor < entries.Count)
                return entries[cursor++];
            return null;
        }

        internal override void Calc(int axis)
        {
            bool along = (axis == 1) == isVertical;
            float least = 0, most = 0;
            bool anyStretch = false;
            foreach (GUILayoutEntry e in entries)
            {
                e.Calc(axis);
                if (e.detached)
                    continue;
                float margins = e.MarginBefore(axis) + e.MarginAfter(axis);
                if (along)
                {
                    least += e.min[axis] + margins;
                    most += e.max[axis] + margins;
                }
                else
                {
                    least = Mathf.Max(least, e.min[axis] + margins);
                    most = Mathf.Max(most, e.max[axis] + margins);
                }
                anyStretch |= e.stretch[axis];
            }
            float padding = PaddingBefore(axis) + PaddingAfter(axis);
            min[axis] = least + padding;
            max[axis] = Mathf.Max(most + padding, min[axis]);
            stretch[axis] = stretch[axis] || anyStretch;
            ApplyOptions(options);
        }

        internal override void Set(int axis, float position, float size)
        {
            base.Set(axis, position, size);
            float start = position + PaddingBefore(axis);
            float room = size - PaddingBefore(axis) - PaddingAfter(axis);
            bool along = (axis == 1) == isVertical;
            if (!along)
            {
                foreach (GUILayoutEntry e in entries)
                {
                    if (e.detached)
                        continue;
                    float inner = room - e.MarginBefore(axis) - e.MarginAfter(axis);
                    float s = e.stretch[axis] ? Mathf.Max(inner, e.min[axis]) : Mathf.Clamp(inner, e.min[axis], e.max[axis]);
                    e.Set(axis, start + e.MarginBefore(axis), s);
                }
                return;
            }
            float least = 0, most = 0;
            int stretchers = 0;
            foreach (GUILayoutEntry e in entries)
            {
                if (e.detached)
                    continue;
                room -= e.MarginBefore(axis) + e.MarginAfter(axis);
                least += e.min[axis];
                most += e.max[axis];
                if (e.stretch[axis])
                    ++stretchers;
            }
            float spare = room - least;
            float t = most > least ? Mathf.Clamp01(spare / (most - least)) : 0;
            float at = start;
            foreach (GUILayoutEntry e in entries)
            {
                if (e.detached)
                    continue;
                float s = e.min[axis];
                if (spare > 0)
                {
                    if (stretchers > 0)
                        s += e.stretch[axis] ? spare / stretchers : 0;
                    else
                        s += t * (e.max[axis] - e.min[axis]);
                }
                at += e.MarginBefore(axis);
                e.Set(axis, at, s);
                at += s + e.MarginAfter(axis);
            }
        }

        internal void Rewind()
        {
            cursor = 0;
            foreach (GUILayoutEntry e in entries)
            {
                GUILayoutGroup g = e as GUILayoutGroup;
                if (g != null)
                    g.Rewind();
            }
        }
    }

    // The layout state of the running OnGUI: its groups are recorded in the layout event and read
    // back, in the same order, in every later event of the frame.
    public partial class GUILayoutUtility
    {
        private sealed class LayoutCache
        {
            internal GUILayoutGroup topLevel = new GUILayoutGroup();
            internal readonly List<GUILayoutGroup> areas = new List<GUILayoutGroup>();
        }

        private static readonly Dictionary<int, LayoutCache> s_Caches = new Dictionary<int, LayoutCache>();
        private static LayoutCache s_Cache;
        private static GUILayoutGroup s_Current;
        private static readonly Stack<GUILayoutGroup> s_Stack = new Stack<GUILayoutGroup>();
        private static bool s_Enabled;
        private static readonly Rect s_NoRect = new Rect(0, 0, 1, 1);

        // The script's layout, made anew on the layout event.
        internal static void Begin(int instanceID, bool useLayout)
        {
            s_Enabled = useLayout;
            s_Stack.Clear();
            if (!useLayout)
            {
                s_Cache = null;
                s_Current = null;
                return;
            }
            Event evt = Event.current;
            if (evt.type == EventType.Layout || !s_Caches.TryGetValue(instanceID, out s_Cache))
            {
                s_Cache = new LayoutCache();
                s_Cache.topLevel.stretch[0] = true;
                s_Caches[instanceID] = s_Cache;
            }
            else
            {
                s_Cache.topLevel.Rewind();
                foreach (GUILayoutGroup area in s_Cache.areas)
                    area.Rewind();
            }
            s_Current = s_Cache.topLevel;
        }

        // At the end of the layout event: the script's rects from its groups' sizes.
        internal static void Layout()
        {
            if (s_Cache == null)
                return;
            GUILayoutGroup top = s_Cache.topLevel;
            LayOut(top, new Rect(0, 0, Screen.width, Screen.height));
            foreach (GUILayoutGroup area in s_Cache.areas)
                LayOut(area, area.rect);
        }

        private static void LayOut(GUILayoutGroup group, Rect within)
        {
            group.Calc(0);
            group.Set(0, within.x, within.width);
            group.Calc(1);
            group.Set(1, within.y, within.height);
        }

        // A window's function gets a layout of its own, inside the window's padding.
        private struct Saved
        {
            internal LayoutCache cache;
            internal GUILayoutGroup current;
            internal GUILayoutGroup[] stack;
            internal bool enabled;
        }

        private static readonly Stack<Saved> s_Saved = new Stack<Saved>();

        internal static void BeginWindow(GUILayoutGroup layout, GUIStyle style, Rect rect, Event evt)
        {
            Saved saved;
            saved.cache = s_Cache;
            saved.current = s_Current;
            saved.stack = s_Stack.ToArray();
            saved.enabled = s_Enabled;
            s_Saved.Push(saved);
            s_Stack.Clear();
            s_Cache = new LayoutCache();
            if (evt.type == EventType.Layout || layout == null)
            {
                layout = new GUILayoutGroup();
                layout.style = style;
                layout.stretch[0] = true;
            }
            else
            {
                layout.Rewind();
            }
            s_Cache.topLevel = layout;
            s_Current = layout;
            s_Enabled = true;
        }

        internal static GUILayoutGroup EndWindow(Rect rect, Event evt)
        {
            GUILayoutGroup layout = s_Cache.topLevel;
            if (evt.type == EventType.Layout)
            {
                // Inside the window: (0, 0) is its corner and the padding keeps off its title.
                LayOut(layout, new Rect(0, 0, rect.width, rect.height));
                foreach (GUILayoutGroup area in s_Cache.areas)
                    LayOut(area, area.rect);
            }
            Saved saved = s_Saved.Pop();
            s_Cache = saved.cache;
            s_Current = saved.current;
            s_Stack.Clear();
            for (int i = saved.stack.Length - 1; i >= 0; --i)
                s_Stack.Push(saved.stack[i]);
            s_Enabled = saved.enabled;
            return layout;
        }

        private static bool Check()
        {
            if (s_Current != null)
                return true;
            Debug.LogError(s_Enabled ? "GUILayout: Mismatched LayoutGroup."
                                     : "GUILayout cannot be used while useGUILayout is false");
            return false;
        }

        // The rect of the next control: recorded with its sizes on layout, read back afterwards.
        internal static Rect DoGetRect(GUILayoutEntry made)
        {
            if (!Check())
                return s_NoRect;
            if (Event.current.type == EventType.Layout)
            {
                s_Current.entries.Add(made);
                return s_NoRect;
            }
            GUILayoutEntry entry = s_Current.Next();
            if (entry == null)
            {
                Debug.LogError("GUILayout: Mismatched LayoutGroup." + Event.current.type);
                return s_NoRect;
            }
            return entry.rect;
        }

        public static Rect GetRect(GUIContent content, GUIStyle style)
        {
            return GetRect(content, style, null);
        }

        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            if (Event.current.type != EventType.Layout)
                return DoGetRect(null);
            GUILayoutEntry entry;
            if (style.isHeightDependantOnWidth)
            {
                entry = new GUIWordWrapEntry(style, content, options);
            }
            else
            {
                entry = new GUILayoutEntry();
                entry.style = style;
                Vector2 size = style.CalcSize(content);
                entry.min[0] = entry.max[0] = size.x;
                entry.min[1] = entry.max[1] = size.y;
                entry.stretch[0] = style.stretchWidth;
                entry.stretch[1] = style.stretchHeight;
                if (style.fixedWidth != 0)
                {
                    entry.min[0] = entry.max[0] = style.fixedWidth;
                    entry.stretch[0] = false;
                }
                if (style.fixedHeight != 0)
                {
                    entry.min[1] = entry.max[1] = style.fixedHeight;
                    entry.stretch[1] = false;
                }
                entry.ApplyOptions(options);
            }
            return DoGetRect(entry);
        }

        public static Rect GetRect(float width, float height, GUIStyle style, params GUILayoutOption[] options)
        {
            if (Event.current.type != EventType.Layout)
                return DoGetRect(null);
            GUILayoutEntry entry = new GUILayoutEntry();
            entry.style = style;
            entry.min[0] = entry.max[0] = width;
            entry.min[1] = entry.max[1] = height;
            entry.ApplyOptions(options);
            return DoGetRect(entry);
        }

        internal static GUILayoutGroup BeginGroup(bool vertical, GUIStyle style, GUILayoutOption[] options)
        {
            if (!Check())
                return null;
            GUILayoutGroup group;
            if (Event.current.type == EventType.Layout)
            {
                group = new GUILayoutGroup();
                group.isVertical = vertical;
                group.style = style;
                group.options = options;
                group.stretch[vertical ? 1 : 0] = false;
                group.ApplyOptions(options);
                s_Current.entries.Add(group);
            }
            else
            {
                group = s_Current.Next() as GUILayoutGroup;
                if (group == null)
                {
                    Debug.LogError("GUILayout: Mismatched LayoutGroup." + Event.current.type);
                    group = new GUILayoutGroup();
                }
                group.cursor = 0;
            }
            s_Stack.Push(s_Current);
            s_Current = group;
            return group;
        }

        internal static void EndGroup()
        {
            if (s_Stack.Count == 0)
            {
                Debug.LogError("GUILayout: Mismatched LayoutGroup.");
                return;
            }
            s_Current = s_Stack.Pop();
        }

        // An area: a column placed at a fixed rect, laid out on its own.
        internal static void BeginArea(Rect screenRect, GUIStyle style)
        {
            if (!Check())
                return;
            GUILayoutGroup area;
            if (Event.current.type == EventType.Layout)
            {
                area = new GUILayoutGroup();
                area.detached = true;
                area.style = style;
                area.rect = new Rect(0, 0, screenRect.width, screenRect.height);
                s_Current.entries.Add(area);
                s_Cache.areas.Add(area);
            }
            else
            {
                area = s_Current.Next() as GUILayoutGroup;
                if (area == null)
                {
                    Debug.LogError("GUILayout: Mismatched LayoutGroup." + Event.current.type);
                    area = new GUILayoutGroup();
                }
                area.cursor = 0;
            }
            s_Stack.Push(s_Current);
            s_Current = area;
        }
    }

    // The GUI controls placed by the layout instead of by rects.
    public partial class GUILayout
    {
        public static GUILayoutOption Width(float width) { return new GUILayoutOption(GUILayoutOption.Type.fixedWidth, width); }
        public static GUILayoutOption MinWidth(float minWidth) { return new GUILayoutOption(GUILayoutOption.Type.minWidth, minWidth); }
        public static GUILayoutOption MaxWidth(float maxWidth) { return new GUILayoutOption(GUILayoutOption.Type.maxWidth, maxWidth); }
        public static GUILayoutOption Height(float height) { return new GUILayoutOption(GUILayoutOption.Type.fixedHeight, height); }
        public static GUILayoutOption MinHeight(float minHeight) { return new GUILayoutOption(GUILayoutOption.Type.minHeight, minHeight); }
        public static GUILayoutOption MaxHeight(float maxHeight) { return new GUILayoutOption(GUILayoutOption.Type.maxHeight, maxHeight); }
        public static GUILayoutOption ExpandWidth(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.stretchWidth, expand ? 1 : 0); }
        public static GUILayoutOption ExpandHeight(bool expand) { return new GUILayoutOption(GUILayoutOption.Type.stretchHeight, expand ? 1 : 0); }

        public static void Label(string text, params GUILayoutOption[] options) { Label(GUIContent.Temp(text), GUI.skin.label, options); }
        public static void Label(Texture image, params GUILayoutOption[] options) { Label(GUIContent.Temp(image), GUI.skin.label, options); }
        public static void Label(GUIContent content, params GUILayoutOption[] options) { Label(content, GUI.skin.label, options); }
        public static void Label(string text, GUIStyle style, params GUILayoutOption[] options) { Label(GUIContent.Temp(text), style, options); }

        public static void Label(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Label(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static void Box(string text, params GUILayoutOption[] options) { Box(GUIContent.Temp(text), GUI.skin.box, options); }
        public static void Box(GUIContent content, params GUILayoutOption[] options) { Box(content, GUI.skin.box, options); }
        public static void Box(string text, GUIStyle style, params GUILayoutOption[] options) { Box(GUIContent.Temp(text), style, options); }

        public static void Box(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUI.Box(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool Button(string text, params GUILayoutOption[] options) { return Button(GUIContent.Temp(text), GUI.skin.button, options); }
        public static bool Button(Texture image, params GUILayoutOption[] options) { return Button(GUIContent.Temp(image), GUI.skin.button, options); }
        public static bool Button(GUIContent content, params GUILayoutOption[] options) { return Button(content, GUI.skin.button, options); }
        public static bool Button(string text, GUIStyle style, params GUILayoutOption[] options) { return Button(GUIContent.Temp(text), style, options); }

        public static bool Button(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Button(GUILayoutUtility.GetRect(content, style, options), content, style);
        }

        public static bool RepeatButton(string text, params GUILayoutOption[] options)
        {
            GUIContent content = GUIContent.Temp(text);
            return GUI.RepeatButton(GUILayoutUtility.GetRect(content, GUI.skin.button, options), content, GUI.skin.button);
        }

        public static bool Toggle(bool value, string text, params GUILayoutOption[] options) { return Toggle(value, GUIContent.Temp(text), GUI.skin.toggle, options); }
        public static bool Toggle(bool value, GUIContent content, params GUILayoutOption[] options) { return Toggle(value, content, GUI.skin.toggle, options); }
        public static bool Toggle(bool value, string text, GUIStyle style, params GUILayoutOption[] options) { return Toggle(value, GUIContent.Temp(text), style, options); }

        public static bool Toggle(bool value, GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            return GUI.Toggle(GUILayoutUtility.GetRect(content, style, options), value, content, style);
        }

        public static string TextField(string text, params GUILayoutOption[] options) { return TextField(text, -1, GUI.skin.textField, options); }
        public static string TextField(string text, int maxLength, params GUILayoutOption[] options) { return TextField(text, maxLength, GUI.skin.textField, options); }
        public static string TextField(string text, GUIStyle style, params GUILayoutOption[] options) { return TextField(text, -1, style, options); }

        public static string TextField(string text, int maxLength, GUIStyle style, params GUILayoutOption[] options)
        {
            Rect r = GUILayoutUtility.GetRect(GUIContent.Temp(text ?? ""), style, options);
            return GUI.TextField(r, text, maxLength, style);
        }

        public static string PasswordField(string password, char maskChar, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin.textField;
            Rect r = GUILayoutUtility.GetRect(GUIContent.Temp(new string(maskChar, (password ?? "").Length)), style, options);
            return GUI.PasswordField(r, password, maskChar, -1, style);
        }

        public static string TextArea(string text, params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin.textArea;
            Rect r = GUILayoutUtility.GetRect(GUIContent.Temp(text ?? ""), style, options);
            return GUI.TextArea(r, text, -1, style);
        }

        public static float HorizontalSlider(float value, float leftValue, float rightValue, params GUILayoutOption[] options)
        {
            GUIStyle slider = GUI.skin.horizontalSlider;
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, slider, options);
            return GUI.HorizontalSlider(r, value, leftValue, rightValue, slider, GUI.skin.horizontalSliderThumb);
        }

        public static float VerticalSlider(float value, float topValue, float bottomValue, params GUILayoutOption[] options)
        {
            GUIStyle slider = GUI.skin.verticalSlider;
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, slider, options);
            return GUI.VerticalSlider(r, value, topValue, bottomValue, slider, GUI.skin.verticalSliderThumb);
        }

        public static float HorizontalScrollbar(float value, float size, float leftValue, float rightValue,
                                                params GUILayoutOption[] options)
        {
            GUIStyle style = GUI.skin.horizontalScrollbar;
            Rect r = GUILayoutUtility.GetRect(GUIContent.none, style, options);
            return GUI.HorizontalScrollbar(r, value, size, leftValue, rightValue, style);
        }

        public static void Space(float pixels)
        {
            GUILayoutGroup current = CurrentGroup();
            bool vertical = current == null || current.isVertical;
            if (vertical)
                GUILayoutUtility.GetRect(0, pixels, GUIStyle.none, Height(pixels));
            else
                GUILayoutUtility.GetRect(pixels, 0, GUIStyle.none, Width(pixels));
        }

        public static void FlexibleSpace()
        {
            GUILayoutGroup current = CurrentGroup();
            bool vertical = current == null || current.isVertical;
            GUILayoutUtility.GetRect(0, 0, GUIStyle.none, vertical ? ExpandHeight(true) : ExpandWidth(true));
        }

        private static GUILayoutGroup CurrentGroup()
        {
            return GUILayoutUtility.CurrentGroupForSpace();
        }

        public static void BeginHorizontal(params GUILayoutOption[] options) { BeginHorizontal(GUIStyle.none, options); }

        public static void BeginHorizontal(GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutGroup g = GUILayoutUtility.BeginGroup(false, style, options);
            if (g != null && style != GUIStyle.none && Event.current.type == EventType.Repaint)
                style.Draw(g.rect, false, false, false, false);
        }

        public static void EndHorizontal() { GUILayoutUtility.EndGroup(); }

        public static void BeginVertical(params GUILayoutOption[] options) { BeginVertical(GUIStyle.none, options); }

        public static void BeginVertical(GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutGroup g = GUILayoutUtility.BeginGroup(true, style, options);
            if (g != null && style != GUIStyle.none && Event.current.type == EventType.Repaint)
                style.Draw(g.rect, false, false, false, false);
        }

        public static void EndVertical() { GUILayoutUtility.EndGroup(); }

        public static void BeginArea(Rect screenRect) { BeginArea(screenRect, GUIContent.none, GUIStyle.none); }
        public static void BeginArea(Rect screenRect, string text) { BeginArea(screenRect, GUIContent.Temp(text), GUI.skin.box); }
        public static void BeginArea(Rect screenRect, GUIStyle style) { BeginArea(screenRect, GUIContent.none, style); }

        // A column at a fixed rect of the screen (of the enclosing group), laid out on its own.
        public static void BeginArea(Rect screenRect, GUIContent content, GUIStyle style)
        {
            GUI.BeginGroup(screenRect, content, style);
            GUILayoutUtility.BeginArea(screenRect, style);
        }

        public static void EndArea()
        {
            GUILayoutUtility.EndGroup();
            GUI.EndGroup();
        }

        // A scroll view whose contents are laid out inside it; it takes the room the layout gives.
        public static Vector2 BeginScrollView(Vector2 scrollPosition, params GUILayoutOption[] options)
        {
            GUIStyle background = GUI.skin.scrollView;
            Rect position = GUILayoutUtility.GetRect(100, 100, background, CombineStretch(options));
            GUILayoutGroup contents = GUILayoutUtility.BeginGroup(true, GUIStyle.none, null);
            Rect view = new Rect(0, 0, position.width, position.height);
            if (contents != null && Event.current.type != EventType.Layout)
            {
                view.width = Mathf.Max(contents.min[0], position.width - GUI.skin.verticalScrollbar.fixedWidth);
                view.height = contents.min[1];
            }
            GUILayoutUtility.EndGroup();
            Vector2 result = GUI.BeginScrollView(position, scrollPosition, view);
            GUILayoutUtility.ResumeGroup(contents, view);
            return result;
        }

        public static void EndScrollView()
        {
            GUILayoutUtility.EndGroup();
            GUI.EndScrollView();
        }

        private static GUILayoutOption[] CombineStretch(GUILayoutOption[] options)
        {
            List<GUILayoutOption> all = new List<GUILayoutOption>();
            all.Add(ExpandWidth(true));
            all.Add(ExpandHeight(true));
            if (options != null)
                all.AddRange(options);
            return all.ToArray();
        }

        public static Rect Window(int id, Rect screenRect, GUI.WindowFunction func, string text, params GUILayoutOption[] options)
        {
            return GUI.Window(id, screenRect, func, text);
        }
    }

    public partial class GUILayoutUtility
    {
        internal static GUILayoutGroup CurrentGroupForSpace()
        {
            return s_Current;
        }

        // The scroll view's contents: a column laid out in the view's own coordinates on layout, its
        // recorded rects read back later.
        internal static void ResumeGroup(GUILayoutGroup group, Rect view)
        {
            if (group == null || !Check())
                return;
            if (Event.current.type == EventType.Layout)
            {
                group.detached = true;
                s_Cache.areas.Add(group);
                group.rect = new Rect(0, 0, 0, 0);
            }
            group.cursor = 0;
            s_Stack.Push(s_Current);
            s_Current = group;
        }
    }
}
