// Managed classes the MonoManager, class-cache and exception tests drive from native code. Lines
// that a test expects in a stack trace carry a "marker:" comment; the test finds the line number
// by that text, so editing this file does not break it.

using System;
using System.Runtime.CompilerServices;

namespace QuarnManagerTests
{
    // Script classes outside the engine's namespace: they map to MonoBehaviour through their parents.
    public class OtherNamespaceBehaviour : QuarnEngine.MonoBehaviour {}
    public class DerivedFromOtherNamespaceBehaviour : OtherNamespaceBehaviour {}
    public class OtherNamespaceAsset : QuarnEngine.ScriptableObject {}
    public class PlainClass {}

    // An exception whose text cannot be read: reading its message throws a second exception.
    public class UnreadableException : Exception
    {
        public override string Message
        {
            get { throw new InvalidOperationException("the message getter throws"); }
        }
    }

    public static class ManagerTestCalls
    {
        // Registered by the test: raises the exception of the given kind with the text.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Raise(int kind, string text);

        // The exception that reached the script, as "<full class name>|<message>".
        public static string RaiseAndCatch(int kind, string text)
        {
            try
            {
                Raise(kind, text);
                return "returned";
            }
            catch (Exception exception)
            {
                return exception.GetType().FullName + "|" + exception.Message;
            }
        }

        // Registered by the test: runs the engine's script log handler from inside this call.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void LogFromScript(string message, int mode);

        public static void CallLogFromScript(string message, int mode)
        {
            LogFromScript(message, mode); // marker: log from script
        }

        public static void Throw(string message)
        {
            throw new InvalidOperationException(message); // marker: throw
        }

        public static void ThrowUnreadable()
        {
            throw new UnreadableException();
        }
    }
}
