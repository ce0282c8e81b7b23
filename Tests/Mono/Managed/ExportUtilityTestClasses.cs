using System.Collections;
using QuarnEngine;
using QuarnTestSupport;

// Scripts of the export-utility tests (Tests/Mono/ScriptingExportUtilityTests.cpp). The native test
// labels the receivers and reads what they were called with from ExportTrace.
namespace QuarnExportTests
{
    public static class ExportTrace
    {
        private static readonly TraceLog s_Log = new TraceLog();

        public static void Add(string entry)
        {
            s_Log.Add(entry);
        }

        public static string Take()
        {
            return s_Log.Take();
        }
    }

    public interface IExportGreeter
    {
    }

    public class ExportReceiver : MonoBehaviour, IExportGreeter
    {
        public string label;
        public float received;

        void Hello()
        {
            ExportTrace.Add(label + " hello");
        }

        void Scaled(float value)
        {
            received = value;
            ExportTrace.Add(label + " scaled");
        }

        IEnumerator Later()
        {
            ExportTrace.Add(label + " later");
            yield return null;
            ExportTrace.Add(label + " later resumed");
        }
    }

    public class ExportDerivedReceiver : ExportReceiver
    {
    }

    public class ExportOtherBehaviour : MonoBehaviour
    {
    }

    // Scriptable objects made the ways scripts make them.
    public static class ExportScripts
    {
        public static ScriptableObject CreateByName(string className)
        {
            return ScriptableObject.CreateInstance(className);
        }

        public static ExportSettingsAsset CreateByType()
        {
            return ScriptableObject.CreateInstance<ExportSettingsAsset>();
        }

        public static ExportSettingsAsset CreateWithNew()
        {
            return new ExportSettingsAsset();
        }
    }

    public class ExportSettingsAsset : ScriptableObject
    {
        void OnEnable()
        {
            ExportTrace.Add("OnEnable");
        }

        void Awake()
        {
            ExportTrace.Add("Awake");
        }
    }
}
