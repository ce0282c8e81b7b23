#pragma once

// The fixture of material and name-map tests: the shader layer on a recording OpenGL device, the
// engine's class list with the texture, shader and material classes, and a ScriptMapper in its
// manager slot with the shader language's lookup installed. Every object a test made is deleted
// after it, then the default shader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/korvex/Library/ShaderLookup.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

class MaterialTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        ASSERT_NE(nullptr, m_Mapper);
        m_SavedMapper = GetGameManagerTable().managers[kScriptMapperSlot];
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        InstallScriptMapperShaderLookup();
    }

    void TearDown() override
    {
        SetFindShaderByName(nullptr);
        GetGameManagerTable().managers[kScriptMapperSlot] = m_SavedMapper;
        // Materials leave their shaders' lists before the shaders go.
        for (int32_t id : m_Objects)
        {
            if (Material* material = DynamicObjectCast<Material>(FindObjectByInstanceID(id)))
                DeleteObject(material);
        }
        for (int32_t id : m_Objects)
            DeleteObject(FindObjectByInstanceID(id));
        m_Objects.clear();
        DeleteObject(m_Mapper);
        CleanupDefaultShader();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // A shader parsed from the text, deleted after the test; registered in the name map under
    // the name its text gives when `mapped`.
    Shader& NewShader(const std::string& text, bool mapped = true)
    {
        Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
        m_Objects.push_back(shader->GetInstanceID());
        shader->SetScript(text, false);
        if (mapped)
            m_Mapper->AddShader(shader, shader->GetName());
        return *shader;
    }

    Material& NewMaterial(Shader* shader)
    {
        return Track(Material::CreateMaterial(shader, 0));
    }

    // Deleted after the test.
    Material& Track(Material* material)
    {
        m_Objects.push_back(material->GetInstanceID());
        return *material;
    }

    ScriptMapper& Mapper() { return *m_Mapper; }

private:
    GraphicsCaps m_SavedCaps;
    ScriptMapper* m_Mapper = nullptr;
    GameManager* m_SavedMapper = nullptr;
    std::vector<int32_t> m_Objects;
};

// A shader text with one property declaration and one pass that shows it.
inline std::string ShaderWithProperty(const std::string& name, const std::string& declaration,
                                      const std::string& tags = std::string())
{
    return "Shader \"" + name + "\" { Properties { " + declaration + " } SubShader { " + tags +
           " Pass { Color [_Color] } } }";
}
