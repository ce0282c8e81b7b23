// Scenarios of the Resources, AssetBundle and AsyncOperation bindings. The native test fills the
// resource container and the bundles; each scenario reports what a script sees, objects as
// "<name>/<managed class>" so a game object and its component can be told apart.

using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public static class ResourcesScenarios
    {
        private static string Describe(QuarnEngine.Object engineObject)
        {
            if ((object)engineObject == null)
                return "null";
            return Report.Show(engineObject) + "/" + engineObject.GetType().Name;
        }

        private static string DescribeAll(QuarnEngine.Object[] objects)
        {
            if (objects == null)
                return "null array";
            List<string> parts = new List<string>();
            foreach (QuarnEngine.Object engineObject in objects)
                parts.Add(Describe(engineObject));
            return "[" + string.Join(",", parts.ToArray()) + "]";
        }

        // The container holds "prefabs/hero" (Hero, then Crate), "prefabsold/thing" (Loose), "top"
        // (Loose) and "empty" (no object).
        public static string LoadByPath()
        {
            Report report = new Report();
            report.Add("other case", Describe(Resources.Load("Prefabs/HERO", typeof(GameObject))));
            report.Add("component type", Describe(Resources.Load("prefabs/hero", typeof(Transform))));
            report.Add("any type", Describe(Resources.Load("prefabs/hero")));
            report.Add("missing", Describe(Resources.Load("prefabs/missing")));
            report.Add("empty entry", Describe(Resources.Load("empty")));
            report.Add("folder alone", Describe(Resources.Load("prefabs")));
            report.Raises("null type", delegate { Resources.Load("prefabs/hero", null); });
            report.Add("same wrapper", ReferenceEquals(Resources.Load("top"), Resources.Load("TOP")));
            report.Add("builtin unknown", Describe(Resources.GetBuiltinResource(typeof(Texture), "No Such.png")));
            report.Add("builtin null type", Describe(Resources.GetBuiltinResource(null, "Arial.ttf")));
            return report.ToString();
        }

        public static string LoadAllByFolder()
        {
            Report report = new Report();
            report.Add("folder", DescribeAll(Resources.LoadAll("prefabs")));
            report.Add("folder components", DescribeAll(Resources.LoadAll("PREFABS", typeof(Transform))));
            report.Add("everything", DescribeAll(Resources.LoadAll("", typeof(GameObject))));
            report.Add("nothing", DescribeAll(Resources.LoadAll("nothing")));
            report.Raises("null type", delegate { Resources.LoadAll("prefabs", null); });
            report.Add("typed array", Resources.LoadAll("prefabs").GetType().Name);
            return report.ToString();
        }

        // The bundle holds "hero" (Hero, its main asset) and "crate" (Crate); `dead` was destroyed.
        public static string BundleAssets(AssetBundle bundle, AssetBundle dead)
        {
            Report report = new Report();
            report.Add("main", Describe(bundle.mainAsset));
            report.Add("contains other case", bundle.Contains("HERO"));
            report.Add("contains missing", bundle.Contains("nothing"));
            report.Add("load component", Describe(bundle.Load("Hero", typeof(Transform))));
            report.Add("load any", Describe(bundle.Load("crate")));
            report.Add("load missing", Describe(bundle.Load("nothing")));
            report.Add("all", DescribeAll(bundle.LoadAll()));
            report.Add("all game objects", DescribeAll(bundle.LoadAll(typeof(GameObject))));
            report.Raises("null type", delegate { bundle.Load("hero", null); });
            report.Raises("null type on a dead bundle", delegate { dead.Load("hero", null); });
            report.Raises("dead contains", delegate { dead.Contains("hero"); });
            report.Raises("dead main", delegate { QuarnEngine.Object unused = dead.mainAsset; });
            report.Raises("null type for all", delegate { bundle.LoadAll(null); });
            return report.ToString();
        }

        public static string BundleLoadAsync(AssetBundle bundle)
        {
            Report report = new Report();
            AssetBundleRequest request = bundle.LoadAsync("HERO", typeof(Transform));
            report.Add("done", request.isDone);
            report.Add("progress", request.progress);
            request.priority = 3;
            report.Add("priority", request.priority);
            report.Add("asset", Describe(request.asset));
            report.Add("is an operation", request is AsyncOperation);
            return report.ToString();
        }

        public static string UnloadBundle(AssetBundle bundle)
        {
            bundle.Unload(true);
            return Describe(bundle);
        }

        // An operation a script made itself holds nothing.
        public static string EmptyOperation()
        {
            Report report = new Report();
            AsyncOperation operation = new AsyncOperation();
            report.Add("done", operation.isDone);
            report.Add("progress", operation.progress);
            operation.priority = 2;
            report.Add("priority", operation.priority);
            return report.ToString();
        }

        public static AsyncOperation UnloadUnused()
        {
            return Resources.UnloadUnusedAssets();
        }

        public static string OperationState(AsyncOperation operation)
        {
            return operation.isDone + " " + Report.Show(operation.progress);
        }

        // Whether each search finds the object.
        public static string FindHidden(GameObject hidden)
        {
            Report report = new Report();
            report.Add("all", Array.IndexOf(Resources.FindObjectsOfTypeAll(typeof(GameObject)), hidden) >= 0);
            report.Add("scene", Array.IndexOf(QuarnEngine.Object.FindObjectsOfType(typeof(GameObject)), hidden) >= 0);
            report.Raises("null type", delegate { Resources.FindObjectsOfTypeAll(null); });
            return report.ToString();
        }
    }
}
