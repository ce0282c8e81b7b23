// The Input, Time, LayerMask, Random and PlayerPrefs bindings, driven by C# scenarios
// (Tests/Mono/Managed/BindingsTestClassesInput.cs) against an input manager and a time manager the
// test installs and feeds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
// Every test here runs with its own InputManager in the global manager table, where the bindings
// look it up. A test feeds that manager from C++, and the C# scenario run by name returns one
// string of labelled readings to compare.
class InputTimeBindings : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        m_Input = DynamicObjectCast<InputManager>(CreateObjectOfClass(ClassID::InputManager));
        ASSERT_NE(nullptr, m_Input);
        // The slot's former occupant is remembered before it is overwritten, because TearDown has
        // to put that same pointer back.
        m_PreviousInput = GetGameManagerTable().managers[kInputManagerSlot];
        GetGameManagerTable().managers[kInputManagerSlot] = m_Input;
    }

    void TearDown() override
    {
        // The slot is restored before the manager is deleted, so the table never holds a pointer
        // to a destroyed object.
        GetGameManagerTable().managers[kInputManagerSlot] = m_PreviousInput;
        DeleteObject(m_Input);
        BindingsTest::TearDown();
    }

    InputManager* m_Input = nullptr;
    GameManager* m_PreviousInput = nullptr;
};
} // namespace

TEST_F(InputTimeBindings, KeysAndButtonsReadTheInputManagerAndBadKeysRaise)
{
    // Keys set before NextFrame count as held from an earlier frame, and changes after it belong
    // to the current one. So space reads as held but not newly pressed, a as pressed now, and b,
    // which was down and then let go, as released.
    m_Input->SetKeyState(KeyCodeFromName("space"), true);
    m_Input->SetKeyState(KeyCodeFromName("b"), true);
    m_Input->SetKeyState(kMouseButtonKeyCode0, true);
    m_Input->NextFrame();
    m_Input->SetKeyState(KeyCodeFromName("a"), true);
    m_Input->SetKeyState(KeyCodeFromName("b"), false);
    m_Input->SetMousePosition(Vector2f(12.0f, 34.0f));
    m_Input->SetInputString("hi");

    // Out-of-range input is treated in two ways: key codes -1 and 530 and unknown names raise,
    // while mouse buttons outside the range just read false. The double space in the last message
    // is where the empty name was inserted.
    EXPECT_EQ("no key=false; space held=true; space by name=true; space not pressed now=false; "
              "a pressed=true; a counts as held=true; b released=true; b by name=true; mouse 0 as a key=true; "
              "mouse 0=true; mouse 1=false; mouse far out=false; mouse below=false; last code=false; "
              "code 530=QuarnException:Invalid KeyCode enum.; code -1=QuarnException:Invalid KeyCode enum.; "
              "unknown name=QuarnException:Input Key named: no such key is unknown; "
              "empty name=QuarnException:Input Key named:  is unknown; any key=true; any key down=true; "
              "typed=hi; mouse position=(12.00, 34.00, 0.00); unknown axis=0.00; unknown raw axis=0.00; "
              "unknown button=false; joysticks=0", Run("InputScenarios", "Keys"));
    // With no touches or events, index 0 is already out of bounds and raises just as -1 does.
    EXPECT_EQ("touches=0; touch list=0; touch 0=QuarnException:Index out of bounds.; "
              "touch -1=QuarnException:Index out of bounds.; events=0; "
              "event 0=QuarnException:Index out of bounds.; acceleration=(0.00, 0.00, 0.00); "
              "orientation=Unknown; multi touch=false; rotation=(0.00, 0.00, 0.00, 0.00); "
              "position=(0.00, 0.00, 0.00)", Run("InputScenarios", "Devices"));
    // This scenario has to come last, since it clears the key state that the readings above depend
    // on.
    EXPECT_EQ("space after reset=false; any key after reset=false", Run("InputScenarios", "Reset"));
}

TEST_F(InputTimeBindings, WithoutAnInputManagerEveryReadingIsNeutral)
{
    GetGameManagerTable().managers[kInputManagerSlot] = nullptr;
    EXPECT_EQ(0, Input_GetKeyInt(32));
    EXPECT_EQ(0, Input_GetMouseButton(0));
    EXPECT_EQ(0.0f, Input_GetAxis(nullptr));
    EXPECT_EQ(0, Input_get_anyKey());
    // Starting from ones shows that the binding really writes zeros when there is no manager,
    // rather than leaving the output untouched.
    Vector3f position(1.0f, 1.0f, 1.0f);
    Input_INTERNAL_get_mousePosition(&position);
    EXPECT_EQ(0.0f, position.x);
    GetGameManagerTable().managers[kInputManagerSlot] = m_Input;
}

TEST_F(InputTimeBindings, TimeReadsTheClocksAndItsSettersClamp)
{
    NextFrame();
    NextFrame();
    EXPECT_EQ("frame=2; time=0.02; delta=0.02; since level load=0.02; real time=0.20", Run("TimeScenarios", "Clocks"));
    LogCapture log;
    // A fixed step of 20 is cut to 10 and pulls the maximum up with it, and a maximum below the
    // step is raised to the step. The time scale is refused instead of clamped: after 100 or NaN
    // it still reads 99.5.
    EXPECT_EQ("fixed step of 0=true; fixed step of 20=10.00; maximum follows=10.00; "
              "maximum below the step=10.00; maximum=0.50; scale 99.5=99.50; scale 100 refused=99.50; "
              "scale NaN refused=99.50; scale 0=0.00; capture=-7", Run("TimeScenarios", "Limits"));
    const std::vector<LogCapture::Entry> entries = log.GetEntries();
    // One message for each refused scale, 100 and NaN; the accepted values, 0 included, log
    // nothing.
    ASSERT_EQ(2u, entries.size()) << log.Dump();
    for (const LogCapture::Entry& entry : entries)
        EXPECT_EQ("Time.timeScale is out of range. Needs to be between 0.01 and 100.", entry.message);
}

TEST_F(InputTimeBindings, RandomFollowsTheXorshiftStateAndItsDrawOrder)
{
    Random_set_seed(0);
    const XorshiftRandom& random = GetScriptingRandom();
    // Each state word is the previous one times 1812433253 plus 1, modulo 2^32. From seed 0 that
    // gives 0, 1, 1812433254 and 1900727103.
    EXPECT_EQ(0u, random.GetX());
    EXPECT_EQ(1u, random.GetY());
    EXPECT_EQ(1812433254u, random.GetZ());
    EXPECT_EQ(1900727103u, random.GetW());
    EXPECT_EQ(0, Random_get_seed());

    // Each member draws exactly as the generator's own helpers, in the same order.
    XorshiftRandom expected(1234);
    // Both generators start from the same seed and must be called in the same order. A binding
    // that drew once too often or too rarely would shift every comparison after it.
    Random_set_seed(1234);
    EXPECT_EQ(expected.GetFloat(), Random_get_value());
    EXPECT_EQ(expected.Range(-3.0f, 8.0f), Random_Range(-3.0f, 8.0f));
    EXPECT_EQ(expected.RandomRangeInt(-10, 10), Random_RandomRangeInt(-10, 10));
    const Vector3f onSphere = RandomOnUnitSphere(expected);
    EXPECT_EQ(onSphere.z, Random_get_onUnitSphere().z);
    const Vector3f inside = RandomInsideUnitSphere(expected);
    EXPECT_EQ(inside.x, Random_get_insideUnitSphere().x);
    const Vector2f circle = RandomInsideUnitCircle(expected);
    EXPECT_EQ(circle.y, Random_GetRandomUnitCircle().y);
    const Quaternionf rotation = RandomRotation(expected);
    EXPECT_EQ(rotation.w, Random_get_rotation().w);
    // Only one component of each vector was compared above; equal final states also show that both
    // sides consumed the same number of draws.
    EXPECT_TRUE(expected == GetScriptingRandom());

    // The seed reads back as the first state word, so after one draw it is 1, the former second
    // word, which has moved down.
    EXPECT_EQ("seed=0; seed after a draw=1; range 0 1 is 1 - value=true; equal ends=5; "
              "equal ends draw nothing=5; 0 to 1=true; 3 down to 0=true; float range=true; "
              "on the sphere=true; inside the sphere=true; inside the circle=true; "
              "unit rotations with w >= 0=true", Run("RandomScenarios", "Draws"));
}

TEST_F(InputTimeBindings, LayerNamesAndNumbers)
{
    // A number outside the layers gives an empty name, like a layer without one. An unknown or
    // null name gives -1, because 0 is a real layer, Default.
    EXPECT_EQ("layer 0=Default; layer 2=Ignore Raycast; unnamed layer=; layer 32=; layer -1=; Water=4; "
              "unknown=-1; null=-1", Run("LayerScenarios", "Names"));
}

TEST_F(InputTimeBindings, PlayerPrefsKeepTypedValuesAndAnswerTheDefaultForAnotherKind)
{
    // Ints and floats share their 32 bits, so an int holding 0x3F800000 reads as 1.00. Between
    // strings and numbers nothing is converted and the caller's default comes back, here -3 and
    // fallback.
    EXPECT_EQ("int=42; float=0.25; string=Grüße; int bits as float=1.00; string as int=-3; "
              "int as string=fallback; missing=7; missing string=; null key=false; has=true; deleted=false; "
              "others stay=true; all deleted=false", Run("PrefsScenarios", "Values"));
}

namespace
{
// A store that refuses every write, as a store whose key cannot be created does.
class RefusingStore : public MemoryPlayerPrefsStore
{
public:
    // Only the writes are overridden; lookups still go to the in-memory base, which stays empty
    // because no value is passed on to it.
    bool SetInt(const std::string&, int) override { return false; }
    bool SetFloat(const std::string&, float) override { return false; }
    bool SetString(const std::string&, const std::string&) override { return false; }
};
} // namespace

TEST_F(InputTimeBindings, ARefusedPreferenceWriteIsReportedAndNothingIsStored)
{
    RefusingStore store;
    PlayerPrefs::SetStore(&store);
    EXPECT_EQ(0, PlayerPrefs_TrySetInt(nullptr, 1));
    EXPECT_EQ(0, PlayerPrefs_TrySetFloat(nullptr, 1.0f));
    EXPECT_EQ(0, PlayerPrefs_TrySetSetString(nullptr, nullptr));
    EXPECT_EQ(0, PlayerPrefs_HasKey(nullptr));
    // The store is a local variable, so it is detached before it goes out of scope. The checks
    // above are EXPECT rather than ASSERT, so a failing one still lets this line run.
    PlayerPrefs::SetStore(nullptr);
}
