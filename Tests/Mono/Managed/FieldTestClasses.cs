// Script classes whose fields the script-field serialization tests transfer. Fill() puts values
// unlike the defaults into every serialized field; Describe() prints them in one line, so two
// instances compare by their descriptions. Numbers print in thousandths through integer
// formatting: the tests' runtime has no culture data for floating-point formatting.

using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnFieldTests
{
    public enum SmallEnum : byte { None = 0, Some = 7, Most = 250 }
    public enum WideEnum { Low = -5, High = 1 << 20 }
    public enum ShortEnum : short { One = 1 }

    static class Text
    {
        public static string F(float value) { return D(value); }
        public static string D(double value) { return ((long)Math.Round(value * 1000)).ToString(); }
        public static string V(Vector3 v) { return F(v.x) + "," + F(v.y) + "," + F(v.z); }
        public static string M(Matrix4x4 m)
        {
            return F(m.m00) + "," + F(m.m10) + "," + F(m.m20) + "," + F(m.m30) + "," + F(m.m01) + "," + F(m.m11) + "," +
                   F(m.m21) + "," + F(m.m31) + "," + F(m.m02) + "," + F(m.m12) + "," + F(m.m22) + "," + F(m.m32) + "," +
                   F(m.m03) + "," + F(m.m13) + "," + F(m.m23) + "," + F(m.m33);
        }
        public static string Join<T>(IList<T> items, Func<T, string> show)
        {
            if (items == null)
                return "null";
            string[] parts = new string[items.Count];
            for (int i = 0; i < items.Count; ++i)
                parts[i] = show(items[i]);
            return "[" + string.Join(";", parts) + "]";
        }
    }

    [Serializable]
    public class Item
    {
        public int id = 1;
        public string label = "item";

        public string Describe() { return id + ":" + label; }
    }

    // One field of every serialized kind.
    public class AllKinds : MonoBehaviour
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
        public Transform target;
        public Item item;
        public int[] ints;
        public float[] floats;
        public byte[] bytes;
        public bool[] flags;
        public string[] texts;
        public Vector3[] points;
        public Matrix4x4[] matrices;
        public LayerMask[] masks;
        public SmallEnum[] smallEnums;
        public WideEnum[] wideEnums;
        public Transform[] targets;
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
            matrix.m00 = 1; matrix.m10 = 2; matrix.m20 = 3; matrix.m30 = 4;
            matrix.m01 = 5; matrix.m11 = 6; matrix.m21 = 7; matrix.m31 = 8;
            matrix.m02 = 9; matrix.m12 = 10; matrix.m22 = 11; matrix.m32 = 12;
            matrix.m03 = 13; matrix.m13 = 14; matrix.m23 = 15; matrix.m33 = 16;
            tint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            mask = 0x5a5a;
            smallEnum = SmallEnum.Most;
            wideEnum = WideEnum.Low;
            item = new Item { id = 42, label = "nested" };
            ints = new int[] { 1, -2, 3 };
            floats = new float[] { 1.5f, -2.5f };
            bytes = new byte[] { 1, 2, 3, 4, 5 };
            flags = new bool[] { true, false, true };
            texts = new string[] { "a", "", "ccc" };
            points = new Vector3[] { new Vector3(1, 2, 3), new Vector3(-1, -2, -3) };
            matrices = new Matrix4x4[] { matrix };
            masks = new LayerMask[] { 1, 2 };
            smallEnums = new SmallEnum[] { SmallEnum.Some, SmallEnum.None };
            wideEnums = new WideEnum[] { WideEnum.High };
            items = new Item[] { new Item { id = 7, label = "seven" }, new Item { id = 8, label = "eight" } };
            numbers = new List<int> { 10, 20, 30 };
            names = new List<string> { "x", "y" };
            itemList = new List<Item> { new Item { id = 9, label = "nine" } };
        }

        public string Describe()
        {
            return string.Join(" ", new string[] {
                flag.ToString(), small.ToString(), count.ToString(), Text.F(ratio), Text.D(precise), text ?? "null",
                Text.F(v2.x) + "," + Text.F(v2.y), Text.V(v3),
                Text.F(v4.x) + "," + Text.F(v4.y) + "," + Text.F(v4.z) + "," + Text.F(v4.w),
                Text.F(rect.x) + "," + Text.F(rect.y) + "," + Text.F(rect.width) + "," + Text.F(rect.height),
                Text.F(rotation.x) + "," + Text.F(rotation.y) + "," + Text.F(rotation.z) + "," + Text.F(rotation.w),
                Text.M(matrix), Text.F(tint.r) + "," + Text.F(tint.g) + "," + Text.F(tint.b) + "," + Text.F(tint.a),
                mask.value.ToString(), smallEnum.ToString(), wideEnum.ToString(),
                item == null ? "null" : item.Describe(),
                Text.Join(ints, x => x.ToString()), Text.Join(floats, Text.F), Text.Join(bytes, x => x.ToString()),
                Text.Join(flags, x => x.ToString()), Text.Join(texts, x => x ?? "null"), Text.Join(points, Text.V),
                Text.Join(matrices, Text.M), Text.Join(masks, x => x.value.ToString()),
                Text.Join(smallEnums, x => x.ToString()), Text.Join(wideEnums, x => x.ToString()),
                Text.Join(items, x => x == null ? "null" : x.Describe()),
                Text.Join(numbers, x => x.ToString()), Text.Join(names, x => x ?? "null"),
                Text.Join(itemList, x => x == null ? "null" : x.Describe()),
            });
        }
    }

    // The selection rules without SerializePrivateVariables.
    public class AccessRules : MonoBehaviour
    {
        public int publicField;
        private int privateField;
        [SerializeField] private int serializedPrivate;
        protected int familyField;
        internal int assemblyField;
        protected internal int familyOrAssemblyField;
        [SerializeField] protected int serializedFamily;
        [NonSerialized] public int notSerialized;
        public readonly int initOnly = 1;
        public static int staticField;
        public const int constant = 2;
        [HideInInspector] public int hidden;
        public int AutoProperty { get; set; }
    }

    // SerializePrivateVariables reaches the private fields of the class that carries it only.
    [SerializePrivateVariables]
    public class PrivateBase : MonoBehaviour
    {
        private int basePrivate;
        public int basePublic;
    }

    public class PrivateDerived : PrivateBase
    {
        private int derivedPrivate;
        public int derivedPublic;
        protected internal int derivedFamilyOrAssembly;
    }

    public class PlainBase : MonoBehaviour
    {
        private int plainPrivate;
        public int plainPublic;
    }

    [SerializePrivateVariables]
    public class PrivateOnDerived : PlainBase
    {
        private int ownPrivate;
        protected int ownFamily;
    }

    public struct GameStruct
    {
        public int a;
    }

    public class GameList<T>
    {
        public T[] items;
    }

    public class NotSerializable
    {
        public int value;
    }

    [Serializable]
    public abstract class AbstractItem
    {
        public int value;
    }

    [Serializable]
    public class SelfNested
    {
        public int before;
        public SelfNested self;
        public int after;
    }

    // Only `kept`, `nested.before` and `nested.after` are serialized.
    public class Unsupported : MonoBehaviour
    {
        public char c;
        public short s;
        public uint u;
        public long l;
        public sbyte sb;
        public double[] doubles;
        public ShortEnum shortEnum;
        public ShortEnum[] shortEnums;
        public GameStruct gameStruct;
        public int[][] jagged;
        public List<List<int>> lists;
        public Dictionary<int, int> dictionary;
        public GameList<int> gameList;
        public object anything;
        public Version corlibSerializable;
        public NotSerializable notSerializable;
        public AbstractItem abstractItem;
        public int kept;
        public SelfNested nested;
    }

    // Two classes that hold each other: nesting stops at depth 8.
    [Serializable]
    public class Ping
    {
        public int before = 1;
        public Pong pong;
        public int after = 2;
    }

    [Serializable]
    public class Pong
    {
        public int before = 3;
        public Ping ping;
        public int after = 4;
    }

    public class Deep : MonoBehaviour
    {
        public Ping root;
        public int last = 5;
    }

    // The same, through arrays of nested objects.
    [Serializable]
    public class Branch
    {
        public int before = 1;
        public Branch[] children;
        public int after = 2;
    }

    public class Tree : MonoBehaviour
    {
        public Branch root;
    }

    public class FieldAsset : ScriptableObject
    {
        public int value;
    }

    public class References : MonoBehaviour
    {
        public Transform target;
        public GameObject owner;
        public AllKinds peer;
        public FieldAsset asset;
        public Transform[] targets;
        public List<GameObject> owners;
        public Item item;
        public Holder holder;

        public void Fill(Transform first, GameObject second, Transform third, Transform fourth)
        {
            target = first;
            owner = second;
            targets = new Transform[] { third, null };
            owners = new List<GameObject> { second };
            holder = new Holder { inner = fourth };
        }
    }

    [Serializable]
    public class Holder
    {
        public Transform inner;
    }

    public class Base : MonoBehaviour
    {
        public int baseFirst;
        public string baseSecond;
    }

    public class Derived : Base
    {
        public int derivedFirst;
    }

    // The layout of the byte-form test.
    public class Layout : MonoBehaviour
    {
        public bool flag = true;
        public int number = 0x01020304;
        public string text = "abcde";
    }

    // Arrays and lists for the count checks and the keep-or-replace rules.
    public class Collections : MonoBehaviour
    {
        public int[] ints;
        public List<string> names;
        public Item[] items;
        public List<Item> itemList;
        public int after = 77;

        public void Fill()
        {
            ints = new int[] { 1, 2, 3 };
            names = new List<string>(4) { "a", "b" };
            items = new Item[] { new Item { id = 1 }, new Item { id = 2 } };
            itemList = new List<Item>(4) { new Item { id = 3 } };
        }
    }

    // Stand-in for GUIStyle: counts the Apply calls that the readers make after its level.
    [Serializable]
    public class StyleLike
    {
        public int size = 3;
        public int applied;

        public void Apply() { ++applied; }
    }

    // The running layout of a script whose older layouts the converting-read tests store.
    public class Evolving : MonoBehaviour
    {
        public int kept = 1;
        public int added = 2;
        public int renamedNew = 3;
        public double widened = 4;
        public int narrowed = 5;
        public int mismatched = 6;
        public Item item;
        public string text;
        public int[] ints;
        public List<string> names;
        public List<int> numbers;
        public Item[] items;

        public void FillSource()
        {
            text = "t";
            ints = new int[] { 7, 8, 9 };
            names = new List<string> { "p", "q" };
            numbers = new List<int> { 5, 6 };
            items = new Item[] { new Item { id = 11 }, new Item { id = 12 } };
        }

        // Arrays of the given length (the source's have 3 ints and 2 items), lists of count 2 in
        // backing arrays of 4.
        public void FillTarget(int length)
        {
            ints = new int[length];
            names = new List<string>(4) { "x", "y" };
            numbers = new List<int>(4) { 0, 0 };
            items = new Item[length];
            for (int i = 0; i < length; ++i)
                items[i] = new Item { id = 100 + i };
        }

        public string Describe()
        {
            return string.Join(" ", new string[] {
                kept.ToString(), added.ToString(), renamedNew.ToString(), Text.D(widened), narrowed.ToString(),
                mismatched.ToString(), item == null ? "null" : item.Describe(), text ?? "null",
                Text.Join(ints, x => x.ToString()), Text.Join(names, x => x ?? "null"),
                Text.Join(numbers, x => x.ToString()), Text.Join(items, x => x == null ? "null" : x.Describe()),
            });
        }
    }

    // A curve between two other fields: what follows the curve reads from the right place only when
    // the curve's own bytes are read.
    public class CurveBetween : MonoBehaviour
    {
        public int before = 1;
        public AnimationCurve curve;
        public string after = "default";

        public void Fill()
        {
            before = 42;
            curve = new AnimationCurve(new Keyframe(0.0f, 1.0f, 0.5f, -0.25f), new Keyframe(2.0f, 3.0f, 1.5f, 2.0f),
                                       new Keyframe(1.0f, -2.0f));
            curve.preWrapMode = WrapMode.Loop;
            curve.postWrapMode = WrapMode.PingPong;
            after = "after";
        }

        // The curve as "time:value:in:out" per key, then its wrap modes.
        public static string DescribeCurve(AnimationCurve curve)
        {
            if (curve == null)
                return "null";
            return Text.Join(curve.keys, k => Text.F(k.time) + ":" + Text.F(k.value) + ":" + Text.F(k.inTangent) + ":" +
                                              Text.F(k.outTangent)) +
                   " " + curve.preWrapMode + "/" + curve.postWrapMode;
        }

        public string Describe()
        {
            return before + " " + DescribeCurve(curve) + " " + (after ?? "null");
        }

        // The curve at 0.5 s, in thousandths.
        public string EvaluateHalf()
        {
            return curve == null ? "null" : Text.F(curve.Evaluate(0.5f));
        }

        // The same managed curve, 9 everywhere, evaluated once so its segment is cached.
        public void ToFlatCurve()
        {
            curve.keys = new Keyframe[] { new Keyframe(0.0f, 9.0f), new Keyframe(2.0f, 9.0f) };
            curve.Evaluate(0.5f);
        }
    }

    // A serializable object holding a curve, in a list: curves inside nested objects and elements.
    [Serializable]
    public class CurveItem
    {
        public AnimationCurve curve;
        public int id;
    }

    public class CurveHolders : MonoBehaviour
    {
        public CurveItem single;
        public List<CurveItem> items;

        public void Fill()
        {
            single = new CurveItem { curve = new AnimationCurve(new Keyframe(1.0f, 5.0f)), id = 1 };
            items = new List<CurveItem> {
                new CurveItem { curve = new AnimationCurve(new Keyframe(0.0f, 7.0f), new Keyframe(1.0f, 8.0f)), id = 2 },
                new CurveItem { id = 3 },
            };
        }

        static string Show(CurveItem item)
        {
            return item == null ? "null" : item.id + "=" + CurveBetween.DescribeCurve(item.curve);
        }

        public string Describe()
        {
            return Show(single) + " " + Text.Join(items, Show);
        }
    }
}
