// The cloth base: the output form built from the mesh (compact when every seam duplicate looks
// like its particle), the range checks of the settings, the pause count, cooking failures and
// oversized meshes, and the stored form. A small cloth kind of the test's own creates the cloth
// in the main scene's solver, as the free cloth does.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace clothtest;
using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// The smallest cloth kind that can be created: it takes its mesh from the test and leaves
// everything else to the base.
class SheetCloth : public Cloth
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(SheetCloth, Cloth, 197)
public:
    SheetCloth(ObjectAllocator& allocator, ObjectCreationMode mode) : Cloth(allocator, mode) {}
    void SetSourceMesh(Mesh* mesh) { m_Mesh = PPtr<Mesh>(mesh); }
    void Create() override
    {
        ++creates;
        // Create can run again on a live cloth, so the old one goes before the mesh data is built
        // anew.
        Cleanup();
        // When the mesh is refused, the method ends with no SDK cloth, which is what the failure
        // tests look for.
        if (!SetupMeshData(true, false, 1))
            return;
        PhysicsClothDesc desc;
        FillClothDesc(desc, false);
        if (PhysicsClothSolver* solver = GetClothScenes().GetMainSceneSolver(GetPhysicsScene()))
            CreateSDKCloth(*solver, desc);
    }
    int creates = 0;
};

// The sheet of 3 × 3 particles in the XZ plane, 1 apart, with UV, UV1 and colours; its seam
// duplicates follow the particles.
SheetMesh ColouredSheet()
{
    // Size 2 over 2 cells puts particle (row, column) at x = column, z = row, so particle 4 is the
    // centre and particle 8 the far corner.
    SheetMeshOptions options;
    options.size = 2.0f;
    options.centred = false;
    options.uv = options.uv1 = options.colors = true;
    return SheetMesh(options);
}

// Each setting differs from the default in StoredClothFields, so a field that a reader skips shows
// up. The fractions are exact in binary, which lets the test compare with EXPECT_EQ.
struct StoredCloth : StoredClothFields
{
    static const char* GetTypeString() { return "SheetCloth"; }
    StoredCloth()
    {
        bending = 0.25f;
        stretching = 0.5f;
        damping = 0.75f;
        thickness = 0.125f;
        useGravity = false;
        selfCollision = true;
        external = Vector3f(1.0f, 2.0f, 3.0f);
        random = Vector3f(4.0f, 5.0f, 6.0f);
    }
};

class ClothTest : public DynamicsTest
{
protected:
    void RegisterTestClasses() override
    {
        // Without this the class ID would be unknown to the object system, and neither Add nor
        // Create could make a SheetCloth.
        Object::RegisterClassLifecycleCallbacks(SheetCloth::kClassID, &SheetCloth::RegisterClass, nullptr, nullptr);
    }

    Mesh& MakeMesh(const SheetMesh& sheet)
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        FillSheetMesh(mesh, sheet);
        return mesh;
    }

    // The mesh is set before activation because activating the object is what runs Create. The
    // object stands at y = 2, the height the tests expect of particles that have not been stepped.
    // Pass false for `active` to get a component that has not created its cloth yet.
    SheetCloth& MakeCloth(Mesh& mesh, bool active = true)
    {
        GameObject& object = MakeGameObject("cloth", Vector3f(0.0f, 2.0f, 0.0f));
        SheetCloth& cloth = Add<SheetCloth>(object);
        cloth.SetSourceMesh(&mesh);
        if (active)
            object.Activate();
        return cloth;
    }
};
QUARN_IMPLEMENT_OBJECT_CLASS(SheetCloth)
} // namespace

// A duplicate needs its own drawn vertex only when its UV, UV1 or colour differs from its
// particle's. One differing duplicate is enough to keep the vertex-to-particle map for the whole
// mesh.
TEST_F(ClothTest, SeamDuplicatesThatLookLikeTheirParticlesGiveTheCompactForm)
{
    struct Case
    {
        const char* name;
        void (*change)(SheetMesh&);
        bool seamed;
    };
    // Each change edits the last entry, so it touches the duplicate of particle 8 and leaves the
    // duplicate of particle 4 identical to its particle.
    const Case cases[] = {
        {"same UV, UV1 and colour", [](SheetMesh&) {}, false},
        {"other UV", [](SheetMesh& s) { s.uv.back().x += 0.5f; }, true},
        {"other UV1", [](SheetMesh& s) { s.uv1.back().y += 0.5f; }, true},
        {"other colour", [](SheetMesh& s) { s.colors.back().b = 8; }, true},
    };
    for (const Case& c : cases)
    {
        SheetMesh sheet = ColouredSheet();
        sheet.Duplicate(4);
        sheet.Duplicate(8);
        c.change(sheet);
        SheetCloth& cloth = MakeCloth(MakeMesh(sheet));
        ASSERT_NE(cloth.GetSDKCloth(), nullptr) << c.name;
        if (c.seamed)
        {
            // 9 particles and 2 duplicates. The identical duplicate of particle 4 is kept too, as
            // vertex 9, because the form is chosen for the mesh and not vertex by vertex.
            EXPECT_EQ(cloth.GetNumRenderVertices(), 11u) << c.name;
            EXPECT_EQ(cloth.GetVertexToParticle(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 8})) << c.name;
            EXPECT_NE(&cloth.GetOutPositions(), &cloth.GetParticlePositions()) << c.name;
            // The duplicates are drawn where their particles are.
            cloth.UpdateRenderData();
            // Vertex 10 is the duplicate of particle 8. No step has run, so both are still at the
            // object's height.
            EXPECT_EQ(cloth.GetOutPositions()[10].y, cloth.GetParticlePositions()[8].y) << c.name;
            EXPECT_EQ(cloth.GetOutPositions()[10].y, 2.0f) << c.name;
        }
        else
        {
            EXPECT_EQ(cloth.GetNumRenderVertices(), 9u) << c.name;
            EXPECT_TRUE(cloth.GetVertexToParticle().empty()) << c.name;
            // The addresses are compared, not the contents: the compact form draws straight from
            // the particle array and has no second one to keep up to date.
            EXPECT_EQ(&cloth.GetOutPositions(), &cloth.GetParticlePositions()) << c.name;
            // 4 cells × 2 triangles × 3 indices. The two seam triangles would add 6 more, but they
            // are gone from the compact form.
            EXPECT_EQ(cloth.GetNumRenderIndices(), 24u) << c.name;
        }
    }
}

// Vertices are matched to particles by distance, and a tie must always fall the same way. Both
// distances here are exactly 0.5, so rounding cannot decide it.
TEST_F(ClothTest, AnEquidistantDuplicateFollowsTheLowerParticle)
{
    SheetMesh sheet = ColouredSheet();
    sheet.Duplicate(0);
    sheet.vertices.back() = Vector3f(0.5f, 0.0f, 0.0f); // halfway between particles 0 and 1
    sheet.uv.back() = Vector2f(9.0f, 9.0f);             // a seam, so the map is kept
    SheetCloth& cloth = MakeCloth(MakeMesh(sheet));
    // 9 particles and 1 duplicate. The size is asserted first because an empty map would make the
    // next index run past its end.
    ASSERT_EQ(cloth.GetVertexToParticle().size(), 10u);
    EXPECT_EQ(cloth.GetVertexToParticle()[9], 0u);
}

TEST_F(ClothTest, OutOfRangeSettingsAreClampedWithTheirMessage)
{
    struct Case
    {
        const char* name;
        void (Cloth::*set)(float);
        float (Cloth::*get)() const;
        float value;
        const char* message;
        float stored;
    };
    // The limits differ: 0 is out of range for stretching, yet 0 is also what gets stored, so the
    // message is the only sign of it. Bending and stretching stop at 1, and negative values end at
    // 0.
    const Case cases[] = {
        {"stretching 0", &Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 0.0f,
         "value must be greater than 0", 0.0f},
        {"stretching 2", &Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 2.0f,
         "value must be smaller than or equal to 1", 1.0f},
        {"thickness -1", &Cloth::SetThickness, &Cloth::GetThickness, -1.0f, "value must be greater than 0", 0.0f},
        {"bending 1.5", &Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, 1.5f,
         "value must be smaller than or equal to 1", 1.0f},
        {"damping -0.5", &Cloth::SetDamping, &Cloth::GetDamping, -0.5f, "value must be greater than or equal to 0",
         0.0f},
    };
    SheetCloth& cloth = MakeCloth(MakeMesh(ColouredSheet()));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    for (const Case& c : cases)
    {
        // The cloth is shared by all the cases, so the log is emptied to show that each setter
        // gives exactly one message.
        m_Log.Clear();
        (cloth.*c.set)(c.value);
        EXPECT_EQ(m_Log.GetMessages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(m_Log.GetEntries().at(0).mode & kLogModeError, uint32_t(kLogModeError)) << c.name;
        EXPECT_EQ((cloth.*c.get)(), c.stored) << c.name;
    }
    // A stiffness and a thickness of 0 reach the solver and the cloth stays finite.
    for (int i = 0; i < 5; ++i)
    {
        // The behaviours' fixed update comes before the physics step, so changed settings reach
        // the solver before it moves the cloth.
        GetFixedUpdateBehaviourList().Run();
        m_Manager->FixedStep();
    }
    for (uint32_t p = 0; p < 9; ++p)
        EXPECT_TRUE(std::isfinite(cloth.GetParticlePositions()[p].y)) << p;
}

// The component and the SDK cloth disagree on purpose after a 0: the component reports 0, while
// the SDK cloth keeps 0.5 and merely has its bending flag cleared. Code that asks the SDK cloth
// whether it bends must look at the flag, not at the stiffness.
TEST_F(ClothTest, BendingZeroOnALiveClothClearsTheFlagAndKeepsTheStiffness)
{
    SheetCloth& cloth = MakeCloth(MakeMesh(ColouredSheet()));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    cloth.SetBendingStiffness(0.5f);
    EXPECT_NE(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothBending, 0u);
    cloth.SetBendingStiffness(0.0f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothBending, 0u);
    EXPECT_EQ(cloth.GetSDKCloth()->GetBendingStiffness(), 0.5f);
    EXPECT_EQ(cloth.GetBendingStiffness(), 0.0f);
}

// The count goes 0, 1 (invisible), 2 (disabled), then 1 and 0 on the way back, and the cloth
// sleeps while it is above 0. A single flag would wake an invisible cloth as soon as it was
// enabled.
TEST_F(ClothTest, DisabledAndInvisibleCountTwoReasonsToSleep)
{
    SheetCloth& cloth = MakeCloth(MakeMesh(ColouredSheet()));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    cloth.AdjustPauseCount(true); // the renderer became invisible
    cloth.SetEnabled(false);
    EXPECT_EQ(cloth.GetPauseCount(), 2);
    cloth.SetEnabled(false); // the same state again changes nothing
    EXPECT_EQ(cloth.GetPauseCount(), 2);
    EXPECT_TRUE(cloth.GetSDKCloth()->IsSleeping());

    cloth.SetEnabled(true);
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    EXPECT_TRUE(cloth.GetSDKCloth()->IsSleeping());
    // Already enabled, so this must not lower the count; if it did, the next line would take it to
    // -1.
    cloth.SetEnabled(true);
    cloth.AdjustPauseCount(false);
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsSleeping());
}

TEST_F(ClothTest, ACookingFailureIsLoggedOncePerCreateAndLeavesNoCloth)
{
    SheetMesh sheet = ColouredSheet();
    // One infinite coordinate, on the centre particle, is enough for cooking to refuse the whole
    // mesh.
    sheet.vertices[4].y = std::numeric_limits<float>::infinity();
    Mesh& mesh = MakeMesh(sheet);
    SheetCloth& cloth = MakeCloth(mesh);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    // This one comes from the Create that activation ran; the direct call below adds the second.
    EXPECT_EQ(m_Log.CountOf("Failed cooking cloth"), 1);
    cloth.Create();
    EXPECT_EQ(m_Log.CountOf("Failed cooking cloth"), 2);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    // Without a cloth the fixed step only forgets the changed settings.
    cloth.SetDamping(0.5f);
    // There is no value to compare here: the check is that the update gets through with a changed
    // setting and no SDK cloth.
    GetFixedUpdateBehaviourList().Run();
}

TEST_F(ClothTest, AMeshBeyondSixteenBitIndicesGetsNoClothAndAnError)
{
    // 256 × 257 = 65792 particles: indices past 65535 would wrap onto other particles.
    const int columns = 256, rows = 257;
    std::vector<Vector3f> vertices;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            vertices.push_back(Vector3f(float(c), 0.0f, float(r)));
    std::vector<uint32_t> triangles;
    // One triangle per cell will do. The last row of cells already refers to indices from 65536 to
    // 65790, which do not fit.
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
        {
            const uint32_t a = uint32_t(r * columns + c);
            triangles.insert(triangles.end(), {a, a + uint32_t(columns), a + 1});
        }
    Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    // The arrays are filled directly, without the setters FillSheetMesh uses, so the collision
    // vertex count has to be given by hand to match them.
    mesh.GetVerticesForWriting() = vertices;
    mesh.GetCollisionTrianglesForWriting() = triangles;
    mesh.SetCollisionVertexCount(int(vertices.size()));
    SheetCloth& cloth = MakeCloth(mesh);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(m_Log.CountOf("Cloth mesh has more than 65535 vertices"), 1);
    // The refusal must also leave nothing to draw, since indices without a cloth behind them would
    // refer to missing vertices.
    EXPECT_EQ(cloth.GetNumRenderIndices(), 0u);
}

TEST_F(ClothTest, StoredSettingsReadThroughEveryReader)
{
    for (StoredReader reader : kAllReaders)
    {
        // A new cloth for every reader, so that values left by one reader cannot pass for the work
        // of the next.
        SheetCloth& cloth = *static_cast<SheetCloth*>(Create(SheetCloth::kClassID));
        StoredCloth stored;
        ReadStored(reader, cloth, stored);
        EXPECT_EQ(cloth.GetBendingStiffness(), 0.25f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetStretchingStiffness(), 0.5f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetDamping(), 0.75f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetThickness(), 0.125f) << ReaderName(reader);
        EXPECT_FALSE(cloth.GetUseGravity()) << ReaderName(reader);
        EXPECT_TRUE(cloth.GetSelfCollision()) << ReaderName(reader);
        // The six acceleration components run from 1 to 6 without a repeat, so a swap of the two
        // vectors or of their axes would change these numbers.
        EXPECT_EQ(cloth.GetExternalAcceleration().z, 3.0f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetRandomAcceleration().x, 4.0f) << ReaderName(reader);
    }
    EXPECT_STREQ(Cloth::GetPPtrMeshTypeName(), "PPtr<Mesh>");
}
