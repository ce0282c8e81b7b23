using System;
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Text;

namespace QuarnEngine
{
    // The text of script stack traces as the engine logs them. One frame a line:
    //   Namespace.Class:Method (ParameterType, ParameterType) (at Folder/File.cs:42)
    // The engine finds a frame's file and line by the "(at " mark, the following ":" and the
    // number after it, so a file name must not hold ":" (paths use "/"); frames without source
    // information have no "(at ...)" part, and neither have the engine's own frames, so that the
    // location of a log entry made through Debug.Log is the script's line, not the engine's
    // logging member. Files under the project folder are written relative to it.
    public static class StackTraceUtility
    {
        private static readonly Assembly s_EngineAssembly = typeof(StackTraceUtility).Assembly;

        // With "/" separators and a trailing "/", or empty.
        private static string s_ProjectFolder = "";

        // The engine hands over the data folder, possibly with "\" separators.
        internal static void SetProjectFolder(string folder)
        {
            string normalized = folder == null ? "" : folder.Replace('\\', '/');
            if (normalized.Length > 0 && !normalized.EndsWith("/"))
                normalized += "/";
            s_ProjectFolder = normalized;
        }

        // The stack of the code that called this method. Never inlined: the frame it skips is its own.
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static string ExtractStackTrace()
        {
            return ExtractFormattedStackTrace(new StackTrace(1, true));
        }

        // The message and stack trace of a managed exception for the log. The message is that of
        // the innermost exception (the cause); the stack trace lists its frames first, then for
        // each exception wrapped around it a "Rethrow as" line and that exception's frames.
        internal static void ExtractStringFromExceptionInternal(object exception, out string message,
                                                                out string stackTrace)
        {
            Exception topException = exception as Exception;
            if (topException == null)
                throw new ArgumentException(
                    "ExtractStringFromException called with an object that is not a System.Exception");

            StringBuilder trace = new StringBuilder();
            message = "";
            for (Exception current = topException; current != null; current = current.InnerException)
            {
                string description = DescribeException(current);
                string frames = ExtractFormattedStackTrace(new StackTrace(current, true));
                if (current.InnerException != null)
                    trace.Insert(0, "Rethrow as " + description + "\n" + frames);
                else
                    trace.Insert(0, frames);
                message = description;
            }
            stackTrace = trace.ToString();
        }

        // Shortens a stack trace for the log: with `stripEngineInternalInformation`, the frames of
        // the engine's own plumbing (the logging entry points, the stack-trace and invocation
        // helpers, reflection's invocation frames) are dropped.
        internal static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return "";
            if (!stripEngineInternalInformation)
                return oldString;
            string[] lines = oldString.Split('\n');
            StringBuilder result = new StringBuilder(oldString.Length);
            foreach (string line in lines)
            {
                if (line.Length == 0 || IsEngineInternalFrame(line))
                    continue;
                result.Append(line).Append('\n');
            }
            return result.ToString();
        }

        // Every method of these classes and namespaces is plumbing.
        private static readonly string[] s_EngineInternalPrefixes =
        {
            "QuarnEngine.StackTraceUtility:",
            "QuarnEngine.SetupCoroutine:",
            "System.Reflection.",
            "System.Runtime.ExceptionServices.",
        };

        // The engine's logging entry points.
        private static readonly string[] s_EngineInternalMethods =
        {
            "QuarnEngine.Debug:Internal_Log",
            "QuarnEngine.Debug:Log",
            "QuarnEngine.Debug:LogWarning",
            "QuarnEngine.Debug:LogError",
            "QuarnEngine.Debug:LogException",
            "QuarnEngine.MonoBehaviour:print",
        };

        private static bool IsEngineInternalFrame(string line)
        {
            foreach (string prefix in s_EngineInternalPrefixes)
            {
                if (line.StartsWith(prefix, StringComparison.Ordinal))
                    return true;
            }
            int end = line.IndexOf(" (", StringComparison.Ordinal);
            string method = end < 0 ? line : line.Substring(0, end);
            return Array.IndexOf(s_EngineInternalMethods, method) >= 0;
        }

        private static string DescribeException(Exception exception)
        {
            string text = exception.GetType().Name;
            string detail = exception.Message;
            if (detail != null && detail.Trim().Length != 0)
                text += ": " + detail;
            return text;
        }

        internal static string ExtractFormattedStackTrace(StackTrace stackTrace)
        {
            StringBuilder text = new StringBuilder(255);
            for (int index = 0; index < stackTrace.FrameCount; ++index)
            {
                StackFrame frame = stackTrace.GetFrame(index);
                MethodBase method = frame.GetMethod();
                if (method == null)
                    continue;
                Type classType = method.DeclaringType;
                if (classType == null)
                    continue;

                if (!string.IsNullOrEmpty(classType.Namespace))
                    text.Append(classType.Namespace).Append('.');
                text.Append(classType.Name).Append(':').Append(method.Name).Append(" (");
                ParameterInfo[] parameters = method.GetParameters();
                for (int parameter = 0; parameter < parameters.Length; ++parameter)
                {
                    if (parameter > 0)
                        text.Append(", ");
                    text.Append(parameters[parameter].ParameterType.Name);
                }
                text.Append(')');

                string file = classType.Assembly == s_EngineAssembly ? null : frame.GetFileName();
                if (!string.IsNullOrEmpty(file))
                {
                    text.Append(" (at ").Append(ProjectRelativePath(file)).Append(':')
                        .Append(frame.GetFileLineNumber()).Append(')');
                }
                text.Append('\n');
            }
            return text.ToString();
        }

        private static string ProjectRelativePath(string file)
        {
            string path = file.Replace('\\', '/');
            if (s_ProjectFolder.Length > 0 && path.StartsWith(s_ProjectFolder, StringComparison.Ordinal))
                path = path.Substring(s_ProjectFolder.Length);
            return path;
        }
    }
}
