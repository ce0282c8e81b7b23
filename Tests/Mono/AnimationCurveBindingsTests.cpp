// The script curve's bindings, driven by C# scenarios
// (Tests/Mono/Managed/BindingsTestClassesAnimationCurve.cs) in the real runtime: construction and
// keys, adding and removing keys with the index checks that raise in the script, evaluation with
// the wrap modes, and curves freed by their finalizers.

#include <gtest/gtest.h>

#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
// Each test gives this name to Run together with the name of one scenario and compares the
// returned text whole, so labels, order and number format of the script's output are part of the
// expectation.
const char kAnimationCurveScenarios[] = "AnimationCurveScenarios";

class AnimationCurveBindings : public BindingsTest
{
};

TEST_F(AnimationCurveBindings, ConstructorsMakeClampedCurvesWithSortedCopiesOfTheKeys)
{
    // A null key array, given to the constructor or assigned later, yields an empty curve, while
    // using an unmade curve raises.
    EXPECT_EQ("empty length=0; empty value=0.00; empty pre=ClampForever; empty post=ClampForever; "
              "null keys length=0; sorted times=1.00,2.00,3.00; first value=10.00; keys are a copy=10.00; "
              "set keys=4.00,4.00,5.00; set null keys=0; unmade curve=NullReferenceException:",
              Run(kAnimationCurveScenarios, "Construction"));
}

TEST_F(AnimationCurveBindings, AddKeyRefusesATakenTimeAndIndicesOutsideTheKeysRaise)
{
    LogCapture log;
    // The indices are positions after sorting: 1.50 goes between 1.00 and 2.00 and gets 2, 9.00
    // then gets 4, and -1.00 gets 0. The final list equals the one after the first removal, so the
    // refused calls changed nothing.
    EXPECT_EQ("add at a taken time=-1; value kept=2.00; add between=2; add at the end=4; add first=0; "
              "add to an empty curve=0; times=-1.00,0.00,1.00,1.50,2.00,9.00; "
              "removed first=0.00,1.00,1.50,2.00,9.00; remove -1=IndexOutOfRangeException:; "
              "remove at the length=IndexOutOfRangeException:; key -1=IndexOutOfRangeException:; "
              "key at the length=IndexOutOfRangeException:; untouched=0.00,1.00,1.50,2.00,9.00",
              Run(kAnimationCurveScenarios, "AddAndRemove"));
    // Bad indices reach the script as exceptions only; a logged line as well would fail here.
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
}

TEST_F(AnimationCurveBindings, EvaluateFollowsTheWrapModesAndTheirCodesReadBackAsScriptModes)
{
    // At the end time itself a loop has already wrapped to 0.00.
    EXPECT_EQ("inside=1.00; clamped after=4.00; clamped before=0.00; loop at the end=0.00; loop after=1.00; "
              "ping-pong after=3.00; loop before=3.00; once reads back=ClampForever; once clamps=0.00; "
              "default reads back=ClampForever; loop reads back=Loop; after an added key=10.00; stepped=1.00",
              Run(kAnimationCurveScenarios, "Evaluation"));
}

TEST_F(AnimationCurveBindings, CollectedCurvesFreeTheirNativeCurvesOnce)
{
    EXPECT_EQ("kept=3.00", Run(kAnimationCurveScenarios, "Collection"));
}
} // namespace
