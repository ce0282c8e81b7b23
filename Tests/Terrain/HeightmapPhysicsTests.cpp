/*
 * Checks that the height field a Heightmap makes for the physics SDK has the same surface as the
 * heightmap's own interpolated height, follows later edits and goes away with its owner. The
 * heightmap is given the SDK before CreateNxHeightField, and the field must exist before an
 * actor's shape can point to it. From then on SetHeights alone changes what rays and bodies meet;
 * the actor is not made again. Each test declares its world before the heightmap, so the SDK
 * outlives the field made from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "Runtime/Terrain/Heightmap.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"

namespace
{
// The height-field shape a terrain collider makes over a heightmap, at `position`.
PhysicsActor* AddTerrainActor(PhysicsTestScene& world, Heightmap& heightmap, const Vector3f& position)
{
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeHeightField;
    shape.heightField = heightmap.GetNxHeightField();
    // Turns raw samples into world units: a sample of kMaxHeightValue comes out as scale.y. Rows
    // run along x and columns along z, which decides the two scales below.
    shape.heightScale = heightmap.GetScale().y / Heightmap::kMaxHeightValue;
    shape.rowScale = heightmap.GetScale().x;
    shape.columnScale = heightmap.GetScale().z;
    // The samples carry only the low 7 bits of the material index, so the rest travels with the
    // shape. For 200 that is 128 here and 72 in the samples; a hit joins them to 200 again.
    shape.materialIndexHighBits = static_cast<uint16_t>(heightmap.GetMaterialIndex() & ~0x7F);
    shape.holeMaterial = 1;
    shape.meshFlags = kPhysicsMeshSmoothSphereCollisions;
    PhysicsActorDesc actor;
    actor.globalPose.position = position;
    actor.shapes.push_back(&shape);
    return world.scene->CreateActor(actor);
}

// A 65² terrain 128 × 30 × 96 world units: a slope along x with waves along z.
void MakeSlopedTerrain(Heightmap& heightmap)
{
    heightmap.SetResolution(65);
    heightmap.SetSize(Vector3f(128.0f, 30.0f, 96.0f));
    // Heights are fractions of the full height. These stay between 0.05 and 0.65, so none is
    // clamped.
    std::vector<float> values(65 * 65);
    for (int y = 0; y < 65; y++)
        for (int x = 0; x < 65; x++)
            values[y * 65 + x] = 0.1f + 0.5f * x / 64.0f + 0.05f * std::sin(y * 0.4f);
    heightmap.SetHeights(0, 0, 65, 65, values.data(), false);
}
} // namespace

TEST(HeightmapPhysics, RaysHitTheInterpolatedHeightAndTheFieldFollowsSetHeights)
{
    PhysicsTestScene world;
    Heightmap heightmap;
    heightmap.SetPhysicsSDK(world.sdk.get());
    // An index above 127 needs both the samples' low bits and the shape's high bits, so losing
    // either part would show in the hits.
    heightmap.SetMaterialIndex(200);
    MakeSlopedTerrain(heightmap);
    heightmap.CreateNxHeightField();
    PhysicsHeightField* field = heightmap.GetNxHeightField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetRows(), 65u);
    // Sample (x, y) lands at row x, column y, with the material's low bits in both triangles.
    EXPECT_EQ(field->GetHeightValue(40, 3), heightmap.GetSamples()[40 * 65 + 3]);
    EXPECT_EQ(field->GetSample(40, 3) >> 16, (200u & 0x7F) | 1u << 7 | (200u & 0x7F) << 8);

    const Vector3f position(-20.0f, 5.0f, 7.0f);
    ASSERT_NE(AddTerrainActor(world, heightmap, position), nullptr);
    auto checkRays = [&](const char* when)
    {
        // The steps are not multiples of the cell width 1/64, so the rays meet the cells at
        // varying offsets and test the interpolation, not just the samples.
        for (float u = 0.013f; u < 1.0f; u += 0.047f)
        {
            for (float v = 0.021f; v < 1.0f; v += 0.053f)
            {
                PhysicsRaycastHit hit;
                const Vector3f from(position.x + u * 128.0f, 100.0f, position.z + v * 96.0f);
                // A failed ASSERT leaves only this lambda; the test itself goes on after the call.
                ASSERT_NE(world.scene->RaycastClosestShape(PhysicsRay(from, Vector3f(0, -1, 0)), kPhysicsAllShapes, hit),
                          nullptr);
                EXPECT_NEAR(hit.worldImpact.y, position.y + heightmap.GetInterpolatedHeight(u, v), 2e-3f)
                    << when << " " << u << "," << v;
                EXPECT_EQ(hit.materialIndex, 200);
            }
        }
    };
    checkRays("made");
    // A hill brushed in afterwards reaches the field at once.
    std::vector<float> hill(16 * 16);
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++)
            hill[j * 16 + i] = 0.8f - 0.01f * std::abs(i - 8) - 0.02f * std::abs(j - 7);
    // The block starts at (20, 30) and peaks at i = 8, j = 7, which is sample (28, 37) checked
    // below. Passing true delays the patch errors, not the field.
    heightmap.SetHeights(20, 30, 16, 16, hill.data(), true);
    EXPECT_EQ(field->GetHeightValue(28, 37), heightmap.GetSamples()[28 * 65 + 37]);
    checkRays("after the hill");
}

TEST(HeightmapPhysics, SpheresRestOnTheSlopeAndAHillLiftsABody)
{
    PhysicsTestScene world;
    Heightmap heightmap;
    heightmap.SetPhysicsSDK(world.sdk.get());
    heightmap.SetResolution(33);
    heightmap.SetSize(Vector3f(32.0f, 10.0f, 32.0f));
    // A gentle slope along x: 0.05 up per metre, shallow enough that friction holds a box, while
    // spheres roll down it touching the surface all the way.
    std::vector<float> values(33 * 33);
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 33; x++)
            values[y * 33 + x] = 0.2f + 0.005f * x;
    heightmap.SetHeights(0, 0, 33, 33, values.data(), false);
    heightmap.CreateNxHeightField();
    ASSERT_NE(heightmap.GetNxHeightField(), nullptr);
    ASSERT_NE(AddTerrainActor(world, heightmap, Vector3f(0, 0, 0)), nullptr);

    const float radius = 0.4f;
    PhysicsActor* ball = world.AddBody(PhysicsTestScene::Sphere(radius), Vector3f(25.0f, 6.0f, 16.0f));
    PhysicsActor* box = world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(10.0f, 6.0f, 10.0f));
    world.Step(100);
    const float slope = 10.0f * 0.005f;
    for (int i = 0; i < 10; ++i)
    {
        world.Step(2);
        const Vector3f at = ball->GetGlobalPosition();
        const float surface = heightmap.GetInterpolatedHeight(at.x / 32.0f, at.z / 32.0f);
        // The ball touches along the surface normal, so its centre is radius * sqrt(1 + slope²)
        // above the surface measured vertically: 0.4 becomes about 0.4005 at a slope of 0.05.
        EXPECT_NEAR(at.y, surface + radius * std::sqrt(1 + slope * slope), 0.01f) << at.x;
    }
    // The box rests on the slope; a hill raised under it in steps lifts it.
    const Vector3f rest = box->GetGlobalPosition();
    EXPECT_NEAR(rest.y, heightmap.GetInterpolatedHeight(rest.x / 32.0f, rest.z / 32.0f) + 0.5f, 0.05f);
    std::vector<float> block(9 * 9);
    for (int step = 1; step <= 10; ++step)
    {
        // Each step starts from the original values, so the raise is 0.01 * step in total: 0.1
        // units per step at a height of 10, and 1.0 after ten. Samples 6 to 14 both ways surround
        // the box near (10, 10).
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++)
                block[j * 9 + i] = values[(6 + j) * 33 + 6 + i] + 0.01f * step;
        heightmap.SetHeights(6, 6, 9, 9, block.data(), false);
        // A resting body may be asleep and would then not react to the ground moving under it.
        box->WakeUp();
        world.Step(10);
    }
    world.Step(50);
    const Vector3f lifted = box->GetGlobalPosition();
    EXPECT_NEAR(lifted.y, rest.y + 1.0f, 0.05f);
}

TEST(HeightmapPhysics, TheFieldGoesWithTheHeightmapAndFollowsResolution)
{
    PhysicsTestScene world;
    {
        Heightmap heightmap;
        heightmap.SetPhysicsSDK(world.sdk.get());
        heightmap.SetResolution(33);
        heightmap.CreateNxHeightField();
        ASSERT_NE(heightmap.GetNxHeightField(), nullptr);
        // Changing the resolution must carry the existing field along: it is fetched again below,
        // and the count of 1 shows that no second field is left behind.
        heightmap.SetResolution(129);
        EXPECT_EQ(heightmap.GetNxHeightField()->GetRows(), 129u);
        EXPECT_EQ(world.sdk->GetHeightFieldCount(), 1u);
    }
    EXPECT_EQ(world.sdk->GetHeightFieldCount(), 0u);
    // Without an SDK there is no field, and nothing else changes.
    Heightmap heightmap;
    heightmap.SetResolution(33);
    heightmap.CreateNxHeightField();
    EXPECT_EQ(heightmap.GetNxHeightField(), nullptr);
}
