/*
 * Checks the wind that zones give to a box in space, the bend it puts on a tree, and its delivery
 * to a tree's renderer. The tests place zones as components of activated game objects, which puts
 * them in the shared zone list, and then ask for the total wind. The result is a four-vector: xyz
 * is the push with its direction, w the turbulence, and both are scaled by a pulse. Expected
 * values are worked out by hand from the box, the zone's placement and the pulse at time 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "External/korvex/Library/PropertySheet.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/Terrain/TreeGrassTestSupport.h"

using namespace treegrasstest;

namespace
{
// The pulse of a zone at time 0 for a box centred at the origin: 0.333 × 3 × 0.5 + 1.
const float kOriginPulse = 1.4995f;

// Compares by component within 1e-5, since the expected directions come from rounded angles and
// normalized vectors.
void ExpectWind(const Vector4f& expected, const Vector4f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
    EXPECT_NEAR(expected.w, actual.w, 1e-5f);
}

class WindZoneTest : public TreeGrassTest
{
protected:
    // Mode 0 gives a directional zone and mode 1 a spherical one. Strength, turbulence and pulse
    // keep their initial values, so a test that needs others sets them on the returned zone.
    WindZone& MakeZone(const Vector3f& position, const Quaternionf& rotation, int mode, float radius = 20.0f)
    {
        GameObject& object = MakeGameObject("wind", position, rotation);
        WindZone& zone = Add<WindZone>(object);
        zone.SetMode(mode);
        zone.SetRadius(radius);
        object.Activate();
        return zone;
    }
    // Centre and half-sizes: the box spans -1 to 1 in x and z, and -2 to 2 in y.
    const AABB m_OriginBox = AABB(Vector3f(0, 0, 0), Vector3f(1, 2, 1));
};

TEST_F(WindZoneTest, WithoutZonesThereIsNoWindAndNoBend)
{
    ExpectWind(Vector4f(0, 0, 0, 0), WindZone::ComputeTotalWind(m_OriginBox, 3.0f));
    const TreeBend bend = ComputeTreeBend(AABB(Vector3f(10, 0, 4), Vector3f(1, 3, 1)), 2.0f, 1.5f);
    ExpectWind(Vector4f(0, 0, 0, 0), bend.wind);
    EXPECT_TRUE(bend.matrix.IsIdentity());
}

TEST_F(WindZoneTest, ADirectionalZoneBlowsAlongItsForwardDirectionWithThePulse)
{
    // Facing +x: the zone's forward (0, 0, 1) turned a quarter about y.
    MakeZone(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), 0);
    ExpectWind(Vector4f(kOriginPulse, 0, 0, kOriginPulse), WindZone::ComputeTotalWind(m_OriginBox, 0.0f));
}

// The unrotated zone blows along +z and the half-turned one along -z, so xyz sums to zero, while w
// has no direction and doubles to 2.999. The second zone's offset of 5 changes nothing, because a
// directional zone does not fade with distance.
TEST_F(WindZoneTest, OpposedDirectionalZonesCancelButAddTheirTurbulence)
{
    MakeZone(Vector3f(0, 0, 0), Quaternionf::identity(), 0);
    MakeZone(Vector3f(5, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.1415927f), 0);
    ExpectWind(Vector4f(0, 0, 0, 2.0f * kOriginPulse), WindZone::ComputeTotalWind(m_OriginBox, 0.0f));
}

TEST_F(WindZoneTest, ASphericalZoneFadesToNothingAtItsRadius)
{
    // The box reaches x = 1; the zone stands 4 beyond it.
    WindZone& zone = MakeZone(Vector3f(5, 0, 0), Quaternionf::identity(), 1, 4.0f);
    // Distance is measured to the box's nearest face, not its centre: 1 - 16 / 16 leaves no
    // strength.
    ExpectWind(Vector4f(0, 0, 0, 0), WindZone::ComputeTotalWind(m_OriginBox, 0.0f));
    // Half the radius away: k = 1 - 4 / 16, blowing from the zone towards the sample point.
    zone.SetRadius(8.0f);
    const Vector4f wind = WindZone::ComputeTotalWind(m_OriginBox, 0.0f);
    // Strength and direction use different points: the fade uses the gap of 4 to the box, but the
    // direction runs to (0, 1, 0), giving (-5, 1, 0) before normalizing.
    const Vector3f direction = NormalizeVector3(Vector3f(0, 1, 0) - Vector3f(5, 0, 0));
    const float s = 0.75f * kOriginPulse;
    ExpectWind(Vector4f(direction.x * s, direction.y * s, direction.z * s, s), wind);
}

TEST_F(WindZoneTest, ASphericalZoneInsideTheBoxBlowsAtFullStrengthTowardsTheSamplePoint)
{
    // With the zone inside the box the distance is 0, so the fade factor is 1 whatever the radius.
    MakeZone(Vector3f(0.5f, 0, 0), Quaternionf::identity(), 1, 3.0f);
    // The sample point is a quarter of the box height above its centre: (0, 1, 0).
    const Vector3f direction = NormalizeVector3(Vector3f(-0.5f, 1.0f, 0));
    ExpectWind(Vector4f(direction.x * kOriginPulse, direction.y * kOriginPulse, direction.z * kOriginPulse, kOriginPulse),
               WindZone::ComputeTotalWind(m_OriginBox, 0.0f));
}

TEST_F(WindZoneTest, AZoneIsListedOnlyWhileEnabledOnAnActiveObject)
{
    WindZone& zone = MakeZone(Vector3f(0, 0, 0), Quaternionf::identity(), 0);
    EXPECT_EQ(1u, GetWindZoneList().Count());
    zone.SetEnabled(false);
    EXPECT_EQ(0u, GetWindZoneList().Count());
    zone.SetEnabled(true);
    EXPECT_EQ(1u, GetWindZoneList().Count());
    // The component itself stays enabled here; the object's state alone takes the zone off the
    // list.
    zone.GetGameObjectPtr()->Deactivate(kNormalDeactivate);
    EXPECT_EQ(0u, GetWindZoneList().Count());
    zone.GetGameObjectPtr()->Activate();
    EXPECT_EQ(1u, GetWindZoneList().Count());
    // Must come last, as the zone goes with its object and the reference is dead afterwards.
    DestroyNow(*zone.GetGameObjectPtr());
    EXPECT_EQ(0u, GetWindZoneList().Count());
}

TEST_F(WindZoneTest, BendLeansSevenDegreesPerUnitOfWindAwayFromIt)
{
    // A zone blowing along +x with no turbulence and no pulse.
    WindZone& zone = MakeZone(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), 0);
    zone.SetWindTurbulence(0.0f);
    // Without the pulse the wind is exactly the main strength, so the angle below does not depend
    // on the time passed in.
    zone.SetWindPulseMagnitude(0.0f);
    zone.SetWindMain(2.0f);
    const TreeBend bend = ComputeTreeBend(AABB(Vector3f(3, 0, 7), Vector3f(1, 2, 1)), 1.5f, 0.25f);
    ExpectWind(Vector4f(2, 0, 0, 0), bend.wind);
    // The tree's up tips towards +x by 1.5 × 7 × 2 degrees.
    const float angle = 21.0f * 0.017453292f;
    // Turning up by 21 degrees towards +x gives about (0.358, 0.934, 0).
    const Vector3f up = bend.matrix.MultiplyVector3(Vector3f(0, 1, 0));
    EXPECT_NEAR(std::sin(angle), up.x, 1e-5f);
    EXPECT_NEAR(std::cos(angle), up.y, 1e-5f);
    EXPECT_NEAR(0.0f, up.z, 1e-5f);
}

// The values are exact in binary, so they can be compared for equality. Mode 3 is neither of the
// modes used above, which shows that the number is stored as it stands.
TEST_F(WindZoneTest, StoredFieldsRoundTripInBothByteOrders)
{
    WindZone& zone = MakeZone(Vector3f(0, 0, 0), Quaternionf::identity(), 3, 7.5f);
    zone.SetWindMain(0.25f);
    zone.SetWindTurbulence(2.5f);
    zone.SetWindPulseMagnitude(0.125f);
    zone.SetWindPulseFrequency(3.0f);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "big-endian" : "little-endian");
        WindZone& copy = *static_cast<WindZone*>(Create(ClassID::WindZone));
        copy.ResetToDefaults();
        if (swapped)
            managertransfertest::ReadSwapped(copy, managertransfertest::WriteBigEndian(zone));
        else
            managertransfertest::Read(copy, managertransfertest::Write(zone));
        EXPECT_EQ(3, copy.GetMode());
        EXPECT_EQ(7.5f, copy.GetRadius());
        EXPECT_EQ(0.25f, copy.GetWindMain());
        EXPECT_EQ(2.5f, copy.GetWindTurbulence());
        EXPECT_EQ(0.125f, copy.GetWindPulseMagnitude());
        EXPECT_EQ(3.0f, copy.GetWindPulseFrequency());
        EXPECT_EQ(zone.GetEnabled(), copy.GetEnabled());
    }
}

TEST_F(WindZoneTest, ATreeHandsTheWindToItsRendererBeforeItDraws)
{
    MakeZone(Vector3f(0, 0, 0), Quaternionf::identity(), 0);
    GameObject& object = MakePrefab("tree", &MakeQuadMesh(), {});
    Tree& tree = Add<Tree>(object);
    object.Activate();
    // The camera asks only game objects whose mask has the bit.
    EXPECT_NE(0, object.RecomputeSupportedMessages() & 16);
    MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
    // A value left from before is replaced, not added to.
    renderer.GetCustomProperties().AddFloat(FastPropertyName("_Old"), 1.0f);
    object.DispatchMessage(kWillRenderObject, MessageArgument());
    AABB bounds;
    renderer.GetWorldAABB(bounds);
    const Vector4f expected = WindZone::ComputeTotalWind(bounds);
    // Room for exactly one vector record proves that the old float is gone.
    EXPECT_EQ(MaterialPropertyBlock::RecordSize(MaterialPropertyBlock::kVector),
              renderer.GetCustomProperties().GetUsedBytes());
    PropertySheet sheet;
    renderer.GetCustomProperties().ApplyTo(sheet);
    const Vector4f* wind = sheet.FindVector(FastPropertyName("_Wind"));
    ASSERT_NE(nullptr, wind);
    ExpectWind(expected, *wind);
    // Rules out a match of two zero winds: the unrotated zone has to push along +z.
    EXPECT_GT(wind->z, 1.0f);

    // Without a renderer nothing happens.
    GameObject& bare = MakeGameObject("bare", Vector3f(0, 0, 0));
    Add<Tree>(bare);
    bare.Activate();
    bare.DispatchMessage(kWillRenderObject, MessageArgument());
    (void)tree;
}
} // namespace
