// Trees drawn on Mesa through the tree renderer by a camera of the real render loop: box-shaped
// trees in a row leading away from a camera looking slightly down. Near trees draw their meshes,
// farther ones billboards cut from the imposter atlas, and none past the tree distance. The test
// projects each box's corners itself and compares the frame with those silhouettes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;

namespace treeframetest
{
// The suite's template arguments, the camera scene and the pixel loops share this size, so the
// projected silhouettes and the frame read back have the same pixel grid.
const int kWidth = 160;
const int kHeight = 120;
// Magenta is the opposite of the tree green in red, green and blue alike, so a background pixel
// fails all three of isTree's channel limits.
const float kBackground[4] = {1.0f, 0.0f, 1.0f, 1.0f};
const float kTreeColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};
const float kDegrees = 3.1415927f / 180.0f;
// Goes into both the tree instances and Silhouette; the two must agree or the expected outlines no
// longer fit the drawn trees.
const float kTreeScale = 3.0f;

struct Point
{
    float x;
    float y;
};

// Twice the signed area of triangle o, a, b; dividing by the length of o-a gives b's distance from
// that line. With o (0,0), a (2,0), b (0,3) it is 6, and 6 / 2 = 3.
float Cross(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise convex hull.
std::vector<Point> Hull(std::vector<Point> points)
{
    // The chains below need the points ordered by x, with ties broken by y.
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Popping on zero as well as on a wrong turn drops collinear and repeated points, which
        // keeps zero-length edges out of the division in Inside.
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The way back, right to left, starts at the last but one point because the last is already on
    // the hull. The limit t keeps this pass from popping the finished first chain.
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i)
    {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
            --k;
        hull[k++] = points[i - 1];
    }
    // The second chain ends on the starting point again, so that duplicate is cut off.
    hull.resize(k - 1);
    return hull;
}

// Signed distance of the point inside the hull (positive inside).
float Inside(const std::vector<Point>& hull, const Point& p)
{
    // The smallest distance to any edge line wins, so one negative edge puts the point outside.
    // Beyond a corner this understates the true distance: one unit out both ways from a square's
    // corner gives -1, not -1.41.
    float best = 1e9f;
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        const float length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        best = std::min(best, Cross(a, b, p) / length);
    }
    return best;
}

// The 120 here equals the test's treeDistance, so the sideways step applies to just the trees
// expected to be missing; change both together.
float SideOffset(float z)
{
    return z < 120.0f ? 0.0f : 10.0f;
}

// Fixture that holds the scene, the terrain data and the tree renderer. SetUp starts the scene,
// the test fills in the rest, and TearDown undoes it in reverse order.
class TreeFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.builtinShaders = true;
        options.moreClasses = {&ProvideMeshClasses, &ProvideInputClasses, &ProvideDynamicsClasses,
                               &ProvideTerrainClasses, &ProvideRenderTextureClasses};
        options.moreAssetClasses = {ClassID::Mesh};
        options.managerSlots = {kRenderSettingsSlot};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
        settings->SetAmbientLight(ColorRGBAf(1, 1, 1, 1));
        settings->AwakeAfterLoad(0);
    }
    void TearDown() override
    {
        // The renderer was built on m_Data's tree database, so it goes first, then the data, and
        // the scene last. The null checks matter because gtest runs TearDown even after a fatal
        // failure in SetUp.
        m_Renderer.reset();
        if (m_Data != nullptr)
            DeleteObject(m_Data);
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // A unit box standing on its base, centred on the vertical axis.
    Mesh& MakeBoxMesh()
    {
        Mesh& mesh = *static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        mesh.ResetToDefaults();
        mesh.AwakeAfterLoad(kAwakeCreatedAtRunTime);
        std::vector<Vector3f> vertices;
        for (int i = 0; i < 8; ++i)
            vertices.push_back(Vector3f((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f));
        // Two triangles a face. Bits 0, 1 and 2 of a corner's index choose its x, y and z side, so
        // corner 5 is (0.5, 0, 0.5). Winding does not matter to the tree shader, which has Cull
        // Off.
        const std::vector<int32_t> triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        mesh.SetVertices(vertices.data(), 8);
        mesh.SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false);
        mesh.RecalculateBounds();
        return mesh;
    }

    // Registers the shader under its name as well, since the tree shader's "BillboardShader" tag
    // refers to its partner by name alone.
    Material* MakeNamedMaterial(const std::string& text, const std::string& name)
    {
        Material* material = m_Frame.MakeMaterial(text);
        GetScriptMapper()->AddShader(material->GetShader(), name);
        return material;
    }

    // Pixel-space hull of a tree's box (y down from the top row).
    std::vector<Point> Silhouette(Camera& camera, const Vector3f& root)
    {
        const Matrix4x4f& clip = camera.GetWorldToClipMatrix();
        std::vector<Point> points;
        for (int i = 0; i < 8; ++i)
        {
            // Same corner numbering as MakeBoxMesh, scaled about the root at the base: a root of
            // (128, 0, 15) gives x 126.5 to 129.5, y 0 to 3 and z 13.5 to 16.5.
            const Vector3f corner = root + Vector3f((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f) * kTreeScale;
            Vector4f v(0, 0, 0, 0);
            for (int r = 0; r < 4; ++r)
            {
                const float value = clip.Get(r, 0) * corner.x + clip.Get(r, 1) * corner.y + clip.Get(r, 2) * corner.z + clip.Get(r, 3);
                (r == 0 ? v.x : r == 1 ? v.y : r == 2 ? v.z : v.w) = value;
            }
            // Perspective divide, then -1..1 to pixels: x 0 lands on column 80, y 1 on the top
            // edge and y -1 on 120. This holds for corners in front of the camera, as all of the
            // test's are.
            points.push_back({(v.x / v.w * 0.5f + 0.5f) * kWidth, (0.5f - v.y / v.w * 0.5f) * kHeight});
        }
        return Hull(points);
    }

    CameraFrameScene m_Frame;
    TerrainData* m_Data = nullptr;
    std::unique_ptr<TreeRenderer> m_Renderer;
};

TEST_F(TreeFrameTest, NearTreesAreMeshesFartherOnesBillboardsAndNoneBeyondTheTreeDistance)
{
    ASSERT_TRUE(RenderTexture::IsEnabled());
    Mesh& box = MakeBoxMesh();
    // Tree shaders scale the mesh by the tree's "_Scale" themselves.
    Material* tree = MakeNamedMaterial(
        "Shader \"Test/BoxTree\" {\n"
        "Properties { _Scale (\"Scale\", Vector) = (1, 1, 1, 1) }\n"
        "SubShader {\n"
        "  Tags { \"BillboardShader\" = \"Test/BoxTreeBillboard\" }\n"
        "  Pass {\n"
        "    Cull Off\n"
        "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
        "#ifdef VERTEX\n"
        "uniform vec4 _Scale;\n"
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz * _Scale.xyz, 1.0); }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"
        "#endif\n"
        "\" } }\n"
        "  }\n"
        "}\n"
        "}\n",
        "Test/BoxTree");
    // The returned material is not needed, just the registered shader. It paints the same green as
    // the mesh shader, so isTree recognises both kinds of tree.
    MakeNamedMaterial(cameratest::ConstantShader("Test/BoxTreeBillboard", kTreeColor), "Test/BoxTreeBillboard");
    GameObject& prefab = m_Frame.MakeGameObject("Box Tree", {"MeshFilter", "MeshRenderer"});
    prefab.QueryComponent<MeshFilter>()->SetMesh(&box);
    MeshRenderer& meshRenderer = *prefab.QueryComponent<MeshRenderer>();
    meshRenderer.SetMaterialCount(1);
    meshRenderer.SetMaterialAt(PPtr<Material>(tree), 0);

    m_Data = static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    m_Data->ResetToDefaults();
    m_Data->m_Heightmap.SetResolution(33);
    // Instance positions are fractions of this size; the 256 must match the divisor used for them
    // below.
    m_Data->m_Heightmap.SetSize(Vector3f(256, 10, 256));
    m_Data->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    TreePrototype prototype;
    prototype.prefab = &prefab;
    m_Data->m_TreeDatabase.SetTreePrototypes({prototype});
    // The camera stands at (128, 8, 0); trees every 14 units straight ahead, those past the tree
    // distance a little to the right so that no nearer tree hides them.
    std::vector<float> distances;
    for (int i = 0; i < 10; ++i)
    {
        // Gives 15, 29, 43 and so on up to 141.
        const float z = 15.0f + 14.0f * i;
        distances.push_back(z);
        TreeInstance instance;
        instance.position = Vector3f((128.0f + SideOffset(z)) / 256.0f, 0.0f, z / 256.0f);
        instance.widthScale = instance.heightScale = kTreeScale;
        m_Data->m_TreeDatabase.m_Instances.push_back(instance);
    }
    // The instances were pushed straight into the list, so this call follows the last of them and
    // precedes the renderer's construction.
    m_Data->m_TreeDatabase.SetTreeInstances();
    m_Renderer.reset(new TreeRenderer(m_Data->m_TreeDatabase, Vector3f(0, 0, 0), -1));

    Camera& camera = m_Frame.MakeCamera("Camera");
    camera.SetFieldOfView(30.0f);
    camera.SetNearClipPlane(0.3f);
    camera.SetFarClipPlane(500.0f);
    camera.SetClearFlags(kCameraClearSolidColor);
    camera.SetBackgroundColor(ColorRGBAf(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
    Transform& transform = *camera.QueryComponent<Transform>();
    // The eye at height 8 is above the tree tops at 3, so farther trees sit higher in the frame
    // instead of vanishing behind the nearest one.
    transform.SetPosition(Vector3f(128, 8, 0));
    transform.SetRotation(QuaternionFromEuler(Vector3f(15.0f * kDegrees, 0.0f, 0.0f)));

    // Both limits fall well between two trees: 29 and 43 around 40, 113 and 127 around 120. The
    // camera's height adds about a unit at most, so it does not change the split.
    const float meshDistance = 40.0f;
    const float treeDistance = 120.0f;
    // Called before RenderFrame, so that the trees are in the frame it renders; the tree lists can
    // already be checked in between.
    m_Renderer->Render(camera, nullptr, 0, meshDistance, treeDistance, 0.0f, 100, 0);
    ASSERT_NE(nullptr, m_Renderer->GetImposter());
    ASSERT_TRUE(m_Renderer->GetImposter()->IsEnabled());
    // The trees at 15 and 29.
    EXPECT_EQ(2u, m_Renderer->GetMeshTrees().size());
    // The trees from 43 to 113.
    EXPECT_EQ(6u, m_Renderer->GetBillboardTrees().size());
    m_Frame.RenderFrame();
    const std::vector<uint8_t> pixels = s_Harness->ReadFrame();
    // Fatal on purpose, because isTree indexes the buffer without checking its size.
    ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), pixels.size());
    auto isTree = [&](int x, int y) {
        // Rows come bottom first.
        const uint8_t* p = &pixels[((kHeight - 1 - y) * kWidth + x) * 4];
        // Green blended with more than about 16 percent background already fails, since 40 of 255
        // in red or blue is the limit.
        return p[0] < 40 && p[1] > 215 && p[2] < 40;
    };

    std::vector<std::vector<Point>> drawn;
    std::vector<std::vector<Point>> beyond;
    std::vector<bool> isMesh;
    for (float z : distances)
    {
        const std::vector<Point> hull = Silhouette(camera, Vector3f(128.0f + SideOffset(z), 0, z));
        if (z < treeDistance)
        {
            drawn.push_back(hull);
            // Pushed together with the hull, so that isMesh[t] describes drawn[t].
            isMesh.push_back(z < meshDistance);
        }
        else
            beyond.push_back(hull);
    }
    // Every tree pixel lies on a drawn tree's silhouette, grown by the billboard tolerance.
    int stray = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            if (!isTree(x, y))
                continue;
            // Pixels are tested at their centres, here and in the loops below.
            const Point p{x + 0.5f, y + 0.5f};
            bool onTree = false;
            for (const auto& hull : drawn)
                onTree = onTree || Inside(hull, p) > -1.5f;
            // Strays are counted and checked once, which keeps a misplaced tree from reporting a
            // failure for each pixel.
            stray += onTree ? 0 : 1;
        }
    EXPECT_EQ(0, stray);
    // Each drawn tree covers its silhouette: meshes exactly, billboards within a pixel or so.
    for (size_t t = 0; t < drawn.size(); ++t)
    {
        SCOPED_TRACE(t);
        int inner = 0;
        int covered = 0;
        // A pixel centre 0.75 inside every edge means the whole pixel is inside, as its half
        // diagonal is about 0.71, so a mesh must fill it. Billboards get twice that margin.
        const float margin = isMesh[t] ? 0.75f : 1.5f;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                if (Inside(drawn[t], Point{x + 0.5f, y + 0.5f}) < margin)
                    continue;
                ++inner;
                // Where trees overlap, a nearer tree's green counts too, since all share one
                // colour.
                covered += isTree(x, y) ? 1 : 0;
            }
        // Keeps the coverage check from passing on a silhouette with hardly any pixels left.
        EXPECT_GT(inner, 3);
        // Integer division rounds the billboard limit down: with 25 inner pixels, 22 must be
        // green.
        EXPECT_GE(covered, isMesh[t] ? inner : inner * 9 / 10) << inner;
    }
    // Past the tree distance nothing is drawn.
    for (const auto& hull : beyond)
    {
        int treePixels = 0;
        int inner = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const Point p{x + 0.5f, y + 0.5f};
                if (Inside(hull, p) < 0.5f)
                    continue;
                bool near = false;
                // Pixels close to a drawn tree may rightly be green, so they are left out. The 2
                // pixels here exceed the 1.5 allowed to strays above.
                for (const auto& other : drawn)
                    near = near || Inside(other, p) > -2.0f;
                if (near)
                    continue;
                ++inner;
                treePixels += isTree(x, y) ? 1 : 0;
            }
        // Some pixels must remain after that exclusion, or finding no green would prove nothing.
        EXPECT_GT(inner, 0);
        EXPECT_EQ(0, treePixels);
    }
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_TRUE(m_Frame.LogDump().find("rror") == std::string::npos) << m_Frame.LogDump();
}
} // namespace treeframetest
