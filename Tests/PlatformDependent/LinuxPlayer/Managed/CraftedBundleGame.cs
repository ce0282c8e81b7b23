using System;
using QuarnEngine;

namespace ScriptGames
{
    // Uses a bundle file no build writes, which the test put into the data folder (its shapes:
    // Tests/TestSupport/CraftedHierarchies.h): a transform that is its own parent ("selfparent"), two
    // that are each other's ("cyclea", the main asset), a parent that lists its child twice
    // ("twiceparent"), a transform on two game objects ("sharedowner") and a chain 64 deep
    // ("chain"). Each is reached through mainAsset, Load and LoadAll, read for its pose (the
    // position must be exactly what TransformPoint gives for the origin), cloned, and the clones
    // destroyed; SharedOwner is destroyed itself; then the bundle is unloaded. The loader repairs
    // what it reads before anything wakes: every walk ends and every pose answers.
    public class CraftedBundleProbe : MonoBehaviour
    {
        const string kGame = "CraftedBundle";
        const int kChainDepth = 64;

        public AssetBundle bundle;

        int m_Frame;
        GameObject[] m_Clones = new GameObject[0];

        struct Shape
        {
            public string key;
            public string name;
            public Vector3 position;
            // The transforms a walk down from it reaches, itself included.
            public int walked;

            public Shape(string key, string name, Vector3 position, int walked)
            {
                this.key = key;
                this.name = name;
                this.position = position;
                this.walked = walked;
            }
        }

        // Repaired: each a root at its own place; loops broken where they close (CycleB stays
        // CycleA's child), the child listed twice listed once, the chain whole.
        static readonly Shape[] s_Shapes = {
            new Shape("selfparent", "SelfParent", new Vector3(1, 2, 3), 1),
            new Shape("cyclea", "CycleA", new Vector3(4, 5, 6), 2),
            new Shape("twiceparent", "TwiceParent", new Vector3(7, 8, 9), 2),
            new Shape("sharedowner", "SharedOwner", new Vector3(10, 11, 12), 1),
            new Shape("chain", "Chain", new Vector3(0, 0, 0), kChainDepth),
        };

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            switch (m_Frame)
            {
                case 1:
                    GameReport.Check(bundle != null, "the scene's reference reaches the bundle");
                    if (bundle == null)
                    {
                        GameReport.Finish(kGame);
                        return;
                    }
                    UseEveryWay();
                    break;
                case 2:
                    foreach (GameObject clone in m_Clones)
                        GameReport.Check(clone == null, "a clone destroyed last frame is gone");
                    // A bundle of the data folder has no files of its own to close: the unload
                    // says so and leaves everything as it is.
                    bundle.Unload(true);
                    GameReport.Check(bundle != null, "the data folder's bundle stays");
                    GameReport.Finish(kGame);
                    break;
            }
        }

        static void CheckPose(GameObject gameObject, Shape shape, string how)
        {
            string what = how + " " + shape.key;
            GameReport.Check(gameObject != null, what + " gives a game object");
            if (gameObject == null)
                return;
            Transform transform = gameObject.transform;
            GameReport.Check(transform != null, what + " has a transform");
            if (transform == null)
                return;
            Vector3 position = transform.position;
            Vector3 point = transform.TransformPoint(Vector3.zero);
            GameReport.Check(position.x == point.x && position.y == point.y && position.z == point.z,
                             what + ": the position is TransformPoint of the origin");
            GameReport.Check(GameReport.Near(position, shape.position), what + " stands at " + shape.position +
                             " (at " + position + ")");
            GameReport.Check(transform.root == transform, what + " is a root");
            GameReport.CheckEqual(shape.walked, transform.GetComponentsInChildren<Transform>().Length,
                                  what + ": transforms a walk down reaches");
            Vector3 scale = transform.lossyScale;
            Quaternion rotation = transform.rotation;
            GameReport.Check(!float.IsNaN(scale.x + scale.y + scale.z + rotation.x + rotation.y + rotation.z + rotation.w),
                             what + " has a finite scale and rotation");
        }

        void UseEveryWay()
        {
            GameObject main = bundle.mainAsset as GameObject;
            CheckPose(main, s_Shapes[1], "mainAsset");

            m_Clones = new GameObject[s_Shapes.Length];
            for (int i = 0; i < s_Shapes.Length; ++i)
            {
                GameObject loaded = bundle.Load(s_Shapes[i].key, typeof(GameObject)) as GameObject;
                CheckPose(loaded, s_Shapes[i], "Load");
                if (loaded == null)
                    continue;
                GameReport.CheckEqual(s_Shapes[i].name, loaded.name, "Load " + s_Shapes[i].key + " by name");
                GameObject clone = Instantiate(loaded) as GameObject;
                GameReport.Check(clone != null, "Instantiate " + s_Shapes[i].key + " gives a clone");
                if (clone == null)
                    continue;
                Shape cloned = s_Shapes[i];
                cloned.key += " clone";
                CheckPose(clone, cloned, "Instantiate");
                m_Clones[i] = clone;
                Destroy(clone);
            }

            int gameObjects = 0;
            foreach (QuarnEngine.Object asset in bundle.LoadAll())
            {
                if (asset is GameObject)
                    ++gameObjects;
            }
            // SelfParent, CycleA and B, TwiceParent and Twice, SharedOwner and SharedOther, the chain.
            GameReport.CheckEqual(7 + kChainDepth, gameObjects, "LoadAll hands out every game object");

            GameObject shared = bundle.Load("sharedowner", typeof(GameObject)) as GameObject;
            DestroyImmediate(shared, true);
            GameReport.Check(shared == null, "a loaded asset is destroyed");
        }
    }
}
