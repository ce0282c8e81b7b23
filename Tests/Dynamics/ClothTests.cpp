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
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
class SheetCloth : public Cloth
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(SheetCloth, Cloth, 197)
public:
    SheetCloth(ObjectAllocator& allocator, ObjectCreationMode mode) : Cloth(allocator, mode) {}
    void SetSourceMesh(Mesh* mesh) { m_Mesh = PPtr<Mesh>(mesh); }
    void Create() override
    {
        ++creates;
        Cleanup();
        if (!SetupMeshData(true, false, 1))
            return;
        PhysicsClothDesc desc;
        FillClothDesc(desc, false);
        if (PhysicsClothSolver* solver = GetClothScenes().GetMainSceneSolver(GetPhysicsScene()))
            CreateSDKCloth(*solver, desc);
    }
    int creates = 0;
};

// The sheet of 3 × 3 particles in the XZ plane, 1 apart; `extra` vertices follow the particles
// (the seam duplicates a modeller leaves), with the UV, UV1 and colours given for all vertices.
struct SheetMesh
{
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv, uv1;
    std::vector<ColorRGBA32> colors;

    SheetMesh()
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                vertices.push_back(Vector3f(float(c), 0.0f, float(r)));
                uv.push_back(Vector2f(c * 0.5f, r * 0.5f));
                uv1.push_back(Vector2f(r * 0.5f, c * 0.5f));
                colors.push_back(ColorRGBA32(uint8_t(r * 60), uint8_t(c * 60), 7, 255));
            }
    }
    // A duplicate of particle p.
    void Duplicate(int p)
    {
        vertices.push_back(vertices[p]);
        uv.push_back(uv[p]);
        uv1.push_back(uv1[p]);
        colors.push_back(colors[p]);
    }
};

const int32_t kSheetTriangles[24] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};

struct StoredCloth
{
    static const char* GetTypeString() { return "SheetCloth"; }
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    float bending = 0.25f, stretching = 0.5f, damping = 0.75f, thickness = 0.125f;
    bool useGravity = false, selfCollision = true;
    Vector3f external = Vector3f(1.0f, 2.0f, 3.0f);
    Vector3f random = Vector3f(4.0f, 5.0f, 6.0f);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.AlignStream();
        transfer.Transfer(bending, "m_BendingStiffness");
        transfer.Transfer(stretching, "m_StretchingStiffness");
        transfer.Transfer(damping, "m_Damping");
        transfer.Transfer(thickness, "m_Thickness");
        transfer.Transfer(useGravity, "m_UseGravity");
        transfer.Transfer(selfCollision, "m_SelfCollision");
        transfer.AlignStream();
        transfer.Transfer(external, "m_ExternalAcceleration");
        transfer.Transfer(random, "m_RandomAcceleration");
    }
};

class ClothTest : public DynamicsTest
{
protected:
    void RegisterTestClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(SheetCloth::kClassID, &SheetCloth::RegisterClass, nullptr, nullptr);
    }

    Mesh& MakeMesh(const SheetMesh& sheet)
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        EXPECT_TRUE(mesh.SetVertices(sheet.vertices.data(), int(sheet.vertices.size())));
        EXPECT_TRUE(mesh.SetUV(sheet.uv.data(), int(sheet.uv.size())));
        EXPECT_TRUE(mesh.SetUV1(sheet.uv1.data(), int(sheet.uv1.size())));
        EXPECT_TRUE(mesh.SetColorsPacked(sheet.colors.data(), int(sheet.colors.size())));
        // The render triangles draw duplicates where there are some; physics sees the particles.
        std::vector<int32_t> triangles(kSheetTriangles, kSheetTriangles + 24);
        for (size_t d = 9; d < sheet.vertices.size(); ++d)
            triangles.insert(triangles.end(), {int32_t(d), 0, 1});
        EXPECT_TRUE(mesh.SetTriangles(triangles.data(), unsigned(triangles.size()), 0, false));
        mesh.GetCollisionTrianglesForWriting().assign(kSheetTriangles, kSheetTriangles + 24);
        mesh.SetCollisionVertexCount(9);
        return mesh;
    }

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

TEST_F(ClothTest, SeamDuplicatesThatLookLikeTheirParticlesGiveTheCompactForm)
{
    struct Case
    {
        const char* name;
        void (*change)(SheetMesh&);
        bool seamed;
    };
    const Case cases[] = {
        {"same UV, UV1 and colour", [](SheetMesh&) {}, false},
        {"other UV", [](SheetMesh& s) { s.uv.back().x += 0.5f; }, true},
        {"other UV1", [](SheetMesh& s) { s.uv1.back().y += 0.5f; }, true},
        {"other colour", [](SheetMesh& s) { s.colors.back().b = 8; }, true},
    };
    for (const Case& c : cases)
    {
        SheetMesh sheet;
        sheet.Duplicate(4);
        sheet.Duplicate(8);
        c.change(sheet);
        SheetCloth& cloth = MakeCloth(MakeMesh(sheet));
        ASSERT_NE(cloth.GetSDKCloth(), nullptr) << c.name;
        if (c.seamed)
        {
            EXPECT_EQ(cloth.GetNumRenderVertices(), 11u) << c.name;
            EXPECT_EQ(cloth.GetVertexToParticle(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 8})) << c.name;
            EXPECT_NE(&cloth.GetOutPositions(), &cloth.GetParticlePositions()) << c.name;
            // The duplicates are drawn where their particles are.
            cloth.UpdateRenderData();
            EXPECT_EQ(cloth.GetOutPositions()[10].y, cloth.GetParticlePositions()[8].y) << c.name;
            EXPECT_EQ(cloth.GetOutPositions()[10].y, 2.0f) << c.name;
        }
        else
        {
            EXPECT_EQ(cloth.GetNumRenderVertices(), 9u) << c.name;
            EXPECT_TRUE(cloth.GetVertexToParticle().empty()) << c.name;
            EXPECT_EQ(&cloth.GetOutPositions(), &cloth.GetParticlePositions()) << c.name;
            EXPECT_EQ(cloth.GetNumRenderIndices(), 24u) << c.name;
        }
    }
}

TEST_F(ClothTest, AnEquidistantDuplicateFollowsTheLowerParticle)
{
    SheetMesh sheet;
    sheet.Duplicate(0);
    sheet.vertices.back() = Vector3f(0.5f, 0.0f, 0.0f); // halfway between particles 0 and 1
    sheet.uv.back() = Vector2f(9.0f, 9.0f);             // a seam, so the map is kept
    SheetCloth& cloth = MakeCloth(MakeMesh(sheet));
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
    SheetCloth& cloth = MakeCloth(MakeMesh(SheetMesh()));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    for (const Case& c : cases)
    {
        m_Log.Clear();
        (cloth.*c.set)(c.value);
        EXPECT_EQ(m_Log.GetMessages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(m_Log.GetEntries().at(0).mode & kLogModeError, uint32_t(kLogModeError)) << c.name;
        EXPECT_EQ((cloth.*c.get)(), c.stored) << c.name;
    }
    // A stiffness and a thickness of 0 reach the solver and the cloth stays finite.
    for (int i = 0; i < 5; ++i)
    {
        GetFixedUpdateBehaviourList().Run();
        m_Manager->FixedStep();
    }
    for (uint32_t p = 0; p < 9; ++p)
        EXPECT_TRUE(std::isfinite(cloth.GetParticlePositions()[p].y)) << p;
}

TEST_F(ClothTest, BendingZeroOnALiveClothClearsTheFlagAndKeepsTheStiffness)
{
    SheetCloth& cloth = MakeCloth(MakeMesh(SheetMesh()));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    cloth.SetBendingStiffness(0.5f);
    EXPECT_NE(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothBending, 0u);
    cloth.SetBendingStiffness(0.0f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetFlags() & kPhysicsClothBending, 0u);
    EXPECT_EQ(cloth.GetSDKCloth()->GetBendingStiffness(), 0.5f);
    EXPECT_EQ(cloth.GetBendingStiffness(), 0.0f);
}

TEST_F(ClothTest, DisabledAndInvisibleCountTwoReasonsToSleep)
{
    SheetCloth& cloth = MakeCloth(MakeMesh(SheetMesh()));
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
    cloth.SetEnabled(true);
    cloth.AdjustPauseCount(false);
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsSleeping());
}

TEST_F(ClothTest, ACookingFailureIsLoggedOncePerCreateAndLeavesNoCloth)
{
    SheetMesh sheet;
    sheet.vertices[4].y = std::numeric_limits<float>::infinity();
    Mesh& mesh = MakeMesh(sheet);
    SheetCloth& cloth = MakeCloth(mesh);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(m_Log.CountOf("Failed cooking cloth"), 1);
    cloth.Create();
    EXPECT_EQ(m_Log.CountOf("Failed cooking cloth"), 2);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    // Without a cloth the fixed step only forgets the changed settings.
    cloth.SetDamping(0.5f);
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
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
        {
            const uint32_t a = uint32_t(r * columns + c);
            triangles.insert(triangles.end(), {a, a + uint32_t(columns), a + 1});
        }
    Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    mesh.GetVerticesForWriting() = vertices;
    mesh.GetCollisionTrianglesForWriting() = triangles;
    mesh.SetCollisionVertexCount(int(vertices.size()));
    SheetCloth& cloth = MakeCloth(mesh);
    EXPECT_EQ(cloth.GetSDKCloth(), nullptr);
    EXPECT_EQ(m_Log.CountOf("Cloth mesh has more than 65535 vertices"), 1);
    EXPECT_EQ(cloth.GetNumRenderIndices(), 0u);
}

TEST_F(ClothTest, StoredSettingsReadThroughEveryReader)
{
    for (StoredReader reader : kAllReaders)
    {
        SheetCloth& cloth = *static_cast<SheetCloth*>(Create(SheetCloth::kClassID));
        StoredCloth stored;
        ReadStored(reader, cloth, stored);
        EXPECT_EQ(cloth.GetBendingStiffness(), 0.25f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetStretchingStiffness(), 0.5f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetDamping(), 0.75f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetThickness(), 0.125f) << ReaderName(reader);
        EXPECT_FALSE(cloth.GetUseGravity()) << ReaderName(reader);
        EXPECT_TRUE(cloth.GetSelfCollision()) << ReaderName(reader);
        EXPECT_EQ(cloth.GetExternalAcceleration().z, 3.0f) << ReaderName(reader);
        EXPECT_EQ(cloth.GetRandomAcceleration().x, 4.0f) << ReaderName(reader);
    }
    EXPECT_STREQ(Cloth::GetPPtrMeshTypeName(), "PPtr<Mesh>");
}
