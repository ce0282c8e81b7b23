// The managed side of the OnGUI benchmarks: scripts whose OnGUI draws 100 labels, 50 GUILayout
// buttons, or 50 GUI buttons in fixed rects. The texts are made once, so a repaint allocates no
// strings. The skin's font is the benchmark's own, set on the first OnGUI (the skin exists only
// inside one).

using QuarnEngine;

namespace QuarnGUIBench
{
    public static class GUIBenchSetup
    {
        internal static Font s_Font;
        internal static bool s_FontSet;
        internal static string[] s_LabelTexts;
        internal static string[] s_ButtonTexts;
        // The rects GUILayout gave the 50 buttons, recorded by one repaint of LayoutButtons.
        internal static Rect[] s_ButtonRects;
        internal static bool s_RecordRects;
        internal static int s_Drawn;

        public static void Prepare(Font font, int labelCount, int buttonCount)
        {
            s_Font = font;
            s_LabelTexts = new string[labelCount];
            for (int i = 0; i < labelCount; ++i)
                s_LabelTexts[i] = "Label number " + i;
            s_ButtonTexts = new string[buttonCount];
            for (int i = 0; i < buttonCount; ++i)
                s_ButtonTexts[i] = "Button " + i;
            s_ButtonRects = new Rect[buttonCount];
        }

        // What the last repaint drew (labels or buttons), so the host can see the scripts ran.
        public static int TakeDrawn()
        {
            int drawn = s_Drawn;
            s_Drawn = 0;
            return drawn;
        }

        public static void SetRecordRects(bool record)
        {
            s_RecordRects = record;
        }

        internal static void UseBenchFont()
        {
            if (s_FontSet)
                return;
            GUI.skin.font = s_Font;
            s_FontSet = true;
        }
    }

    // 100 labels in a 4-column grid, as a score or status panel would draw them.
    public class HundredLabels : MonoBehaviour
    {
        void OnGUI()
        {
            GUIBenchSetup.UseBenchFont();
            string[] texts = GUIBenchSetup.s_LabelTexts;
            for (int i = 0; i < texts.Length; ++i)
                GUI.Label(new Rect((i % 4) * 160, (i / 4) * 18, 156, 18), texts[i]);
            if (Event.current.type == EventType.Repaint)
                GUIBenchSetup.s_Drawn += texts.Length;
        }
    }

    // 50 buttons stacked by the layout: a layout pass measures them, the repaint places them.
    public class LayoutButtons : MonoBehaviour
    {
        void OnGUI()
        {
            GUIBenchSetup.UseBenchFont();
            string[] texts = GUIBenchSetup.s_ButtonTexts;
            bool repaint = Event.current.type == EventType.Repaint;
            for (int i = 0; i < texts.Length; ++i)
            {
                if (GUIBenchSetup.s_RecordRects)
                {
                    // What GUILayout.Button does, with the rect kept for FixedButtons.
                    GUIContent content = new GUIContent(texts[i]);
                    Rect rect = GUILayoutUtility.GetRect(content, GUI.skin.button);
                    if (repaint)
                        GUIBenchSetup.s_ButtonRects[i] = rect;
                    GUI.Button(rect, content, GUI.skin.button);
                }
                else
                {
                    GUILayout.Button(texts[i]);
                }
            }
            if (repaint)
                GUIBenchSetup.s_Drawn += texts.Length;
        }
    }

    // The same 50 buttons in the rects the layout gave them, without layout.
    public class FixedButtons : MonoBehaviour
    {
        void OnGUI()
        {
            GUIBenchSetup.UseBenchFont();
            string[] texts = GUIBenchSetup.s_ButtonTexts;
            Rect[] rects = GUIBenchSetup.s_ButtonRects;
            for (int i = 0; i < texts.Length; ++i)
                GUI.Button(rects[i], texts[i]);
            if (Event.current.type == EventType.Repaint)
                GUIBenchSetup.s_Drawn += texts.Length;
        }
    }
}
