// The Math module's bindings, driven by C# scenarios (Tests/Mono/Managed/BindingsTestClassesMath.cs)
// in the real runtime: rotations, vectors, matrices, boxes and the integer and noise helpers, with
// the degenerate inputs that must give neutral results instead of NaN or a raise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;

namespace
{
// Each test passes this class name with the name of one scenario. The scenario answers with one
// string of "label=value" parts that is compared as a whole, so a changed label, order or number
// format there must be changed here too.
const char kMathScenarios[] = "MathScenarios";

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MathBindings : public BindingsTest
{
};
} // namespace

TEST_F(MathBindings, RotationsFollowTheEngineMathAndDegenerateInputsGiveTheIdentity)
{
    // Has to exist before the scenario runs, since the log check below covers the whole run.
    LogCapture log;
    // Quaternions are written x, y, z, w, with the sine and cosine of half the angle. A 90 degree
    // turn about y is (0.00, 0.71, 0.00, 0.71), half of it is 0.38 and 0.92, and the unclamped
    // slerp's 0.92 and 0.38 is 135 degrees. The inverse with w = 2.00 shows that it is not divided
    // by the squared length, which would give 0.50.
    EXPECT_EQ("angle axis of a zero axis=(0.00, 0.00, 0.00, 1.00); "
              "angle axis of a long axis=(0.00, 0.71, 0.00, 0.71); "
              "axis angle in radians=(0.00, 0.71, 0.00, 0.71); "
              "inverse is the conjugate=(0.00, 0.00, 0.00, 2.00); "
              "inverse of a turn=(0.00, -0.71, 0.00, 0.71); slerp beyond 1 stops=true; "
              "slerp below 0 stops=(0.00, 0.00, 0.00, 1.00); lerp beyond 1 stops=(0.00, 0.71, 0.00, 0.71); "
              "lerp half=(0.00, 0.38, 0.00, 0.92); unclamped slerp goes on=(0.00, 0.92, 0.00, 0.38); "
              "from x to y=(0.00, 1.00, 0.00); look along x=(1.00, 0.00, 0.00); "
              "look along up=(0.00, 1.00, 0.00); look along nothing=(0.00, 0.00, 0.00, 1.00); "
              "identity angle=0.00; identity axis=(1.00, 0.00, 0.00); turn angle=60.00; "
              "turn axis=(0.00, 0.00, 1.00); zero quaternion angle=0.00; euler y=(0.00, 0.71, 0.00, 0.71); "
              "euler angles=(30.00, 60.00, 90.00); euler wraps=(0.00, 270.00, 0.00); "
              "euler of a long quaternion=(0.00, 0.00, 0.00); euler set=(0.00, 1.00, 0.00); "
              "transform euler=(0.00, 90.00, 0.00); transform forward=(1.00, 0.00, 0.00); "
              "transform rotated=(0.00, 0.00, -1.00)", Run(kMathScenarios, "Rotations"));
    // Only the zero viewing vector is reported, as a plain log line.
    const std::vector<LogCapture::Entry> entries = log.GetEntries();
    // Must stop the test on a wrong count, because entries[0] is read next.
    ASSERT_EQ(1u, entries.size()) << log.Dump();
    EXPECT_EQ("Look rotation viewing vector is zero", entries[0].message);
    EXPECT_EQ(kLogModeLog, entries[0].mode);
}

TEST_F(MathBindings, VectorSlerpRotateTowardsAndOrthoNormalizeWorkInPlaceAndClampT)
{
    // Halfway between the x and y axes slerp gives 0.71 for both parts and so keeps the length 1;
    // a straight blend would give 0.50.
    EXPECT_EQ("slerp half=(0.71, 0.71, 0.00); slerp beyond 1=(0.00, 1.00, 0.00); slerp lengths=2.00; "
              "rotate towards=(0.71, 0.71, 0.00); rotate towards grows=(0.00, 2.00, 0.00); "
              "normal=(0.00, 1.00, 0.00); tangent=(1.00, 0.00, 0.00); binormal=(0.00, 0.00, 1.00); "
              "cross=(0.00, 0.00, 1.00); normalized zero=(0.00, 0.00, 0.00); angle=90.00",
              Run(kMathScenarios, "Vectors"));
}

TEST_F(MathBindings, MatricesInvertTransposeAndBuildAndIdentityUsesAStrictTolerance)
{
    // The tolerance itself already counts as different, so the comparison is a strict less-than.
    // The point (1.00, 0.00, 0.00) comes back both from the inverse TRS and from the inverted
    // matrix, so the two routes must agree.
    EXPECT_EQ("identity=true; off by 0.001=false; off by 0.000001=true; off by the tolerance=false; "
              "trs point=(1.00, 2.00, 1.00); trs inverse point=(1.00, 0.00, 0.00); invert=true; "
              "inverted point=(1.00, 0.00, 0.00); invert singular=false; inverse of a singular matrix is no identity=false; "
              "transposed=(1.00, 2.00, 3.00); transposed twice=1.00; ortho=(1.00, 1.00, -1.00); "
              "perspective scale=(0.50, 1.00, -1.00)", Run(kMathScenarios, "Matrices"));
}

TEST_F(MathBindings, BoxesIncludeTheirFacesAndMeasureRaysAndDistances)
{
    // Faces and corners belong to the box. A ray that points away from it is a miss, so only what
    // lies ahead of the origin counts.
    EXPECT_EQ("contains the centre=true; contains a face=true; contains a corner=true; outside=false; "
              "distance inside=0.00; distance outside=5.00; ray hits=true; ray distance=5.00; "
              "ray misses=false; ray away=false", Run(kMathScenarios, "Boxes"));
}

TEST_F(MathBindings, PowersOfTwoAndNoise)
{
    // A tie goes up: 3, 6 and 12 lie halfway between two powers and give 4, 8 and 16, while 5 goes
    // down to 4. Zero counts as a power of two and maps to itself. 1073741824 is 2 to the 30th,
    // the largest power a signed 32-bit int holds, and must not be doubled.
    EXPECT_EQ("closest 0=0; next 0=0; power 0=true; closest 1=1; next 1=1; power 1=true; closest 3=4; "
              "next 3=4; power 3=false; closest 5=4; next 5=8; power 5=false; closest 6=8; next 6=8; "
              "power 6=false; closest 12=16; next 12=16; power 12=false; closest 1025=1024; next 1025=2048; "
              "power 1025=false; closest 1073741824=1073741824; next 1073741824=1073741824; "
              "power 1073741824=true; noise on the lattice=0.47; noise is symmetric=true; noise in range=true",
              Run(kMathScenarios, "Numbers"));
}
