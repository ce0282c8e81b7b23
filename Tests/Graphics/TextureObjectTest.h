#pragma once

// The fixture of tests that make Texture2D objects: the shader layer, the engine's class list with
// the graphics classes, and the caps as they were; every texture a test made is deleted after it.
// A test suite changes the caps it needs after SetUp.

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

class TextureObjectTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
    }

    void TearDown() override
    {
        for (Texture2D* texture : m_Textures)
            DeleteObject(texture);
        m_Textures.clear();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // A new texture, deleted after the test.
    Texture2D& NewTexture2D()
    {
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        m_Textures.push_back(texture);
        return *texture;
    }

    // A new texture of class 28 or one of its subclasses, deleted after the test.
    template<class T>
    T& NewTextureOfClass()
    {
        T* texture = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        m_Textures.push_back(texture);
        return *texture;
    }

    GraphicsCaps m_SavedCaps;
    std::vector<Texture2D*> m_Textures;
};
