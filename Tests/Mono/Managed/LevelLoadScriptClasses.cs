// Scripts of a level being loaded that reach, from Awake or OnLevelWasLoaded, what the level load
// itself holds up: they unload an asset bundle, load one of its assets on a thread of their own
// and wait for that thread, or wait for (or dispose of) a cached download of one. The native test
// hands them the bundle and the download through LoadingProbe and reads back what they saw with
// LoadingProbe.Take.
//
// The native test writes each script into a level file from a live instance first: its callbacks
// then find nothing handed over and leave no trace.
//
// The scripts that act in Awake also have an OnEnable: a loaded script with one is woken (Awake,
// then OnEnable) while its level is integrated, inside the load's main-thread step; one without
// it gets its Awake at the start of the next frame, after the step.

using System.Runtime.CompilerServices;
using System.Threading;
using QuarnEngine;
using QuarnTestSupport;

namespace QuarnLoadingTests
{
    public static class LoadingProbe
    {
        private static readonly TraceLog s_Log = new TraceLog("; ");

        // The bundle the test handed over, once; null when there is none (left).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AssetBundle TakeBundle();

        // Whether the test handed over a cached download.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasCachedDownload();

        // What the assetBundle property of the handed-over cached download does: waits for the
        // download, then its bundle (null when it has none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AssetBundle WaitForCachedBundle();

        // What disposing of the handed-over cached download does.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DisposeCachedDownload();

        public static void Add(string entry)
        {
            s_Log.Add(entry);
        }

        // The entries in order, separated by "; "; empty afterwards.
        public static string Take()
        {
            return s_Log.Take();
        }
    }

    public abstract class LevelLoadScript : MonoBehaviour
    {
        protected static void UnloadBundle(string callback)
        {
            AssetBundle bundle = LoadingProbe.TakeBundle();
            if (bundle == null)
                return;
            bundle.Unload(true);
            LoadingProbe.Add(callback + " unloaded its bundle");
        }

        // The bundle's note (its name), loaded from its file by another thread while this one waits
        // for it.
        protected static void LoadNoteOnAnotherThread(string callback)
        {
            AssetBundle bundle = LoadingProbe.TakeBundle();
            if (bundle == null)
                return;
            string text = "nothing";
            Thread loader = new Thread(() =>
            {
                Object note = bundle.Load("note");
                if (note != null)
                    text = note.name;
            });
            loader.Start();
            loader.Join();
            LoadingProbe.Add(callback + " loaded on another thread: " + text);
        }

        protected static void WaitForCachedBundle(string callback)
        {
            if (!LoadingProbe.HasCachedDownload())
                return;
            AssetBundle bundle = LoadingProbe.WaitForCachedBundle();
            LoadingProbe.Add(callback + (bundle == null ? " got no bundle" : " got a bundle"));
        }

        protected static void DisposeCachedDownload(string callback)
        {
            if (!LoadingProbe.HasCachedDownload())
                return;
            LoadingProbe.DisposeCachedDownload();
            LoadingProbe.Add(callback + " disposed of the download");
        }
    }

    public class UnloadsBundleInAwake : LevelLoadScript
    {
        void OnEnable()
        {
        }

        void Awake()
        {
            UnloadBundle("Awake");
        }
    }

    public class UnloadsBundleWhenLevelLoaded : LevelLoadScript
    {
        void OnLevelWasLoaded(int level)
        {
            UnloadBundle("OnLevelWasLoaded " + level);
        }
    }

    public class LoadsOnAnotherThreadInAwake : LevelLoadScript
    {
        void OnEnable()
        {
        }

        void Awake()
        {
            LoadNoteOnAnotherThread("Awake");
        }
    }

    public class LoadsOnAnotherThreadWhenLevelLoaded : LevelLoadScript
    {
        void OnLevelWasLoaded(int level)
        {
            LoadNoteOnAnotherThread("OnLevelWasLoaded " + level);
        }
    }

    public class WaitsForCachedBundleInAwake : LevelLoadScript
    {
        void OnEnable()
        {
        }

        void Awake()
        {
            WaitForCachedBundle("Awake");
        }
    }

    public class WaitsForCachedBundleWhenLevelLoaded : LevelLoadScript
    {
        void OnLevelWasLoaded(int level)
        {
            WaitForCachedBundle("OnLevelWasLoaded " + level);
        }
    }

    public class DisposesCachedDownloadInAwake : LevelLoadScript
    {
        void OnEnable()
        {
        }

        void Awake()
        {
            DisposeCachedDownload("Awake");
        }
    }
}
