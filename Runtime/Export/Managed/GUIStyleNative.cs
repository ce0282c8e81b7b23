using System;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The argument records of the native style's two drawing calls, passed by reference.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawArguments
    {
        public string text;
        public Texture image;
        public IntPtr target;
        public Rect position;
    }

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

    // Every draw and measure of a style goes through here to the native style.
    public sealed partial class GUIStyle
    {
        private static string TextOf(GUIContent content)
        {
            return content != null ? content.text : null;
        }

        private static Texture ImageOf(GUIContent content)
        {
            return content != null ? content.image : null;
        }

        private void NativeDraw(Rect position, GUIContent content, bool isHover, bool isActive, bool on,
                                bool hasKeyboardFocus)
        {
            Internal_DrawArguments arguments;
            arguments.text = TextOf(content);
            arguments.image = ImageOf(content);
            arguments.target = NativeStyle;
            arguments.position = position;
            Internal_Draw(ref arguments, isHover, isActive, on, hasKeyboardFocus);
        }

        private void NativeDrawCursor(Rect position, GUIContent content, int pos, Color cursorColor)
        {
            INTERNAL_CALL_Internal_DrawCursor(NativeStyle, ref position, TextOf(content), ImageOf(content), pos,
                                              ref cursorColor);
        }

        private void NativeDrawWithTextSelection(Rect position, GUIContent content, bool isHover, bool isActive, bool on,
                                                 bool hasKeyboardFocus, bool composition, int first, int last,
                                                 Color cursorColor, Color selectionColor)
        {
            Internal_DrawWithTextSelectionArguments arguments;
            arguments.target = NativeStyle;
            arguments.text = TextOf(content);
            arguments.image = ImageOf(content);
            arguments.position = position;
            arguments.firstPos = first;
            arguments.lastPos = last;
            arguments.cursorColor = cursorColor;
            arguments.selectionColor = selectionColor;
            Internal_DrawWithTextSelection(ref arguments, isHover, isActive, on, hasKeyboardFocus, composition);
        }

        private Vector2 NativeGetCursorPixelPosition(Rect position, GUIContent content, int index)
        {
            Vector2 result;
            INTERNAL_CALL_Internal_GetCursorPixelPosition(NativeStyle, ref position, TextOf(content), ImageOf(content),
                                                          index, out result);
            return result;
        }

        private int NativeGetCursorStringIndex(Rect position, GUIContent content, Vector2 point)
        {
            return INTERNAL_CALL_Internal_GetCursorStringIndex(NativeStyle, ref position, TextOf(content),
                                                               ImageOf(content), ref point);
        }

        private Vector2 NativeCalcSize(GUIContent content)
        {
            Vector2 result;
            Internal_CalcSize(NativeStyle, TextOf(content), ImageOf(content), out result);
            return result;
        }

        private float NativeCalcHeight(GUIContent content, float width)
        {
            return Internal_CalcHeight(NativeStyle, TextOf(content), ImageOf(content), width);
        }

        private void NativeCalcMinMaxWidth(GUIContent content, out float minWidth, out float maxWidth)
        {
            Internal_CalcMinMaxWidth(NativeStyle, TextOf(content), ImageOf(content), out minWidth, out maxWidth);
        }
    }
}
