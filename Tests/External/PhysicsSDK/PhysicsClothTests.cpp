// The cloth solver judged by outcomes in a real scene: shapes the cloth takes, contacts it keeps,
// tears it makes, and what it writes into the engine's buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "External/PhysicsSDK/PhysicsShape.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"
#include "Tests/External/PhysicsSDK/PhysicsTestScene.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Looks only at the first `count` entries, so `count` must not exceed the vector's size. Entries
// the cloth never wrote are still the zeros from Bind and pass as finite, which is why the written
// count has to be checked separately.
bool AllFinite(const std::vector<Vector3f>& values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i].x) || !std::isfinite(values[i].y) || !std::isfinite(values[i].z))
            return false;
    return true;
}

// A cloth in a scene with its buffers, stepped as the main scene steps it.
struct ClothWorld
{
    // Must be declared before the solver: members are initialised in order of declaration, and the
    // solver's initialiser reads world.scene.
    PhysicsTestScene world;
    PhysicsClothSolver solver{world.scene};
    std::unique_ptr<PhysicsClothMesh> mesh;
    ClothReceiveBuffers buffers;
    // Not owned here: the solver creates the cloth and releases it.
    PhysicsCloth* cloth = nullptr;

    // Cooks the geometry, binds the buffers and creates the cloth, returning null if the cooking
    // is refused. `desc` is taken by value, so the caller's copy gets neither the mesh nor the
    // buffers. The mesh is cooked as tearable each time; whether the cloth tears is left to the
    // flags in `desc`.
    PhysicsCloth* Make(const ClothSheetGeometry& geometry, PhysicsClothDesc desc = PhysicsClothDesc(),
                       uint32_t capacityFactor = 1)
    {
        mesh = CookClothGeometry(geometry, kPhysicsClothMeshTearable);
        if (mesh == nullptr)
            return nullptr;
        desc.clothMesh = mesh.get();
        // Binding comes before CreateCloth because the descriptor carries the buffer pointers. The
        // triangle list already holds three entries per triangle, so its size is the index count:
        // a 6-cell sheet with factor 2 gets room for 98 vertices and 432 indices.
        buffers.Bind(desc, mesh->GetParticleCount() * capacityFactor, uint32_t(geometry.triangles.size()) * capacityFactor);
        cloth = solver.CreateCloth(desc);
        return cloth;
    }
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The scene moves first, so the cloth meets the bodies where this step has put them; a
            // push the cloth gives to a body is carried on by the next scene step.
            world.Step();
            solver.Simulate(kTestStep);
        }
    }
};
} // namespace

TEST(PhysicsClothMeshTest, CookingFindsEdgesBendingPairsAndWhetherTheMeshIsClosed)
{
    struct Case
    {
        const char* name;
        ClothSheetGeometry geometry;
        // Stretch edges are the distinct edges, and bending pairs the edges shared by two
        // triangles. The 3x3 sheet has 12 + 12 straight edges and 9 diagonals, 33 in all; 12 of
        // them lie on the border, which leaves 21 pairs.
        uint32_t stretch, bending;
        bool closed;
    };
    ClothSheetGeometry tetrahedron;
    tetrahedron.points = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    tetrahedron.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    ClothSheetGeometry degenerate = MakeClothSheet(1, 1.0f, Vector3f());
    // The quad's own diagonal joins 1 and 2, so this triangle adds the edge 0-3 and takes the
    // count from 5 to 6. No bending pair comes with it.
    degenerate.triangles.insert(degenerate.triangles.end(), {0, 0, 3}); // names a particle twice
    const Case cases[] = {
        {"one quad", MakeClothSheet(1, 1.0f, Vector3f()), 5, 1, false},
        {"3x3 sheet", MakeClothSheet(3, 1.0f, Vector3f()), 33, 21, false},
        {"tetrahedron", tetrahedron, 6, 6, true},
        {"quad with a degenerate triangle", degenerate, 6, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(c.geometry, kPhysicsClothMeshTearable);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetParticleCount(), c.geometry.points.size());
        // The degenerate triangle counts too: cooking keeps it, so triangle numbers still match
        // the input.
        EXPECT_EQ(mesh->GetTriangleCount(), c.geometry.triangles.size() / 3);
        EXPECT_EQ(mesh->GetStretchEdges().size(), c.stretch);
        EXPECT_EQ(mesh->GetBendingPairs().size(), c.bending);
        EXPECT_EQ(mesh->IsClosed(), c.closed);
        EXPECT_EQ(mesh->GetFlags(), kPhysicsClothMeshTearable);
    }
}

// More particles than 16-bit indices can name would be cut into wrong indices; such a mesh gets
// no cloth and an error instead.
TEST(PhysicsClothMeshTest, CookingRefusesMeshesItCannotSimulate)
{
    ClothSheetGeometry huge;
    huge.points.resize(65536);
    // A grid 256 points wide with a spacing of 1, so the points are distinct and the coordinates
    // stay at 255 or below. Only the number of particles can be the reason for the refusal.
    for (uint32_t i = 0; i < huge.points.size(); ++i)
        huge.points[i] = Vector3f(float(i % 256), 0.0f, float(i / 256));
    huge.triangles = {0, 1, 256, 65535, 65534, 65279};
    ClothSheetGeometry nan = MakeClothSheet(2, 1.0f, Vector3f());
    nan.points[4].y = std::numeric_limits<float>::quiet_NaN();
    ClothSheetGeometry infinite = MakeClothSheet(2, 1.0f, Vector3f());
    infinite.points[0].x = std::numeric_limits<float>::infinity();
    ClothSheetGeometry far = MakeClothSheet(2, 1.0f, Vector3f());
    far.points[8].z = 2.0e7f; // finite, but squared distances from it would not be
    ClothSheetGeometry pastEnd = MakeClothSheet(2, 1.0f, Vector3f());
    // The sheet has nine points, so 9 is the first index past the end.
    pastEnd.triangles[5] = 9;
    ClothSheetGeometry empty;
    const struct
    {
        const char* name;
        const ClothSheetGeometry& geometry;
    } cases[] = {{"65536 particles", huge}, {"NaN point", nan}, {"infinite point", infinite}, {"far point", far},
                 {"index past the points", pastEnd}, {"nothing", empty}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the count below covers this refusal alone: one
        // message, neither silence nor a repeat.
        LogCapture log;
        EXPECT_EQ(CookClothGeometry(c.geometry), nullptr);
        EXPECT_EQ(log.GetEntries().size(), 1u);
    }
    huge.points.resize(65535);
    // With one particle fewer, index 65535 would be past the end, so each index of the second
    // triangle drops by one. This pins the limit exactly: 65535 particles cook and 65536 don't.
    huge.triangles = {0, 1, 256, 65534, 65533, 65278};
    EXPECT_NE(CookClothGeometry(huge), nullptr);
}

TEST(PhysicsClothMeshTest, ACutOrForgedStreamMakesNoMesh)
{
    const ClothSheetGeometry sheet = MakeClothSheet(2, 1.0f, Vector3f());
    PhysicsClothMeshDesc desc;
    desc.points = sheet.points.data();
    desc.pointCount = uint32_t(sheet.points.size());
    desc.triangles = sheet.triangles.data();
    desc.triangleCount = uint32_t(sheet.triangles.size() / 3);
    CookingMemoryStream cooked(nullptr, 0);
    ASSERT_TRUE(CookClothMesh(desc, cooked));
    const std::vector<uint8_t> bytes(cooked.GetBuffer(), cooked.GetBuffer() + cooked.GetWriteSize());
    LogCapture log;
    // Steps of 7 bytes make the cuts fall inside 4-byte fields as well as between them. The first
    // cut leaves an empty stream, and the whole stream is never tried because `cut` stays below
    // its size.
    for (uint32_t cut = 0; cut < bytes.size(); cut += 7)
    {
        CookingMemoryStream stream(nullptr, 0);
        stream.StoreBuffer(bytes.data(), cut);
        EXPECT_EQ(PhysicsClothMesh::Create(stream), nullptr) << cut;
    }
    // A triangle count far beyond the stream, and a triangle naming particle 1000.
    const size_t triangleCountAt = 16 + sheet.points.size() * 12;
    // With 9 points the count sits at byte 16 + 108 = 124 and the first index at 128. At 12 bytes
    // a triangle, 0x40000000 triangles need 0x300000000 bytes, whose low 32 bits are 0, so a size
    // worked out in 32 bits would seem to fit the stream.
    for (const std::pair<size_t, uint32_t>& forged : {std::make_pair(triangleCountAt, 0x40000000u),
                                                      std::make_pair(triangleCountAt + 4, 1000u)})
    {
        // Starts again from the good bytes, so each pass has just one forged field.
        std::vector<uint8_t> copy = bytes;
        std::memcpy(&copy[forged.first], &forged.second, 4);
        CookingMemoryStream stream(nullptr, 0);
        stream.StoreBuffer(copy.data(), uint32_t(copy.size()));
        EXPECT_EQ(PhysicsClothMesh::Create(stream), nullptr);
    }
}

// The end-to-end drape: a 20 × 20 sheet pinned at two corners falls over a sphere collider and
// comes to rest around it, no particle inside the sphere.
TEST(PhysicsClothTest, APinnedSheetDrapesOverASphereWithoutEnteringIt)
{
    ClothWorld w;
    const float radius = 0.6f;
    // Kinematic, so the sphere neither falls nor gives way and the fixed centre used in the checks
    // below stays true.
    w.world.AddBody(PhysicsTestScene::Sphere(radius), Vector3f(0.0f, 1.0f, 0.0f), 1.0f)
        ->RaiseBodyFlag(kPhysicsBodyKinematic);
    PhysicsClothDesc desc;
    desc.thickness = 0.02f;
    desc.flags |= kPhysicsClothBending;
    PhysicsCloth* cloth = w.Make(MakeClothSheet(20, 2.0f, Vector3f(0.0f, 1.8f, 0.0f)), desc);
    ASSERT_NE(cloth, nullptr);
    // A side has 21 particles, so 0 and 20 are the two ends of the first row. Each is pinned where
    // it already is, so the pins themselves give no jerk at the start.
    cloth->AttachVertexToGlobalPosition(0, cloth->GetPosition(0));
    cloth->AttachVertexToGlobalPosition(20, cloth->GetPosition(20));
    w.Step(150);

    // Fatal on purpose, since the loops below read 441 = 21 × 21 entries.
    ASSERT_EQ(w.buffers.verticesWritten, 441u);
    ASSERT_TRUE(AllFinite(w.buffers.positions, 441));
    float lowest = 10.0f, closest = 10.0f;
    for (uint32_t i = 0; i < 441; ++i)
    {
        lowest = std::min(lowest, w.buffers.positions[i].y);
        closest = std::min(closest, Magnitude(w.buffers.positions[i] - Vector3f(0.0f, 1.0f, 0.0f)));
    }
    // Measured against the sphere itself and not the sphere plus the cloth's thickness, with 5 mm
    // to spare.
    EXPECT_GE(closest, radius - 0.005f);
    EXPECT_LT(lowest, 0.9f); // it hangs down past the sphere's middle
    EXPECT_NEAR(w.buffers.positions[0].y, 1.8f, 1e-4f); // the pins hold
    EXPECT_NEAR(w.buffers.positions[20].y, 1.8f, 1e-4f);
}

// A plain cloth comes to rest on the sphere, one without collision (as paused cloths are) or in
// a group the sphere's does not collide with falls through it, a static or sleeping one stays where it is until woken.
TEST(PhysicsClothTest, StaticSleepingAndCollisionFreeClothsDoWhatTheirFlagsSay)
{
    enum Outcome
    {
        kRestsOnTop,
        kFallsThrough,
        kStays
    };
    const struct
    {
        const char* name;
        uint32_t addFlags;
        bool sleep;
        Outcome outcome;
        // Last and defaulted, so only the case that needs another group has to name one.
        uint16_t group = 0;
    } cases[] = {{"plain", 0, false, kRestsOnTop},
                 {"no collision", kPhysicsClothDisableCollision, false, kFallsThrough},
                 {"group that ignores the sphere's", 0, false, kFallsThrough, 5},
                 {"static", kPhysicsClothStatic, false, kStays},
                 {"asleep", 0, true, kStays}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothWorld w;
        w.world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f(0.0f, 0.0f, 0.0f), 1.0f)
            ->RaiseBodyFlag(kPhysicsBodyKinematic);
        // Switches off the pair of groups 5 and 0 in every case, but only the cloth placed in
        // group 5 is affected; the others are in group 0 and still meet the sphere.
        w.world.scene->SetGroupCollisionFlag(5, 0, false);
        PhysicsClothDesc desc;
        desc.flags |= c.addFlags;
        desc.collisionGroup = c.group;
        PhysicsCloth* cloth = w.Make(MakeClothSheet(8, 0.6f, Vector3f(0.0f, 0.7f, 0.0f)), desc);
        ASSERT_NE(cloth, nullptr);
        if (c.sleep)
            cloth->PutToSleep();
        w.Step(60);
        // Nine particles a side make 4 × 9 + 4 = 40 the middle one, right above the sphere's top
        // at 0.5.
        const float centre = w.buffers.positions[40].y;
        switch (c.outcome)
        {
        case kRestsOnTop: EXPECT_TRUE(centre > 0.49f && centre < 0.6f) << centre; break;
        case kFallsThrough: EXPECT_LT(centre, -0.5f); break;
        // Exact equality is right here, as the particle must not have moved at all. The buffers
        // start as zeros, so 0.7 also shows that a static or sleeping cloth still writes its
        // positions.
        case kStays: EXPECT_EQ(centre, 0.7f); break;
        }
        if (c.sleep)
        {
            // Without this second half, a cloth that could never move again would pass as asleep.
            cloth->WakeUp(0.4f);
            w.Step(5);
            EXPECT_LT(w.buffers.positions[40].y, 0.7f);
        }
    }
}

// Two-way collision pushes the shape's body by the response coefficient; one-way leaves it.
TEST(PhysicsClothTest, TwoWayCollisionPushesTheBodyItLandsOn)
{
    const struct
    {
        float response;
        bool pushed;
    } cases[] = {{0.0f, false}, {1.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.response);
        ClothWorld w;
        PhysicsActor* ball = w.world.AddBody(PhysicsTestScene::Sphere(0.5f), Vector3f(0.0f, 0.0f, 0.0f), 0.05f);
        // With no gravity on the ball, only the cloth can move it downwards from 0.
        ball->RaiseBodyFlag(kPhysicsBodyDisableGravity);
        PhysicsClothDesc desc;
        desc.density = 5.0f;
        desc.collisionResponseCoefficient = c.response;
        // The case with coefficient 0 leaves the flag off too, so it stands for plain one-way
        // collision.
        if (c.response > 0.0f)
            desc.flags |= kPhysicsClothCollisionTwoWay;
        ASSERT_NE(w.Make(MakeClothSheet(6, 0.8f, Vector3f(0.0f, 0.6f, 0.0f)), desc), nullptr);
        w.Step(30);
        // One comparison serves both cases: the ball must sink by more than 1 cm when pushed and
        // must not when it isn't.
        EXPECT_EQ(ball->GetGlobalPosition().y < -0.01f, c.pushed) << ball->GetGlobalPosition().y;
    }
}

// A pull beyond the tear factor splits particles: the written count grows, every new particle
// names an older one as its parent, and the buffers are never written past their capacity.
TEST(PhysicsClothTest, APullBeyondTheTearFactorTearsWithinTheBuffers)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        uint32_t capacityFactor;
        bool tears;
    } cases[] = {{"tearable", kPhysicsClothTearable, 2, true},
                 {"not tearable", 0, 2, false},
                 {"tearable without room", kPhysicsClothTearable, 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothWorld w;
        PhysicsClothDesc desc;
        desc.flags = c.flags; // no gravity: only the pull
        desc.tearFactor = 1.5f;
        PhysicsCloth* cloth = w.Make(MakeClothSheet(6, 1.2f, Vector3f()), desc, c.capacityFactor);
        ASSERT_NE(cloth, nullptr);
        const uint32_t n = 49;
        // This first cloth only served to get the mesh cooked. It has to go before Bind runs
        // again, because Bind refills the vectors and may move the memory the cloth writes to.
        w.solver.ReleaseCloth(*cloth);
        // Make worked on its own copy of the descriptor, so this one has no mesh yet.
        desc.clothMesh = w.mesh.get();
        // A guard entry past the capacity the cloth was told about.
        w.buffers.Bind(desc, n * c.capacityFactor, 216 * c.capacityFactor, 1);
        // The guards are set after Bind, which would otherwise clear them, and before the new
        // cloth exists, so any change to them comes from the cloth.
        w.buffers.positions.back() = Vector3f(7, 7, 7);
        w.buffers.parents.back() = 777;
        cloth = w.solver.CreateCloth(desc);
        ASSERT_NE(cloth, nullptr);
        for (uint32_t column = 0; column <= 6; ++column)
            cloth->AttachVertexToGlobalPosition(column, cloth->GetPosition(column));
        // The first row is held while the last, particles 42 to 48, moves 0.05 further each frame.
        // It ends at z = 0.6 + 0.05 × 39 = 2.55, which makes the sheet 3.15 long instead of 1.2,
        // about 2.6 times its length and well past the factor of 1.5.
        for (int frame = 0; frame < 40; ++frame)
        {
            for (uint32_t column = 0; column <= 6; ++column)
                cloth->AttachVertexToGlobalPosition(42 + column,
                                                    Vector3f(-0.6f + 0.2f * column, 0.0f, 0.6f + 0.05f * frame));
            w.Step(1);
        }
        // With capacity factor 1 the 49 particles fill the buffer, so there is no slot for a split
        // one and the cloth must stay whole however hard it is pulled.
        EXPECT_EQ(w.buffers.verticesWritten > n, c.tears) << w.buffers.verticesWritten;
        EXPECT_LE(w.buffers.verticesWritten, n * c.capacityFactor);
        EXPECT_EQ(w.buffers.parentsWritten, w.buffers.verticesWritten);
        // An original particle is its own parent and a new one names a lower index, so following
        // the parents always ends at one of the first 49.
        for (uint32_t i = 0; i < w.buffers.parentsWritten; ++i)
            EXPECT_TRUE(i < n ? w.buffers.parents[i] == i : w.buffers.parents[i] < i) << i;
        for (uint32_t i = 0; i < w.buffers.indicesWritten; ++i)
            EXPECT_LT(w.buffers.indices[i], w.buffers.verticesWritten);
        EXPECT_EQ(w.buffers.positions.back().x, 7.0f);
        EXPECT_EQ(w.buffers.parents.back(), 777u);
    }
}

// Particles inside a shape when attached follow it; a tearable attachment lets go under a pull,
// a plain one holds, and an attachment to a released shape ends instead of reading freed memory.
TEST(PhysicsClothTest, AttachmentsFollowTheirShapeTearAndEndWithIt)
{
    const struct
    {
        const char* name;
        uint32_t flags;
        bool holds;
    } cases[] = {{"plain", 0, true}, {"tearable", kPhysicsClothAttachmentTearable, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothWorld w;
        // A kinematic bar through the sheet's first row.
        PhysicsActor* bar = w.world.AddBody(PhysicsTestScene::Box(Vector3f(1.0f, 0.05f, 0.05f)), Vector3f(0, 0, -0.5f));
        bar->RaiseBodyFlag(kPhysicsBodyKinematic);
        PhysicsClothDesc desc;
        desc.flags = 0;
        desc.attachmentTearFactor = 1.5f;
        PhysicsCloth* cloth = w.Make(MakeClothSheet(5, 1.0f, Vector3f()), desc);
        ASSERT_NE(cloth, nullptr);
        // The first row lies at z = -0.5, where the bar is, and the next at -0.3, clear of it.
        // Exactly the six particles of the first row are caught.
        EXPECT_EQ(cloth->AttachToShape(*bar->GetShapes()[0], c.flags), 6u);
        // The opposite row is held in place; without it the cloth would simply trail after the bar
        // and nothing would pull at the attachments.
        for (uint32_t column = 0; column <= 5; ++column)
            cloth->AttachVertexToGlobalPosition(30 + column, cloth->GetPosition(30 + column));
        w.Step(1);
        bar->MoveGlobalPosition(Vector3f(0.0f, 0.0f, -1.5f)); // a pull to twice the sheet's length
        w.Step(10);
        EXPECT_EQ(cloth->IsAttached(2), c.holds);
        // The position is checked as well as the attachment: a particle that holds must have gone
        // with the bar to about -1.5, and one that let go must have stayed behind.
        EXPECT_EQ(w.buffers.positions[2].z < -1.4f, c.holds) << w.buffers.positions[2].z;
        if (c.holds)
        {
            // Releasing the actor takes its shape along while the cloth still refers to it.
            // Particle 30 is tied to a point in space and not to the shape, so its attachment must
            // survive.
            w.world.scene->ReleaseActor(*bar);
            w.Step(2);
            EXPECT_FALSE(cloth->IsAttached(2));
            EXPECT_TRUE(cloth->IsAttached(30));
        }
    }
}

// A skinned cloth never strays further from its constraint positions than maxDistance, whatever
// pulls at it; with maxDistance 0 it lies on them.
TEST(PhysicsClothTest, SkinnedParticlesStayWithinTheirMaximumDistance)
{
    for (const float maxDistance : {0.0f, 0.05f, 0.2f})
    {
        SCOPED_TRACE(maxDistance);
        // No scene is given, so there are no bodies to collide with and only the acceleration and
        // the constraints act on the cloth.
        PhysicsClothSolver solver(nullptr);
        const ClothSheetGeometry sheet = MakeClothSheet(6, 1.0f, Vector3f());
        std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(sheet);
        PhysicsClothDesc desc;
        desc.clothMesh = mesh.get();
        desc.externalAcceleration = Vector3f(0.0f, -30.0f, 5.0f);
        ClothReceiveBuffers buffers;
        buffers.Bind(desc, 49, uint32_t(sheet.triangles.size()));
        PhysicsCloth* cloth = solver.CreateCloth(desc);
        ASSERT_NE(cloth, nullptr);
        std::vector<Vector3f> normals(49, Vector3f(0.0f, 1.0f, 0.0f));
        const std::vector<PhysicsClothConstrainCoefficients> coefficients(49, {maxDistance, 0.0f, 0.5f, 0.0f});
        cloth->SetConstrainPositions(sheet.points.data(), sizeof(Vector3f));
        cloth->SetConstrainNormals(normals.data(), sizeof(Vector3f));
        cloth->SetConstrainCoefficients(coefficients.data(), sizeof(PhysicsClothConstrainCoefficients));
        // Kept over all frames, so a particle that strays for one frame and comes back is still
        // noticed.
        float farthest = 0.0f;
        for (int frame = 0; frame < 30; ++frame)
        {
            solver.Simulate(1.0f / 30.0f);
            for (uint32_t i = 0; i < 49; ++i)
                farthest = std::max(farthest, Magnitude(buffers.positions[i] - sheet.points[i]));
        }
        EXPECT_LE(farthest, maxDistance + 1e-5f);
        if (maxDistance > 0.0f)
        {
            // Guards against an empty success: a cloth that never moved would meet the upper bound
            // too. For 0.05 some particle must have gone further than 0.025.
            EXPECT_GT(farthest, maxDistance * 0.5f);
        }
    }
}

// Pressure inflates a closed mesh towards pressure × its rest volume.
TEST(PhysicsClothTest, PressureInflatesAClosedMesh)
{
    ClothSheetGeometry octahedron;
    octahedron.points = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                         Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    octahedron.triangles = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    for (const float pressure : {0.0f, 2.0f})
    {
        SCOPED_TRACE(pressure);
        ClothWorld w;
        PhysicsClothDesc desc;
        // Assigned and not added, which drops the default gravity, so the volume changes only
        // through pressure and stiffness.
        desc.flags = pressure > 0.0f ? static_cast<uint32_t>(kPhysicsClothPressure) : 0u;
        desc.pressure = pressure;
        // Softer edges let the mesh grow. A pressure of 2 aims at 8/3, twice the rest volume, but
        // the edges still pull back, so the check asks for only 1.2 times.
        desc.stretchingStiffness = 0.5f;
        ASSERT_NE(w.Make(octahedron, desc), nullptr);
        ASSERT_TRUE(w.mesh->IsClosed());
        w.Step(50);
        float volume = 0.0f;
        // Adds up the signed volumes of the tetrahedra between the origin and each triangle. On a
        // closed, consistently wound mesh the parts outside cancel, so the sum holds even if the
        // cloth drifts. At rest the eight triangles give 1/6 each, which is 4/3.
        for (size_t t = 0; t < octahedron.triangles.size(); t += 3)
            volume += Dot(w.buffers.positions[octahedron.triangles[t]],
                          Cross(w.buffers.positions[octahedron.triangles[t + 1]],
                                w.buffers.positions[octahedron.triangles[t + 2]])) / 6.0f;
        const float rest = 4.0f / 3.0f;
        if (pressure > 0.0f)
            EXPECT_GT(volume, rest * 1.2f);
        else
            EXPECT_NEAR(volume, rest, 0.01f);
    }
}

// Stiffness and thickness of 0 reach the solver: the cloth goes slack but never turns NaN, with
// self-collision on (whose grid is sized by the thickness) and with particles on one spot.
TEST(PhysicsClothTest, ZeroStiffnessZeroThicknessAndDuplicatesStayFinite)
{
    ClothWorld w;
    w.world.AddGround();
    ClothSheetGeometry sheet = MakeClothSheet(4, 1.0f, Vector3f(0.0f, 0.3f, 0.0f));
    // Particles 6 and 7 are neighbours in the second row, so the edge between them has a rest
    // length of 0 and the triangles on it have no area, and therefore no normal of their own.
    sheet.points[6] = sheet.points[7]; // two particles on one spot
    PhysicsClothDesc desc;
    desc.flags |= kPhysicsClothSelfCollision | kPhysicsClothBending | kPhysicsClothDamping;
    PhysicsCloth* cloth = w.Make(sheet, desc);
    ASSERT_NE(cloth, nullptr);
    // The zeros go through the setters after creation, so this also shows that a setter takes 0 as
    // a value.
    cloth->SetStretchingStiffness(0.0f);
    cloth->SetBendingStiffness(0.0f);
    cloth->SetThickness(0.0f);
    cloth->SetSelfCollisionThickness(0.0f);
    w.Step(40);
    EXPECT_TRUE(AllFinite(w.buffers.positions, 25));
    EXPECT_TRUE(AllFinite(w.buffers.normals, 25));
    for (uint32_t i = 0; i < 25; ++i)
        EXPECT_GT(w.buffers.positions[i].y, -0.01f) << i; // the ground still holds
}

// Self-collision keeps two layers of one cloth apart by the self-collision thickness.
TEST(PhysicsClothTest, SelfCollisionKeepsLayersApart)
{
    ClothSheetGeometry layers = MakeClothSheet(4, 1.0f, Vector3f(0.0f, 0.0f, 0.0f));
    const ClothSheetGeometry upper = MakeClothSheet(4, 1.0f, Vector3f(0.0f, 0.15f, 0.0f));
    // The upper layer's points follow the 25 of the lower one, so its indices move up by 25. No
    // triangle joins the layers, and only self-collision can keep them apart.
    for (uint32_t index : upper.triangles)
        layers.triangles.push_back(index + 25);
    layers.points.insert(layers.points.end(), upper.points.begin(), upper.points.end());
    for (const bool selfCollision : {false, true})
    {
        SCOPED_TRACE(selfCollision);
        ClothWorld w;
        PhysicsClothDesc desc;
        desc.selfCollisionThickness = 0.1f;
        if (selfCollision)
            desc.flags |= kPhysicsClothSelfCollision;
        PhysicsCloth* cloth = w.Make(layers, desc);
        ASSERT_NE(cloth, nullptr);
        for (uint32_t i = 0; i < 25; ++i)
            cloth->AttachVertexToGlobalPosition(i, cloth->GetPosition(i)); // the lower layer is held
        w.Step(40);
        // Particle 37 is the middle of the upper layer, which starts at 0.15 and falls. With
        // self-collision it must stop about 0.1 above the held layer; without it, it must have
        // sunk below 0.09.
        EXPECT_EQ(w.buffers.positions[25 + 12].y > 0.09f, selfCollision) << w.buffers.positions[37].y;
    }
}

TEST(PhysicsClothTest, InvalidDescriptorsAndValuesAreRefused)
{
    PhysicsClothSolver solver(nullptr);
    std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(MakeClothSheet(2, 1.0f, Vector3f()));
    PhysicsClothDesc valid;
    valid.clothMesh = mesh.get();
    // Shows that the base is accepted, so each altered copy below is refused for its one change.
    ASSERT_TRUE(valid.IsValid());
    PhysicsClothDesc noMesh, nanThickness = valid, tearableAtOne = valid, negativeDensity = valid;
    nanThickness.thickness = std::numeric_limits<float>::quiet_NaN();
    tearableAtOne.flags |= kPhysicsClothTearable;
    // At 1 the limit would be the rest length itself, so a tearable cloth needs a factor above it.
    tearableAtOne.tearFactor = 1.0f;
    negativeDensity.density = -1.0f;
    for (const PhysicsClothDesc* desc : {&noMesh, &nanThickness, &tearableAtOne, &negativeDensity})
    {
        LogCapture log;
        EXPECT_EQ(solver.CreateCloth(*desc), nullptr);
        EXPECT_EQ(log.GetEntries().size(), 1u);
    }
    PhysicsCloth* cloth = solver.CreateCloth(valid);
    ASSERT_NE(cloth, nullptr);
    LogCapture log;
    cloth->SetThickness(std::numeric_limits<float>::infinity());
    cloth->SetExternalAcceleration(Vector3f(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    EXPECT_EQ(log.GetEntries().size(), 2u);
    // A refused value leaves the old one in place: 0.01 is the descriptor's default, which this
    // test never changed.
    EXPECT_EQ(cloth->GetThickness(), 0.01f);
    // The load is counted in particles, 3 × 3 for this sheet.
    EXPECT_EQ(solver.GetParticleLoad(), 9u);
    solver.ReleaseCloth(*cloth);
    EXPECT_EQ(solver.GetClothCount(), 0u);
}
