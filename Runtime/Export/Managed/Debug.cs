namespace QuarnEngine
{
    public sealed partial class Debug
    {
        private const int kLogLevel = 0;
        private const int kWarningLevel = 1;
        private const int kErrorLevel = 2;

        private Debug()
        {
        }

        public static void DrawLine(Vector3 start, Vector3 end)
        {
            DrawLine(start, end, Color.white, 0.0f);
        }

        public static void DrawLine(Vector3 start, Vector3 end, Color color)
        {
            DrawLine(start, end, color, 0.0f);
        }

        public static void Log(object message)
        {
            Internal_Log(kLogLevel, MessageText(message), null);
        }

        public static void Log(object message, Object context)
        {
            Internal_Log(kLogLevel, MessageText(message), context);
        }

        public static void LogWarning(object message)
        {
            Internal_Log(kWarningLevel, MessageText(message), null);
        }

        public static void LogWarning(object message, Object context)
        {
            Internal_Log(kWarningLevel, MessageText(message), context);
        }

        public static void LogError(object message)
        {
            Internal_Log(kErrorLevel, MessageText(message), null);
        }

        public static void LogError(object message, Object context)
        {
            Internal_Log(kErrorLevel, MessageText(message), context);
        }

        // A null message still leaves a line in the log.
        private static string MessageText(object message)
        {
            return message != null ? message.ToString() : "Null";
        }
    }
}
