namespace QuarnEngine
{
    public partial class GUIUtility
    {
        // The control that has keyboard focus; 0 for none. The engine reads and clears it through
        // the two Internal_ methods between GUI events.
        private static int s_KeyboardControl;

        public static int keyboardControl
        {
            get { return s_KeyboardControl; }
            set { s_KeyboardControl = value; }
        }

        internal static int Internal_GetKeyboardControl()
        {
            return s_KeyboardControl;
        }

        internal static void Internal_SetKeyboardControl(int value)
        {
            s_KeyboardControl = value;
        }
    }
}
