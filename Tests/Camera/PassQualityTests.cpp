/*
 * Tests whether a shader pass may be drawn under the current quality settings. The fixture
 * registers the real engine classes, puts its own QualitySettings into the global manager table
 * and creates materials from shader text. The tests then switch soft vegetation, or empty the
 * table's slot, and ask IsPassAllowedByQuality about passes by index. The class registry, the
 * manager table and the graphics caps are global, so SetUp saves or resets them and TearDown puts
 * them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Real shaders and materials on the recording device, with the quality settings in their slot.
class PassQualityTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
        ResetClassRegistryForTests();
        // The class providers come before registration, and BuildClassRegistry before the first
        // CreateObjectOfClass, which looks classes up by ID.
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideSettingsManagerClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        m_SavedQuality = GetGameManagerTable().managers[kQualitySettingsSlot];
        m_Quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        ASSERT_NE(nullptr, m_Quality);
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_Quality;
    }

    void TearDown() override
    {
        // Takes the fixture's settings out of the table before they are deleted, so the slot never
        // holds a dangling pointer.
        GetGameManagerTable().managers[kQualitySettingsSlot] = m_SavedQuality;
        // Materials go before the shaders they were created from, and the registry is reset only
        // once the objects are gone.
        for (Material* material : m_Materials)
            DeleteObject(material);
        for (Shader* shader : m_Shaders)
            DeleteObject(shader);
        DeleteObject(m_Quality);
        CleanupDefaultShader();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // The fixture keeps both the shader and the material, so the returned reference stays valid
    // until TearDown and the caller must not delete it.
    Material& NewMaterial(const std::string& shaderText)
    {
        Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
        m_Shaders.push_back(shader);
        shader->SetScript(shaderText, false);
        m_Materials.push_back(Material::CreateMaterial(shader, 0));
        return *m_Materials.back();
    }

    QualitySettings* m_Quality = nullptr;

private:
    GraphicsCaps m_SavedCaps;
    GameManager* m_SavedQuality = nullptr;
    std::vector<Shader*> m_Shaders;
    std::vector<Material*> m_Materials;
};

// Pass 0 requires nothing, pass 1 soft vegetation; the second subshader's pass is never asked.
const char* const kVegetationShader =
    "Shader \"Vegetation\" { SubShader { Pass { } Pass { Tags { \"RequireOptions\" = \"SoftVegetation\" } } } "
    "SubShader { Pass { } Pass { } Pass { } } }";
} // namespace

TEST_F(PassQualityTest, PassesThatRequireSoftVegetationDrawOnlyWhenTheQualityLevelHasIt)
{
    Material& material = NewMaterial(kVegetationShader);
    const struct
    {
        bool softVegetation;
        int pass;
        bool allowed;
    } cases[] = {
        {false, 0, true},
        {true, 0, true},
        {false, 1, false},
        {true, 1, true},
    };
    for (const auto& c : cases)
    {
        // The setting is changed on the live object, so the same material gets a different answer
        // for pass 1 from one case to the next.
        m_Quality->SetSoftVegetation(c.softVegetation);
        EXPECT_EQ(c.softVegetation, IsSoftVegetationOn());
        EXPECT_EQ(c.allowed, IsPassAllowedByQuality(c.pass, material))
            << "pass " << c.pass << (c.softVegetation ? " with" : " without") << " soft vegetation";
    }

    // Without quality settings nothing is soft.
    GetGameManagerTable().managers[kQualitySettingsSlot] = nullptr;
    EXPECT_FALSE(IsSoftVegetationOn());
    // An absent manager counts as the feature being off, so pass 1 is refused while pass 0, which
    // requires nothing, is still allowed.
    EXPECT_FALSE(IsPassAllowedByQuality(1, material));
    EXPECT_TRUE(IsPassAllowedByQuality(0, material));
}

// A pass index from a caller that counted another subshader's passes must not read past the
// first subshader's list.
TEST_F(PassQualityTest, PassesTheFirstSubshaderDoesNotHaveAreRefusedWithAnError)
{
    Material& material = NewMaterial(kVegetationShader);
    // Turned on so that a refusal can't come from the missing quality option.
    m_Quality->SetSoftVegetation(true);
    // The first subshader has passes 0 and 1. Index 2 is the first one past them, though it would
    // exist in the second subshader, which has three.
    for (int pass : {-1, 2, 1000})
    {
        // A new capture for each index ties the single expected message to that index.
        LogCapture log;
        EXPECT_FALSE(IsPassAllowedByQuality(pass, material)) << pass;
        EXPECT_EQ(1, log.CountOf("Quality check of a pass the material's shader does not have")) << pass;
    }
}
