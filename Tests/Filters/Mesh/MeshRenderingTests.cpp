// Meshes drawn through the OpenGL device on Mesa's software rasteriser: a cube compared with the
// picture its own projection gives, and the scaled copy and a dynamic batch compared with the
// same cubes drawn one by one. The frame's projection is orthographic over its pixels, so a point
// lands where its world x and y say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatching.h"
#include "Runtime/Filters/Mesh/ScaledMeshCopy.h"
#include "Runtime/GfxDevice/BatchVertexCache.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Filters/Mesh/PixelQuadMesh.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/TestSupport/LogCapture.h"

using rendertest::kBlack;

namespace
{
const int kFrameSize = 96;

struct Face
{
    Vector3f normal;
    Vector3f u;
    Vector3f v;
    ColorRGBA32 color;
};

// The six faces of the cube from -0.5 to 0.5, each seen counter-clockwise from outside.
const Face kFaces[6] = {
    {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), ColorRGBA32(255, 0, 0, 255)},
    {Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0), ColorRGBA32(128, 0, 0, 255)},
    {Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 0), ColorRGBA32(0, 255, 0, 255)},
    {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), ColorRGBA32(0, 128, 0, 255)},
    {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), ColorRGBA32(0, 0, 255, 255)},
    {Vector3f(0, 0, -1), Vector3f(0, 1, 0), Vector3f(1, 0, 0), ColorRGBA32(0, 0, 128, 255)},
};

Vector3f Corner(const Face& face, int corner)
{
    const float su = (corner == 1 || corner == 2) ? 0.5f : -0.5f;
    const float sv = (corner >= 2) ? 0.5f : -0.5f;
    return face.normal * 0.5f + face.u * su + face.v * sv;
}

void BuildCube(Mesh& mesh)
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;
    for (const Face& face : kFaces)
    {
        const int32_t base = static_cast<int32_t>(positions.size());
        for (int corner = 0; corner < 4; ++corner)
        {
            positions.push_back(Corner(face, corner));
            normals.push_back(face.normal);
            colors.push_back(face.color);
        }
        triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    ASSERT_TRUE(mesh.SetVertices(positions.data(), 24));
    ASSERT_TRUE(mesh.SetNormals(normals.data(), 24));
    ASSERT_TRUE(mesh.SetColorsPacked(colors.data(), 24));
    ASSERT_TRUE(mesh.SetTriangles(triangles.data(), 36, 0, false));
}

// A cube turned so three faces show.
Matrix4x4f CubeMatrix(const Vector3f& position, const Vector3f& scale)
{
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.45f) *
                             AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.6f);
    Matrix4x4f matrix;
    matrix.SetTRS(position, turn, scale);
    return matrix;
}

// The class registry with the mesh class alone: these tests draw meshes through the device and
// need no other class.
void RegisterOnlyMeshClass()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
}

float Cross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

float DistanceToSegment(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0 ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0.0f;
    t = std::max(0.0f, std::min(1.0f, t));
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// What the projection of cubes gives: at each pixel centre the colour of the front face that
// covers it. Pixels within a pixel of a projected edge may go either way on any rasteriser;
// there the frame itself is taken.
ExpectedPicture ProjectCubes(const std::vector<Matrix4x4f>& matrices, const std::vector<uint8_t>& frame)
{
    ExpectedPicture expected(kFrameSize, kFrameSize, kBlack);
    for (int y = 0; y < kFrameSize; ++y)
    {
        for (int x = 0; x < kFrameSize; ++x)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            bool nearEdge = false;
            const ColorRGBA32* covering = nullptr;
            for (const Matrix4x4f& matrix : matrices)
            {
                for (const Face& face : kFaces)
                {
                    Vector3f corners[4];
                    for (int c = 0; c < 4; ++c)
                        corners[c] = matrix.MultiplyPoint3(Corner(face, c));
                    const float area = Cross2(corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                                              corners[2].x - corners[0].x, corners[2].y - corners[0].y);
                    // The camera looks down -z: a face seen counter-clockwise faces it.
                    if (area <= 0)
                        continue;
                    bool inside = true;
                    for (int c = 0; c < 4; ++c)
                    {
                        const Vector3f& a = corners[c];
                        const Vector3f& b = corners[(c + 1) % 4];
                        inside &= Cross2(b.x - a.x, b.y - a.y, px - a.x, py - a.y) > 0;
                        nearEdge |= DistanceToSegment(px, py, a.x, a.y, b.x, b.y) < 1.0f;
                    }
                    if (inside)
                        covering = &face.color;
                }
            }
            if (nearEdge)
            {
                const uint8_t* actual = &frame[static_cast<size_t>((y * kFrameSize + x) * 4)];
                const float color[4] = {actual[0] / 255.0f, actual[1] / 255.0f, actual[2] / 255.0f, actual[3] / 255.0f};
                expected.SetPixel(x, y, color);
            }
            else if (covering != nullptr)
            {
                const float color[4] = {covering->r / 255.0f, covering->g / 255.0f, covering->b / 255.0f, 1.0f};
                expected.SetPixel(x, y, color);
            }
        }
    }
    return expected;
}

// The reference frame where no edge is near, the frame itself near edges.
ExpectedPicture AwayFromEdges(const std::vector<Matrix4x4f>& matrices, const std::vector<uint8_t>& reference,
                              const std::vector<uint8_t>& frame)
{
    ExpectedPicture edges = ProjectCubes(matrices, frame);
    const ExpectedPicture projected = ProjectCubes(matrices, std::vector<uint8_t>(frame.size(), 1));
    ExpectedPicture expected(kFrameSize, kFrameSize, kBlack);
    for (int y = 0; y < kFrameSize; ++y)
    {
        for (int x = 0; x < kFrameSize; ++x)
        {
            const size_t at = static_cast<size_t>((y * kFrameSize + x) * 4);
            // Pixels the two projections disagree on lie near an edge.
            const bool nearEdge = std::vector<uint8_t>(edges.GetPixels() + at, edges.GetPixels() + at + 4) !=
                                  std::vector<uint8_t>(projected.GetPixels() + at, projected.GetPixels() + at + 4);
            const uint8_t* source = nearEdge ? &frame[at] : &reference[at];
            const float color[4] = {source[0] / 255.0f, source[1] / 255.0f, source[2] / 255.0f, source[3] / 255.0f};
            expected.SetPixel(x, y, color);
        }
    }
    return expected;
}

class MeshRenderingTest : public RenderTestSuite<kFrameSize, kFrameSize>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        RegisterOnlyMeshClass();
        s_Harness->ResetState();
        GfxDepthState depth;
        depth.depthFunc = kFuncLess;
        depth.depthWrite = 1;
        Device().SetDepthState(Device().CreateDepthState(depth));
        m_Cube = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        BuildCube(*m_Cube);
        m_Bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        m_Bindings.Bind(kVertexChannelColor, kDrawTargetColor);
    }
    void TearDown() override
    {
        DeleteObject(m_Cube);
        m_Cube = nullptr;
    }

    void ClearFrame() { Device().Clear(kGfxClearAll, kBlack, 1.0f, 0); }

    void Draw(const std::vector<MeshBatchItem>& items, bool dynamicBatching)
    {
        DrawMeshBatch(items.data(), static_cast<int>(items.size()), m_Bindings, dynamicBatching, nullptr);
    }

    MeshBatchItem Item(Mesh* mesh, const Matrix4x4f& matrix)
    {
        MeshBatchItem item;
        item.mesh = mesh;
        item.matrix = matrix;
        item.transformType = 1;
        return item;
    }

    void ExpectFrame(const ExpectedPicture& expected, const std::string& suffix)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, 1, name + "-" + suffix);
        EXPECT_TRUE(result.Matches()) << suffix << ": " << result.Describe();
    }

    Mesh* m_Cube = nullptr;
    ChannelBindings m_Bindings;
};
} // namespace

TEST_F(MeshRenderingTest, ACubeCoversWhatItsProjectionCovers)
{
    const Matrix4x4f matrix = CubeMatrix(Vector3f(48, 48, -50), Vector3f(40, 40, 40));
    ClearFrame();
    Draw({Item(m_Cube, matrix)}, false);
    const std::vector<uint8_t> frame = s_Harness->ReadFrame();
    ExpectFrame(ProjectCubes({matrix}, frame), "projection");
    // Three faces show, each over many pixels.
    int covered = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
        covered += frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 0;
    EXPECT_GT(covered, 40 * 40);
}

TEST_F(MeshRenderingTest, TheScaledCopyDrawsWhatTheFullMatrixDraws)
{
    const Vector3f position(48, 48, -50);
    const Vector3f scale(24, 48, 32);
    const Matrix4x4f full = CubeMatrix(position, scale);
    ClearFrame();
    Draw({Item(m_Cube, full)}, false);
    const std::vector<uint8_t> reference = s_Harness->ReadFrame();
    ExpectFrame(ProjectCubes({full}, reference), "full-matrix");

    Matrix4x4f scaleOnly;
    scaleOnly.SetScale(scale);
    ScaledMeshCopy scaled;
    Mesh* copy = scaled.GetMeshForRendering(*m_Cube, scaleOnly, 4, false);
    ASSERT_NE(m_Cube, copy);
    ClearFrame();
    Draw({Item(copy, CubeMatrix(position, Vector3f(1, 1, 1)))}, false);
    ExpectFrame(AwayFromEdges({full}, reference, s_Harness->ReadFrame()), "scaled-copy");
}

TEST_F(MeshRenderingTest, ADynamicBatchOfTwoCubesDrawsWhatDrawingOneByOneDraws)
{
    const std::vector<Matrix4x4f> matrices = {CubeMatrix(Vector3f(26, 30, -50), Vector3f(28, 28, 28)),
                                              CubeMatrix(Vector3f(68, 62, -50), Vector3f(28, 28, 28))};
    const std::vector<MeshBatchItem> items = {Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])};
    ClearFrame();
    Draw(items, false);
    const std::vector<uint8_t> oneByOne = s_Harness->ReadFrame();
    ExpectFrame(ProjectCubes(matrices, oneByOne), "one-by-one");

    GfxDeviceStats& stats = Device().GetFrameStats();
    stats.SetEnabled(true);
    stats.ResetFrame();
    ClearFrame();
    Draw(items, true);
    EXPECT_EQ(1, stats.GetFrame().batches);
    EXPECT_EQ(2, stats.GetFrame().batchedObjects);
    stats.SetEnabled(false);
    ExpectFrame(AwayFromEdges(matrices, oneByOne, s_Harness->ReadFrame()), "batched");
}

// A batch drawn alike a second time is kept in a buffer of its own and drawn from it after; a
// member that moves or a mesh whose data changes must show at once, never the kept picture.
TEST_F(MeshRenderingTest, AKeptBatchDrawsWhatItStreamedAndAMoveOrAMeshChangeShowsAtOnce)
{
    std::vector<Matrix4x4f> matrices = {CubeMatrix(Vector3f(26, 30, -50), Vector3f(28, 28, 28)),
                                        CubeMatrix(Vector3f(68, 62, -50), Vector3f(28, 28, 28))};
    ClearFrame();
    Draw({Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])}, false);
    const std::vector<uint8_t> oneByOne = s_Harness->ReadFrame();

    BatchVertexCache& cache = GetBatchVertexCache(Device());
    cache.Release();
    // Streamed, streamed and kept, then drawn from the kept buffer: the same picture each time.
    const size_t keptBefore[3] = {0, 0, 1};
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(keptBefore[round], cache.GetKeptBufferCount()) << round;
        ClearFrame();
        Draw({Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])}, true);
        ExpectFrame(AwayFromEdges(matrices, oneByOne, s_Harness->ReadFrame()), "round" + std::to_string(round));
    }
    EXPECT_EQ(1u, cache.GetKeptBufferCount());

    // The second cube moves by a little: the batch is streamed with it where it now stands.
    matrices[1] = CubeMatrix(Vector3f(60, 58, -50), Vector3f(28, 28, 28));
    ClearFrame();
    Draw({Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])}, true);
    ExpectFrame(ProjectCubes(matrices, s_Harness->ReadFrame()), "moved");

    // Kept again at its new place, then the mesh's colours change under the same matrices.
    for (int round = 0; round < 2; ++round)
    {
        ClearFrame();
        Draw({Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])}, true);
    }
    std::vector<ColorRGBA32> white(24, ColorRGBA32(255, 255, 255, 255));
    ASSERT_TRUE(m_Cube->SetColorsPacked(white.data(), 24));
    ClearFrame();
    Draw({Item(m_Cube, matrices[0]), Item(m_Cube, matrices[1])}, true);
    const std::vector<uint8_t> recoloured = s_Harness->ReadFrame();
    // Pixels the projections with and without the frame disagree on lie near an edge.
    const ExpectedPicture withFrame = ProjectCubes(matrices, recoloured);
    const ExpectedPicture plain = ProjectCubes(matrices, std::vector<uint8_t>(recoloured.size(), 1));
    ExpectedPicture expected(kFrameSize, kFrameSize, kBlack);
    for (int y = 0; y < kFrameSize; ++y)
    {
        for (int x = 0; x < kFrameSize; ++x)
        {
            const size_t at = static_cast<size_t>((y * kFrameSize + x) * 4);
            const uint8_t* framed = withFrame.GetPixels() + at;
            const uint8_t* face = plain.GetPixels() + at;
            const uint8_t* actual = &recoloured[at];
            const bool nearEdge = !std::equal(framed, framed + 4, face);
            // Whatever face covers a pixel is white now.
            const float value = face[0] != 0 || face[1] != 0 || face[2] != 0 ? 1.0f : 0.0f;
            const float white[4] = {value, value, value, 1.0f};
            const float own[4] = {actual[0] / 255.0f, actual[1] / 255.0f, actual[2] / 255.0f, actual[3] / 255.0f};
            expected.SetPixel(x, y, nearEdge ? own : white);
        }
    }
    ExpectFrame(expected, "recoloured");
}

namespace
{
// 25,000 pixels, one quad each: a mesh of 100,000 vertices.
const int kWideFrameWidth = 200;
const int kWideFrameHeight = 125;

class LargeMeshRenderingTest : public RenderTestSuite<kWideFrameWidth, kWideFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        RegisterOnlyMeshClass();
        s_Harness->ResetState();
        m_Mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        m_Mesh->SetName("Pixels");
        pixelquadmesh::Build(*m_Mesh, kWideFrameWidth, kWideFrameHeight);
        m_Bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        m_Bindings.Bind(kVertexChannelColor, kDrawTargetColor);
    }
    void TearDown() override
    {
        gGraphicsCaps.has32BitIndices = true;
        DeleteObject(m_Mesh);
        m_Mesh = nullptr;
    }

    void DrawMesh()
    {
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        MeshBatchItem item;
        item.mesh = m_Mesh;
        item.matrix.SetIdentity();
        item.transformType = 1;
        DrawMeshBatch(&item, 1, m_Bindings, false, nullptr);
    }

    Mesh* m_Mesh = nullptr;
    ChannelBindings m_Bindings;
};
} // namespace

// Every pixel shows its own quad's colour: a triangle drawn from indices wrapped to 16 bits would
// take the vertices (and colour) of a quad 16,384 pixels away.
TEST_F(LargeMeshRenderingTest, AMeshOf100000VerticesDrawsEveryTriangleWithItsOwnVertices)
{
    ASSERT_EQ(100000, m_Mesh->GetVertexCount());
    ASSERT_TRUE(gGraphicsCaps.has32BitIndices) << "OpenGL draws 32-bit indices";
    LogCapture log;
    DrawMesh();
    EXPECT_EQ(4, m_Mesh->GetDeviceIndexSize());
    ExpectedPicture expected(kWideFrameWidth, kWideFrameHeight, kBlack);
    for (int y = 0; y < kWideFrameHeight; ++y)
    {
        for (int x = 0; x < kWideFrameWidth; ++x)
        {
            const ColorRGBA32 color = pixelquadmesh::QuadColor(static_cast<uint32_t>(y * kWideFrameWidth + x));
            const float rgba[4] = {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1.0f};
            expected.SetPixel(x, y, rgba);
        }
    }
    const ImageComparison result = s_Harness->CompareFrame(expected, 0, "LargeMesh");
    EXPECT_TRUE(result.Matches()) << result.Describe();
    EXPECT_TRUE(log.GetEntries().empty()) << log.Dump();
}

// A device without 32-bit indices draws none of it and says so once, naming the mesh, however
// often it is asked; the same mesh draws once the device can.
TEST_F(LargeMeshRenderingTest, ADeviceWithout32BitIndicesRefusesTheMeshWithOneError)
{
    gGraphicsCaps.has32BitIndices = false;
    LogCapture log;
    DrawMesh();
    DrawMesh();
    const ImageComparison result =
        s_Harness->CompareFrame(ExpectedPicture(kWideFrameWidth, kWideFrameHeight, kBlack), 0, "LargeMeshRefused");
    EXPECT_TRUE(result.Matches()) << result.Describe();
    EXPECT_EQ(1, log.CountOf("Mesh 'Pixels' has more vertices than 16-bit indices address and the graphics device "
                             "cannot draw 32-bit indices; it is not drawn."))
        << log.Dump();

    gGraphicsCaps.has32BitIndices = true;
    DrawMesh();
    std::vector<uint8_t> frame = s_Harness->ReadFrame();
    const ColorRGBA32 last = pixelquadmesh::QuadColor(kWideFrameWidth * kWideFrameHeight - 1);
    const uint8_t* corner = &frame[frame.size() - 4];
    EXPECT_EQ(std::vector<uint8_t>({last.r, last.g, last.b}), std::vector<uint8_t>(corner, corner + 3));
}
