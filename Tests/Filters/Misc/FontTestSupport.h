#pragma once

// Shared by the font and text tests: the engine's class list with the scene, graphics, mesh and
// font classes as the player provides them, the shader layer with a recording device current,
// and the DejaVu-only font configuration. Objects a test makes are deleted at its end. The
// built-in resources file with its font rows can be written and read back as a data folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/TestSupport/EngineClassTables.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"
#include "Tools/DefaultResources/BuiltinFontWriter.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace fonttest
{
// The engine's class list with the transform, scene, graphics, mesh and font classes and those
// provideMore() adds, and the message tables built over it. Use with ASSERT_NO_FATAL_FAILURE.
template<class ProvideMore>
void StartFontClasses(ProvideMore provideMore)
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
    ASSERT_TRUE(ProvideSceneClasses());
    ASSERT_TRUE(ProvideGraphicsClasses());
    ASSERT_TRUE(ProvideMeshClasses());
    ASSERT_TRUE(ProvideFontClass());
    ASSERT_TRUE(provideMore());
    engineclasses::BuildClassAndMessageTables();
}

// The built-in resources file with its font rows, written into a temporary folder and read back
// through a persistent manager as the player reads a data folder (needs the shader and material
// classes). Unload deletes what was read from it and removes the folder; so does the destructor.
class BuiltinFontFolder
{
public:
    ~BuiltinFontFolder() { Unload(); }

    // Use with ASSERT_NO_FATAL_FAILURE.
    void Load(const char* folderPrefix)
    {
        m_Folder = testfolder::MakeTemporaryFolder(folderPrefix);
        ASSERT_FALSE(m_Folder.empty());
        {
            DefaultResourcesWriter resources;
            BuiltinFontWriter font;
            DataFolderWriter folder;
            SerializedFileWriter& file = folder.AddFile(kDefaultResourcesFileName);
            ASSERT_TRUE(resources.AddTo(file));
            ASSERT_TRUE(font.AddTo(resources, file));
            ASSERT_TRUE(folder.Write(m_Folder));
        }
        m_Manager.reset(new PathTablePersistentManager(2));
        m_Manager->SetPathRemap(kDefaultResourcesPath, m_Folder + "/" + kDefaultResourcesFileName);
        // As the player's start-up does: the table names its rows through the manager.
        SetPersistentInstanceIDQuery(&GetPersistentInstanceIDForLocalID);
        InitializeBuiltinResources();
        ResetBuiltinFontForTests();
    }

    void Unload()
    {
        if (m_Manager != nullptr)
        {
            for (int32_t classID : {ClassID::Font, ClassID::Material, ClassID::Object})
            {
                std::vector<Object*> objects;
                Object::CollectObjectsOfClass(classID, &objects);
                for (Object* object : objects)
                    if (object->GetInstanceID() > 0)
                        DeleteObject(object);
            }
            SetPersistentInstanceIDQuery(nullptr);
            m_Manager.reset();
            GetBuiltinResourceTable().Initialize();
        }
        ResetBuiltinFontForTests();
        if (!m_Folder.empty())
            testfolder::RemoveFolder(m_Folder);
        m_Folder.clear();
    }

private:
    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Manager;
};

class FontTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartFontClasses([this] { return ProvideMoreClasses(); }));
        ResetBuiltinFontForTests();
    }

    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            DeleteObject(FindObjectByInstanceID(*it));
        m_Created.clear();
        Object::RunClassCleanups();
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        GetMessageHandler().Cleanup();
        ResetClassRegistryForTests();
        ShaderLayerTest::TearDown();
    }

    // Suites that need more of the engine's classes provide them here.
    virtual bool ProvideMoreClasses() { return true; }

    template<class T>
    T* Create()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        if (object != nullptr)
        {
            object->ResetToDefaults();
            m_Created.push_back(object->GetInstanceID());
        }
        return object;
    }

    // A grid font of countX × countY cells starting at offset, over a texture of the given size.
    Font* MakeGridFont(int countX, int countY, int offset, int textureSide = 256)
    {
        Font* font = Create<Font>();
        font->m_FontCountX = countX;
        font->m_FontCountY = countY;
        font->m_AsciiStartOffset = offset;
        Texture2D* texture = Create<Texture2D>();
        texture->InitTexture(textureSide, textureSide, kTexFormatAlpha8, 0, 1);
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return font;
    }

    // A dynamic font over the DejaVu file (empty: an installed font by its names), with its own texture.
    Font* MakeDynamicFont(const char* file, std::vector<std::string> names, int fontSize, float ascent = 0)
    {
        Font* font = Create<Font>();
        font->m_ConvertCase = kDynamicFont;
        font->m_GridFont = false;
        font->m_FontSize = fontSize;
        font->m_Ascent = ascent;
        font->m_FontNames = names;
        if (file != nullptr)
        {
            const std::vector<uint8_t> bytes = dejavu::ReadFontFile(file);
            font->m_FontData.assign(bytes.begin(), bytes.end());
        }
        Texture2D* texture = Create<Texture2D>();
        font->m_Texture.SetInstanceID(texture->GetInstanceID());
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return font;
    }

    std::vector<int32_t> m_Created;
    LogCapture m_Log;
};
} // namespace fonttest
