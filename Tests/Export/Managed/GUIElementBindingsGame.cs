using System;
using System.Reflection;
using QuarnEngine;

namespace GUIElementBindingsGames
{
    // Shared row checking of the two GUI element games: each failing row is logged
    // "<prefix>FAIL <name> <detail>", and calls whose rules log an error are fenced by
    // "<prefix>marker <name>" lines so the test finds each error right after its call.
    public class GUIRowChecks : MonoBehaviour
    {
        protected string m_Prefix = "GUI elements: ";
        protected int m_Checks;
        protected int m_Failures;

        protected void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log(m_Prefix + "FAIL " + name + " " + detail);
            }
        }

        protected void Marker(string name)
        {
            Debug.Log(m_Prefix + "marker " + name);
        }

        protected void ExpectNullReference(string name, Action action)
        {
            try
            {
                action();
                Check(name, false, "raised nothing");
            }
            catch (Exception e)
            {
                Check(name, e is NullReferenceException && e.Message == "", "raised " + e.GetType().Name + ": '" + e.Message + "'");
            }
        }

        protected void ExpectNoRaise(string name, Action action)
        {
            try
            {
                action();
                Check(name, true, "");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        protected void Finish()
        {
            Debug.Log(m_Prefix + "done, " + m_Checks + " checks, " + m_Failures + " failed");
            Application.Quit();
        }

        // A texture element whose rectangle is its pixel inset alone (no position, no scale).
        protected static GUITexture MakeTextureElement(string name, Rect inset, float z, int layer)
        {
            GameObject element = new GameObject(name);
            element.layer = layer;
            element.transform.localScale = Vector3.zero;
            element.transform.position = new Vector3(0, 0, z);
            GUITexture texture = (GUITexture)element.AddComponent("GUITexture");
            texture.pixelInset = inset;
            return texture;
        }
    }

    // In the batch-mode player: the GUIElement, GUITexture, GUIText and Font members through their
    // edge cases and bad input, as tables of rows. Then quits.
    public class GUIElementBindingsDriver : GUIRowChecks
    {
        void Start()
        {
            // A table that raises unexpectedly fails its row and lets the others run.
            Action[] tables = { HitTests, TextureMembers, TextMembers, FontMembers, BadInput, GUIRows, GUIStateRows, EventRows, ClipRows,
                                 StyleRows, StyleBadInput, SkinRows, ClipEndRows };
            foreach (Action table in tables)
            {
                try
                {
                    table();
                }
                catch (Exception e)
                {
                    Check("table " + table.Method.Name, false, "raised " + e.ToString());
                }
            }
            Finish();
        }

        void HitTests()
        {
            GUITexture element = MakeTextureElement("Hit", new Rect(10, 10, 100, 50), 0, 0);
            Rect rect = element.GetScreenRect();
            Check("screen rect", rect.x == 10 && rect.y == 10 && rect.width == 100 && rect.height == 50,
                  rect.x + " " + rect.y + " " + rect.width + " " + rect.height);
            // The right and top edges are outside; NaN is never inside.
            float[,] points = { { 10, 10, 1 }, { 109.5f, 59.5f, 1 }, { 110, 10, 0 }, { 10, 60, 0 }, { 9.99f, 30, 0 },
                                { float.NaN, 30, 0 }, { 30, float.NaN, 0 } };
            for (int row = 0; row < points.GetLength(0); ++row)
            {
                Vector3 point = new Vector3(points[row, 0], points[row, 1], 0);
                bool expected = points[row, 2] == 1;
                Check("hit " + point.x + "," + point.y, element.HitTest(point) == expected, "");
            }
            // A destroyed camera counts as none: the window's rectangle.
            GameObject cameraObject = new GameObject("Gone camera");
            Camera gone = (Camera)cameraObject.AddComponent("Camera");
            DestroyImmediate(cameraObject);
            ExpectNoRaise("destroyed camera", () => element.HitTest(new Vector3(10, 10, 0), gone));
            Rect windowRect = element.GetScreenRect(gone);
            Check("destroyed camera rect", windowRect.x == 10 && windowRect.width == 100, "");
        }

        void TextureMembers()
        {
            GUITexture element = MakeTextureElement("Texture", new Rect(0, 0, 4, 4), 0, 0);
            element.color = new Color(0.25f, 0.5f, 2, -1);
            Color color = element.color;
            Check("colour stored as given", color.r == 0.25f && color.g == 0.5f && color.b == 2 && color.a == -1, "" + color);
            Texture2D picture = new Texture2D(4, 4);
            element.texture = picture;
            Check("texture", (object)element.texture == (object)picture, "");
            Texture2D doomed = new Texture2D(2, 2);
            DestroyImmediate(doomed);
            element.texture = doomed;
            Check("destroyed texture clears", element.texture == null, "");
            element.texture = picture;
            element.texture = null;
            Check("null texture clears", element.texture == null, "");
            Rect inset = new Rect(float.NaN, -3, 1e30f, 0);
            element.pixelInset = inset;
            Rect back = element.pixelInset;
            Check("pixel inset stored", float.IsNaN(back.x) && back.y == -3 && back.width == 1e30f && back.height == 0, "");
        }

        void TextMembers()
        {
            GameObject textObject = new GameObject("Text");
            GUIText text = (GUIText)textObject.AddComponent("GUIText");
            text.text = "Hello \u00e9";
            Check("text", text.text == "Hello \u00e9", text.text);
            text.text = null;
            Check("text null", text.text == "", "'" + text.text + "'");
            // A lone surrogate comes back as the runtime's UTF-8 conversion makes it, never a crash.
            ExpectNoRaise("lone surrogate", () => { text.text = "a\ud800b"; string s = text.text; });

            // Low 16 bits, sign-extended.
            int[,] fields = { { 65538, 2 }, { 2, 2 }, { 65535, -1 }, { -1, -1 }, { 32768, -32768 } };
            for (int row = 0; row < fields.GetLength(0); ++row)
            {
                text.alignment = fields[row, 0];
                text.anchor = fields[row, 0];
                Check("alignment " + fields[row, 0], text.alignment == fields[row, 1] && text.anchor == fields[row, 1],
                      text.alignment + " " + text.anchor);
            }
            text.lineSpacing = -2;
            text.tabSize = float.NaN;
            text.fontSize = 13;
            text.fontStyle = 99;
            text.pixelOffset = new Vector2(3.5f, -4);
            Check("plain fields", text.lineSpacing == -2 && float.IsNaN(text.tabSize) && text.fontSize == 13 &&
                  text.fontStyle == 99 && text.pixelOffset.x == 3.5f && text.pixelOffset.y == -4, "");

            Font builtin = text.font;
            Check("built-in font", builtin != null && (object)builtin == (object)text.font, "");
            text.font = builtin;
            Check("font stored", (object)text.font == (object)builtin, "");
            text.font = null;
            Check("font null gives the built-in", (object)text.font == (object)builtin, "");

            Material first = text.material;
            Check("material instance", first != null && (object)first == (object)text.material, "");
            Check("not the font's own", (object)first != (object)builtin.material, "");
            text.material = null;
            Material second = text.material;
            Check("new instance after null", second != null && (object)second != (object)first, "");
        }

        void FontMembers()
        {
            Font font = ((GUIText)new GameObject("Holder").AddComponent("GUIText")).font;
            Check("below 32", !font.HasCharacter((char)31) && !font.HasCharacter((char)0), "");
            Check("letter", font.HasCharacter('A'), "");
            ExpectNoRaise("lone surrogate", () => font.HasCharacter('\ud800'));

            Material material = font.material;
            Check("font material", material != null, "");
            font.material = null;
            Check("font material null", font.material == null, "");
            font.material = material;
            Check("font material back", (object)font.material == (object)material, "");

            font.fontNames = new string[] { "No Such Font", null, "DejaVu Sans" };
            string[] names = font.fontNames;
            Check("names", names.Length == 3 && names[0] == "No Such Font" && names[1] == "" && names[2] == "DejaVu Sans",
                  "" + names.Length);
            font.fontNames = null;
            Check("null names empty", font.fontNames.Length == 0, "" + font.fontNames.Length);
            string[] many = new string[10000];
            ExpectNoRaise("many names", () => font.fontNames = many);
            Check("many names read", font.fontNames.Length == 10000, "");
            font.fontNames = new string[0];
            Check("still draws A", font.HasCharacter('A'), "");
        }

        const BindingFlags kAnyStatic = BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic;
        const BindingFlags kAnyInstance = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic;

        static object CallStatic(Type type, string name, params object[] arguments)
        {
            return type.GetMethod(name, kAnyStatic).Invoke(null, arguments);
        }

        static object CallOn(object target, string name, params object[] arguments)
        {
            return target.GetType().GetMethod(name, kAnyInstance).Invoke(target, arguments);
        }

        // The members the managed GUI calls are internal; the game reaches them by reflection, as
        // the engine assembly's own GUI code would call them.
        void GUIStateRows()
        {
            Type utility = typeof(GUIUtility);
            Type idListType = utility.Assembly.GetType("QuarnEngine.IDList");

            // Hints repeat their IDs after ResetIdx; a skip to an ID not in the list moves nothing.
            object windows = CallStatic(utility, "GetInGameWindowsIDList");
            Check("windows list", windows != null && windows.GetType() == idListType, "");
            if (windows != null)
            {
                int[] hints = { 7, 9, 7 };
                int[] first = new int[hints.Length];
                for (int i = 0; i < hints.Length; ++i)
                    first[i] = (int)CallOn(windows, "CalculateNextFromHintList", hints[i]);
                Check("fresh ids", first[0] != 0 && first[1] == first[0] + 1 && first[2] == first[1] + 1,
                      first[0] + " " + first[1] + " " + first[2]);
                CallOn(windows, "ResetIdx");
                bool same = true;
                for (int i = 0; i < hints.Length; ++i)
                    same &= (int)CallOn(windows, "CalculateNextFromHintList", hints[i]) == first[i];
                Check("ids repeat after ResetIdx", same, "");
                CallOn(windows, "ResetIdx");
                CallOn(windows, "Internal_SkipToControlID", first[1]);
                Check("skip to an id", (int)CallOn(windows, "CalculateNextFromHintList", 9) == first[1], "");
                CallOn(windows, "ResetIdx");
                CallOn(windows, "Internal_SkipToControlID", -5);
                Check("skip to no id", (int)CallOn(windows, "CalculateNextFromHintList", 7) == first[0], "");
            }
            // A list whose behaviour is gone holds no native list.
            object dead = Activator.CreateInstance(idListType, kAnyInstance, null, new object[] { IntPtr.Zero }, null);
            string[,] deadRows = { { "Internal_SkipToControlID", "SkipToControlID" },
                                   { "CalculateNextFromHintList", "CalculateNextFromHintList" }, { "ResetIdx", "ResetIDx" } };
            for (int row = 0; row < deadRows.GetLength(0); ++row)
            {
                string member = deadRows[row, 0];
                object[] arguments = member == "ResetIdx" ? new object[0] : new object[] { 1 };
                string message = "";
                try
                {
                    CallOn(dead, member, arguments);
                }
                catch (TargetInvocationException e)
                {
                    message = e.InnerException is NullReferenceException ? e.InnerException.Message : e.InnerException.GetType().Name;
                }
                string expected = deadRows[row, 1] + " accessing GUI state from destroyed monobehaviour";
                Check("dead list " + member, message == expected, "'" + message + "'");
            }

            CallStatic(utility, "set_systemCopyBuffer", "copied é");
            Check("copy buffer", (string)CallStatic(utility, "get_systemCopyBuffer") == "copied é", "");
            CallStatic(utility, "set_systemCopyBuffer", new object[] { null });
            Check("copy buffer null", (string)CallStatic(utility, "get_systemCopyBuffer") == "", "");
            CallStatic(utility, "SetKeyboardDirection", -1);
            Check("keyboard direction", (int)CallStatic(utility, "GetKeyboardDirection") == -1, "");
            CallStatic(utility, "SetKeyboardDirection", 0);
            // Outside a repaint the dispatcher does not let the mouse be marked used.
            bool usedBefore = (bool)CallStatic(utility, "GetMouseUsed");
            CallStatic(utility, "SetMouseUsed", !usedBefore);
            Check("mouse used outside repaint", (bool)CallStatic(utility, "GetMouseUsed") == usedBefore, "");
            CallStatic(utility, "SetKeyboardScriptInstanceID", GetInstanceID());
            Check("no focus outside OnGUI", !(bool)CallStatic(utility, "CurrentScriptHasKeyboardFocus"), "");
            CallStatic(utility, "set_textFieldInput", true);
            Check("text field input", (bool)CallStatic(utility, "get_textFieldInput"), "");
            CallStatic(utility, "set_textFieldInput", false);
            Check("composition", (string)CallStatic(utility, "get_compositionString") == "", "");
            object[] cursor = { new Vector2(12.5f, -3) };
            CallStatic(utility, "INTERNAL_set_textFieldCursorPos", cursor);
            object[] back = { new Vector2(0, 0) };
            CallStatic(utility, "INTERNAL_get_textFieldCursorPos", back);
            Vector2 position = (Vector2)back[0];
            Check("cursor pos", position.x == 12.5f && position.y == -3, position.x + " " + position.y);

        }

        void GUIRows()
        {
            GUI.depth = 3;
            Check("depth", GUI.depth == 3, "" + GUI.depth);
            GUI.depth = 1;
            Type gui = typeof(GUI);
            Material blend = (Material)CallStatic(gui, "get_blendMaterial");
            Check("blend material made once", blend != null && (object)blend == (object)CallStatic(gui, "get_blendMaterial"), "");
            Material blit = (Material)CallStatic(gui, "get_blitMaterial");
            Check("blit material", blit != null && (object)blit != (object)blend, "");
            ExpectNoRaise("clip texture", () => CallStatic(gui, "InitializeGUIClipTexture"));
            ExpectNoRaise("colours", () => CallStatic(gui, "INTERNAL_CALL_Internal_UpdateColors",
                                                      Color.white, new Color(float.NaN, 2, -1, 0), Color.white));
            ExpectNoRaise("enabled", () => CallStatic(gui, "Internal_SetEnabled", true));
        }

        void ClipRows()
        {
            Type settings = typeof(GUISettings);
            float speed = (float)CallStatic(settings, "Internal_GetCursorFlashSpeed");
            Check("flash speed", speed == 2.0f, "" + speed);

            Type clip = typeof(GUIUtility).Assembly.GetType("QuarnEngine.GUIClip");
            Event current = new Event();
            typeof(Event).GetField("m_MousePosition", kAnyInstance).SetValue(current, new Vector2(30, 40));
            Marker("push on empty");
            CallStatic(clip, "Push", current, new Rect(10, 10, 50, 50), new Vector2(0, 0), new Vector2(0, 0), false);
            Marker("after push on empty");
            CallStatic(clip, "Begin", current);
            CallStatic(clip, "Push", current, new Rect(10, 20, 50, 50), new Vector2(0, 0), new Vector2(0, 0), false);
            // (Reflection cannot call the members that answer a Rect by value; the in-place forms
            // show the same entry.)
            object[] topRect = { new Rect(0, 0, 50, 50) };
            CallStatic(clip, "INTERNAL_CALL_Unclip_Rect", topRect);
            Rect top = (Rect)topRect[0];
            Check("topmost", top.x == 10 && top.y == 20 && top.width == 50 && top.height == 50,
                  top.x + " " + top.y + " " + top.width + " " + top.height);
            Vector2 local = (Vector2)typeof(Event).GetField("m_MousePosition", kAnyInstance).GetValue(current);
            Check("event mouse made local", local.x == 20 && local.y == 20, local.x + " " + local.y);
            object[] point = { new Vector2(5, 6) };
            CallStatic(clip, "INTERNAL_CALL_Unclip_Vector2", point);
            Vector2 absolute = (Vector2)point[0];
            Check("unclip", absolute.x == 15 && absolute.y == 26, absolute.x + " " + absolute.y);
            CallStatic(clip, "INTERNAL_CALL_Clip_Vector2", point);
            Vector2 again = (Vector2)point[0];
            Check("clip back", again.x == 5 && again.y == 6, again.x + " " + again.y);
            CallStatic(clip, "set_enabled", true);
            Check("enabled", (bool)CallStatic(clip, "get_enabled"), "");
            CallStatic(clip, "set_enabled", false);
            object[] mouse = { new Vector2(0, 0) };
            CallStatic(clip, "INTERNAL_CALL_SetAbsoluteMousePosition", new object[] { new Vector2(7, 8) });
            CallStatic(clip, "INTERNAL_GetAbsoluteMousePosition", mouse);
            Vector2 absoluteMouse = (Vector2)mouse[0];
            Check("absolute mouse", absoluteMouse.x == 7 && absoluteMouse.y == 8, absoluteMouse.x + " " + absoluteMouse.y);
            CallStatic(clip, "Pop", current);
            Marker("pop the root");
            CallStatic(clip, "Pop", current);
            Marker("after pop the root");
            CallStatic(clip, "EndThroughException");
            object[] emptied = { new Vector2(5, 6) };
            CallStatic(clip, "INTERNAL_CALL_Unclip_Vector2", emptied);
            Check("emptied", ((Vector2)emptied[0]).x == 0 && ((Vector2)emptied[0]).y == 0, "");
            string nullMessage = null;
            try
            {
                CallStatic(clip, "Begin", new object[] { null });
            }
            catch (TargetInvocationException e)
            {
                nullMessage = e.InnerException is NullReferenceException ? e.InnerException.Message : e.InnerException.GetType().Name;
            }
            Check("begin without event", nullMessage == "", "'" + nullMessage + "'");
        }

        static IntPtr StylePointer(GUIStyle style)
        {
            return (IntPtr)typeof(GUIStyle).GetField("m_Ptr", kAnyInstance).GetValue(style);
        }

        static void SetField(object target, string name, object value)
        {
            target.GetType().GetField(name, kAnyInstance).SetValue(target, value);
        }

        static object GetField(object target, string name)
        {
            return target.GetType().GetField(name, kAnyInstance).GetValue(target);
        }

        // The exception a reflected call raised inside the engine, or null.
        static Exception Raised(Action action)
        {
            try
            {
                action();
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException;
            }
            catch (Exception e)
            {
                return e;
            }
            return null;
        }

        void ExpectEmptyNullReference(string name, Action action)
        {
            Exception e = Raised(action);
            Check(name, e is NullReferenceException && e.Message == "", e == null ? "raised nothing" : e.GetType().Name + ": '" + e.Message + "'");
        }

        void ExpectNothingRaised(string name, Action action)
        {
            Exception e = Raised(action);
            Check(name, e == null, e == null ? "" : e.ToString());
        }

        static Vector2 CalcSize(IntPtr style, string text, Texture image)
        {
            object[] arguments = { style, text, image, new Vector2(0, 0) };
            CallStatic(typeof(GUIStyle), "Internal_CalcSize", arguments);
            return (Vector2)arguments[3];
        }

        static void Draw(IntPtr style, string text, Texture image, Rect position)
        {
            Type record = typeof(GUIStyle).Assembly.GetType("QuarnEngine.Internal_DrawArguments");
            object arguments = Activator.CreateInstance(record);
            record.GetField("text").SetValue(arguments, text);
            record.GetField("image").SetValue(arguments, image);
            record.GetField("target").SetValue(arguments, style);
            record.GetField("position").SetValue(arguments, position);
            CallStatic(typeof(GUIStyle), "Internal_Draw", arguments, false, false, false, false);
        }

        static void DrawWithSelection(IntPtr style, string text, Texture image, Rect position, int first, int last)
        {
            Type record = typeof(GUIStyle).Assembly.GetType("QuarnEngine.Internal_DrawWithTextSelectionArguments");
            object arguments = Activator.CreateInstance(record);
            record.GetField("target").SetValue(arguments, style);
            record.GetField("text").SetValue(arguments, text);
            record.GetField("image").SetValue(arguments, image);
            record.GetField("position").SetValue(arguments, position);
            record.GetField("firstPos").SetValue(arguments, first);
            record.GetField("lastPos").SetValue(arguments, last);
            CallStatic(typeof(GUIStyle), "Internal_DrawWithTextSelection", arguments, false, false, false, true, true);
        }

        // A style made by a script owns a native style; the managed fields reach it through
        // Internal_ApplyToCache: padding adds to the measured size, fixed sizes replace it.
        void StyleRows()
        {
            Type styleType = typeof(GUIStyle);
            GUIStyle style = new GUIStyle();
            IntPtr native = StylePointer(style);
            Check("native style made", native != IntPtr.Zero, "");
            Vector2 plain = CalcSize(native, "Hello", null);
            Check("measures text", plain.x > 0 && plain.y > 0, plain.x + " " + plain.y);
            RectOffset padding = (RectOffset)GetField(style, "m_Padding");
            SetField(padding, "m_Left", 3);
            SetField(padding, "m_Right", 4);
            SetField(padding, "m_Top", 5);
            SetField(padding, "m_Bottom", 6);
            CallOn(style, "Internal_ApplyToCache");
            Vector2 padded = CalcSize(native, "Hello", null);
            Check("padding adds", padded.x == plain.x + 7 && padded.y == plain.y + 11, padded.x + " " + padded.y);
            SetField(style, "m_FixedWidth", 120.0f);
            SetField(style, "m_FixedHeight", 30.0f);
            CallOn(style, "Internal_ApplyToCache");
            Vector2 fixedSize = CalcSize(native, "Hello", null);
            Check("fixed size replaces", fixedSize.x == 120 && fixedSize.y == 30, fixedSize.x + " " + fixedSize.y);
            float lineHeight = (float)CallStatic(styleType, "Internal_GetLineHeight", native);
            Check("line height", lineHeight > 0, "" + lineHeight);
            float height = (float)CallStatic(styleType, "Internal_CalcHeight", native, "Hello", null, 50.0f);
            Check("calc height fixed", height == 30, "" + height);
            float offset = (float)CallStatic(styleType, "Internal_GetCursorFlashOffset");
            Check("flash offset outside OnGUI", offset == 0, "" + offset);
            CallOn(style, "Cleanup");
            Check("cleanup empties", StylePointer(style) == IntPtr.Zero, "");
        }

        // Freed and odd input: a style without its native half raises the empty null reference;
        // odd rects, texts, indices and images raise nothing and crash nothing.
        void StyleBadInput()
        {
            Type styleType = typeof(GUIStyle);
            GUIStyle freed = new GUIStyle();
            IntPtr stale = StylePointer(freed);
            GUIStyle kept = new GUIStyle();
            IntPtr alive = StylePointer(kept);
            CallOn(freed, "Cleanup");
            Check("stale pointer was real", stale != IntPtr.Zero, "");
            ExpectEmptyNullReference("second cleanup", () => CallOn(freed, "Cleanup"));
            ExpectEmptyNullReference("apply after cleanup", () => CallOn(freed, "Internal_ApplyToCache"));
            ExpectEmptyNullReference("draw after cleanup", () => Draw(StylePointer(freed), "x", null, new Rect(0, 0, 10, 10)));
            ExpectEmptyNullReference("selection of none", () => DrawWithSelection(IntPtr.Zero, "x", null, new Rect(0, 0, 10, 10), 0, 1));
            ExpectEmptyNullReference("line height of none", () => CallStatic(styleType, "Internal_GetLineHeight", IntPtr.Zero));
            ExpectEmptyNullReference("calc size of none", () => CalcSize(IntPtr.Zero, "x", null));
            ExpectEmptyNullReference("calc height of none", () => CallStatic(styleType, "Internal_CalcHeight", IntPtr.Zero, "x", null, 10.0f));
            ExpectEmptyNullReference("min max of none", () => CallStatic(styleType, "Internal_CalcMinMaxWidth", new object[] { IntPtr.Zero, "x", null, 0.0f, 0.0f }));
            ExpectEmptyNullReference("cursor of none", () => CallStatic(styleType, "INTERNAL_CALL_Internal_DrawCursor", new object[] { IntPtr.Zero, new Rect(0, 0, 9, 9), "x", null, 0, Color.white }));
            ExpectEmptyNullReference("pixel position of none", () => CallStatic(styleType, "INTERNAL_CALL_Internal_GetCursorPixelPosition", new object[] { IntPtr.Zero, new Rect(0, 0, 9, 9), "x", null, 0, new Vector2(0, 0) }));
            ExpectEmptyNullReference("string index of none", () => CallStatic(styleType, "INTERNAL_CALL_Internal_GetCursorStringIndex", new object[] { IntPtr.Zero, new Rect(0, 0, 9, 9), "x", null, new Vector2(0, 0) }));

            Texture2D doomed = new Texture2D(4, 4);
            DestroyImmediate(doomed);
            Texture2D picture = new Texture2D(4, 4);
            float nan = float.NaN;
            string lone = "a\ud800b\udc00";
            string huge = new string('W', 100000);
            Rect[] rects = { new Rect(nan, 0, 10, 10), new Rect(0, 0, nan, nan), new Rect(0, 0, float.PositiveInfinity, 10),
                             new Rect(0, 0, -5, -5), new Rect(0, 0, 1e30f, 1e30f), new Rect(0, 0, 200, 40) };
            string[] texts = { null, "", lone, huge };
            Texture[] images = { null, doomed, picture };
            foreach (Rect rect in rects)
                foreach (string text in texts)
                    foreach (Texture image in images)
                    {
                        string row = rect + " " + (text == null ? "null" : text.Length.ToString()) + " " + (image == null ? "null" : "image");
                        ExpectNothingRaised("draw " + row, () => Draw(alive, text, image, rect));
                        ExpectNothingRaised("selection " + row, () => DrawWithSelection(alive, text, image, rect, -3, 1 << 30));
                        ExpectNothingRaised("cursor " + row, () => CallStatic(styleType, "INTERNAL_CALL_Internal_DrawCursor", new object[] { alive, rect, text, image, -1, Color.white }));
                        ExpectNothingRaised("pixel position " + row, () => CallStatic(styleType, "INTERNAL_CALL_Internal_GetCursorPixelPosition", new object[] { alive, rect, text, image, 1 << 30, new Vector2(0, 0) }));
                        ExpectNothingRaised("string index " + row, () => CallStatic(styleType, "INTERNAL_CALL_Internal_GetCursorStringIndex", new object[] { alive, rect, text, image, new Vector2(nan, 1e30f) }));
                    }
            foreach (string text in texts)
                foreach (Texture image in images)
                {
                    string row = (text == null ? "null" : text.Length.ToString()) + " " + (image == null ? "null" : "image");
                    ExpectNothingRaised("calc size " + row, () => CalcSize(alive, text, image));
                    ExpectNothingRaised("calc height " + row, () => CallStatic(styleType, "Internal_CalcHeight", alive, text, image, nan));
                    ExpectNothingRaised("min max " + row, () => CallStatic(styleType, "Internal_CalcMinMaxWidth", new object[] { alive, text, image, 0.0f, 0.0f }));
                }
            // Fields a script emptied or pointed at destroyed objects are copied as they stand:
            // no state or offset object leaves its native part alone, a destroyed font is stored
            // by its ID and measuring falls back to the default font.
            GUIStyle odd = new GUIStyle();
            SetField(odd, "m_Normal", null);
            SetField(odd, "m_Border", null);
            Font oddFont = new Font();
            DestroyImmediate(oddFont);
            SetField(odd, "m_Font", oddFont);
            SetField(odd, "m_FixedWidth", float.NaN);
            SetField(odd, "m_FontSize", -7);
            ExpectNothingRaised("apply odd fields", () => CallOn(odd, "Internal_ApplyToCache"));
            ExpectNothingRaised("measure odd fields", () => CalcSize(StylePointer(odd), "Hello", null));
            ExpectNothingRaised("draw odd fields", () => Draw(StylePointer(odd), "Hello", null, new Rect(0, 0, 50, 20)));

            Vector2 loneSize = CalcSize(alive, lone, null);
            Check("lone surrogates measured", loneSize.x > 0, "" + loneSize.x);

            // Default fonts: null and destroyed go back to the built-in one.
            Font gone = new Font();
            DestroyImmediate(gone);
            object[] fonts = { null, gone };
            foreach (object font in fonts)
                ExpectNothingRaised("default font " + (font == null ? "null" : "destroyed"), () => CallStatic(styleType, "SetDefaultFont", font));
            Check("measures after default font", CalcSize(alive, "Hello", null).x > 0, "");
            GC.KeepAlive(kept);

            // Styles the scripts drop are freed by their finalizers, on the runtime's finalizer
            // thread, handed to the main thread; one already cleaned up is not freed again.
            for (int i = 0; i < 200; ++i)
            {
                GUIStyle dropped = new GUIStyle();
                if (i % 2 == 0)
                    CallOn(dropped, "Cleanup");
            }
            ExpectNothingRaised("finalized styles", () => { GC.Collect(); GC.WaitForPendingFinalizers(); });
        }

        // The skin table has three positions and only the first can hold a skin: the built-in one,
        // with its styles' native halves made as the skin loaded.
        void SkinRows()
        {
            Type utility = typeof(GUIUtility);
            int[] empty = { -1, 1, 2, 3, int.MinValue, int.MaxValue };
            foreach (int index in empty)
                Check("no skin at " + index, CallStatic(utility, "Internal_LoadSkin", index) == null, "");
            object skin = CallStatic(utility, "Internal_LoadSkin", 0);
            Check("built-in skin", skin is GUISkin, skin == null ? "null" : skin.GetType().Name);
            Check("same skin again", skin == CallStatic(utility, "Internal_LoadSkin", 0), "");
            if (skin != null)
            {
                GUIStyle button = (GUIStyle)GetField(skin, "m_button");
                Check("button style has its native half", button != null && StylePointer(button) != IntPtr.Zero, "");
                Check("button style named", button != null && (string)GetField(button, "m_Name") == "button", "");
                Texture2D background = button != null ? (Texture2D)GetField(GetField(button, "m_Normal"), "m_Background") : null;
                Check("button background", background != null && background.width > 0, "");
                if (background != null)
                {
                    // As the tool drew it: a transparent corner, a dark edge, the grey fill.
                    Color corner = background.GetPixel(0, 0);
                    Color edge = background.GetPixel(0, 8);
                    Color fill = background.GetPixel(8, 8);
                    Check("button picture", background.width == 16 && background.height == 16 && corner.a == 0 &&
                          Mathf.Abs(edge.r - 20 / 255.0f) < 0.002f && edge.a == 1 &&
                          Mathf.Abs(fill.r - 70 / 255.0f) < 0.002f && Mathf.Abs(fill.a - 230 / 255.0f) < 0.002f,
                          corner + " " + edge + " " + fill);
                }
                RectOffset border = button != null ? (RectOffset)GetField(button, "m_Border") : null;
                Check("button border", border != null && (int)GetField(border, "m_Left") > 0, "");
                Check("skin font", GetField(skin, "m_Font") != null, "");
                // Every style with a picture has it loaded from the built-in resources.
                int pictured = 0;
                foreach (FieldInfo field in typeof(GUISkin).GetFields(kAnyInstance))
                {
                    GUIStyle style = field.GetValue(skin) as GUIStyle;
                    if (style != null && GetField(GetField(style, "m_Normal"), "m_Background") != null)
                        ++pictured;
                }
                Check("styles with pictures", pictured == 14, "" + pictured);
                // Every picture of the skin resolves: 35 states name one of the 26.
                string[] states = { "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused" };
                int loaded = 0;
                foreach (FieldInfo field in typeof(GUISkin).GetFields(kAnyInstance))
                {
                    GUIStyle style = field.GetValue(skin) as GUIStyle;
                    if (style == null)
                        continue;
                    foreach (string state in states)
                        if (GetField(GetField(style, state), "m_Background") != null)
                            ++loaded;
                }
                Check("state pictures", loaded == 35, "" + loaded);
            }
            // Whatever the value, the running script would now have keyboard control; outside
            // OnGUI nothing else changes.
            ExpectNothingRaised("keyboard control false", () => CallStatic(utility, "SetHasKeyboardControl", false));
            ExpectNothingRaised("keyboard control true", () => CallStatic(utility, "SetHasKeyboardControl", true));
        }

        // End reads the type of the event Begin was given, as it stands at End: a used event
        // reports no imbalance.
        void ClipEndRows()
        {
            Type clip = typeof(GUIUtility).Assembly.GetType("QuarnEngine.GUIClip");
            FieldInfo typeField = typeof(Event).GetField("m_Type", kAnyInstance);
            Event balanced = new Event();
            Marker("balanced end");
            CallStatic(clip, "Begin", balanced);
            CallStatic(clip, "End");
            Marker("unbalanced end");
            Event unbalanced = new Event();
            typeField.SetValue(unbalanced, 3);
            CallStatic(clip, "Begin", unbalanced);
            CallStatic(clip, "Push", unbalanced, new Rect(0, 0, 5, 5), new Vector2(0, 0), new Vector2(0, 0), false);
            CallStatic(clip, "End");
            CallStatic(clip, "EndThroughException");
            Marker("used end");
            Event used = new Event();
            CallStatic(clip, "Begin", used);
            CallStatic(clip, "Push", used, new Rect(0, 0, 5, 5), new Vector2(0, 0), new Vector2(0, 0), false);
            typeField.SetValue(used, 12);
            CallStatic(clip, "End");
            CallStatic(clip, "EndThroughException");
            Marker("end without begin");
            CallStatic(clip, "End");
            Marker("after clip ends");
        }

        void EventRows()
        {
            Type eventType = typeof(Event);
            FieldInfo nameField = eventType.GetField("m_CommandName", kAnyInstance);
            FieldInfo typeField = eventType.GetField("m_Type", kAnyInstance);
            Event first = new Event();
            Event second = new Event();
            typeField.SetValue(first, 4);
            IntPtr name = (IntPtr)CallStatic(eventType, "ConvertStringToCString", IntPtr.Zero, "Copy é");
            nameField.SetValue(first, name);
            Check("name round trip", (string)CallStatic(eventType, "ConvertCStringToString", name) == "Copy é", "");
            CallStatic(eventType, "CopyInternal", first, second);
            IntPtr copied = (IntPtr)nameField.GetValue(second);
            Check("copy has its own name", copied != IntPtr.Zero && copied != name && (int)typeField.GetValue(second) == 4, "");
            // Freeing the first's name leaves the copy's intact.
            nameField.SetValue(first, CallStatic(eventType, "ConvertStringToCString", name, null));
            Check("freed name is null", (IntPtr)nameField.GetValue(first) == IntPtr.Zero, "");
            Check("copy's name intact", (string)CallStatic(eventType, "ConvertCStringToString", copied) == "Copy é", "");
            Check("null name reads empty", (string)CallStatic(eventType, "ConvertCStringToString", IntPtr.Zero) == "", "");
            // Copying an event without a name frees the target's.
            CallStatic(eventType, "CopyInternal", first, second);
            Check("copy of no name", (IntPtr)nameField.GetValue(second) == IntPtr.Zero, "");
            string nullMessage = null;
            try
            {
                CallStatic(eventType, "CopyInternal", first, null);
            }
            catch (TargetInvocationException e)
            {
                nullMessage = e.InnerException is NullReferenceException ? e.InnerException.Message : e.InnerException.GetType().Name;
            }
            Check("copy into null", nullMessage == "", "'" + nullMessage + "'");
        }

        void BadInput()
        {
            GameObject doomed = new GameObject("Gone");
            GUITexture texture = (GUITexture)doomed.AddComponent("GUITexture");
            GUIText text = (GUIText)doomed.AddComponent("GUIText");
            GameObject cameraObject = new GameObject("Gone layer");
            cameraObject.AddComponent("Camera");
            GUILayer layer = (GUILayer)cameraObject.AddComponent("GUILayer");
            DestroyImmediate(doomed);
            DestroyImmediate(cameraObject);
            ExpectNullReference("destroyed HitTest", () => texture.HitTest(Vector3.zero));
            ExpectNullReference("destroyed GetScreenRect", () => texture.GetScreenRect());
            ExpectNullReference("destroyed colour", () => texture.color = Color.white);
            ExpectNullReference("destroyed texture", () => { Texture t = texture.texture; });
            ExpectNullReference("destroyed inset", () => texture.pixelInset = new Rect(0, 0, 1, 1));
            ExpectNullReference("destroyed text", () => text.text = "x");
            ExpectNullReference("destroyed material", () => { Material m = text.material; });
            ExpectNullReference("destroyed font", () => { Font f = text.font; });
            ExpectNullReference("destroyed pixel offset", () => text.pixelOffset = new Vector2(0, 0));
            ExpectNullReference("destroyed alignment", () => text.alignment = 1);
            ExpectNullReference("destroyed layer", () => layer.HitTest(Vector3.zero));
        }
    }

    // With a window, where the camera draws its GUI layer: the layer's hit test picks the element
    // with the largest z under the point, never one on layer 2, and nothing outside the viewport.
    public class GUILayerHitDriver : GUIRowChecks
    {
        GUILayer m_Layer;
        GUITexture m_Back;
        GUITexture m_Front;
        int m_Frame;

        void Start()
        {
            m_Prefix = "GUI layer: ";
            GameObject cameraObject = new GameObject("GUI camera");
            Camera camera = (Camera)cameraObject.AddComponent("Camera");
            camera.rect = new Rect(0, 0, 0.5f, 1);
            m_Layer = (GUILayer)cameraObject.AddComponent("GUILayer");
            m_Back = MakeTextureElement("Back", new Rect(10, 10, 100, 50), 0, 0);
            m_Front = MakeTextureElement("Front", new Rect(10, 10, 100, 50), 1, 0);
            MakeTextureElement("Ignored", new Rect(0, 0, 200, 200), 5, 2);
            Check("nothing before the layer draws", m_Layer.HitTest(new Vector3(20, 20, 0)) == null, "");
        }

        void Update()
        {
            // Frame 1's draw registers the elements; frame 2 asks.
            if (++m_Frame < 3)
                return;
            Vector3[] points = { new Vector3(20, 20, 0), new Vector3(109, 59, 0), new Vector3(150, 150, 0),
                                 new Vector3(-1, 20, 0), new Vector3(20, 100000, 0) };
            GUIElement[] expected = { m_Front, m_Front, null, null, null };
            for (int row = 0; row < points.Length; ++row)
            {
                GUIElement hit = m_Layer.HitTest(points[row]);
                Check("layer hit " + points[row], (object)hit == (object)expected[row], hit == null ? "null" : hit.name);
            }
            DestroyImmediate(m_Front.gameObject);
            GUIElement after = m_Layer.HitTest(points[0]);
            Check("destroyed front", (object)after == (object)m_Back, after == null ? "null" : after.name);
            Finish();
        }
    }
}
