// The built-in resources file and a game's name map as the writers make them, read back through
// the persistent manager as the player reads a data folder: every built-in shader text builds on
// the device, the map finds the shaders by their names (legacy ones too), and "Default-Diffuse.mat"
// draws with "Diffuse".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Shaders/MaterialTestFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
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
} // namespace
