#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "PhysicsTestScene.h"

namespace
{
// A grid of 32-bit samples as the engine writes them: height, first-triangle material,
// tessellation flag, second-triangle material.
struct HeightFieldGrid
{
    uint32_t rows = 0, columns = 0;
    std::vector<uint32_t> samples;

    HeightFieldGrid(uint32_t inRows, uint32_t inColumns) : rows(inRows), columns(inColumns), samples(inRows * inColumns) {}
    void Set(uint32_t row, uint32_t column, int16_t height, uint32_t material0 = 0, uint32_t material1 = 0)
    {
        samples[row * columns + column] =
            uint16_t(height) | (material0 & 0x7F) << 16 | 1u << 23 | (material1 & 0x7F) << 24;
    }
    int16_t Height(int row, int column) const
    {
        row = std::clamp<int>(row, 0, rows - 1);
        column = std::clamp<int>(column, 0, columns - 1);
        return int16_t(samples[row * columns + column] & 0xFFFF);
    }
    PhysicsHeightFieldDesc Desc() const
    {
        PhysicsHeightFieldDesc desc;
        desc.rows = rows;
        desc.columns = columns;
        desc.samples = samples.data();
        desc.convexEdgeThreshold = 4.0f;
        return desc;
    }
    // The surface height at local (x, z): the cell split along its diagonal from (r, c) to
    // (r + 1, c + 1), as the terrain's heightmap interpolates.
    float SurfaceHeight(float x, float z, float rowScale, float columnScale, float heightScale) const
    {
        float fx = x / rowScale, fz = z / columnScale;
        int r = int(fx), c = int(fz);
        float tx = fx - r, tz = fz - c;
        float h00 = Height(r, c), h11 = Height(r + 1, c + 1);
        float h = tz < tx ? h00 + tx * (Height(r + 1, c) - h00) + tz * (h11 - Height(r + 1, c))
                          : h00 + tz * (Height(r, c + 1) - h00) + tx * (h11 - Height(r, c + 1));
        return h * heightScale;
    }
};

PhysicsShapeDesc HeightFieldShape(PhysicsHeightField& field, float heightScale, float rowScale, float columnScale)
{
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeHeightField;
    shape.heightField = &field;
    shape.heightScale = heightScale;
    shape.rowScale = rowScale;
    shape.columnScale = columnScale;
    shape.holeMaterial = 1;
    shape.meshFlags = kPhysicsMeshSmoothSphereCollisions;
    return shape;
}

PhysicsActor* AddStatic(PhysicsTestScene& world, PhysicsShapeDesc& shape, const Vector3f& position)
{
    PhysicsActorDesc actor;
    actor.globalPose.position = position;
    actor.shapes.push_back(&shape);
    return world.scene->CreateActor(actor);
}
} // namespace

TEST(PhysicsHeightField, RaysHitWhereTheDiagonalSplitPutsTheSurfaceWithEachTrianglesMaterial)
{
    PhysicsTestScene world;
    HeightFieldGrid grid(9, 13);
    for (uint32_t r = 0; r < grid.rows; ++r)
        for (uint32_t c = 0; c < grid.columns; ++c)
            grid.Set(r, c, int16_t((r * 37 + c * c * 11 + (r * c) % 7 * 53) % 900), 3, 5);
    PhysicsHeightField* field = world.sdk->CreateHeightField(grid.Desc());
    ASSERT_NE(field, nullptr);
    const float heightScale = 0.01f, rowScale = 2.0f, columnScale = 1.5f;
    PhysicsShapeDesc shape = HeightFieldShape(*field, heightScale, rowScale, columnScale);
    shape.materialIndexHighBits = 128;
    const Vector3f origin(-7.0f, 3.0f, 11.0f);
    ASSERT_NE(AddStatic(world, shape, origin), nullptr);

    int hits = 0;
    for (float x = 0.3f; x < 16.0f; x += 0.77f)
    {
        for (float z = 0.2f; z < 18.0f; z += 0.61f)
        {
            PhysicsRaycastHit hit;
            PhysicsShape* found = world.scene->RaycastClosestShape(
                PhysicsRay(Vector3f(origin.x + x, 50.0f, origin.z + z), Vector3f(0, -1, 0)), kPhysicsAllShapes, hit);
            ASSERT_NE(found, nullptr) << x << "," << z;
            EXPECT_NEAR(hit.worldImpact.y, origin.y + grid.SurfaceHeight(x, z, rowScale, columnScale, heightScale), 1e-3f)
                << x << "," << z;
            // The first triangle lies on the (r + 1, c) side of the diagonal.
            float tx = x / rowScale - int(x / rowScale), tz = z / columnScale - int(z / columnScale);
            if (std::fabs(tx - tz) > 1e-3f)
            {
                EXPECT_EQ(hit.materialIndex, tz < tx ? 128 + 3 : 128 + 5) << x << "," << z;
            }
            ++hits;
        }
    }
    EXPECT_GT(hits, 400);
    // Outside the grid there is nothing.
    PhysicsRaycastHit miss;
    EXPECT_EQ(world.scene->RaycastClosestShape(PhysicsRay(Vector3f(origin.x - 0.5f, 50.0f, origin.z + 3.0f),
                                                          Vector3f(0, -1, 0)),
                                               kPhysicsAllShapes, miss),
              nullptr);
}

TEST(PhysicsHeightField, BodiesRestOnTheSurfaceAndRiseWithReplacedSamples)
{
    // A trough along the rows: heights rise by 100 per column away from column 8.
    PhysicsTestScene world;
    HeightFieldGrid grid(17, 17);
    for (uint32_t r = 0; r < grid.rows; ++r)
        for (uint32_t c = 0; c < grid.columns; ++c)
            grid.Set(r, c, int16_t(100 * std::abs(int(c) - 8)));
    PhysicsHeightField* field = world.sdk->CreateHeightField(grid.Desc());
    ASSERT_NE(field, nullptr);
    const float heightScale = 0.002f; // 0.2 up per metre across: a gentle slope
    PhysicsShapeDesc shape = HeightFieldShape(*field, heightScale, 1.0f, 1.0f);
    PhysicsActor* terrain = AddStatic(world, shape, Vector3f(10.0f, 1.0f, -5.0f));
    ASSERT_NE(terrain, nullptr);

    const float radius = 0.5f;
    PhysicsActor* ball = world.AddBody(PhysicsTestScene::Sphere(radius), Vector3f(17.5f, 4.0f, -5.0f + 6.3f), 1.0f, 1);
    PhysicsActor* box =
        world.AddBody(PhysicsTestScene::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(14.0f, 4.0f, 3.0f), 1.0f, 1);
    ASSERT_NE(ball, nullptr);
    ASSERT_NE(box, nullptr);
    world.Step(300);
    // The ball rolls to and fro across the trough; on either face its centre lies r × sqrt(1 + s²)
    // above the surface under it.
    const float slope = 100 * heightScale;
    for (int i = 0; i < 20; ++i)
    {
        world.Step(3);
        const Vector3f at = ball->GetGlobalPosition();
        const float fromCrease = std::fabs(at.z - 3.0f);
        if (fromCrease < 0.15f)
            continue;
        EXPECT_NEAR(at.y, 1.0f + slope * fromCrease + radius * std::sqrt(1 + slope * slope), 0.01f) << at.z;
    }
    // The box straddles the crease on the two faces' heights 0.5 m out: 0.1.
    EXPECT_NEAR(box->GetGlobalPosition().y, 1.0f + 0.1f + 0.5f, 0.02f);
    ASSERT_FALSE(world.contacts.contacts.empty());
    for (const RecordedContact& contact : world.contacts.contacts)
        for (const PhysicsContactPoint& point : contact.points)
            EXPECT_TRUE(point.shapes[0] == terrain->GetShapes()[0] || point.shapes[1] == terrain->GetShapes()[0]);

    // A plateau raised 1 m under the box, a tenth at a time, lifts it.
    HeightFieldGrid plateau(5, 5);
    for (int raise = 1; raise <= 10; ++raise)
    {
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t c = 0; c < 5; ++c)
                plateau.Set(r, c, int16_t(100 * std::abs(int(c) + 6 - 8) + 50 * raise));
        ASSERT_TRUE(field->ReplaceSamples(2, 6, 5, 5, 5 * 4, plateau.samples.data()));
        box->WakeUp();
        world.Step(10);
    }
    EXPECT_EQ(field->GetHeightValue(4, 8), 500);
    world.Step(50);
    EXPECT_NEAR(box->GetGlobalPosition().y, 1.0f + 1.0f + 0.1f + 0.5f, 0.02f);
    EXPECT_FALSE(field->ReplaceSamples(14, 0, 5, 5, 5 * 4, plateau.samples.data()));
}

namespace
{
// How far a ball (or a capsule lying across the slope) strays sideways while it rolls 15 m down a
// slope falling 0.3 m a metre along x: a height field of 0.5 m cells (with or without smooth
// sphere collisions), or a box ramp of the same slope. -1 when it does not roll that far.
float SidewaysDriftDownASlope(bool onHeightField, bool smooth, bool capsule)
{
    PhysicsTestScene world;
    const float kSlope = 0.3f;
    const float kTop = 12.0f; // the surface's height at x = 0
    HeightFieldGrid grid(81, 33);
    for (uint32_t r = 0; r < grid.rows; ++r)
        for (uint32_t c = 0; c < grid.columns; ++c)
            grid.Set(r, c, int16_t(150 * (grid.rows - 1 - r)));
    PhysicsShapeDesc ground;
    PhysicsActorDesc groundActor;
    if (onHeightField)
    {
        PhysicsHeightField* field = world.sdk->CreateHeightField(grid.Desc());
        if (field == nullptr)
            return -1.0f;
        ground = HeightFieldShape(*field, 0.001f, 0.5f, 0.5f);
        if (!smooth)
            ground.meshFlags = 0;
    }
    else
    {
        const float angle = std::atan(kSlope);
        ground = PhysicsTestScene::Box(Vector3f(30.0f, 0.5f, 10.0f));
        groundActor.globalPose.rotation = AxisAngleToQuaternion(Vector3f(0, 0, 1), -angle);
        groundActor.globalPose.position = Vector3f(20.0f, kTop - kSlope * 20.0f - 0.5f / std::cos(angle), 8.0f);
    }
    groundActor.shapes.push_back(&ground);
    if (world.scene->CreateActor(groundActor) == nullptr)
        return -1.0f;

    const float radius = 0.5f;
    const float startX = 3.0f, startZ = 8.23f;
    // Resting on the slope: the centre a radius from it along its normal.
    const float normalY = 1.0f / std::sqrt(1.0f + kSlope * kSlope);
    const Vector3f start(startX + kSlope * radius * normalY, kTop - kSlope * startX + radius / normalY - 0.001f, startZ);
    PhysicsShapeDesc round = PhysicsTestScene::Sphere(radius);
    if (capsule)
    {
        round.type = kPhysicsShapeCapsule;
        round.height = 1.0f;
        // Its axis (local Y) across the slope, along z.
        round.localPose.rotation = AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f);
    }
    PhysicsActor* body = world.AddBody(round, start, 1.0f);
    if (body == nullptr)
        return -1.0f;
    for (int steps = 0; body->GetGlobalPosition().x < startX + 15.0f; ++steps)
    {
        if (steps == 500)
            return -1.0f;
        world.Step();
    }
    return std::fabs(body->GetGlobalPosition().z - startZ);
}
} // namespace

// Down a plane height field, a ball with smooth sphere collisions keeps its line to within a
// centimetre over 15 m, as on a box ramp; meeting the triangles' edges instead, it is pushed
// sideways at every diagonal it crosses. A capsule lying across the slope (a body whose shape is
// turned, so Bullet pairs compounds) rolls on the field rather than falling through it, and strays
// no more than on the ramp.
TEST(PhysicsHeightField, SmoothSphereCollisionsRollStraightDownASlope)
{
    const float ballOnRamp = SidewaysDriftDownASlope(false, false, false);
    const float ballSmooth = SidewaysDriftDownASlope(true, true, false);
    const float ballOnEdges = SidewaysDriftDownASlope(true, false, false);
    const float capsuleOnRamp = SidewaysDriftDownASlope(false, false, true);
    const float capsuleSmooth = SidewaysDriftDownASlope(true, true, true);
    ASSERT_GE(ballOnRamp, 0.0f);
    ASSERT_GE(ballSmooth, 0.0f);
    ASSERT_GE(ballOnEdges, 0.0f);
    ASSERT_GE(capsuleOnRamp, 0.0f);
    ASSERT_GE(capsuleSmooth, 0.0f) << "the capsule did not roll 15 m down the field";
    EXPECT_LT(ballOnRamp, 0.01f);
    EXPECT_LT(ballSmooth, 0.01f);
    EXPECT_GT(ballOnEdges, 0.1f) << "the edges no longer push: this case no longer shows the flag's worth";
    EXPECT_LT(capsuleSmooth, capsuleOnRamp + 0.01f);
}

TEST(PhysicsHeightField, DescriptorsTheLayerRefuses)
{
    PhysicsTestScene world;
    HeightFieldGrid grid(3, 3);
    PhysicsHeightField* field = world.sdk->CreateHeightField(grid.Desc());
    ASSERT_NE(field, nullptr);
    struct Case
    {
        const char* name;
        void (*change)(PhysicsShapeDesc&);
        bool valid;
    };
    const Case cases[] = {
        {"as the terrain makes it", [](PhysicsShapeDesc&) {}, true},
        {"material high bits 128", [](PhysicsShapeDesc& d) { d.materialIndexHighBits = 128; }, true},
        {"material high bits with low bits", [](PhysicsShapeDesc& d) { d.materialIndexHighBits = 129; }, false},
        {"hole material 128", [](PhysicsShapeDesc& d) { d.holeMaterial = 128; }, false},
        {"height scale at epsilon", [](PhysicsShapeDesc& d) { d.heightScale = 1.1920929e-07f; }, false},
        {"row scale 0", [](PhysicsShapeDesc& d) { d.rowScale = 0.0f; }, false},
        {"column scale not finite", [](PhysicsShapeDesc& d) { d.columnScale = kNaN; }, false},
        {"other mesh flag", [](PhysicsShapeDesc& d) { d.meshFlags = 2; }, false},
        {"no field", [](PhysicsShapeDesc& d) { d.heightField = nullptr; }, false},
    };
    for (const Case& c : cases)
    {
        PhysicsShapeDesc shape = HeightFieldShape(*field, 0.01f, 1.0f, 1.0f);
        c.change(shape);
        EXPECT_EQ(shape.IsValid(), c.valid) << c.name;
    }
    // Height fields stand on static actors only.
    PhysicsShapeDesc shape = HeightFieldShape(*field, 0.01f, 1.0f, 1.0f);
    EXPECT_EQ(world.AddBody(shape, Vector3f(0, 0, 0)), nullptr);

    PhysicsHeightFieldDesc tooSmall = grid.Desc();
    tooSmall.rows = 1;
    EXPECT_EQ(world.sdk->CreateHeightField(tooSmall), nullptr);
    EXPECT_EQ(world.sdk->GetHeightFieldCount(), 1u);
    world.sdk->ReleaseHeightField(*field);
    EXPECT_EQ(world.sdk->GetHeightFieldCount(), 0u);
}
