namespace QuarnEngine
{
    // The kinds of log entries, in the engine's numbering.
    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    public sealed partial class Application
    {
        // Receives every log entry the engine forwards to scripts.
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        private static LogCallback s_LogCallback;

        private Application()
        {
        }

        // Called by the engine for each forwarded log entry, on the thread that logged it.
        private static void CallLogCallback(string logString, string stackTrace, LogType type)
        {
            LogCallback callback = s_LogCallback;
            if (callback != null)
                callback(logString, stackTrace, type);
        }
    }
}
