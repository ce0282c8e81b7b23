// The free cloth in the main scene: its settings on a live cloth, attachments to colliders,
// forces on a paused cloth, and whole sheets simulated with Bullet's colliders: one draped over
// a sphere from two pinned corners, one torn by its own weight.

#include <cmath>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace clothtest;
using namespace dynamicstest;

namespace
{
// Builds sheets, cloths and colliders for the tests below. A cloth is created by activation, so
// its mesh, tear factor and pins are set first, and colliders meant to pin it must already be
// active.
class InteractiveClothTest : public DynamicsTest
{
protected:
    // `cells` × `cells` squares of `size` about the game object's origin, with zero UVs. Each of
    // `seams` adds a duplicate of that particle with a UV of its own, as a texture seam does.
    Mesh& MakeSheetMesh(int cells, float size, const std::vector<int>& seams = {})
    {
        // The sheet has (cells + 1) squared particles, numbered row by row from the corner at -x,
        // -z. With 8 cells that is 81, and the particle at row r, column c is r * 9 + c.
        SheetMeshOptions options;
        options.cells = cells;
        options.size = size;
        SheetMesh sheet(options);
        // Sized before the seams are added, so that Duplicate extends this list along with the
        // others and back() is the new vertex's entry.
        sheet.uv.assign(sheet.vertices.size(), Vector2f(0.0f, 0.0f));
        for (int particle : seams)
        {
            sheet.Duplicate(particle);
            sheet.uv.back() = Vector2f(1.0f, 1.0f);
        }
        // Create also puts the mesh on the tracking list, so TearDown deletes it.
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        FillSheetMesh(mesh, sheet);
        return mesh;
    }

    InteractiveCloth& MakeCloth(Mesh& mesh, const Vector3f& position, float tearFactor = 0.0f,
                                const std::vector<Collider*>& pins = {})
    {
        GameObject& object = MakeGameObject("cloth", position);
        InteractiveCloth& cloth = Add<InteractiveCloth>(object);
        cloth.SetMesh(mesh.GetInstanceID());
        cloth.SetTearFactor(tearFactor);
        for (Collider* pin : pins)
        {
            ClothAttachment attachment;
            attachment.m_Collider = PPtr<Collider>(pin);
            // Pins may tear only when the cloth itself can. A cloth with factor 0 holds on to
            // them.
            attachment.m_Tearable = tearFactor > 0.0f;
            cloth.GetAttachedColliders().push_back(attachment);
        }
        // Activation builds the SDK cloth from the settings made above.
        object.Activate();
        return cloth;
    }

    BoxCollider& MakeBox(const Vector3f& position, const Vector3f& size, bool active = true)
    {
        GameObject& object = MakeGameObject("box", position);
        BoxCollider& box = Add<BoxCollider>(object);
        box.SetSize(size);
        if (active)
            object.Activate();
        return box;
    }

    void FixedSteps(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Runs the behaviours before the simulation, which the base class's Step leaves out.
            GetFixedUpdateBehaviourList().Run();
            m_Manager->FixedStep();
        }
    }
};
} // namespace

// Changing the tear factor from 0 makes the cloth tearable, which the live cloth can't become in
// place. It is built again with spare particles, so SDK pointers taken before the call must not be
// used after it.
TEST_F(InteractiveClothTest, TearFactorOnALiveClothRecreatesItWithDoubledBuffers)
{
    InteractiveCloth& cloth = MakeCloth(MakeSheetMesh(2, 1.0f), Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // 2 cells a side give 3 * 3 particles.
    EXPECT_EQ(cloth.GetParticlePositions().size(), 9u);
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothTearable, 0u);
    // The particles start in world space.
    EXPECT_EQ(cloth.GetParticlePositions()[4].y, 2.0f);

    cloth.SetTearFactor(0.5f);
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // Twice the 9 particles, which leaves room for those that tearing splits off.
    EXPECT_EQ(cloth.GetParticlePositions().size(), 18u);
    EXPECT_NE(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothTearable, 0u);
    // The SDK's factor counts from the rest length: the stored 0.5 becomes 1 + 0.5.
    EXPECT_EQ(cloth.GetSDKCloth()->GetTearFactor(), 1.5f);

    // An attachment tear factor of 0 is stored, but the live cloth keeps its own.
    cloth.SetAttachmentTearFactor(0.0f);
    EXPECT_EQ(cloth.GetAttachmentTearFactor(), 0.0f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetAttachmentTearFactor(), 1.5f);
}

TEST_F(InteractiveClothTest, OutOfRangeSettingsAreClampedWithTheirMessage)
{
    // Pointers to the setter and the getter let one loop run the same check on different settings.
    struct Case
    {
        const char* name;
        void (InteractiveCloth::*set)(float);
        float (InteractiveCloth::*get)() const;
        float value;
        const char* message;
        float stored;
    };
    const Case cases[] = {
        {"friction 2", &InteractiveCloth::SetFriction, &InteractiveCloth::GetFriction, 2.0f,
         "value must be smaller than or equal to 1", 1.0f},
        {"pressure -1", &InteractiveCloth::SetPressure, &InteractiveCloth::GetPressure, -1.0f,
         "value must be greater than or equal to 0", 0.0f},
        {"tear factor -1", &InteractiveCloth::SetTearFactor, &InteractiveCloth::GetTearFactor, -1.0f,
         "value must be greater than or equal to 0", 0.0f},
        {"attachment response 3", &InteractiveCloth::SetAttachmentResponse, &InteractiveCloth::GetAttachmentResponse,
         3.0f, "value must be smaller than or equal to 1", 1.0f},
        {"density -1", &InteractiveCloth::SetDensity, &InteractiveCloth::GetDensity, -1.0f,
         "value must be greater than 0", 0.0f},
    };
    InteractiveCloth& cloth = MakeCloth(MakeSheetMesh(2, 1.0f), Vector3f(0.0f, 2.0f, 0.0f));
    for (const Case& c : cases)
    {
        // Cleared for each case, so the comparison below fails on a missing message and on an
        // extra one alike.
        m_Log.Clear();
        (cloth.*c.set)(c.value);
        EXPECT_EQ(m_Log.GetMessages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ((cloth.*c.get)(), c.stored) << c.name;
    }
    // A density the live cloth does not have builds it again.
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // The last case clamped the density to 0, and the rebuilt cloth must have been given that
    // value.
    EXPECT_EQ(cloth.GetSDKCloth()->GetDensity(), 0.0f);
}

TEST_F(InteractiveClothTest, AnInactiveColliderAttachesNothingUntilActivated)
{
    InteractiveCloth& cloth = MakeCloth(MakeSheetMesh(2, 1.0f), Vector3f(0.0f, 0.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // Around the corner particle 0 at (-0.5, 0, -0.5).
    BoxCollider& box = MakeBox(Vector3f(-0.5f, 0.0f, -0.5f), Vector3f(0.2f, 0.2f, 0.2f), false);
    cloth.AttachToCollider(&box, false, false);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsAttached(0));

    box.GetGameObjectPtr()->Activate();
    // Attached again by hand, because the earlier call, made while the box was inactive, left
    // nothing behind.
    cloth.AttachToCollider(&box, false, false);
    EXPECT_TRUE(cloth.GetSDKCloth()->IsAttached(0));
    // The box spans -0.6 to -0.4 in x and z, while particle 4 is the sheet's centre at the origin.
    EXPECT_FALSE(cloth.GetSDKCloth()->IsAttached(4));
    cloth.DetachFromCollider(&box);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsAttached(0));
}

TEST_F(InteractiveClothTest, AForceOnAPausedClothDoesNotWakeIt)
{
    InteractiveCloth& cloth = MakeCloth(MakeSheetMesh(2, 1.0f), Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    cloth.AdjustPauseCount(true);
    ASSERT_TRUE(cloth.GetSDKCloth()->IsSleeping());
    EXPECT_NE(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothStatic, 0u);
    // Aimed at the centre particle itself, so an awake cloth would certainly be pushed.
    cloth.AddForceAtPosition(Vector3f(0.0f, 100.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f), 1.0f, 0);
    FixedSteps(2);
    EXPECT_TRUE(cloth.GetSDKCloth()->IsSleeping());
    // Compared exactly: neither the force nor gravity may have moved the particle during the two
    // steps.
    EXPECT_EQ(cloth.GetParticlePositions()[4].y, 2.0f);

    cloth.AdjustPauseCount(false);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsSleeping());
    // Resuming must clear both flags. With either one left set, the result would not be 0.
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & (kPhysicsClothStatic | kPhysicsClothDisableCollision), 0u);
}

TEST_F(InteractiveClothTest, ASheetPinnedAtTwoCornersDrapesOverASphere)
{
    const float size = 4.0f, height = 2.0f;
    // The box reaches 0.15 from the corner and the particles are 4 / 20 = 0.2 apart, so it holds
    // the corner particle alone.
    BoxCollider& left = MakeBox(Vector3f(-size * 0.5f, height, -size * 0.5f), Vector3f(0.3f, 0.3f, 0.3f));
    BoxCollider& right = MakeBox(Vector3f(size * 0.5f, height, -size * 0.5f), Vector3f(0.3f, 0.3f, 0.3f));
    // With a radius of 0.8 the ball's top is at 1.8, so the sheet starts 0.2 above it.
    GameObject& ball = MakeGameObject("ball", Vector3f(0.0f, 1.0f, 0.0f));
    Add<SphereCollider>(ball).SetRadius(0.8f);
    ball.Activate();
    InteractiveCloth& cloth =
        MakeCloth(MakeSheetMesh(20, size), Vector3f(0.0f, height, 0.0f), 0.0f, {&left, &right});
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    ASSERT_TRUE(cloth.GetSDKCloth()->IsAttached(0));
    // Particle 20 ends the first row of 21, at the corner where the right box is.
    ASSERT_TRUE(cloth.GetSDKCloth()->IsAttached(20));

    // 100 steps of 0.02 s, or two seconds of falling.
    FixedSteps(100);
    const std::vector<Vector3f>& p = cloth.GetParticlePositions();
    const Vector3f centre(0.0f, 1.0f, 0.0f);
    float lowest = height;
    for (uint32_t i = 0; i < 441; ++i)
    {
        // Checked first, because std::min(lowest, NaN) returns lowest and would hide a broken
        // particle from the test after the loop.
        ASSERT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y) && std::isfinite(p[i].z)) << i;
        const Vector3f d = p[i] - centre;
        // Allows particles to sink 0.02 into the surface.
        EXPECT_GT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.8f - 0.02f) << "particle " << i << " inside the ball";
        lowest = std::min(lowest, p[i].y);
    }
    // The corners hang where they were pinned; the free far edge fell past the ball's top.
    EXPECT_NEAR(p[0].y, height, 0.05f);
    EXPECT_NEAR(p[20].y, height, 0.05f);
    // Below the ball's centre, so part of the sheet must have slid past it and not just come to
    // rest on top.
    EXPECT_LT(lowest, 1.0f);
    EXPECT_FALSE(cloth.IsTeared());
}

TEST_F(InteractiveClothTest, ASheetPulledBeyondItsTearFactorTears)
{
    const float size = 2.0f, height = 2.0f;
    // Pins the whole first row.
    BoxCollider& bar = MakeBox(Vector3f(0.0f, height, -size * 0.5f), Vector3f(size + 0.4f, 0.3f, 0.3f));
    InteractiveCloth& cloth = MakeCloth(MakeSheetMesh(8, size), Vector3f(0.0f, height, 0.0f), 0.1f, {&bar});
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    cloth.SetPressure(2.0f);
    // Some forty times gravity, so that the rows under the bar stretch past the low tear factor
    // within a few steps.
    cloth.SetExternalAcceleration(Vector3f(0.0f, -400.0f, 0.0f));
    const uint32_t particles = cloth.GetNumParticles();
    // Stops at the first tear, and gives up after 50 steps, one second.
    for (int i = 0; i < 50 && !cloth.IsTeared(); ++i)
        FixedSteps(1);
    ASSERT_TRUE(cloth.IsTeared());
    // Tearing adds particles, so more have been written than the cloth started with.
    EXPECT_GT(cloth.GetNumParticlesWritten(), particles);
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothPressure, 0u);

    // A torn cloth has no inside: pressure is stored but stays off.
    cloth.SetPressure(2.0f);
    EXPECT_EQ(cloth.GetPressure(), 2.0f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothPressure, 0u);
    // The renderer's refresh takes the new particles into the output lists.
    cloth.UpdateRenderData();
    EXPECT_GT(cloth.GetNumRenderVertices(), particles);
}

TEST_F(InteractiveClothTest, ATornSeamedClothKeepsItsSeamsOnTheirParticles)
{
    const float size = 2.0f, height = 2.0f;
    BoxCollider& bar = MakeBox(Vector3f(0.0f, height, -size * 0.5f), Vector3f(size + 0.4f, 0.3f, 0.3f));
    // Rows hold 9 particles, so 40 is the centre (4 * 9 + 4), 76 the middle of the free edge (8 *
    // 9 + 4) and 80 its corner.
    const std::vector<int> seams = {40, 76, 80};
    InteractiveCloth& cloth =
        MakeCloth(MakeSheetMesh(8, size, seams), Vector3f(0.0f, height, 0.0f), 0.1f, {&bar});
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // 81 particles and 3 seam duplicates.
    ASSERT_EQ(cloth.GetVertexToParticle().size(), 84u);
    cloth.SetExternalAcceleration(Vector3f(0.0f, -400.0f, 0.0f));
    for (int i = 0; i < 50 && !cloth.IsTeared(); ++i)
        FixedSteps(1);
    ASSERT_TRUE(cloth.IsTeared());
    // The output lists read below take in the torn particles only through this refresh.
    cloth.UpdateRenderData();
    const uint32_t torn = cloth.GetNumParticles() - 81;
    ASSERT_GT(torn, 0u);
    // The output holds the 81 particles' vertices first, then the 3 seam vertices at 81 to 83,
    // then one vertex for each torn particle from 84 on.
    EXPECT_EQ(cloth.GetNumRenderVertices(), 84u + torn);
    const std::vector<Vector3f>& out = cloth.GetOutPositions();
    const std::vector<Vector3f>& particles = cloth.GetParticlePositions();
    for (size_t j = 0; j < seams.size(); ++j)
    {
        // Output vertex 81 + j is the duplicate of particle seams[j], and must lie exactly where
        // that particle is.
        const Vector3f a = out[81 + j], b = particles[seams[j]];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "seam of particle " << seams[j];
    }
    // The torn particles are drawn after the source vertices.
    for (uint32_t i = 0; i < torn; ++i)
        EXPECT_EQ(out[84 + i].y, particles[81 + i].y) << "torn particle " << i;
}

TEST_F(InteractiveClothTest, AParticleTornFromATornParticleTakesTheUVOfItsOwnParent)
{
    const float size = 2.0f, height = 2.0f;
    BoxCollider& bar = MakeBox(Vector3f(0.0f, height, -size * 0.5f), Vector3f(size + 0.4f, 0.3f, 0.3f));
    const std::vector<int> seams = {40, 76, 80};
    Mesh& mesh = MakeSheetMesh(8, size, seams);
    // Every particle's UV names it; the seam duplicates carry UVs no particle has.
    std::vector<Vector2f> uv;
    // The particle's index is its u. Such small whole numbers are exact in a float, so the UV can
    // be compared with == later.
    for (int i = 0; i < 81; ++i)
        uv.push_back(Vector2f(float(i), 0.0f));
    // The v of 1 sets these apart from the particles' UVs, so a torn vertex that takes a seam's UV
    // is caught.
    for (size_t j = 0; j < seams.size(); ++j)
        uv.push_back(Vector2f(1000.0f + j, 1.0f));
    ASSERT_TRUE(mesh.SetUV(uv.data(), int(uv.size())));
    InteractiveCloth& cloth = MakeCloth(mesh, Vector3f(0.0f, height, 0.0f), 0.1f, {&bar});
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    ASSERT_EQ(cloth.GetVertexToParticle().size(), 84u);
    cloth.SetExternalAcceleration(Vector3f(0.0f, -400.0f, 0.0f));

    // Torn particles follow the creation's 81; stop once one was split from a torn one.
    const std::vector<uint32_t>& parents = cloth.GetParentIndices();
    // A parent index of 81 or more means that the particle was split from one that was itself torn
    // off.
    const auto tornFromTorn = [&] {
        for (uint32_t q = 81; q < cloth.GetNumParticles(); ++q)
            if (parents[q] >= 81)
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !tornFromTorn(); ++i)
    {
        FixedSteps(1);
        // Refreshed after each step, so the render lists grow along with the tears and a later
        // split finds its parent's vertex already there.
        cloth.UpdateRenderData();
        cloth.ClearNumParticlesWritten();
    }
    ASSERT_TRUE(tornFromTorn());

    const std::vector<Vector2f>& renderUV = cloth.GetRenderUV();
    for (uint32_t q = 81; q < cloth.GetNumParticles(); ++q)
    {
        // Follows the parents back to a particle of the untorn sheet. If 90 came from 83 and 83
        // from 76, the root is 76 and the UV must be (76, 0).
        uint32_t root = q;
        while (root >= 81)
            root = parents[root];
        // The torn vertices begin at 84, after the seam's, so particle 81 maps to vertex 84.
        const Vector2f& got = renderUV[84 + (q - 81)];
        EXPECT_TRUE(got.x == float(root) && got.y == 0.0f)
            << "torn particle " << q << " (parent " << parents[q] << ", root " << root << ") has UV " << got.x << ", "
            << got.y;
    }
}

TEST_F(InteractiveClothTest, ATornTexturedClothDrawsTheCrackItsParticlesHave)
{
    // Two sheets of the same particles hang from one bar and tear alike: one textured with a
    // seam (drawn through its own vertices), one without (drawn through the particle lists
    // themselves). Every triangle the textured one draws must lie where the plain one's does:
    // a torn corner on its new particle, never stretched back to the particle it left.
    const float size = 2.0f, height = 2.0f;
    const int cells = 8;
    BoxCollider& bar = MakeBox(Vector3f(0.0f, height, -size * 0.5f), Vector3f(size + 0.4f, 0.3f, 0.3f));
    SheetMeshOptions options;
    options.cells = cells;
    options.size = size;
    options.uv = true;
    SheetMesh textured(options);
    // The seam runs down a whole column of 9 particles, which adds 9 vertices to the 81.
    textured.SeamAlongColumn(4, cells);
    Mesh& texturedMesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    FillSheetMesh(texturedMesh, textured);
    // Without UVs the sheet has no seam, so the cloth draws its particles directly.
    options.uv = false;
    Mesh& plainMesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    FillSheetMesh(plainMesh, SheetMesh(options));

    InteractiveCloth& seamed = MakeCloth(texturedMesh, Vector3f(0.0f, height, 0.0f), 0.1f, {&bar});
    InteractiveCloth& compact = MakeCloth(plainMesh, Vector3f(0.0f, height, 0.0f), 0.1f, {&bar});
    ASSERT_NE(seamed.GetSDKCloth(), nullptr);
    ASSERT_NE(compact.GetSDKCloth(), nullptr);
    ASSERT_EQ(90u, seamed.GetVertexToParticle().size()) << "the seamed form";
    ASSERT_TRUE(compact.GetVertexToParticle().empty()) << "the compact form";
    // Both cloths must get exactly the same input, since their positions are compared for equality
    // further down.
    for (InteractiveCloth* cloth : {&seamed, &compact})
        cloth->SetExternalAcceleration(Vector3f(0.0f, -400.0f, 0.0f));
    // Until it tears, then a few steps more for the crack to open (a split particle starts where
    // its parent is).
    int stepsAfterTear = 0;
    for (int i = 0; i < 60 && stepsAfterTear < 8; ++i)
    {
        FixedSteps(1);
        for (InteractiveCloth* cloth : {&seamed, &compact})
        {
            // Both are refreshed at the same steps, so their render lists take in the same tears
            // at the same time.
            cloth->UpdateRenderData();
            cloth->ClearNumParticlesWritten();
        }
        // The step that tears already counts, so the loop runs seven more after it.
        stepsAfterTear += seamed.IsTeared() ? 1 : 0;
    }
    ASSERT_TRUE(seamed.IsTeared());
    // Without equal counts, comparing corner by corner would mean nothing.
    ASSERT_EQ(seamed.GetNumParticles(), compact.GetNumParticles()) << "both tore alike";

    const size_t triangleIndices = textured.particleTriangles.size();
    // A tear moves triangle corners to other vertices but adds no triangles, so the index count
    // stays that of the mesh.
    ASSERT_EQ(triangleIndices, seamed.GetNumRenderIndices()) << "the render list holds the mesh's triangles";
    ASSERT_EQ(triangleIndices, compact.GetNumRenderIndices());
    const std::vector<uint16_t>& seamedIndices = seamed.GetOutIndices();
    const std::vector<uint16_t>& compactIndices = compact.GetOutIndices();
    const std::vector<Vector3f>& seamedPositions = seamed.GetOutPositions();
    const std::vector<Vector3f>& compactPositions = compact.GetOutPositions();
    int movedCorners = 0, seamCorners = 0;
    for (size_t i = 0; i < triangleIndices; ++i)
    {
        // Checked before the index is used to read a position.
        ASSERT_LT(seamedIndices[i], seamed.GetNumRenderVertices());
        // Entry i is the same corner of the same triangle in both lists. The vertex numbers may
        // differ, so the positions behind them are compared.
        const Vector3f a = seamedPositions[seamedIndices[i]], b = compactPositions[compactIndices[i]];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "corner " << i;
        // The seamed mesh has 90 vertices, so an index from 90 on is a vertex appended for a torn
        // particle.
        movedCorners += seamedIndices[i] >= 90 ? 1 : 0;
        // Indices 81 to 89 are the seam's duplicates. The two counts show that the sheet really
        // had both kinds of corner, without which the equality above would prove little.
        seamCorners += seamedIndices[i] >= 81 && seamedIndices[i] < 90 ? 1 : 0;
    }
    EXPECT_GT(movedCorners, 0) << "torn corners are drawn by the vertices appended for them";
    EXPECT_GT(seamCorners, 0) << "corners still on their particle keep the seam's vertices";
}
