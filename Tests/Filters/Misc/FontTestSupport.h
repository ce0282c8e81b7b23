#pragma once

// Shared by the font and text tests: the engine's class list with the scene, graphics, mesh and
// font classes as the player provides them, the shader layer with a recording device current,
// and the DejaVu-only font configuration. Objects a test makes are deleted at its end.

#include <gtest/gtest.h>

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
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/DejaVuFonts.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/korvex/ShaderLayerFixture.h"

namespace fonttest
{
class FontTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideMeshClasses());
        ASSERT_TRUE(ProvideFontClass());
        ASSERT_TRUE(ProvideMoreClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Object::RunClassInitializers();
        handler.BuildMessageTables();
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
