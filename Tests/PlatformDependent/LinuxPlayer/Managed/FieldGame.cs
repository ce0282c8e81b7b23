using System;
using System.Collections.Generic;
using QuarnEngine;

namespace ScriptGames
{
    public enum Mood : byte
    {
        Calm = 0,
        Happy = 1,
        Angry = 2,
    }

    public enum Level
    {
        Low = 0,
        Middle = 5,
        High = 10,
    }

    [Serializable]
    public class Pair
    {
        public int a;
        public string b = "default";
    }

    public class FieldProbeBase : MonoBehaviour
    {
        public int baseNumber = -1;
    }

    // Another script a field refers to.
    public class FieldBuddy : MonoBehaviour
    {
        public int id;
    }

    // A script with a field of every kind the engine serializes and some it must not; the scene
    // stores the values the checks expect (ScriptGameTests.cpp writes them). The fields of the
    // base class come first in the stored data.
    public class FieldProbe : FieldProbeBase
    {
        const string kGame = "Fields";

        public bool flag;
        public byte small;
        public int number;
        public float ratio;
        public double precise;
        public string title = "default";
        public Vector2 point2;
        public Vector3 point3;
        public Vector4 point4;
        public Quaternion turn;
        public Rect area;
        public Color tint;
        public Matrix4x4 matrix;
        public LayerMask layers;
        public Mood mood;
        public Level level;
        [SerializeField] private int hidden = 1;
        private int secret = 42;
        [NonSerialized] public int skipped = 7;
        public static int s_Static = 3;
        public const int kConstant = 9;
        public readonly int readOnly = 11;
        public double[] unsupported = new double[] { 2.5 };
        public int[] numbers;
        public float[] ratios;
        public string[] names;
        public List<int> numberList;
        public List<string> nameList;
        public bool[] flags;
        public byte[] bytes;
        public Vector3[] points;
        public GameObject target;
        public Transform targetTransform;
        public FieldBuddy buddy;
        public GameObject[] targets;
        public List<Transform> transforms;
        public Pair pair;
        public Pair[] pairs;
        public List<Pair> pairList;
        public GameObject missing;
        public Transform wrongClass;
        public int afterAll;
        public int addedLater = 5;

        void Start()
        {
            GameReport.CheckEqual(17, baseNumber, "the base class's field");
            GameReport.Check(flag && small == 200 && number == -123456 && ratio == 0.5f && precise == 0.1,
                             "bool, byte, int, float and double fields");
            GameReport.CheckEqual("Grüße aus Zürich ✓", title, "a string field in UTF-8");
            GameReport.Check(point2.x == 1.5f && point2.y == -2.0f, "a Vector2 field");
            GameReport.Check(point3.x == 1.0f && point3.y == 2.0f && point3.z == 3.0f, "a Vector3 field");
            GameReport.Check(point4.x == 4.0f && point4.y == 5.0f && point4.z == 6.0f && point4.w == 7.0f,
                             "a Vector4 field");
            GameReport.Check(turn.x == 0.0f && turn.y == 0.6f && turn.z == 0.0f && turn.w == 0.8f,
                             "a Quaternion field");
            GameReport.Check(area.x == 10.0f && area.y == 20.0f && area.width == 30.0f && area.height == 40.0f,
                             "a Rect field");
            GameReport.Check(tint.r == 0.25f && tint.g == 0.5f && tint.b == 0.75f && tint.a == 1.0f, "a Color field");
            GameReport.Check(matrix.m00 == 1.0f && matrix.m03 == 5.0f && matrix.m13 == 6.0f && matrix.m23 == 7.0f &&
                                 matrix.m30 == 0.0f && matrix.m33 == 1.0f,
                             "a Matrix4x4 field, stored row by row");
            GameReport.CheckEqual(unchecked((int)0x80000101), layers.value, "a LayerMask field");
            GameReport.Check(mood == Mood.Angry && level == Level.High, "enum fields on byte and on int");
            GameReport.CheckEqual(31, hidden, "a private field marked SerializeField");
            GameReport.Check(secret == 42 && skipped == 7 && s_Static == 3 && readOnly == 11,
                             "private, NonSerialized, static and readonly fields keep their own values");
            GameReport.Check(unsupported != null && unsupported.Length == 1 && unsupported[0] == 2.5,
                             "an array of doubles is no serialized field");
            CheckArrays();
            CheckReferences();
            CheckObjects();
            GameReport.CheckEqual(777, afterAll, "the field after all others");
            GameReport.CheckEqual(5, addedLater, "a field the data does not have keeps its default");
            GameReport.Finish(kGame);
        }

        void CheckArrays()
        {
            GameReport.Check(numbers != null && numbers.Length == 5 && numbers[0] == 3 && numbers[2] == 4 &&
                                 numbers[4] == 5,
                             "an int array");
            GameReport.Check(ratios != null && ratios.Length == 2 && ratios[0] == 0.25f && ratios[1] == -1.0f,
                             "a float array");
            GameReport.Check(names != null && names.Length == 3 && names[0] == "alpha" && names[1] == "" &&
                                 names[2] == "gamma",
                             "a string array");
            GameReport.Check(numberList != null && numberList.Count == 2 && numberList[0] == 9 && numberList[1] == 8,
                             "a List<int>");
            GameReport.Check(nameList != null && nameList.Count == 1 && nameList[0] == "x", "a List<string>");
            GameReport.Check(flags != null && flags.Length == 3 && flags[0] && !flags[1] && flags[2], "a bool array");
            GameReport.Check(bytes != null && bytes.Length == 3 && bytes[0] == 1 && bytes[1] == 2 && bytes[2] == 255,
                             "a byte array");
            GameReport.Check(points != null && points.Length == 2 && points[0].x == 1.0f && points[1].y == 1.0f,
                             "a Vector3 array");
        }

        void CheckReferences()
        {
            GameReport.Check(target != null && target.name == "Target", "a GameObject reference");
            GameReport.Check(targetTransform != null && targetTransform.gameObject == target, "a Transform reference");
            GameReport.Check(buddy != null && buddy.id == 99 && buddy.gameObject == target,
                             "a reference to another script is that script's instance");
            GameReport.Check(targets != null && targets.Length == 3 && targets[0] == target &&
                                 (object)targets[1] == null && targets[2] == gameObject,
                             "a GameObject array with a null");
            GameReport.Check(transforms != null && transforms.Count == 2 && transforms[0] == transform &&
                                 transforms[1] == targetTransform,
                             "a List<Transform>");
            GameReport.Check((object)missing == null, "a reference to an object the file does not have is null");
            GameReport.Check((object)wrongClass == null, "a reference to an object of another class is null");
        }

        void CheckObjects()
        {
            GameReport.Check(pair != null && pair.a == 5 && pair.b == "five", "a nested serializable object");
            GameReport.Check(pairs != null && pairs.Length == 2 && pairs[0].a == 1 && pairs[0].b == "one" &&
                                 pairs[1].a == 2 && pairs[1].b == "two",
                             "an array of nested objects");
            GameReport.Check(pairList != null && pairList.Count == 1 && pairList[0].a == 3 && pairList[0].b == "three",
                             "a List of nested objects");
        }
    }

    // Fields whose stored counts are damaged: negative, or more elements than the data holds.
    public class DamagedProbe : MonoBehaviour
    {
        public string label = "";
        public int[] numbers;
        public List<string> names;
    }

    // Checks that the damaged probes were read without their impossible arrays, and that the
    // player got this far.
    public class DamageReport : MonoBehaviour
    {
        const string kGame = "DamagedCounts";

        public DamagedProbe negative;
        public DamagedProbe huge;
        public DamagedProbe hugeList;

        void Start()
        {
            Check(negative, "a negative array count");
            Check(huge, "an array count beyond the data");
            Check(hugeList, "a list count beyond the data");
            GameReport.Finish(kGame);
        }

        void Check(DamagedProbe probe, string what)
        {
            bool survived = probe != null && (probe.numbers == null || probe.numbers.Length == 0) &&
                            (probe.names == null || probe.names.Count == 0);
            GameReport.Check(survived, what + " allocates nothing");
        }
    }
}
