// Scenarios of Input, Time, LayerMask, Random and PlayerPrefs, run by
// Tests/Mono/InputTimeBindingsTests.cpp, which sets up the input and time managers they read.

using System;
using QuarnEngine;
using Random = QuarnEngine.Random;

namespace QuarnBindingsTests
{
    public static class InputScenarios
    {
        // The test holds space and mouse button 0, presses "a" in this frame and releases "b".
        public static string Keys()
        {
            Report report = new Report();
            report.Add("no key", Input.GetKey(KeyCode.None));
            report.Add("space held", Input.GetKey(KeyCode.Space));
            report.Add("space by name", Input.GetKey("space"));
            report.Add("space not pressed now", Input.GetKeyDown(KeyCode.Space));
            report.Add("a pressed", Input.GetKeyDown("a"));
            report.Add("a counts as held", Input.GetKey(KeyCode.A));
            report.Add("b released", Input.GetKeyUp(KeyCode.B));
            report.Add("b by name", Input.GetKeyUp("b"));
            report.Add("mouse 0 as a key", Input.GetKey(KeyCode.Mouse0));
            report.Add("mouse 0", Input.GetMouseButton(0));
            report.Add("mouse 1", Input.GetMouseButton(1));
            report.Add("mouse far out", Input.GetMouseButton(1000));
            report.Add("mouse below", Input.GetMouseButtonDown(-400));
            report.Add("last code", Input.GetKeyUp((KeyCode)529));
            report.Raises("code 530", () => Input.GetKey((KeyCode)530));
            report.Raises("code -1", () => Input.GetKeyDown((KeyCode)(-1)));
            report.Raises("unknown name", () => Input.GetKey("no such key"));
            report.Raises("empty name", () => Input.GetKeyUp(""));
            report.Add("any key", Input.anyKey);
            report.Add("any key down", Input.anyKeyDown);
            report.Add("typed", Input.inputString);
            report.Add("mouse position", Input.mousePosition);
            report.Add("unknown axis", Input.GetAxis("No Such Axis"));
            report.Add("unknown raw axis", Input.GetAxisRaw("No Such Axis"));
            report.Add("unknown button", Input.GetButton("No Such Button"));
            report.Add("joysticks", Input.GetJoystickNames().Length);
            return report.ToString();
        }

        public static string Devices()
        {
            Report report = new Report();
            report.Add("touches", Input.touchCount);
            report.Add("touch list", Input.touches.Length);
            report.Raises("touch 0", () => Input.GetTouch(0));
            report.Raises("touch -1", () => Input.GetTouch(-1));
            report.Add("events", Input.accelerationEventCount);
            report.Raises("event 0", () => Input.GetAccelerationEvent(0));
            report.Add("acceleration", Input.acceleration);
            report.Add("orientation", Input.deviceOrientation);
            Input.multiTouchEnabled = true;
            report.Add("multi touch", Input.multiTouchEnabled);
            report.Add("rotation", Input.GetRotation(0));
            report.Add("position", Input.GetPosition(0));
            return report.ToString();
        }

        public static string Reset()
        {
            Input.ResetInputAxes();
            Report report = new Report();
            report.Add("space after reset", Input.GetKey(KeyCode.Space));
            report.Add("any key after reset", Input.anyKey);
            return report.ToString();
        }
    }

    public static class TimeScenarios
    {
        public static string Clocks()
        {
            Report report = new Report();
            report.Add("frame", Time.frameCount);
            report.Add("time", Time.time);
            report.Add("delta", Time.deltaTime);
            report.Add("since level load", Time.timeSinceLevelLoad);
            report.Add("real time", Time.realtimeSinceStartup);
            return report.ToString();
        }

        public static string Limits()
        {
            Report report = new Report();
            Time.fixedDeltaTime = 0.0f;
            report.Add("fixed step of 0", Time.fixedDeltaTime == 0.0001f);
            Time.fixedDeltaTime = 20.0f;
            report.Add("fixed step of 20", Time.fixedDeltaTime);
            report.Add("maximum follows", Time.maximumDeltaTime);
            Time.maximumDeltaTime = 0.5f;
            report.Add("maximum below the step", Time.maximumDeltaTime);
            Time.fixedDeltaTime = 0.02f;
            Time.maximumDeltaTime = 0.5f;
            report.Add("maximum", Time.maximumDeltaTime);
            Time.timeScale = 99.5f;
            report.Add("scale 99.5", Time.timeScale);
            Time.timeScale = 100.0f;
            report.Add("scale 100 refused", Time.timeScale);
            Time.timeScale = float.NaN;
            report.Add("scale NaN refused", Time.timeScale);
            Time.timeScale = 0.0f;
            report.Add("scale 0", Time.timeScale);
            Time.timeScale = 1.0f;
            Time.captureFramerate = -7;
            report.Add("capture", Time.captureFramerate);
            Time.captureFramerate = 0;
            return report.ToString();
        }
    }

    public static class PrefsScenarios
    {
        public static string Values()
        {
            Report report = new Report();
            PlayerPrefs.DeleteAll();
            PlayerPrefs.SetInt("count", 42);
            PlayerPrefs.SetFloat("volume", 0.25f);
            PlayerPrefs.SetString("name", "Grüße");
            PlayerPrefs.SetInt("one", 1065353216);
            report.Add("int", PlayerPrefs.GetInt("count"));
            report.Add("float", PlayerPrefs.GetFloat("volume", 9.0f));
            report.Add("string", PlayerPrefs.GetString("name"));
            report.Add("int bits as float", PlayerPrefs.GetFloat("one"));
            report.Add("string as int", PlayerPrefs.GetInt("name", -3));
            report.Add("int as string", PlayerPrefs.GetString("count", "fallback"));
            report.Add("missing", PlayerPrefs.GetInt("missing", 7));
            report.Add("missing string", PlayerPrefs.GetString("missing"));
            report.Add("null key", PlayerPrefs.HasKey(null));
            report.Add("has", PlayerPrefs.HasKey("count"));
            PlayerPrefs.DeleteKey("count");
            report.Add("deleted", PlayerPrefs.HasKey("count"));
            report.Add("others stay", PlayerPrefs.HasKey("volume"));
            PlayerPrefs.DeleteAll();
            report.Add("all deleted", PlayerPrefs.HasKey("volume") || PlayerPrefs.HasKey("name"));
            return report.ToString();
        }
    }

    public static class RandomScenarios
    {
        public static string Draws()
        {
            Report report = new Report();
            Random.seed = 0;
            report.Add("seed", Random.seed);
            float first = Random.value;
            report.Add("seed after a draw", Random.seed);
            Random.seed = 0;
            report.Add("range 0 1 is 1 - value", Random.Range(0.0f, 1.0f) == 1.0f - first);
            Random.seed = 5;
            report.Add("equal ends", Random.Range(5, 5));
            report.Add("equal ends draw nothing", Random.seed);
            bool zeroOnly = true;
            bool downwards = true;
            bool floats = true;
            for (int i = 0; i < 200; i++)
            {
                zeroOnly = zeroOnly && Random.Range(0, 1) == 0;
                int down = Random.Range(3, 0);
                downwards = downwards && down >= 1 && down <= 3;
                float f = Random.Range(-2.0f, 2.0f);
                floats = floats && f >= -2.0f && f <= 2.0f;
            }
            report.Add("0 to 1", zeroOnly);
            report.Add("3 down to 0", downwards);
            report.Add("float range", floats);
            bool unit = true;
            bool inside = true;
            bool circle = true;
            bool rotations = true;
            for (int i = 0; i < 200; i++)
            {
                unit = unit && Mathf.Abs(Random.onUnitSphere.magnitude - 1.0f) < 0.0001f;
                inside = inside && Random.insideUnitSphere.magnitude <= 1.0001f;
                Vector2 c = Random.insideUnitCircle;
                circle = circle && c.x * c.x + c.y * c.y <= 1.0001f;
                Quaternion q = Random.rotation;
                rotations = rotations && q.w >= 0.0f && Mathf.Abs(Quaternion.Dot(q, q) - 1.0f) < 0.0001f;
            }
            report.Add("on the sphere", unit);
            report.Add("inside the sphere", inside);
            report.Add("inside the circle", circle);
            report.Add("unit rotations with w >= 0", rotations);
            return report.ToString();
        }
    }

    public static class LayerScenarios
    {
        public static string Names()
        {
            Report report = new Report();
            report.Add("layer 0", LayerMask.LayerToName(0));
            report.Add("layer 2", LayerMask.LayerToName(2));
            report.Add("unnamed layer", LayerMask.LayerToName(30));
            report.Add("layer 32", LayerMask.LayerToName(32));
            report.Add("layer -1", LayerMask.LayerToName(-1));
            report.Add("Water", LayerMask.NameToLayer("Water"));
            report.Add("unknown", LayerMask.NameToLayer("No Such Layer"));
            report.Add("null", LayerMask.NameToLayer(null));
            return report.ToString();
        }
    }
}
