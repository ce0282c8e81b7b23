using System;

namespace QuarnEngine
{
    // How a control takes part in keyboard focus: passive controls never get it, keyboard
    // controls get it from the tab key and a click, native ones from a click only.
    public enum FocusType
    {
        Native = 0,
        Keyboard = 1,
        Passive = 2,
    }

    // Thrown to leave the GUI code of an event at once (GUIUtility.ExitGUI): the GUI ends as if
    // the event was handled.
    public sealed class ExitGUIException : Exception
    {
    }

    public partial class GUIUtility
    {
        // The control that has keyboard focus; 0 for none. The engine reads and clears it through
        // the two Internal_ methods between GUI events.
        private static int s_KeyboardControl;
        // The control that has the mouse (pressed in it, dragging); 0 for none.
        private static int s_HotControl;

        // The running OnGUI's control IDs, skin mode and script.
        internal static IDList s_IDList;
        internal static int s_SkinMode;
        internal static int s_OriginalID;

        // The tab search: the keyboard controls of one event in their order, the focused one's
        // place among them.
        private static bool s_TabSearch;
        private static int s_TabFirst;
        private static int s_TabLast;
        private static int s_TabBefore;
        private static int s_TabAfter;
        private static bool s_TabSawCurrent;

        public static int keyboardControl
        {
            get { return s_KeyboardControl; }
            set
            {
                s_KeyboardControl = value;
                if (value != 0)
                    SetKeyboardScriptInstanceID(s_OriginalID);
            }
        }

        public static int hotControl
        {
            get { return s_HotControl; }
            set { s_HotControl = value; }
        }

        internal static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        internal static void Internal_SetKeyboardControl(int value)
        {
            s_KeyboardControl = value;
        }

        // Leaves the GUI code of this event.
        public static void ExitGUI()
        {
            throw new ExitGUIException();
        }

        public static int GetControlID(FocusType focus)
        {
            return GetControlID(0, focus);
        }

        public static int GetControlID(GUIContent contents, FocusType focus)
        {
            return GetControlID(contents != null && contents.text != null ? contents.text.GetHashCode() : 0, focus);
        }

        public static int GetControlID(int hint, FocusType focus, Rect position)
        {
            return GetControlID(hint, focus);
        }

        // An ID for the next control of the running OnGUI; the same controls get the same IDs in
        // every event. Keyboard controls take part in the tab search.
        public static int GetControlID(int hint, FocusType focus)
        {
            if (s_IDList == null)
            {
                Debug.LogError("GUIUtility.GetControlID may only be called from inside OnGUI");
                return 0;
            }
            int id = s_IDList.NextID(hint);
            if (focus == FocusType.Keyboard && GUI.enabled)
                NoteKeyboardControl(id);
            return id;
        }

        // The point from the current group's coordinates to the screen's and back.
        public static Vector2 GUIToScreenPoint(Vector2 guiPoint)
        {
            return GUIClip.Unclip(guiPoint);
        }

        public static Vector2 ScreenToGUIPoint(Vector2 screenPoint)
        {
            return GUIClip.Clip(screenPoint);
        }

        internal static Rect GUIToScreenRect(Rect guiRect)
        {
            return GUIClip.Unclip(guiRect);
        }

        // ---- Called by the engine around every OnGUI ----

        // Before a script's OnGUI (and before the in-game windows' turn, with instance ID 0).
        internal static void BeginGUI(Event evt, int skinMode, int instanceID, int useGUILayout, IDList idList)
        {
            Event.current = evt;
            s_SkinMode = skinMode;
            s_OriginalID = instanceID;
            s_IDList = idList;
            if (idList != null)
                idList.Rewind();
            GUI.BeginScript();
            GUILayoutUtility.Begin(instanceID, useGUILayout != 0);
            GUIClip.Begin(evt);
        }

        // After it returned: the layout of a layout event, then the in-game windows when they
        // come after this script.
        internal static void EndGUI(int layoutType, int doWindows, IDList idList)
        {
            try
            {
                Event evt = Event.current;
                if (layoutType != 0 && evt != null && evt.type == EventType.Layout)
                    GUILayoutUtility.Layout();
                if (doWindows != 0 && evt != null)
                    GUI.EndWindowsOfScript(evt);
            }
            finally
            {
                GUIClip.End();
                s_IDList = null;
            }
        }

        // After its OnGUI threw: true when that was the way out ExitGUI takes.
        internal static bool EndGUIFromException(Exception exception)
        {
            GUIClip.EndThroughException();
            s_IDList = null;
            while (exception != null)
            {
                if (exception is ExitGUIException)
                    return true;
                exception = exception.InnerException;
            }
            return false;
        }

        // The tab key: the controls of the event are watched for the one after (or before) the
        // focused one.
        internal static void BeginTabControlSearch()
        {
            s_TabSearch = true;
            s_TabFirst = 0;
            s_TabLast = 0;
            s_TabBefore = 0;
            s_TabAfter = 0;
            s_TabSawCurrent = false;
        }

        // Moves the focus to the next keyboard control in that direction, wrapping around.
        internal static void EndTabControlSearch(int direction)
        {
            if (!s_TabSearch)
                return;
            s_TabSearch = false;
            int next;
            if (direction > 0)
                next = s_TabSawCurrent && s_TabAfter != 0 ? s_TabAfter : s_TabFirst;
            else
                next = s_TabSawCurrent && s_TabBefore != 0 ? s_TabBefore : s_TabLast;
            if (next != 0)
                s_KeyboardControl = next;
        }

        private static void NoteKeyboardControl(int id)
        {
            if (!s_TabSearch)
                return;
            if (s_TabFirst == 0)
                s_TabFirst = id;
            s_TabLast = id;
            if (id == s_KeyboardControl)
            {
                s_TabSawCurrent = true;
                return;
            }
            if (!s_TabSawCurrent)
                s_TabBefore = id;
            else if (s_TabAfter == 0)
                s_TabAfter = id;
        }

        // The built-in skin, else (for resources without it) one made in code.
        private static GUISkin s_BuiltinSkin;

        internal static GUISkin GetDefaultSkin()
        {
            // Compared as references: the plain skin has no engine object, so it counts as null to
            // the engine's comparison.
            if (ReferenceEquals(s_BuiltinSkin, null) || (s_BuiltinSkin.GetInstanceID() != 0 && s_BuiltinSkin == null))
            {
                s_BuiltinSkin = Internal_LoadSkin(0);
                if (s_BuiltinSkin == null)
                    s_BuiltinSkin = GUISkin.CreatePlainSkin();
            }
            return s_BuiltinSkin;
        }
    }
}
