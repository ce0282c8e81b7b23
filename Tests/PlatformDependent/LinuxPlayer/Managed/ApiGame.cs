using System;
using QuarnEngine;
using Object = QuarnEngine.Object;
using Random = QuarnEngine.Random;

namespace ScriptGames
{
    // One check of the script interface: what a member gives, against what it should give; or, for
    // a member that must raise, the exception's type and message.
    public class ApiCase
    {
        public delegate object Read();
        public delegate void Act();

        public readonly string name;
        readonly Read m_Read;
        readonly object m_Expected;
        readonly Act m_Act;
        readonly Type m_Raises;
        readonly string m_Message;

        public ApiCase(string name, Read read, object expected)
        {
            this.name = name;
            m_Read = read;
            m_Expected = expected;
        }

        ApiCase(string name, Act act, Type raises, string message)
        {
            this.name = name;
            m_Act = act;
            m_Raises = raises;
            m_Message = message;
        }

        // The member must raise an exception of exactly that type, with that message unless null.
        public static ApiCase Raising(string name, Act act, Type raises, string message)
        {
            return new ApiCase(name, act, raises, message);
        }

        // Runs the case and reports it; an unexpected exception fails the case, not the table.
        public void Run(string table)
        {
            string what = table + ": " + name;
            if (m_Act != null)
            {
                RunRaising(what);
                return;
            }
            try
            {
                GameReport.CheckEqual(m_Expected, m_Read(), what);
            }
            catch (Exception exception)
            {
                GameReport.Check(false, what + " raised " + exception.GetType().Name + ": " + exception.Message);
            }
        }

        void RunRaising(string what)
        {
            try
            {
                m_Act();
                GameReport.Check(false, what + " raises " + m_Raises.Name + " (it returned)");
            }
            catch (Exception exception)
            {
                bool typeMatches = exception.GetType() == m_Raises;
                bool messageMatches = m_Message == null || exception.Message == m_Message;
                GameReport.Check(typeMatches && messageMatches,
                                 what + " raises " + m_Raises.Name + (m_Message != null ? " \"" + m_Message + "\"" : "") +
                                     " (got " + exception.GetType().Name + " \"" + exception.Message + "\")");
            }
        }
    }

    // A script asset class of the test assembly, made by CreateInstance.
    public class ApiAsset : ScriptableObject
    {
        public int count = 3;
    }

    // Runs the script interface's members as tables of cases, one table per engine class, inside
    // the player, and reports each case through the log. Members that log instead of raising say
    // so in the log, where the test looks for their lines ("API ..." lines mark where they come).
    public class ApiProbe : MonoBehaviour
    {
        const string kGame = "Api";

        int m_Frame;

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            if (m_Frame == 1)
            {
                RunTable("Application", ApplicationCases());
                RunTable("Profiler", ProfilerCases());
                RunTable("Debug", DebugCases());
                RunTable("Object", ObjectCases());
                RunTable("Application levels", LevelCases());
                RunTable("Reproduction", ReproductionCases());
                RunTable("SystemInfo", SystemInfoCases());
                RunTable("Mathf", MathfCases());
                RunTable("Quaternion", QuaternionCases());
                RunTable("Matrix4x4 and Bounds", MatrixAndBoundsCases());
                RunTable("Random", RandomCases());
                RunTable("Time", TimeCases());
                RunTable("Input", InputCases());
                RunTable("PlayerPrefs", PlayerPrefsCases());
                RunTable("Resources", ResourcesCases());
            }
            else if (m_Frame == 2)
            {
                // Stored the frame before: what the frame pacing reads.
                RunTable("Application frame rate", new ApiCase[] {
                    new ApiCase("targetFrameRate kept over a frame", () => Application.targetFrameRate, 45),
                });
                Application.targetFrameRate = -1;
                GameReport.Finish(kGame);
            }
        }

        static void RunTable(string table, ApiCase[] cases)
        {
            foreach (ApiCase apiCase in cases)
                apiCase.Run(table);
        }

        static ApiCase[] ApplicationCases()
        {
            return new ApiCase[] {
                new ApiCase("isPlaying", () => Application.isPlaying, true),
                new ApiCase("isEditor", () => Application.isEditor, false),
                new ApiCase("isWebPlayer", () => Application.isWebPlayer, false),
                new ApiCase("webSecurityEnabled", () => Application.webSecurityEnabled, false),
                new ApiCase("streamedBytes", () => Application.streamedBytes, 0),
                new ApiCase("loadedLevel", () => Application.loadedLevel, 0),
                // Stored unchanged, without a check, whatever the value.
                new ApiCase("targetFrameRate of -5", () => { Application.targetFrameRate = -5; return Application.targetFrameRate; }, -5),
                new ApiCase("targetFrameRate of 0", () => { Application.targetFrameRate = 0; return Application.targetFrameRate; }, 0),
                new ApiCase("targetFrameRate of 45", () => { Application.targetFrameRate = 45; return Application.targetFrameRate; }, 45),
            };
        }

        static ApiCase[] ProfilerCases()
        {
            return new ApiCase[] {
                new ApiCase("supported", () => Profiler.supported, false),
                new ApiCase("enabled", () => Profiler.enabled, false),
                new ApiCase("logFile", () => Profiler.logFile, null),
                new ApiCase("usedHeapSize", () => Profiler.usedHeapSize, 0u),
                // Logs that the build has no profiler and changes nothing.
                new ApiCase("enabled after setting it", () => { Debug.Log("API Profiler.enabled set"); Profiler.enabled = true; return Profiler.enabled; }, false),
                new ApiCase("logFile after setting it", () => { Debug.Log("API Profiler.logFile set"); Profiler.logFile = "profile.log"; return Profiler.logFile; }, null),
                new ApiCase("samples do nothing", () => { Profiler.BeginSample("sample"); Profiler.EndSample(); return true; }, true),
            };
        }

        // The lines themselves are checked in the log by the test.
        static ApiCase[] DebugCases()
        {
            return new ApiCase[] {
                new ApiCase("Log", () => { Debug.Log("API log line"); return true; }, true),
                new ApiCase("LogWarning", () => { Debug.LogWarning("API warning line"); return true; }, true),
                new ApiCase("LogError", () => { Debug.LogError("API error line"); return true; }, true),
                new ApiCase("Log of null", () => { Debug.Log(null); return true; }, true),
                new ApiCase("Log with a destroyed context", () => { GameObject gone = new GameObject("Gone"); Object.DestroyImmediate(gone); Debug.Log("API destroyed context line", gone); return true; }, true),
                new ApiCase("Break and DebugBreak do nothing", () => { Debug.Break(); Debug.DebugBreak(); return true; }, true),
                new ApiCase("DrawLine does nothing", () => { Debug.DrawLine(Vector3.zero, Vector3.up); return true; }, true),
            };
        }

        // The test game has the two levels of the demo game's writer.
        static ApiCase[] LevelCases()
        {
            return new ApiCase[] {
                new ApiCase("levelCount", () => Application.levelCount, 2),
                new ApiCase("isLoadingLevel", () => Application.isLoadingLevel, false),
                new ApiCase("platform", () => (int)Application.platform, 2),
                new ApiCase("quarnVersion", () => Application.quarnVersion, "3.3.0f4"),
                new ApiCase("webSecurityHostUrl", () => Application.webSecurityHostUrl, ""),
                new ApiCase("GetStreamProgressForLevel of -1", () => Application.GetStreamProgressForLevel(-1), 0.0f),
                new ApiCase("GetStreamProgressForLevel of 1", () => Application.GetStreamProgressForLevel(1), 1.0f),
                new ApiCase("GetStreamProgressForLevel of the level count", () => Application.GetStreamProgressForLevel(2), 0.0f),
                new ApiCase("CanStreamedLevelBeLoaded of 0", () => Application.CanStreamedLevelBeLoaded(0), true),
                new ApiCase("CanStreamedLevelBeLoaded of the level count", () => Application.CanStreamedLevelBeLoaded(2), false),
                // Logs why and answers null.
                new ApiCase("LoadLevelAsync of a level not in the build", () => { Debug.Log("API LoadLevelAsync of level 7"); return Application.LoadLevelAsync(7) == null; }, true),
            };
        }

        // The batch-mode player runs on the null graphics device.
        static ApiCase[] SystemInfoCases()
        {
            return new ApiCase[] {
                // The machine's processors; the class library's count follows the process's CPU
                // affinity, which a test runner may narrow, so only the lower bound is shared.
                new ApiCase("processorCount", () => SystemInfo.processorCount >= Environment.ProcessorCount, true),
                new ApiCase("systemMemorySize is some megabytes", () => SystemInfo.systemMemorySize > 0, true),
                new ApiCase("graphicsDeviceName", () => SystemInfo.graphicsDeviceName, "Null Device"),
                new ApiCase("graphicsDeviceVendor", () => SystemInfo.graphicsDeviceVendor, "Quarn Technologies"),
                new ApiCase("shadows need render textures", () => !SystemInfo.supportsShadows || SystemInfo.supportsRenderTextures, true),
                new ApiCase("image effects need render textures", () => !SystemInfo.supportsImageEffects || SystemInfo.supportsRenderTextures, true),
                new ApiCase("dataPath is the game's data folder", () => Application.dataPath.EndsWith("/Game/QuarnPlayer_Data"), true),
                // The writer keeps the build settings' default: a development build.
                new ApiCase("isDebugBuild", () => Debug.isDebugBuild, true),
            };
        }

        static ApiCase[] ReproductionCases()
        {
            return new ApiCase[] {
                ApiCase.Raising("CaptureScreenshot", () => QuarnEngineInternal.Reproduction.CaptureScreenshot(), typeof(QuarnException), "This method only works with internal development builds."),
            };
        }

        static ApiCase[] MathfCases()
        {
            return new ApiCase[] {
                new ApiCase("ClosestPowerOfTwo of 0", () => Mathf.ClosestPowerOfTwo(0), 0),
                new ApiCase("ClosestPowerOfTwo of 3", () => Mathf.ClosestPowerOfTwo(3), 4),
                new ApiCase("ClosestPowerOfTwo of 5", () => Mathf.ClosestPowerOfTwo(5), 4),
                new ApiCase("ClosestPowerOfTwo of 6 (a tie gives the larger)", () => Mathf.ClosestPowerOfTwo(6), 8),
                new ApiCase("NextPowerOfTwo of 0", () => Mathf.NextPowerOfTwo(0), 0),
                new ApiCase("NextPowerOfTwo of 1", () => Mathf.NextPowerOfTwo(1), 1),
                new ApiCase("NextPowerOfTwo of 1025", () => Mathf.NextPowerOfTwo(1025), 2048),
                new ApiCase("IsPowerOfTwo of 0", () => Mathf.IsPowerOfTwo(0), true),
                new ApiCase("IsPowerOfTwo of 96", () => Mathf.IsPowerOfTwo(96), false),
            };
        }

        static ApiCase[] QuaternionCases()
        {
            Quaternion aboutUp = Quaternion.AngleAxis(90.0f, Vector3.up);
            return new ApiCase[] {
                new ApiCase("AngleAxis about no axis is the identity", () => Same(Quaternion.AngleAxis(90.0f, Vector3.zero), Quaternion.identity), true),
                new ApiCase("AngleAxis ignores the axis' length", () => Same(Quaternion.AngleAxis(90.0f, new Vector3(0.0f, 2.0f, 0.0f)), aboutUp), true),
                new ApiCase("AngleAxis of 90 degrees about y", () => Same(aboutUp, new Quaternion(0.0f, 0.7071068f, 0.0f, 0.7071068f)), true),
                new ApiCase("Inverse is the conjugate, not divided by the length", () => Same(Quaternion.Inverse(new Quaternion(0.0f, 0.0f, 0.0f, 2.0f)), new Quaternion(0.0f, 0.0f, 0.0f, 2.0f)), true),
                new ApiCase("Slerp of 1.5 is Slerp of 1", () => Same(Quaternion.Slerp(Quaternion.identity, aboutUp, 1.5f), aboutUp), true),
                new ApiCase("UnclampedSlerp of 1.5 goes beyond", () => Same(Quaternion.UnclampedSlerp(Quaternion.identity, aboutUp, 1.5f), Quaternion.AngleAxis(135.0f, Vector3.up)), true),
            };
        }

        static ApiCase[] MatrixAndBoundsCases()
        {
            Matrix4x4 nearlyIdentity = Matrix4x4.identity;
            nearlyIdentity.m03 = 0.000001f;
            Matrix4x4 offIdentity = Matrix4x4.identity;
            offIdentity.m03 = 0.001f;
            Bounds box = new Bounds(Vector3.zero, new Vector3(2.0f, 2.0f, 2.0f));
            return new ApiCase[] {
                new ApiCase("isIdentity of the identity", () => Matrix4x4.identity.isIdentity, true),
                new ApiCase("isIdentity within the tolerance", () => nearlyIdentity.isIdentity, true),
                new ApiCase("isIdentity beyond the tolerance", () => offIdentity.isIdentity, false),
                new ApiCase("Bounds contain a point on a face", () => box.Contains(new Vector3(1.0f, 0.0f, 0.0f)), true),
                new ApiCase("Bounds do not contain a point beyond", () => box.Contains(new Vector3(1.01f, 0.0f, 0.0f)), false),
            };
        }

        static ApiCase[] RandomCases()
        {
            return new ApiCase[] {
                new ApiCase("seed right after seeding", () => { Random.seed = 0; return Random.seed; }, 0),
                new ApiCase("seed after one draw is the next word", () => { Random.seed = 0; float unused = Random.value; return Random.seed; }, 1),
                new ApiCase("Range of (5, 5) draws nothing", () => { Random.seed = 0; int five = Random.Range(5, 5); return five * 10 + Random.seed; }, 50),
                new ApiCase("Range of (0, 1) is always 0", () => { int sum = 0; for (int i = 0; i < 20; i++) sum += Random.Range(0, 1); return sum; }, 0),
                new ApiCase("Range of (3, 0) lies in 1 to 3", () => { for (int i = 0; i < 50; i++) { int v = Random.Range(3, 0); if (v < 1 || v > 3) return v; } return 1; }, 1),
                new ApiCase("value lies in 0 to 1", () => { for (int i = 0; i < 100; i++) { float v = Random.value; if (v < 0.0f || v > 1.0f) return v; } return 0.0f; }, 0.0f),
                new ApiCase("onUnitSphere has length 1", () => { Vector3 v = Random.onUnitSphere; return Math.Abs(Math.Sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0) < 0.0001; }, true),
            };
        }

        // Each setter's value is read back, and the defaults are put back at the end.
        static ApiCase[] TimeCases()
        {
            float fixedStep = Time.fixedDeltaTime;
            float maximumStep = Time.maximumDeltaTime;
            float scale = Time.timeScale;
            return new ApiCase[] {
                new ApiCase("fixedDeltaTime of 0 is clamped", () => { Time.fixedDeltaTime = 0.0f; return Time.fixedDeltaTime; }, 0.0001f),
                new ApiCase("fixedDeltaTime of 20 is clamped", () => { Time.fixedDeltaTime = 20.0f; return Time.fixedDeltaTime; }, 10.0f),
                new ApiCase("maximumDeltaTime follows the fixed step up", () => Time.maximumDeltaTime >= 10.0f, true),
                new ApiCase("maximumDeltaTime never below the fixed step", () => { Time.maximumDeltaTime = 1.0f; return Time.maximumDeltaTime; }, 10.0f),
                new ApiCase("timeScale of 99.5", () => { Time.timeScale = 99.5f; return Time.timeScale; }, 99.5f),
                new ApiCase("timeScale of 100 is refused", () => { Debug.Log("API timeScale of 100"); Time.timeScale = 100.0f; return Time.timeScale; }, 99.5f),
                new ApiCase("captureFramerate stored", () => { Time.captureFramerate = 25; int stored = Time.captureFramerate; Time.captureFramerate = 0; return stored; }, 25),
                new ApiCase("frameCount counts frames", () => Time.frameCount >= 1, true),
                new ApiCase("defaults put back", () => { Time.fixedDeltaTime = fixedStep; Time.maximumDeltaTime = maximumStep; Time.timeScale = scale; return Time.timeScale; }, scale),
            };
        }

        static ApiCase[] InputCases()
        {
            return new ApiCase[] {
                new ApiCase("GetKey of key code 0", () => Input.GetKey((KeyCode)0), false),
                new ApiCase("GetKey of key code 323 is mouse button 0", () => Input.GetKey((KeyCode)323) == Input.GetMouseButton(0), true),
                ApiCase.Raising("GetKey of key code 530", () => Input.GetKey((KeyCode)530), typeof(QuarnException), "Invalid KeyCode enum."),
                ApiCase.Raising("GetKeyDown of key code -1", () => Input.GetKeyDown((KeyCode)(-1)), typeof(QuarnException), "Invalid KeyCode enum."),
                ApiCase.Raising("GetKey of an unknown name", () => Input.GetKey("no such key"), typeof(QuarnException), "Input Key named: no such key is unknown"),
                ApiCase.Raising("GetTouch of 0", () => Input.GetTouch(0), typeof(QuarnException), "Index out of bounds."),
                new ApiCase("GetAxis of an unknown axis", () => Input.GetAxis("No such axis"), 0.0f),
                new ApiCase("GetButton of an unknown button", () => Input.GetButton("No such button"), false),
                new ApiCase("touchCount", () => Input.touchCount, 0),
                new ApiCase("acceleration", () => GameReport.Near(Input.acceleration, Vector3.zero), true),
            };
        }

        // Written to the test's own preference folder; everything is deleted again at the end.
        static ApiCase[] PlayerPrefsCases()
        {
            return new ApiCase[] {
                new ApiCase("an int read back", () => { PlayerPrefs.SetInt("Api.Int", 42); return PlayerPrefs.GetInt("Api.Int", 0); }, 42),
                new ApiCase("a float read back", () => { PlayerPrefs.SetFloat("Api.Float", 2.5f); return PlayerPrefs.GetFloat("Api.Float", 0.0f); }, 2.5f),
                new ApiCase("a string read back", () => { PlayerPrefs.SetString("Api.String", "Rosemary"); return PlayerPrefs.GetString("Api.String", ""); }, "Rosemary"),
                new ApiCase("an int of a key stored as a string is the default", () => PlayerPrefs.GetInt("Api.String", -7), -7),
                new ApiCase("a float of an int key is the int's bits", () => { PlayerPrefs.SetInt("Api.Bits", 1065353216); return PlayerPrefs.GetFloat("Api.Bits", 0.0f); }, 1.0f),
                new ApiCase("HasKey of a stored key", () => PlayerPrefs.HasKey("Api.Int"), true),
                new ApiCase("DeleteKey", () => { PlayerPrefs.DeleteKey("Api.Int"); return PlayerPrefs.HasKey("Api.Int"); }, false),
                new ApiCase("DeleteAll", () => { PlayerPrefs.DeleteAll(); return PlayerPrefs.HasKey("Api.Float") || PlayerPrefs.HasKey("Api.String"); }, false),
                new ApiCase("GetString of a missing key is the default", () => PlayerPrefs.GetString("Api.Missing", "none"), "none"),
            };
        }

        // The test game has no resources of its own.
        static ApiCase[] ResourcesCases()
        {
            return new ApiCase[] {
                new ApiCase("Load of a missing path", () => Resources.Load("No/Such/Asset", typeof(Object)) == null, true),
                new ApiCase("FindObjectsOfTypeAll finds the probe", () => Resources.FindObjectsOfTypeAll(typeof(ApiProbe)).Length, 1),
                // A full collection while the loading thread waits inside the runtime completes.
                new ApiCase("A full collection of the script heap completes", () => { System.GC.Collect(); System.GC.WaitForPendingFinalizers(); return true; }, true),
                new ApiCase("CreateInstance of a ScriptableObject class", () => { ApiAsset asset = (ApiAsset)ScriptableObject.CreateInstance("ApiAsset"); return asset != null && asset.count == 3; }, true),
                new ApiCase("CreateInstance of a type", () => { ApiAsset asset = ScriptableObject.CreateInstance<ApiAsset>(); return asset != null && asset.count == 3; }, true),
                // Logs that the class must derive from ScriptableObject, and answers null.
                new ApiCase("CreateInstance of a script behaviour's class", () => { Debug.Log("API CreateInstance of ApiProbe"); return ScriptableObject.CreateInstance("ApiProbe") == null; }, true),
            };
        }

        static bool Same(Quaternion a, Quaternion b)
        {
            return GameReport.Near(a.x, b.x) && GameReport.Near(a.y, b.y) && GameReport.Near(a.z, b.z) &&
                   GameReport.Near(a.w, b.w);
        }

        static ApiCase[] ObjectCases()
        {
            return new ApiCase[] {
                new ApiCase("a new object's name", () => new GameObject("Named").name, "Named"),
                new ApiCase("CompareBaseObjects of null and null", () => (Object)null == (Object)null, true),
                new ApiCase("FindObjectsOfType of ApiProbe", () => Object.FindObjectsOfType(typeof(ApiProbe)).Length, 1),
                ApiCase.Raising("name of a destroyed object", () => { GameObject gone = new GameObject("Gone"); Object.DestroyImmediate(gone); string unused = gone.name; }, typeof(NullReferenceException), null),
            };
        }
    }
}
