// Grass on the OpenGL device under Mesa: a patch mesh the detail database builds, drawn through
// both passes of the built-in waving-grass shader. The test views the terrain from the front in
// pixel units (x to the right, height up, depth along the terrain's z), so every grass quad,
// turned about the vertical, projects to an upright rectangle the test computes from the mesh.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Rendering/RenderTestHarness.h"
#include "Tests/Terrain/TreeGrassTestSupport.h"

using namespace treegrasstest;

namespace
{
const int kSize = 64;
const float kBlue[4] = {0, 0, 1, 1};

class DetailRenderingTest : public TreeGrassTest
{
protected:
    static void SetUpTestSuite()
    {
        s_Harness = new RenderTestHarness();
        if (!s_Harness->Create(kSize, kSize))
        {
            s_Error = s_Harness->GetError();
            delete s_Harness;
            s_Harness = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_Harness;
        s_Harness = nullptr;
    }

    DetailRenderingTest() { m_UseRecordingDevice = false; }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_Harness) << s_Error;
        TreeGrassTest::SetUp();
        CreateBuiltinTextures();
        // A flat terrain as wide and deep as the frame: one patch of 8 × 8 samples.
        TerrainData& data = MakeTerrainData("Meadow");
        data.m_Heightmap.SetSize(Vector3f(kSize, 10.0f, kSize));
        std::vector<float> flat(65 * 65, 0.0f);
        data.m_Heightmap.SetHeights(0, 0, 65, 65, flat.data(), false);
        DetailDatabase& details = data.m_DetailDatabase;
        details.SetDetailResolution(8, 8);
        std::vector<DetailPrototype> prototypes(1);
        prototypes[0].prototypeTexture = &MakeTexture(4, ColorRGBA32(255, 255, 255, 255));
        prototypes[0].minWidth = prototypes[0].maxWidth = 6.0f;
        prototypes[0].minHeight = prototypes[0].maxHeight = 20.0f;
        details.SetDetailPrototypes(prototypes);
        // Opaque all over, so the solid pass draws each quad whole.
        details.m_DetailPrototypes[0].colors.assign(4, ColorRGBA32(255, 255, 255, 255));
        for (int sample : {1, 10, 21, 35, 44, 58, 63})
            details.SetLayer(sample % 8, sample / 8, 1, 1, 0, std::vector<int>(1, 1).data());
        m_Mesh = details.BuildMesh(0, 0, data.m_Heightmap.GetSize(), 2, 1.0f);
        ASSERT_NE(nullptr, m_Mesh);
        Track(m_Mesh);

        m_Material = MakeMaterial(m_Mapper->FindShader("Hidden/TerrainEngine/Details/WavingDoublePass"));
        ASSERT_TRUE(m_Material->GetShader()->IsSupported()) << m_Log.Dump();
        m_Material->SetFloat(FastPropertyName("_Cutoff"), 0.375f);
        m_Material->SetTexture(FastPropertyName("_MainTex"), data.m_DetailDatabase.GetAtlasTexture());
        // The camera at the terrain's origin and a reach that fades nothing.
        m_Material->SetColor(FastPropertyName("_CameraPosition"), ColorRGBAf(0, 0, 0, 1.0f / 1.0e6f));
        m_Material->SetColor(FastPropertyName("_WavingTint"), ColorRGBAf(0.7f, 0.6f, 0.5f, 0.0f));
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        TreeGrassTest::TearDown();
        ForgetBuiltinTextures();
    }

    // Both passes at the wave time and amount; the frame read back.
    std::vector<uint8_t> Draw(float waveTime, float amount)
    {
        m_Material->SetColor(FastPropertyName("_WaveAndDistance"), ColorRGBAf(waveTime, 0.2f, amount, 1.0e6f));
        s_Harness->ResetState();
        s_Harness->GetDevice().Clear(kGfxClearAll, kBlue, 1.0f, 0);
        // Terrain (x, y, z) to pixels (x, y) at depth z + 2.
        Matrix4x4f matrix;
        matrix.SetIdentity();
        matrix.Get(2, 2) = -1.0f;
        matrix.Get(2, 3) = -2.0f;
        for (int pass = 0; pass < 2; ++pass)
        {
            const ChannelBindings* channels = m_Material->SetPass(pass);
            EXPECT_NE(nullptr, channels);
            if (channels != nullptr)
                DrawMeshNowWithMatrix(*channels, *m_Mesh, matrix, 0);
        }
        return s_Harness->ReadFrame();
    }

    static RenderTestHarness* s_Harness;
    static std::string s_Error;
    Mesh* m_Mesh = nullptr;
    Material* m_Material = nullptr;
};

RenderTestHarness* DetailRenderingTest::s_Harness = nullptr;
std::string DetailRenderingTest::s_Error;

TEST_F(DetailRenderingTest, StillGrassCoversExactlyThePixelsItsMeshProjectsTo)
{
    // Each quad's four vertices project to an upright rectangle.
    struct Rectangle
    {
        float x0, y0, x1, y1;
    };
    std::vector<Rectangle> rectangles;
    const std::vector<Vector3f>& vertices = m_Mesh->GetVertices();
    ASSERT_EQ(0u, vertices.size() % 4);
    for (size_t i = 0; i < vertices.size(); i += 4)
    {
        Rectangle r = {1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t k = i; k < i + 4; ++k)
        {
            r.x0 = std::min(r.x0, vertices[k].x);
            r.x1 = std::max(r.x1, vertices[k].x);
            r.y0 = std::min(r.y0, vertices[k].y);
            r.y1 = std::max(r.y1, vertices[k].y);
        }
        rectangles.push_back(r);
    }
    const std::vector<uint8_t> frame = Draw(0.3f, 0.0f);
    ASSERT_EQ(static_cast<size_t>(kSize * kSize * 4), frame.size());
    // Pixel centres within this of an edge may go either way.
    const float margin = 0.02f;
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            const float cx = x + 0.5f, cy = y + 0.5f;
            bool inside = false, nearEdge = false;
            for (const Rectangle& r : rectangles)
            {
                const bool in = cx > r.x0 + margin && cx < r.x1 - margin && cy > r.y0 + margin && cy < r.y1 - margin;
                const bool out = cx < r.x0 - margin || cx > r.x1 + margin || cy < r.y0 - margin || cy > r.y1 + margin;
                inside |= in;
                nearEdge |= !in && !out;
            }
            if (!inside && nearEdge)
                continue;
            const uint8_t* pixel = &frame[(y * kSize + x) * 4];
            const bool background = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 255;
            EXPECT_EQ(inside, !background) << x << "," << y;
            covered += inside ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 200);
}

TEST_F(DetailRenderingTest, WavingGrassRepeatsAtTheSameWaveTimeAndMovesAtAnother)
{
    const std::vector<uint8_t> first = Draw(0.3f, 40.0f);
    const std::vector<uint8_t> again = Draw(0.3f, 40.0f);
    const std::vector<uint8_t> later = Draw(0.45f, 40.0f);
    const std::vector<uint8_t> still = Draw(0.3f, 0.0f);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, later);
    EXPECT_NE(first, still);
}
} // namespace
