// Scripts that use what hostile bundles hold: hierarchies no build writes (a transform that is its
// own parent, two that are each other's, a child listed twice, a transform on two game objects, a
// deep chain; and bundles of one shape: a chain 100,000 deep, a child listed 30,000 times),
// reached through every way a script loads an asset, then asked for their poses,
// cloned, destroyed and unloaded; and a receiver stored in a bundle that unloads its own bundle
// from inside a message, then throws or yields. The native test hands over the bundles and reads
// back what the scripts saw.

using System;
using System.Collections;
using System.Collections.Generic;
using QuarnEngine;
using QuarnTestSupport;

namespace QuarnCraftedBundleTests
{
    public static class CraftedScenarios
    {
        // The shapes' first game objects, as the bundle's container and the resources name them.
        private static readonly string[] s_Shapes = { "selfparent", "cyclea", "twiceparent", "sharedowner", "chain" };

        private static string Show(Vector3 v)
        {
            return v.x + " " + v.y + " " + v.z;
        }

        // What a script reads of a game object's pose: its position (which must be exactly what
        // TransformPoint gives for the origin), the root its hierarchy walks up to and the number of
        // transforms it walks down to.
        private static string Describe(GameObject gameObject)
        {
            if (gameObject == null)
                return "null";
            Transform transform = gameObject.transform;
            if (transform == null)
                return gameObject.name + " without a transform";
            Vector3 position = transform.position;
            Vector3 point = transform.TransformPoint(Vector3.zero);
            bool same = position.x == point.x && position.y == point.y && position.z == point.z;
            Vector3 scale = transform.lossyScale;
            Quaternion rotation = transform.rotation;
            bool finite = !float.IsNaN(scale.x + scale.y + scale.z + rotation.x + rotation.y + rotation.z + rotation.w);
            return gameObject.name + " at " + Show(position) + (same ? "" : " (TransformPoint differs)") +
                   (finite ? "" : " (no finite pose)") + " root " + transform.root.name + " walks " +
                   transform.GetComponentsInChildren<Transform>().Length;
        }

        // Every way in, each first to load one of the shapes: the main asset (CycleA), Load
        // (SelfParent), Resources.Load ("crafted/twiceparent"), LoadAll (the rest); then every
        // shape once more through Load and Resources.Load, which hand out what is loaded. Each
        // shape is cloned and the clone described and destroyed; SharedOwner is destroyed itself.
        // Then the bundle is unloaded with everything loaded from it.
        public static string LoadUseAndUnload(AssetBundle bundle)
        {
            List<string> report = new List<string>();
            report.Add("main " + Describe(bundle.mainAsset as GameObject));
            report.Add("load " + Describe(bundle.Load("selfparent", typeof(GameObject)) as GameObject));
            report.Add("resources " + Describe(Resources.Load("crafted/twiceparent", typeof(GameObject)) as GameObject));
            int gameObjects = 0;
            foreach (QuarnEngine.Object asset in bundle.LoadAll())
            {
                if (asset is GameObject)
                    ++gameObjects;
            }
            report.Add("all " + gameObjects);
            foreach (string shape in s_Shapes)
            {
                GameObject loaded = bundle.Load(shape, typeof(GameObject)) as GameObject;
                GameObject resource = Resources.Load("crafted/" + shape, typeof(GameObject)) as GameObject;
                if (loaded != resource)
                    report.Add(shape + ": Load and Resources.Load differ");
                report.Add(Describe(loaded));
                GameObject clone = loaded != null ? QuarnEngine.Object.Instantiate(loaded) as GameObject : null;
                report.Add("clone " + Describe(clone));
                if (clone != null)
                    QuarnEngine.Object.Destroy(clone);
            }
            GameObject shared = bundle.Load("sharedowner", typeof(GameObject)) as GameObject;
            QuarnEngine.Object.DestroyImmediate(shared, true);
            report.Add("destroyed " + (shared == null));
            bundle.Unload(true);
            report.Add("unloaded " + (bundle == null));
            return string.Join("; ", report.ToArray());
        }

        // A bundle of one shape: each named game object loaded through Load and described, then
        // the bundle unloaded with everything loaded from it.
        public static string LoadShapeAndUnload(AssetBundle bundle, string names)
        {
            List<string> report = new List<string>();
            foreach (string name in names.Split(','))
                report.Add(Describe(bundle.Load(name, typeof(GameObject)) as GameObject));
            bundle.Unload(true);
            report.Add("unloaded " + (bundle == null));
            return string.Join("; ", report.ToArray());
        }

        // The receiver stored in the bundle gets the message; its method unloads the bundle.
        public static string SendToReceiver(AssetBundle bundle, string message)
        {
            GameObject receiver = bundle.Load("receiver", typeof(GameObject)) as GameObject;
            if (receiver == null)
                return "no receiver";
            BundleReceiver.Bundle = bundle;
            BundleReceiver.Add("sending " + message);
            receiver.SendMessage(message);
            BundleReceiver.Add("sent; receiver " + (receiver == null ? "gone" : "alive") + ", bundle " +
                               (bundle == null ? "gone" : "alive"));
            BundleReceiver.Bundle = null;
            return BundleReceiver.Take();
        }

        // What the receiver recorded since: a coroutine that resumed would have.
        public static string SendToReceiverTrace()
        {
            return BundleReceiver.Take();
        }
    }

    public class BundleReceiver : MonoBehaviour
    {
        public static AssetBundle Bundle;
        private static readonly TraceLog s_Log = new TraceLog("; ");

        public static void Add(string entry)
        {
            s_Log.Add(entry);
        }

        // The entries in order, separated by "; "; empty afterwards.
        public static string Take()
        {
            return s_Log.Take();
        }

        void UnloadThenThrow()
        {
            Bundle.Unload(true);
            Add("unloaded; self " + (this == null ? "destroyed" : "alive"));
            throw new InvalidOperationException("thrown after the bundle was unloaded");
        }

        IEnumerator UnloadThenYield()
        {
            Bundle.Unload(true);
            Add("unloaded; self " + (this == null ? "destroyed" : "alive"));
            yield return null;
            Add("resumed");
        }
    }
}
