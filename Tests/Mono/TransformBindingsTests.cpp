// The Transform bindings, driven by C# scenarios (Tests/Mono/Managed/BindingsTestClassesTransform.cs)
// in the real runtime: placement, matrices, the hierarchy and turning.

#include <gtest/gtest.h>

#include <string>

#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
// Runs one named scenario of the managed class per test and compares its whole report with a
// single string. The report is a list of label=value pairs, so each expectation fixes the labels,
// their order and the two-decimal formatting as well as the values. Changing a label or a step in
// the C# scenario therefore means changing the string here too.
const char kTransformScenarios[] = "TransformScenarios";

class TransformBindings : public BindingsTest
{
};
} // namespace

TEST_F(TransformBindings, PositionsRotationsAndScalesCrossBetweenLocalAndWorldSpace)
{
    // The values fit a parent at x=1 with scale 2, later turned 90 degrees about y: the child at
    // local x=1 first stands at 1+2*1=3, then at (1, 0, -2). A point takes rotation, scale and
    // position, whereas a direction takes the rotation alone and keeps length 1.
    EXPECT_EQ("child position=(3.00, 0.00, 0.00); child local position=(1.00, 0.00, 0.00); "
              "lossy scale=(1.00, 1.00, 1.00); local scale=(0.50, 0.50, 0.50); "
              "turned child position=(1.00, 0.00, -2.00); child rotation=(0.00, 0.71, 0.00, 0.71); "
              "child local rotation=(0.00, 0.00, 0.00, 1.00); euler angles=(0.00, 90.00, 0.00); "
              "forward=(1.00, 0.00, 0.00); right=(0.00, 0.00, -1.00); up=(0.00, 1.00, 0.00); "
              "point=(1.00, 0.00, -2.00); point back=(1.00, 0.00, 0.00); direction=(0.00, 0.00, -1.00); "
              "direction back=(1.00, 0.00, 0.00); local to world translation=(1.00, 0.00, 0.00); "
              "local to world x axis=(0.00, 0.00, -2.00); euler angles reset=(0.00, 0.00, 0.00, 1.00); "
              "world to local translation=(-0.50, 0.00, 0.00); "
              "world rotation made local=(0.00, 0.71, 0.00, 0.71); "
              "local rotation normalised=(0.00, 0.00, 0.00, 1.00); "
              "world position made local=(2.00, 0.00, 0.00)",
              Run(kTransformScenarios, "Placement"));
}

TEST_F(TransformBindings, TheHierarchyIsWalkedChangedAndDetachedKeepingWorldPlaces)
{
    // With two children, -1 and 2 are the nearest indexes outside the range, and both throw.
    // Attaching keeps the world x at 5 by making the local x 4. A parent that would close a loop
    // is refused, so the parent stays null.
    EXPECT_EQ("childCount=2; GetChildCount=2; first child=B; last child=C; "
              "child -1=QuarnException:Transform child out of bounds; "
              "child 2=QuarnException:Transform child out of bounds; "
              "child of a leaf=QuarnException:Transform child out of bounds; enumerated=B,C; root=A; "
              "root of a root=A; parent=B; parent of a root=null; child of its parent=true; "
              "child of its grandparent=true; child of itself=true; parent is no child=false; sibling=false; "
              "child of null=NullReferenceException:; find=B; find path=D; find up=B; find missing=null; "
              "detached keeps its place=(5.00, 0.00, 0.00); detached is a root=B; "
              "attached keeps its place=(5.00, 0.00, 0.00); attached local position=(4.00, 0.00, 0.00); "
              "destroyed parent detaches=null; and keeps the place=(5.00, 0.00, 0.00); parent loop=none; "
              "loop refused=null; children after detaching=0; detached child parent=null; "
              "detached child place=(3.00, 0.00, 0.00); grandchild stays=B",
              Run(kTransformScenarios, "Hierarchy"));
}

TEST_F(TransformBindings, LookAtRotateAndTranslateTurnAndMoveTheTransformAndDegenerateInputsChangeNothing)
{
    LogCapture log;
    // The rotation (0, 0.38, 0, 0.92) is 45 degrees about y, from the sine and cosine of 22.5
    // degrees. It reads the same after looking at itself and after both zero axes, which shows
    // that those calls did nothing.
    EXPECT_EQ("look along x=(1.00, 0.00, 0.00); look up=(0.00, 1.00, 0.00); "
              "look at itself=(0.00, 0.38, 0.00, 0.92); look at a transform=(0.00, 0.00, -1.00); "
              "look at nothing=(0.00, 0.00, -1.00); zero axis=(0.00, 0.38, 0.00, 0.92); "
              "zero local axis=(0.00, 0.38, 0.00, 0.92); rotate=(1.00, 0.00, 0.00); "
              "rotate about own x=(0.00, -1.00, 0.00); rotate about world x=(1.00, 0.00, 0.00); "
              "orbit position=(0.00, 0.00, -1.00); orbit forward=(1.00, 0.00, 0.00); "
              "translate along own axes=(1.00, 0.00, 0.00); translate along world axes=(1.00, 0.00, 1.00); "
              "translate along another=(1.00, 0.00, 2.00)",
              Run(kTransformScenarios, "Turning"));
    // Degenerate inputs must be silent as well; the capture was set up before the scenario ran, so
    // it covers every step.
    EXPECT_TRUE(log.GetEntries().empty());
}
