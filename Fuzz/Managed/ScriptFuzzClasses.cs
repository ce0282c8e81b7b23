using System;
using System.Collections;
using System.Collections.Generic;
using QuarnEngine;

// The scripts of the script fuzz targets (FuzzScriptFields, FuzzScriptRPC) and of the tests that
// write their seeds: fields of every serialized kind, nested as deep as nesting goes, references
// between a level's objects, the selection rules, and RPC methods of every parameter kind.
namespace QuarnFuzzScripts
{
    public enum SmallEnum : byte { None = 0, Some = 7, Most = 250 }
    public enum WideEnum { Low = -5, High = 1 << 20 }
    public enum ShortEnum : short { One = 1 }

    [Serializable]
    public class Item
    {
        public int id = 1;
        public string label = "item";
        public Vector3 where;
        public Transform target;
    }

    // Nests itself: the walk stops at its depth limit.
    [Serializable]
    public class Chain
    {
        public int value = 1;
        public Chain next;
        public List<Chain> branches;
        public string tail = "end";
    }

    // One field of every serialized kind; Fill gives each a value unlike its default.
    public class EveryKind : MonoBehaviour
    {
        public bool flag;
        public byte small;
        public int count;
        public float ratio;
        public double precise;
        public string text;
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Rect rect;
        public Quaternion rotation;
        public Matrix4x4 matrix;
        public Color tint;
        public LayerMask mask;
        public SmallEnum smallEnum;
        public WideEnum wideEnum;
        public AnimationCurve curve;
        public GUIStyle style;
        public Item item;
        public int[] ints;
        public float[] floats;
        public byte[] bytes;
        public bool[] flags;
        public string[] texts;
        public Vector3[] points;
        public Matrix4x4[] matrices;
        public Color[] colors;
        public LayerMask[] masks;
        public SmallEnum[] smallEnums;
        public WideEnum[] wideEnums;
        public Item[] items;
        public List<int> numbers;
        public List<string> names;
        public List<Item> itemList;

        public void Fill()
        {
            flag = true;
            small = 201;
            count = -123456;
            ratio = 0.25f;
            precise = 1.0 / 3.0;
            text = "h\u00e9llo";
            v2 = new Vector2(1, 2);
            v3 = new Vector3(3, 4, 5);
            v4 = new Vector4(6, 7, 8, 9);
            rect = new Rect(10, 11, 12, 13);
            rotation = new Quaternion(0.5f, 0.25f, 0.125f, 1);
            matrix.m00 = 1; matrix.m11 = 2; matrix.m22 = 3; matrix.m33 = 4; matrix.m03 = 5;
            tint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            mask = 0x5a5a;
            smallEnum = SmallEnum.Most;
            wideEnum = WideEnum.Low;
            curve = new AnimationCurve(new Keyframe(0, 1), new Keyframe(1, 2), new Keyframe(2, 0));
            style = new GUIStyle();
            style.name = "fuzz style";
            style.fontSize = 13;
            item = new Item { id = 42, label = "nested", where = new Vector3(1, 1, 1) };
            ints = new int[] { 1, -2, 3 };
            floats = new float[] { 1.5f, -2.5f };
            bytes = new byte[] { 1, 2, 3, 4, 5 };
            flags = new bool[] { true, false, true };
            texts = new string[] { "a", "", "ccc" };
            points = new Vector3[] { new Vector3(1, 2, 3), new Vector3(-1, -2, -3) };
            matrices = new Matrix4x4[] { matrix };
            colors = new Color[] { tint, Color.white };
            masks = new LayerMask[] { 1, 2 };
            smallEnums = new SmallEnum[] { SmallEnum.Some, SmallEnum.None };
            wideEnums = new WideEnum[] { WideEnum.High };
            items = new Item[] { new Item { id = 7, label = "seven" }, new Item { id = 8, label = "eight" } };
            numbers = new List<int> { 10, 20, 30 };
            names = new List<string> { "x", "y" };
            itemList = new List<Item> { new Item { id = 9, label = "nine" } };
        }
    }

    // Nested objects as deep as nesting goes, alone, in arrays and in lists.
    public class Nesting : MonoBehaviour
    {
        public Chain chain;
        public Chain[] chains;
        public List<Item> items;
        public Item[] itemArray;
        public int last = 5;

        public void Fill()
        {
            Chain head = new Chain { value = 10 };
            Chain at = head;
            for (int i = 0; i < 12; ++i)
            {
                at.next = new Chain { value = 11 + i, branches = new List<Chain> { new Chain { value = 100 + i } } };
                at = at.next;
            }
            chain = head;
            chains = new Chain[] { new Chain { value = 2 }, new Chain { value = 3, next = new Chain { value = 4 } } };
            items = new List<Item> { new Item { id = 5 }, new Item { id = 6, label = "six" } };
            itemArray = new Item[] { new Item { id = 7 } };
            last = 99;
        }
    }

    // References to the other objects of a level.
    public class Links : MonoBehaviour
    {
        public EveryKind peer;
        public Links other;
        public GameObject holder;
        public Transform place;
        public Component anything;
        public MonoBehaviour[] peers;
        public List<Transform> places;
        public Store store;
        public Item carried;
    }

    // The selection rules: what is kept and what is passed over.
    [SerializePrivateVariables]
    public class Selection : MonoBehaviour
    {
        private int hidden = 3;
        [SerializeField] private string kept = "kept";
        protected float family = 1.5f;
        internal int assembly = 4;
        [NonSerialized] public int skipped = 6;
        public readonly int initOnly = 7;
        public static int shared = 8;
        [HideInInspector] public int notShown = 9;
        public char unsupportedChar = 'c';
        public long unsupportedLong = 10;
        public ShortEnum shortEnum = ShortEnum.One;
        public ShortEnum[] shortEnums;
        public Dictionary<int, int> dictionary;
        public object anything;
        public int[][] jagged;
        public List<List<int>> lists;
        public int last = 11;

        public string Describe()
        {
            return hidden + " " + kept + " " + assembly + " " + last;
        }
    }

    // A script asset of its own, as ScriptableObject.CreateInstance makes one.
    public class Store : ScriptableObject
    {
        public int count;
        public string[] names;
        public Item item;
        public Store next;
    }

    // What the RPC methods last received, one line per call.
    public static class RPCRecord
    {
        public static string last = "";
        public static int calls;

        public static void Add(string entry)
        {
            last = entry;
            ++calls;
        }
    }

    // RPC methods of every parameter kind, and of the kinds and counts that are refused.
    public class RPCTarget : MonoBehaviour
    {
        [RPC]
        void Kinds(bool flag, int number, float amount, string text, Vector3 position, Quaternion rotation, byte[] data)
        {
            RPCRecord.Add("Kinds " + flag + " " + number + " " + text.Length + " " + data.Length);
        }

        [RPC]
        void WithInfo(int number, NetworkMessageInfo info)
        {
            RPCRecord.Add("WithInfo " + number + " " + info.sender);
        }

        [RPC]
        void Identities(NetworkPlayer player, NetworkViewID view)
        {
            RPCRecord.Add("Identities " + player + " " + view);
        }

        [RPC]
        void Nothing()
        {
            RPCRecord.Add("Nothing");
        }

        [RPC]
        IEnumerator Later(int frames)
        {
            RPCRecord.Add("Later " + frames);
            yield return null;
        }

        [RPC]
        void Throws(string text)
        {
            throw new InvalidOperationException(text);
        }

        // Its own game object goes while its RPC runs.
        [RPC]
        void Vanish(bool immediately)
        {
            RPCRecord.Add("Vanish");
            if (immediately)
                DestroyImmediate(gameObject);
            else
                Destroy(gameObject);
        }

        // A script more on its game object while its RPC runs.
        [RPC]
        void Grow(int number)
        {
            RPCRecord.Add("Grow " + number);
            gameObject.AddComponent(typeof(RPCSecond));
        }

        [RPC]
        void Unsupported(double value)
        {
            RPCRecord.Add("Unsupported");
        }

        [RPC]
        void TooMany(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11,
                     int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19, int a20, int a21, int a22,
                     int a23, int a24, int a25, int a26, int a27, int a28, int a29, int a30, int a31, int a32)
        {
            RPCRecord.Add("TooMany");
        }

        void Unmarked(int number)
        {
            RPCRecord.Add("Unmarked");
        }
    }

    // A second script declaring some of the same RPCs: each reads the arguments from the start.
    public class RPCSecond : MonoBehaviour
    {
        [RPC]
        void Kinds(bool flag, int number, float amount, string text, Vector3 position, Quaternion rotation, byte[] data)
        {
            RPCRecord.Add("second Kinds " + number);
        }

        [RPC]
        void Nothing()
        {
            RPCRecord.Add("second Nothing");
        }

        void OnNetworkInstantiate(NetworkMessageInfo info)
        {
            RPCRecord.Add("second instantiated");
        }
    }
}
