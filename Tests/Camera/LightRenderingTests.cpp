// A lit quad on the real OpenGL device under Mesa: a directional light and the level's ambient
// colour reach the device's fixed-function lighting through the light's device record and the
// vertex-light set-up, and the frame read back matches the fixed-function lighting equation
// computed here: device ambient (ambient × 0.5) × material ambient + N·L × colour × intensity ×
// material diffuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;

namespace
{
// The tests draw their rectangle from (4, 4) to (28, 20), which leaves a border of 4 pixels on
// each side where the background is compared too.
const int kWidth = 32;
const int kHeight = 24;

// The engine classes, message tables and render settings are rebuilt for each test, while the
// harness with its GL device comes from the suite. Device state that a test changes therefore has
// to be put back in TearDown.
class LightRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp at once, but GoogleTest still calls TearDown, which is
        // why that checks the harness again.
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        SetCurrentThreadAsMainThread();
        // The registry is emptied before the classes are provided, and built only after all of
        // them are registered; objects can be created from then on.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementations());
        ASSERT_TRUE(ProvideLightClasses());
        ASSERT_TRUE(ProvideRenderSettingsClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        GetMessageHandler().Cleanup();
        GetMessageHandler().InitializeMessageIdentifiers();
        // Light's class set-up runs after the message identifiers exist and before the tables are
        // built, so that the tables include what it adds.
        Light::InitializeClass();
        GetMessageHandler().BuildMessageTables();
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        // The tests set the ambient colour on this object, and SetupVertexLights is expected to
        // find it through the manager table.
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        Harness().ResetState();
        // The black background is the same colour that the expected pictures start from.
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        // Turns off the device lights from index 0 on, which means all of them.
        Device().DisableLights(0);
        Device().SetFFLighting(false, false, kColorMatDisabled);
        // The pointer is null if the test stopped before it made a light. The light goes while the
        // settings, message tables and class registry still exist.
        if (m_LightObject != nullptr)
            DestroyObjectImmediate(m_LightObject);
        GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
        DeleteObject(m_Settings);
        GetMessageHandler().Cleanup();
        ResetClassRegistryForTests();
    }

    // The light shines along the given forward vector, which must not be parallel to the up vector
    // (0, 1, 0), or no rotation can be built from the two. Call it once per test: m_LightObject
    // remembers a single object for TearDown.
    Light& MakeDirectionalLight(const Vector3f& forward)
    {
        m_LightObject = CreateGameObject("Sun", {"Transform"});
        Quaternionf rotation;
        EXPECT_TRUE(LookRotationToQuaternion(forward, Vector3f(0, 1, 0), &rotation));
        m_LightObject->QueryComponent<Transform>()->SetRotation(rotation);
        Light* light = static_cast<Light*>(AddComponent(*m_LightObject, ClassID::Light));
        light->SetType(kLightTypeDirectional);
        return *light;
    }

    RenderSettings* m_Settings = nullptr;
    GameObject* m_LightObject = nullptr;
};

TEST_F(LightRenderingTest, DirectionalLightOnALitQuadFollowsTheFixedFunctionEquation)
{
    const ColorRGBAf ambient(0.4f, 0.2f, 0.6f, 1.0f);
    const ColorRGBAf lightColor(1.0f, 0.5f, 0.25f, 1.0f);
    const float intensity = 0.75f;
    const float materialAmbient[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    const float materialDiffuse[4] = {0.8f, 1.0f, 0.6f, 1.0f};
    const float none[4] = {0, 0, 0, 0};
    // Shining down and away from the camera: the direction towards the light makes N·L = 0.8 with
    // the quad's normal (+z).
    const Vector3f forward(0.0f, -0.6f, -0.8f);
    // The forward vector has length 1 (0.36 + 0.64), so N·L is just its z with the sign turned.
    const float nDotL = 0.8f;

    // The ambient colour must be set before SetupVertexLights, which passes it on to the device.
    m_Settings->SetAmbientLight(ambient);
    Light& sun = MakeDirectionalLight(forward);
    sun.SetColor(lightColor);
    sun.SetIntensity(intensity);
    Light* lights[] = {&sun};
    SetupVertexLights(lights, 1);
    Device().SetFFLighting(true, false, kColorMatDisabled);
    // The two zero colours leave only the ambient and diffuse terms in the sum.
    Device().SetMaterial(materialAmbient, materialDiffuse, none, none, 0.0f);
    const float unlitColor[4] = {0, 1, 0, 1}; // ignored while lighting is on
    Harness().DrawRect(4, 4, 28, 20, unlitColor);

    const float ambientOnDevice[3] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f};
    const float lit[3] = {lightColor.r * intensity, lightColor.g * intensity, lightColor.b * intensity};
    float expected[4] = {0, 0, 0, materialDiffuse[3]};
    // Red is 0.2 * 1 + 0.8 * 0.75 * 0.8 = 0.68, green 0.1 * 0.5 + 0.8 * 0.375 * 1 = 0.35 and blue
    // 0.3 * 1 + 0.8 * 0.1875 * 0.6 = 0.39. None reaches the limit of 1, so an error in any term
    // changes the picture.
    for (int ch = 0; ch < 3; ++ch)
        expected[ch] = std::min(1.0f, ambientOnDevice[ch] * materialAmbient[ch] + nDotL * lit[ch] * materialDiffuse[ch]);
    ExpectedPicture picture(kWidth, kHeight, kBlack);
    picture.FillRect(4, 4, 28, 20, expected);
    const ImageComparison result = Harness().CompareFrame(picture, 3, "DirectionalLightOnALitQuad");
    EXPECT_EQ(0, result.mismatchCount) << "first at " << result.firstMismatchX << ", " << result.firstMismatchY
                                       << ": " << int(result.firstActual[0]) << " " << int(result.firstActual[1])
                                       << " " << int(result.firstActual[2]) << " expected "
                                       << int(result.firstExpected[0]) << " " << int(result.firstExpected[1]) << " "
                                       << int(result.firstExpected[2]);
}

TEST_F(LightRenderingTest, LightsPastTheGivenOnesAreSwitchedOff)
{
    const float materialWhite[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 0};
    m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
    // The light points straight at the quad and the material is white, so a light left on would
    // show at full strength.
    Light& sun = MakeDirectionalLight(Vector3f(0, 0, -1));
    Light* lights[] = {&sun};
    // Switches light 0 on first; without this call the empty list would have nothing to turn off.
    SetupVertexLights(lights, 1);
    // Then an empty list: the light goes off and only the (black) ambient remains.
    SetupVertexLights(nullptr, 0);
    Device().SetFFLighting(true, false, kColorMatDisabled);
    Device().SetMaterial(materialWhite, materialWhite, none, none, 0.0f);
    Harness().DrawRect(4, 4, 28, 20, materialWhite);
    // No rectangle is filled in: the quad is drawn, but must come out as black as the background.
    ExpectedPicture picture(kWidth, kHeight, kBlack);
    const ImageComparison result = Harness().CompareFrame(picture, 3, "LightsSwitchedOff");
    EXPECT_EQ(0, result.mismatchCount);
}
} // namespace
