using System;
using System.Collections.Generic;
using System.Text;

namespace QuarnEngine
{
    // The text of the focused field being edited: the cursor and the selection's other end, kept
    // while the field has the keyboard.
    internal static class TextEditing
    {
        private static int s_ControlID;
        private static int s_Cursor;
        private static int s_SelectIndex;

        private static string Shown(string text, char maskChar)
        {
            return maskChar == '\0' ? text : new string(maskChar, text.Length);
        }

        internal static string DoTextField(Rect position, int id, string text, int maxLength, GUIStyle style,
                                           bool multiline, char maskChar)
        {
            if (text == null)
                text = "";
            Event evt = Event.current;
            bool focused = GUIUtility.keyboardControl == id && GUIUtility.CurrentScriptHasKeyboardFocus();
            if (focused && s_ControlID != id)
            {
                // Focus arrived by the tab key or from script: the caret goes to the end.
                s_ControlID = id;
                s_Cursor = s_SelectIndex = text.Length;
            }
            if (focused)
            {
                s_Cursor = Mathf.Clamp(s_Cursor, 0, text.Length);
                s_SelectIndex = Mathf.Clamp(s_SelectIndex, 0, text.Length);
            }
            GUIContent content = GUIContent.Temp(Shown(text, maskChar));
            string result = text;
            switch (evt.type)
            {
            case EventType.MouseDown:
                if (GUI.enabled && position.Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    GUIUtility.keyboardControl = id;
                    s_ControlID = id;
                    int index = style.GetCursorStringIndex(position, content, evt.mousePosition);
                    s_Cursor = index;
                    if (!evt.shift)
                        s_SelectIndex = index;
                    evt.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                {
                    s_Cursor = style.GetCursorStringIndex(position, content, evt.mousePosition);
                    evt.Use();
                }
                break;
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    evt.Use();
                }
                break;
            case EventType.KeyDown:
                if (focused && GUI.enabled)
                {
                    bool handled = HandleKey(evt, ref result, maxLength, multiline);
                    if (handled)
                        evt.Use();
                }
                break;
            case EventType.Repaint:
                if (focused)
                    style.DrawWithTextSelection(position, content, id, Mathf.Min(s_Cursor, s_SelectIndex),
                                                Mathf.Max(s_Cursor, s_SelectIndex));
                else
                    style.Draw(position, content, id);
                break;
            }
            if (focused)
                GUIUtility.textFieldInput = true;
            if (result != text)
                GUI.changed = true;
            return result;
        }

        private static void DeleteSelection(ref string text)
        {
            int from = Mathf.Min(s_Cursor, s_SelectIndex);
            int to = Mathf.Max(s_Cursor, s_SelectIndex);
            text = text.Substring(0, from) + text.Substring(to);
            s_Cursor = s_SelectIndex = from;
        }

        private static bool HandleKey(Event evt, ref string text, int maxLength, bool multiline)
        {
            char c = evt.character;
            // The tab key moves the focus: the event stays unused for the tab search.
            if (c == '\t' || c == (char)25 || evt.keyCode == KeyCode.Tab)
                return false;
            bool hasSelection = s_Cursor != s_SelectIndex;
            switch (evt.keyCode)
            {
            case KeyCode.Backspace:
                if (hasSelection)
                    DeleteSelection(ref text);
                else if (s_Cursor > 0)
                {
                    text = text.Remove(s_Cursor - 1, 1);
                    s_SelectIndex = --s_Cursor;
                }
                return true;
            case KeyCode.Delete:
                if (hasSelection)
                    DeleteSelection(ref text);
                else if (s_Cursor < text.Length)
                    text = text.Remove(s_Cursor, 1);
                return true;
            case KeyCode.LeftArrow:
                if (s_Cursor > 0)
                    --s_Cursor;
                if (!evt.shift)
                    s_SelectIndex = s_Cursor;
                return true;
            case KeyCode.RightArrow:
                if (s_Cursor < text.Length)
                    ++s_Cursor;
                if (!evt.shift)
                    s_SelectIndex = s_Cursor;
                return true;
            case KeyCode.Home:
                s_Cursor = 0;
                if (!evt.shift)
                    s_SelectIndex = s_Cursor;
                return true;
            case KeyCode.End:
                s_Cursor = text.Length;
                if (!evt.shift)
                    s_SelectIndex = s_Cursor;
                return true;
            }
            if (evt.control && (evt.keyCode == KeyCode.A))
            {
                s_SelectIndex = 0;
                s_Cursor = text.Length;
                return true;
            }
            if (evt.control && evt.keyCode == KeyCode.C)
            {
                if (hasSelection)
                    GUIUtility.systemCopyBuffer =
                        text.Substring(Mathf.Min(s_Cursor, s_SelectIndex), Mathf.Abs(s_Cursor - s_SelectIndex));
                return true;
            }
            if (evt.control && evt.keyCode == KeyCode.V)
            {
                Insert(ref text, GUIUtility.systemCopyBuffer, maxLength, multiline);
                return true;
            }
            if (c == '\n' || c == '\r')
            {
                if (!multiline)
                    return false;
                Insert(ref text, "\n", maxLength, true);
                return true;
            }
            if (c >= ' ' && c != (char)127 && !evt.control)
            {
                Insert(ref text, c.ToString(), maxLength, multiline);
                return true;
            }
            return false;
        }

        private static void Insert(ref string text, string inserted, int maxLength, bool multiline)
        {
            if (string.IsNullOrEmpty(inserted))
                return;
            if (!multiline)
                inserted = inserted.Replace("\n", "").Replace("\r", "");
            if (s_Cursor != s_SelectIndex)
                DeleteSelection(ref text);
            if (maxLength >= 0 && text.Length + inserted.Length > maxLength)
                inserted = inserted.Substring(0, Mathf.Max(0, maxLength - text.Length));
            text = text.Insert(s_Cursor, inserted);
            s_Cursor += inserted.Length;
            s_SelectIndex = s_Cursor;
        }
    }

    // Sliders and scrollbar thumbs.
    internal static class SliderHandler
    {
        // Where the thumb was grabbed, from its start, along the bar.
        private static float s_GrabOffset;

        private static float ThumbLength(Rect track, float size, float start, float end, GUIStyle slider, GUIStyle thumb,
                                         bool horiz)
        {
            float inner = horiz ? track.width - slider.padding.horizontal : track.height - slider.padding.vertical;
            float range = Mathf.Abs(end - start);
            float own = horiz ? thumb.fixedWidth : thumb.fixedHeight;
            if (size != 0 && range > 0)
                return Mathf.Max(Mathf.Clamp(inner * Mathf.Abs(size) / range, 0, inner), own > 0 ? own : 10);
            return own > 0 ? own : 10;
        }

        internal static float Do(Rect position, float value, float size, float start, float end, GUIStyle slider,
                                 GUIStyle thumb, bool horiz, int id)
        {
            Event evt = Event.current;
            float thumbLength = ThumbLength(position, size, start, end, slider, thumb, horiz);
            float inner = horiz ? position.width - slider.padding.horizontal : position.height - slider.padding.vertical;
            float origin = horiz ? position.x + slider.padding.left : position.y + slider.padding.top;
            float travel = Mathf.Max(inner - thumbLength, 0);
            float range = end - start - (size != 0 ? (end > start ? Mathf.Abs(size) : -Mathf.Abs(size)) : 0);
            float t = range != 0 ? Mathf.Clamp01((value - start) / range) : 0;
            float thumbStart = origin + t * travel;
            Rect thumbRect = horiz ? new Rect(thumbStart, position.y + slider.padding.top, thumbLength,
                                              position.height - slider.padding.vertical)
                                   : new Rect(position.x + slider.padding.left, thumbStart,
                                              position.width - slider.padding.horizontal, thumbLength);
            float mouse = horiz ? evt.mousePosition.x : evt.mousePosition.y;
            switch (evt.type)
            {
            case EventType.MouseDown:
                if (!GUI.enabled || !position.Contains(evt.mousePosition))
                    return value;
                GUIUtility.hotControl = id;
                evt.Use();
                if (thumbRect.Contains(evt.mousePosition))
                    s_GrabOffset = mouse - thumbStart;
                else
                {
                    // A click on the track centres the thumb under the mouse.
                    s_GrabOffset = thumbLength * 0.5f;
                    value = ValueAt(mouse, origin, travel, start, range);
                    GUI.changed = true;
                }
                return Clamp(value, start, end, size);
            case EventType.MouseDrag:
                if (GUIUtility.hotControl != id)
                    return value;
                evt.Use();
                GUI.changed = true;
                return Clamp(ValueAt(mouse, origin, travel, start, range), start, end, size);
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    GUIUtility.hotControl = 0;
                    evt.Use();
                }
                return value;
            case EventType.Repaint:
                slider.Draw(position, GUIContent.none, id);
                thumb.Draw(thumbRect, GUIContent.none, id);
                return value;
            }
            return value;
        }

        private static float ValueAt(float mouse, float origin, float travel, float start, float range)
        {
            if (travel <= 0)
                return start;
            return start + Mathf.Clamp01((mouse - s_GrabOffset - origin) / travel) * range;
        }

        private static float Clamp(float value, float start, float end, float size)
        {
            float min = Mathf.Min(start, end);
            float max = Mathf.Max(start, end) - Mathf.Abs(size);
            return max < min ? min : Mathf.Clamp(value, min, max);
        }
    }

    // The in-game windows: made by GUI.Window calls from any script, kept front to back, given
    // input before the scripts above depth 0 and drawn after the script whose turn they follow.
    internal static class WindowList
    {
        private sealed class Window
        {
            internal int id;
            internal Rect rect;
            internal GUI.WindowFunction func;
            internal GUIContent title = new GUIContent();
            internal GUIStyle style;
            internal GUISkin skin;
            internal Color color;
            internal Color backgroundColor;
            internal Color contentColor;
            internal bool enabled;
            // The repaint count when a script last asked for it.
            internal int generation;
            // DragWindow moved it: the next GUI.Window call returns the moved rect.
            internal bool moved;
            internal GUILayoutGroup layout;
        }

        // Back to front.
        private static readonly List<Window> s_Windows = new List<Window>();
        private static int s_Generation;
        private static int s_Focused = -1;
        // The window whose function runs; null outside.
        private static Window s_Current;
        // The window that took the last press: it keeps the drags and the release.
        private static Window s_Pressed;
        // The drag: the mouse and the window's corner, on the screen, when it began.
        private static Vector2 s_DragStartMouse;
        private static Vector2 s_DragStartCorner;

        private static Window Find(int id)
        {
            foreach (Window w in s_Windows)
            {
                if (w.id == id)
                    return w;
            }
            return null;
        }

        internal static Rect DoWindow(int id, Rect clientRect, GUI.WindowFunction func, GUIContent title, GUIStyle style)
        {
            if (func == null)
            {
                Debug.LogError("GUI.Window: the window function is null");
                return clientRect;
            }
            GUIUtility.GetControlID(GUI.WindowHash, FocusType.Passive);
            Window w = Find(id);
            if (w == null)
            {
                w = new Window();
                w.id = id;
                w.rect = clientRect;
                s_Windows.Add(w);
            }
            if (w.moved)
                w.moved = false;
            else
                w.rect = clientRect;
            w.func = func;
            w.title.text = title.text;
            w.title.image = title.image;
            w.style = style;
            w.skin = GUI.skin;
            w.color = GUI.color;
            w.backgroundColor = GUI.backgroundColor;
            w.contentColor = GUI.contentColor;
            w.enabled = GUI.enabled;
            w.generation = s_Generation;
            return w.rect;
        }

        internal static GUILayoutGroup CurrentLayout
        {
            get { return s_Current != null ? s_Current.layout : null; }
            set
            {
                if (s_Current != null)
                    s_Current.layout = value;
            }
        }

        internal static void Focus(int id)
        {
            s_Focused = id;
            if (id >= 0)
                ToFront(id);
        }

        internal static void ToFront(int id)
        {
            Window w = Find(id);
            if (w == null)
                return;
            s_Windows.Remove(w);
            s_Windows.Add(w);
        }

        internal static void ToBack(int id)
        {
            Window w = Find(id);
            if (w == null)
                return;
            s_Windows.Remove(w);
            s_Windows.Insert(0, w);
        }

        private static bool Alive(Window w)
        {
            return w.generation >= s_Generation - 1;
        }

        // The window's function inside its rect, with the state of the script that made it and the
        // windows' own control IDs (each window's start in the list marked by its ID).
        private static void Run(Window w, Event evt)
        {
            IDList scriptList = GUIUtility.s_IDList;
            GUISkin scriptSkin = GUI.s_Skin;
            Color color = GUI.color, background = GUI.backgroundColor, content = GUI.contentColor;
            bool enabled = GUI.enabled;
            IDList list = GUIUtility.GetInGameWindowsIDList();
            Window outer = s_Current;
            s_Current = w;
            try
            {
                GUIUtility.s_IDList = list;
                if (list != null)
                {
                    list.Rewind();
                    list.NextID(-0x57494E44 ^ w.id);
                }
                GUI.skin = w.skin;
                GUI.color = w.color;
                GUI.backgroundColor = w.backgroundColor;
                GUI.contentColor = w.contentColor;
                GUI.enabled = w.enabled;
                GUIClip.PushForCurrent(w.rect, Vector2.zero, Vector2.zero, false);
                try
                {
                    GUILayoutUtility.BeginWindow(w.layout, w.style, w.rect, evt);
                    w.func(w.id);
                    w.layout = GUILayoutUtility.EndWindow(w.rect, evt);
                }
                finally
                {
                    GUIClip.PopForCurrent();
                }
            }
            finally
            {
                s_Current = outer;
                GUIUtility.s_IDList = scriptList;
                GUI.s_Skin = scriptSkin;
                GUI.skin = GUI.skin;
                GUI.color = color;
                GUI.backgroundColor = background;
                GUI.contentColor = content;
                GUI.enabled = enabled;
            }
        }

        // The front window under the mouse; null when the mouse is over none.
        private static Window WindowUnder(Vector2 mouse)
        {
            for (int i = s_Windows.Count - 1; i >= 0; --i)
            {
                Window w = s_Windows[i];
                if (Alive(w) && w.rect.Contains(mouse))
                    return w;
            }
            return null;
        }

        // A window hears the mouse only inside its own rect: a press (or a wheel) goes to the front
        // window under the mouse, which keeps the drags and the release of a press it took, wherever
        // the mouse goes meanwhile. Everything else the mouse does is left to the controls outside
        // the windows, the scripts and the objects under the mouse. Keys go to every window, front
        // first, until one uses them.
        internal static void HandleInput(Event evt)
        {
            EventType type = evt.type;
            if (type == EventType.Layout || type == EventType.Repaint || type == EventType.Used)
                return;
            if (evt.isMouse || type == EventType.ScrollWheel)
            {
                Window target;
                if (type == EventType.MouseDown || type == EventType.ScrollWheel)
                    target = WindowUnder(evt.mousePosition);
                else
                    target = s_Pressed != null && Alive(s_Pressed) ? s_Pressed : null;
                if (type == EventType.MouseUp || type == EventType.MouseDown)
                    s_Pressed = null;
                if (target == null)
                    return;
                Run(target, evt);
                if (type == EventType.MouseDown)
                {
                    // A press on a window brings it to the front and is the window's, with what
                    // follows it.
                    s_Pressed = target;
                    Focus(target.id);
                }
                if (evt.type != EventType.Used && type != EventType.ScrollWheel)
                    evt.Use();
                if (evt.type == EventType.Used)
                    GUIUtility.SetDidGUIWindowsEatLastEvent(true);
                return;
            }
            for (int i = s_Windows.Count - 1; i >= 0; --i)
            {
                if (i >= s_Windows.Count)
                    continue;
                Window w = s_Windows[i];
                if (!Alive(w))
                    continue;
                Run(w, evt);
                if (evt.type == EventType.Used)
                {
                    GUIUtility.SetDidGUIWindowsEatLastEvent(true);
                    return;
                }
            }
        }

        internal static void Layout(Event evt)
        {
            foreach (Window w in s_Windows.ToArray())
            {
                if (Alive(w))
                    Run(w, evt);
            }
        }

        internal static void Repaint(Event evt)
        {
            foreach (Window w in s_Windows.ToArray())
            {
                if (!Alive(w))
                {
                    s_Windows.Remove(w);
                    continue;
                }
                bool hover = w.rect.Contains(evt.mousePosition);
                if (w.style != null)
                {
                    Color background = GUI.backgroundColor;
                    GUI.backgroundColor = w.backgroundColor;
                    w.style.Draw(w.rect, w.title, hover, false, w.id == s_Focused, false);
                    GUI.backgroundColor = background;
                }
                Run(w, evt);
            }
            ++s_Generation;
        }

        internal static void DoDragWindow(Rect position, int id)
        {
            Window w = s_Current;
            if (w == null)
            {
                Debug.LogError("GUI.DragWindow may only be called from inside a window function");
                return;
            }
            Event evt = Event.current;
            switch (evt.type)
            {
            case EventType.MouseDown:
                // The drag area counts only where it lies on the window (DragWindow() names a
                // rect far larger than any window).
                if (position.Contains(evt.mousePosition) &&
                    new Rect(0, 0, w.rect.width, w.rect.height).Contains(evt.mousePosition))
                {
                    GUIUtility.hotControl = id;
                    s_DragStartMouse = GUIUtility.GUIToScreenPoint(evt.mousePosition);
                    s_DragStartCorner = new Vector2(w.rect.x, w.rect.y);
                    Focus(w.id);
                    evt.Use();
                }
                break;
            case EventType.MouseDrag:
                if (GUIUtility.hotControl == id)
                {
                    Vector2 mouse = GUIUtility.GUIToScreenPoint(evt.mousePosition);
                    w.rect.x = s_DragStartCorner.x + mouse.x - s_DragStartMouse.x;
                    w.rect.y = s_DragStartCorner.y + mouse.y - s_DragStartMouse.y;
                    w.moved = true;
                    evt.Use();
                }
                break;
            case EventType.MouseUp:
                if (GUIUtility.hotControl == id)
                {
                    // The window ends where the button was let go.
                    Vector2 mouse = GUIUtility.GUIToScreenPoint(evt.mousePosition);
                    w.rect.x = s_DragStartCorner.x + mouse.x - s_DragStartMouse.x;
                    w.rect.y = s_DragStartCorner.y + mouse.y - s_DragStartMouse.y;
                    w.moved = true;
                    GUIUtility.hotControl = 0;
                    evt.Use();
                }
                break;
            }
        }
    }
}
