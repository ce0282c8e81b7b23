// Managed code the scripting runtime's start-up tests call: the command line the runtime was given,
// a fault the runtime must turn into an exception, and a native plug-in that only the player's
// plug-in lookup finds.

using System;
using System.Runtime.InteropServices;

namespace QuarnLoaderTests
{
    public static class RuntimeProbe
    {
        public static string FirstCommandLineArgument()
        {
            return Environment.GetCommandLineArgs()[0];
        }

        // The runtime turns the fault of a null dereference into an exception through its signal
        // handler, which must be in place beside the process's own.
        public static int CatchNullReference()
        {
            try
            {
                string nothing = null;
                return nothing.Length;
            }
            catch (NullReferenceException)
            {
                return -1;
            }
        }

        // Formatting numbers goes through the class library's native helper, which the runtime finds
        // through its configuration and which links against the runtime's own functions.
        public static string FormatNumbers()
        {
            return 1.5f.ToString(System.Globalization.CultureInfo.InvariantCulture) + " " +
                   (-2.25).ToString("F2", System.Globalization.CultureInfo.InvariantCulture);
        }

        [DllImport("QuarnTestPlugin")]
        static extern int QuarnTestPluginAnswer();

        public static int AskPlugin()
        {
            return QuarnTestPluginAnswer();
        }
    }
}
