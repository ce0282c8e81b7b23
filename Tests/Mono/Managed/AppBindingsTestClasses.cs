// Script code of the Application, Debug, SystemInfo, Profiler and Reproduction binding tests:
// the managed halves that scripts reach through overloads (external calls, the log callback) and
// a table of members whose answers a script can check against each other.

using System;
using System.Collections.Generic;
using QuarnEngine;
using QuarnEngineInternal;

namespace QuarnBindingTests
{
    public static class AppBindingCases
    {
        private static readonly List<string> s_Received = new List<string>();

        // Registers a log callback that records "<type>:<condition>" of every forwarded entry.
        public static void StartListening(bool threaded)
        {
            s_Received.Clear();
            if (threaded)
                Application.RegisterLogCallbackThreaded(Collect);
            else
                Application.RegisterLogCallback(Collect);
        }

        public static void StopListening()
        {
            Application.RegisterLogCallback(null);
        }

        public static string Received()
        {
            return string.Join("|", s_Received.ToArray());
        }

        private static void Collect(string condition, string stackTrace, LogType type)
        {
            s_Received.Add(type + ":" + condition);
        }

        public static void ExternalCallWithArguments()
        {
            Application.ExternalCall("Show", "say \"hi\"", 3, true, null, 1.5f);
        }

        // The message of the exception the reproduction screenshot raises; "none" without one.
        public static string ReproductionScreenshotMessage()
        {
            try
            {
                Reproduction.CaptureScreenshot();
                return "none";
            }
            catch (QuarnException e)
            {
                return e.Message;
            }
        }

        // Every case "<name>" that fails, joined by "|"; empty when all hold. The level list of
        // the build has `levelCount` levels.
        public static string CheckLevelTable(int levelCount)
        {
            List<string> failures = new List<string>();
            object[][] cases = {
                // index, stream progress, can be loaded
                new object[] { -1, 0.0f, false },
                new object[] { 0, 1.0f, true },
                new object[] { levelCount - 1, 1.0f, true },
                new object[] { levelCount, 0.0f, false },
                new object[] { int.MaxValue, 0.0f, false },
            };
            foreach (object[] c in cases)
            {
                int index = (int)c[0];
                if (Application.GetStreamProgressForLevel(index) != (float)c[1])
                    failures.Add("progress " + index);
                if (Application.CanStreamedLevelBeLoaded(index) != (bool)c[2])
                    failures.Add("loadable " + index);
            }
            if (Application.GetStreamProgressForLevel("No Such Level") != 1.0f)
                failures.Add("progress by name");
            if (Application.levelCount != levelCount)
                failures.Add("level count");
            if (Application.LoadLevelAsync("No Such Level") != null)
                failures.Add("load of a missing level");
            return string.Join("|", failures.ToArray());
        }

        // The device answers that must agree with each other whatever the device is.
        public static string CheckDeviceConsistency()
        {
            List<string> failures = new List<string>();
            if (!SystemInfo.supportsRenderTextures)
            {
                if (SystemInfo.supportsShadows)
                    failures.Add("shadows without render textures");
                if (SystemInfo.supportsImageEffects)
                    failures.Add("image effects without render textures");
                if (SystemInfo.SupportsRenderTextureFormat(RenderTextureFormat.Default))
                    failures.Add("a format without render textures");
            }
            if (SystemInfo.processorCount < 1)
                failures.Add("processor count");
            if (SystemInfo.systemMemorySize < 1)
                failures.Add("memory size");
            if (string.IsNullOrEmpty(SystemInfo.operatingSystem))
                failures.Add("operating system");
            if (Application.platform != RuntimePlatform.WindowsPlayer)
                failures.Add("platform");
            return string.Join("|", failures.ToArray());
        }
    }
}
