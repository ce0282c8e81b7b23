// The built-in resources file and a game's name map as the writers make them, read back through
// the persistent manager as the player reads a data folder: every built-in shader text builds on
// the device, the map finds the shaders by their names (legacy ones too), "Default-Diffuse.mat"
// draws with "Diffuse", and every picture of the built-in resource table is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/DefaultResources/BuiltinPictures.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/DefaultResources/PrimitiveMeshes.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
const int32_t kMapperLocalID = 5;

class DefaultResourcesTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        m_Folder = testfolder::MakeTemporaryFolder("quarn-default-resources");
        ASSERT_FALSE(m_Folder.empty());
        {
            DefaultResourcesWriter resources;
            DataFolderWriter folder;
            ASSERT_TRUE(resources.AddTo(folder.AddFile(kDefaultResourcesFileName)));
            ScriptMapper* mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
            SerializedFileWriter& mainData = folder.AddFile(kMainDataFileName);
            resources.NameShaders(*mapper, mainData);
            ASSERT_TRUE(mainData.AddObject(*mapper, kMapperLocalID));
            ASSERT_TRUE(folder.Write(m_Folder));
            DeleteObject(mapper);
        }
        m_Manager.reset(new PathTablePersistentManager(2));
        // As the player maps it: the built-in path names the data folder's copy.
        m_Manager->SetPathRemap(kDefaultResourcesPath, m_Folder + "/" + kDefaultResourcesFileName);
    }

    void TearDown() override
    {
        // Loaded objects have positive IDs: materials first, then the rest.
        for (int32_t classID : {ClassID::Material, ClassID::Object})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
            {
                if (object->GetInstanceID() > 0)
                    DeleteObject(object);
            }
        }
        m_Manager.reset();
        testfolder::RemoveFolder(m_Folder);
        MaterialTest::TearDown();
    }

    ScriptMapper* LoadMapper()
    {
        return PPtr<ScriptMapper>(m_Manager->GetInstanceIDForLocalID(m_Folder + "/" + kMainDataFileName,
                                                                     kMapperLocalID))
            .ResolveChecked();
    }

    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Manager;
};

TEST_F(DefaultResourcesTest, EveryBuiltinShaderIsFoundByNameAndBuilds)
{
    ScriptMapper* mapper = LoadMapper();
    ASSERT_NE(nullptr, mapper);
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        Shader* shader = mapper->FindShader(entry.shaderName);
        ASSERT_NE(nullptr, shader) << entry.shaderName;
        EXPECT_TRUE(shader->IsSupported()) << entry.shaderName;
        EXPECT_STREQ(entry.shaderName, shader->GetName());
        EXPECT_EQ(m_Manager->GetInstanceIDForLocalID(kDefaultResourcesPath, entry.localID), shader->GetInstanceID())
            << entry.shaderName << ": the map names the built-in file's object";
    }
    EXPECT_EQ(mapper->FindShader("Specular"), mapper->FindShader(" Glossy"));
    EXPECT_EQ(mapper->FindShader("Legacy Shaders/Diffuse Fast"), mapper->FindShader(" Diffuse (fast)"));
}

TEST_F(DefaultResourcesTest, DefaultDiffuseMaterialDrawsWithDiffuse)
{
    ScriptMapper* mapper = LoadMapper();
    ASSERT_NE(nullptr, mapper);
    Material* material =
        PPtr<Material>(m_Manager->GetInstanceIDForLocalID(kDefaultResourcesPath, 10302)).ResolveChecked();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(mapper->FindShader("Diffuse"), material->GetShader());
    EXPECT_EQ(1, material->GetPassCount());
    EXPECT_NE(nullptr, material->SetPass(0));
    EXPECT_EQ(1.0f, material->GetColor(FastPropertyName("_Color")).g);
}

TEST_F(DefaultResourcesTest, SoftSpotCookieFallsOffRadiallyToBlackEdges)
{
    Texture2D* cookie =
        PPtr<Texture2D>(m_Manager->GetInstanceIDForLocalID(kDefaultResourcesPath, 10001)).ResolveChecked();
    ASSERT_NE(nullptr, cookie);
    EXPECT_STREQ("Soft", cookie->GetName());
    ASSERT_EQ(kSoftSpotCookieSize, cookie->GetDataWidth());
    ASSERT_EQ(kSoftSpotCookieSize, cookie->GetDataHeight());
    ASSERT_EQ(kTexFormatAlpha8, cookie->GetTextureFormat());
    EXPECT_EQ(kTexWrapClamp, cookie->GetSettings().m_WrapMode);
    ASSERT_TRUE(cookie->HasImageData());
    const int size = kSoftSpotCookieSize;
    const uint8_t* texels = cookie->GetRawImageData();
    auto at = [&](int x, int y) { return static_cast<int>(texels[y * size + x]); };
    // Bright in the middle, dark at the borders and corners, the same in every direction.
    EXPECT_GE(at(size / 2, size / 2), 250);
    for (int edge : {at(0, 0), at(size - 1, 0), at(0, size / 2), at(size / 2, size - 1)})
        EXPECT_EQ(0, edge);
    for (int x = size / 2; x + 1 < size; ++x)
    {
        EXPECT_GE(at(x, size / 2), at(x + 1, size / 2)) << x;
        EXPECT_EQ(at(x, size / 2), at(size / 2, x)) << x;
        EXPECT_EQ(at(x, size / 2), at(size - 1 - x, size / 2)) << x;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            ASSERT_EQ(ComputeSoftSpotCookieTexel(x, y, size), at(x, y)) << x << ", " << y;
}

// Every picture the built-in resource table names is in the file, but for the font's glyph texture
// and the skin's pictures, which their own writers add: the build marks the player loop draws
// among them, stored as the pictures' pixels, sampled texel by texel.
TEST_F(DefaultResourcesTest, EveryPictureTheTableNamesIsStoredWithItsPixels)
{
    BuiltinResourceTable table;
    table.Initialize();
    int checked = 0;
    for (const BuiltinResourceEntry& entry : table.GetEntries())
    {
        const std::string name = entry.name;
        if (entry.classID != ClassID::Texture2D || name == "Arial.ttf" || name.compare(0, 8, "GameSkin") == 0)
            continue;
        Texture2D* texture =
            PPtr<Texture2D>(m_Manager->GetInstanceIDForLocalID(kDefaultResourcesPath, entry.localID)).ResolveChecked();
        ASSERT_NE(nullptr, texture) << name;
        ++checked;
        const BuiltinPicture* picture = FindBuiltinPicture(entry.name);
        if (picture == nullptr)
            continue; // the spot cookie, checked above
        EXPECT_EQ(picture->localID, entry.localID) << name;
        EXPECT_STREQ(picture->textureName, texture->GetName());
        ASSERT_EQ(picture->width, texture->GetDataWidth()) << name;
        ASSERT_EQ(picture->height, texture->GetDataHeight()) << name;
        ASSERT_EQ(kTexFormatRGBA32, texture->GetTextureFormat()) << name;
        ASSERT_TRUE(texture->HasImageData()) << name;
        EXPECT_EQ(kTexWrapClamp, texture->GetSettings().m_WrapMode) << name;
        const uint8_t* texels = texture->GetRawImageData();
        int lit = 0;
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x)
            {
                const ColorRGBA32 want = ComputeBuiltinPicturePixel(*picture, x, y);
                const uint8_t* got = texels + 4 * (y * picture->width + x);
                ASSERT_EQ(want.r, got[0]) << name << " at " << x << ", " << y;
                ASSERT_EQ(want.a, got[3]) << name << " at " << x << ", " << y;
                lit += got[3] != 0 ? 1 : 0;
            }
        EXPECT_GT(lit, 0) << name << " shows nothing";
    }
    EXPECT_EQ(6, checked);

    // The development mark: its text lit in white, outlined, and nothing lit at the picture's edges.
    const BuiltinPicture* mark = FindBuiltinPicture("QuarnWaterMark-dev.png");
    ASSERT_NE(nullptr, mark);
    int white = 0, outline = 0;
    for (int y = 0; y < mark->height; ++y)
        for (int x = 0; x < mark->width; ++x)
        {
            const ColorRGBA32 c = ComputeBuiltinPicturePixel(*mark, x, y);
            const bool edge = x == 0 || y == 0 || x == mark->width - 1 || y == mark->height - 1;
            EXPECT_TRUE(!edge || c.a == 0) << x << ", " << y;
            white += c.r == 255 && c.a == 255 ? 1 : 0;
            outline += c.r == 0 && c.a == 160 ? 1 : 0;
        }
    EXPECT_GT(white, 17 * 8) << "seventeen letters of at least eight pixels";
    EXPECT_GT(outline, white);
}
} // namespace

namespace
{
// Whether the point lies on the primitive's surface (within a tolerance), and its outward normal
// there: what each shape's description promises.
struct PrimitiveExpectation
{
    PrimitiveMeshShape shape;
    const char* name;
    Vector3f extent; // of the bounds, centred on the origin
};

// Whether n is the shape's outward normal at its surface point p; the cylinder's rim belongs to
// both its side and a cap.
bool IsOutwardNormal(PrimitiveMeshShape shape, const Vector3f& p, const Vector3f& n)
{
    switch (shape)
    {
    case kPrimitiveMeshSphere:
        return Dot(n, p * 2.0f) > 0.99f;
    case kPrimitiveMeshCapsule:
    {
        const float axis = std::max(-0.5f, std::min(0.5f, p.y));
        return Dot(n, (p - Vector3f(0, axis, 0)) * 2.0f) > 0.99f;
    }
    case kPrimitiveMeshCylinder:
    {
        const bool onCap = std::fabs(std::fabs(p.y) - 1.0f) < 1e-4f && p.x * p.x + p.z * p.z <= 0.2501f;
        const bool onSide = std::fabs(p.x * p.x + p.z * p.z - 0.25f) < 1e-4f;
        return (onCap && Dot(n, Vector3f(0, p.y > 0 ? 1.0f : -1.0f, 0)) > 0.99f) ||
               (onSide && Dot(n, Vector3f(p.x * 2.0f, 0, p.z * 2.0f)) > 0.99f);
    }
    case kPrimitiveMeshCube:
        // On the face the normal names: its coordinate along the normal is 0.5.
        return std::fabs(Dot(n, p) - 0.5f) < 1e-5f && std::fabs(Magnitude(n) - 1.0f) < 1e-5f;
    case kPrimitiveMeshPlane:
        return Dot(n, Vector3f(0, 1, 0)) > 0.99f && p.y == 0.0f;
    default:
        return false;
    }
}
} // namespace

// Each primitive's mesh has the documented size, unit normals, texture coordinates in 0..1 and
// every triangle's front outwards (clockwise from outside): a flipped triangle would be culled
// from the front and drawn from behind.
TEST(DefaultPrimitiveMeshes, EachShapeHasItsSizeAndFacesOutwards)
{
    const PrimitiveExpectation cases[] = {
        {kPrimitiveMeshSphere, "sphere", Vector3f(0.5f, 0.5f, 0.5f)},
        {kPrimitiveMeshCapsule, "capsule", Vector3f(0.5f, 1.0f, 0.5f)},
        {kPrimitiveMeshCylinder, "cylinder", Vector3f(0.5f, 1.0f, 0.5f)},
        {kPrimitiveMeshCube, "cube", Vector3f(0.5f, 0.5f, 0.5f)},
        {kPrimitiveMeshPlane, "plane", Vector3f(5.0f, 0.0f, 5.0f)},
    };
    ASSERT_EQ(static_cast<size_t>(kPrimitiveMeshShapeCount), GetDefaultPrimitiveMeshes().size());
    for (const PrimitiveExpectation& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape, GetDefaultPrimitiveMeshes()[c.shape].shape);
        const PrimitiveMeshData data = BuildPrimitiveMeshData(c.shape);
        ASSERT_FALSE(data.vertices.empty());
        ASSERT_EQ(data.vertices.size(), data.normals.size());
        ASSERT_EQ(data.vertices.size(), data.uv.size());
        ASSERT_EQ(0u, data.indices.size() % 3);
        Vector3f low(1e9f, 1e9f, 1e9f);
        Vector3f high(-1e9f, -1e9f, -1e9f);
        for (size_t i = 0; i < data.vertices.size(); ++i)
        {
            const Vector3f& p = data.vertices[i];
            low = Vector3f(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3f(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            EXPECT_NEAR(1.0f, Magnitude(data.normals[i]), 1e-4f) << i;
            EXPECT_TRUE(data.uv[i].x >= 0 && data.uv[i].x <= 1 && data.uv[i].y >= 0 && data.uv[i].y <= 1) << i;
            EXPECT_TRUE(IsOutwardNormal(c.shape, p, data.normals[i])) << i;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(-c.extent[axis], low[axis], 1e-5f) << axis;
            EXPECT_NEAR(c.extent[axis], high[axis], 1e-5f) << axis;
        }
        int inward = 0;
        for (size_t t = 0; t < data.indices.size(); t += 3)
        {
            const Vector3f& a = data.vertices[data.indices[t]];
            const Vector3f& b = data.vertices[data.indices[t + 1]];
            const Vector3f& d = data.vertices[data.indices[t + 2]];
            const Vector3f centroid = (a + b + d) / 3.0f;
            // Outward from the shape's middle (the plane's faces point up).
            const Vector3f outward = c.shape == kPrimitiveMeshPlane ? Vector3f(0, 1, 0) : centroid;
            inward += Dot(Cross(b - a, d - a), outward) <= 0.0f ? 1 : 0;
        }
        EXPECT_EQ(0, inward);
    }
}
