// A resolution switch of the OpenGL player, drawn for real on Mesa's software rasteriser
// (headless, EGL): the screen manager makes the game window's context anew, and a texture
// uploaded before the switch must still draw afterwards, whether the new context shares the
// master's objects or, on a driver whose workarounds forbid sharing, nothing at all.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "PlatformDependent/LinuxPlayer/ScreenManagerWin.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/PlatformDependent/LinuxPlayer/ScriptedDisplaySystem.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
// The size serves as the requested resolution, the viewport and the captured area, so every pixel
// of the window is drawn and compared.
const int kSwitchedWidth = 32;
const int kSwitchedHeight = 24;

// Owns the device, the screen manager and the texture, and puts back the global state they touch.
// Members are destroyed in reverse order of declaration, so the display system, whose address the
// screen manager is given, is declared before it.
class ResolutionSwitchFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The software rasteriser and the EGL backend are chosen before the device is created,
        // because the device needs a context to start with.
        UseSoftwareGL();
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
        // The capabilities are a global that the test changes, so they are saved here and restored
        // in TearDown.
        m_SavedCaps = gGraphicsCaps;
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideRenderTextureClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        InstallPlayerGraphicsServices();
        PlayerPrefs::SetStore(&m_Prefs);
        m_Device.reset(CreateGfxDeviceGL());
        ASSERT_NE(nullptr, m_Device);
        SetGfxDevice(m_Device.get());
        m_System.settings = screentest::SettingsAt({{640, 480}, {800, 600}});
    }

    // Takes things down in order of dependence: the screen manager first, then a texture left over
    // by a failed test while the device is still set, then the device, which is unset before it is
    // destroyed so that the global never points at a dead one.
    void TearDown() override
    {
        m_Screen.reset();
        if (m_Texture != nullptr)
            DeleteObject(m_Texture);
        SetGfxDevice(nullptr);
        m_Device.reset();
        PlayerPrefs::SetStore(nullptr);
        RemovePlayerGraphicsServices();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
    }

    // A 2 × 2 texture of one colour, uploaded now, on the context current now.
    Texture2D& MakeTexture(const ColorRGBAf& color)
    {
        // The fixture keeps the pointer and a second call overwrites it, so the previous texture
        // must be deleted first, as the loop in the test does.
        m_Texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(m_Texture->InitTexture(2, 2, kTexFormatRGBA32));
        const ColorRGBAf colors[4] = {color, color, color, color};
        m_Texture->SetPixels(0, 0, 2, 2, 4, colors);
        m_Texture->UpdateImageData();
        return *m_Texture;
    }

    // The whole frame through one fixed-function texture stage, in white; what OpenGL then holds.
    std::vector<uint8_t> DrawTextured(Texture2D& texture)
    {
        GfxDevice& device = GetGfxDevice();
        Matrix4x4f identity;
        identity.SetIdentity();
        // With identity matrices the corners from -1 to 1 are already clip coordinates, so the
        // quad covers the viewport exactly.
        device.SetProjectionMatrix(identity);
        device.SetViewMatrix(identity);
        device.SetViewport(0, 0, kSwitchedWidth, kSwitchedHeight);
        device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);
        GfxDepthState depth;
        // Depth testing and culling are switched off so that neither can drop the quad; a wrong
        // pixel then points to the texture.
        depth.depthFunc = kFuncDisabled;
        device.SetDepthState(device.CreateDepthState(depth));
        GfxRasterState raster;
        raster.cullMode = kCullOff;
        device.SetRasterState(device.CreateRasterState(raster));
        device.SetShaders(nullptr, nullptr, nullptr);
        device.SetFFLighting(false, false, kColorMatDisabled);
        device.SetTexture(0, texture.GetTextureID(), kTexDim2D);
        // The other units are disabled so that only the texture in unit 0 colours the quad.
        for (int unit = 1; unit < gGraphicsCaps.maxTexUnits; ++unit)
            device.DisableTextureUnit(unit);
        const float black[4] = {0, 0, 0, 1};
        device.Clear(kGfxClearAll, black, 1.0f, 0);

        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateColor(1, 1, 1, 1);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const float* corner : corners)
        {
            // Maps the corner range -1 to 1 onto texture coordinates 0 to 1.
            device.ImmediateTexCoordAll((corner[0] + 1) / 2, (corner[1] + 1) / 2, 0);
            device.ImmediateVertex(corner[0], corner[1], 0);
        }
        device.ImmediateEnd();

        std::vector<uint8_t> pixels(static_cast<size_t>(kSwitchedWidth) * kSwitchedHeight * 4);
        device.FinishRendering();
        device.CaptureScreenshot(0, 0, kSwitchedWidth, kSwitchedHeight, pixels.data());
        return pixels;
    }

    GraphicsCaps m_SavedCaps;
    MemoryPlayerPrefsStore m_Prefs;
    screentest::ScriptedDisplaySystem m_System;
    std::unique_ptr<GfxDevice> m_Device;
    std::unique_ptr<ScreenManagerWin> m_Screen;
    Texture2D* m_Texture = nullptr;
};

TEST_F(ResolutionSwitchFrameTest, TexturesUploadedBeforeTheSwitchDrawOnTheNewContext)
{
    struct Case
    {
        const char* name;
        bool sharesNothing; // the driver workaround that forbids sharing with the master
    };
    const Case cases[] = {{"a context sharing the master's objects", false},
                          {"a context that shares nothing", true}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Set before the screen manager creates the window's context, since that is when sharing
        // is decided.
        gGraphicsCaps.gl.noFullscreenToggle = test.sharesNothing;
        // Uploaded while only the master exists, as a game's first textures are.
        Texture2D& texture = MakeTexture(ColorRGBAf(1, 0, 0, 1));
        ASSERT_EQ(GetMasterGraphicsContext(), GetCurrentGraphicsContext());

        m_Screen.reset(new ScreenManagerWin(&m_System));
        m_Screen->SetWindow(screentest::GameWindow());
        ASSERT_TRUE(m_Screen->SetResolution(kSwitchedWidth, kSwitchedHeight, false, 0));
        // Without this check the test could pass on the master context, where the texture was
        // uploaded, and prove nothing about the switch.
        ASSERT_NE(GetMasterGraphicsContext(), GetCurrentGraphicsContext());

        const std::vector<uint8_t> pixels = DrawTextured(texture);
        int wrong = 0;
        // Four bytes make a pixel, and alpha is not compared. Both the black of the clear and the
        // white of an untextured quad count as wrong, so a lost texture shows either way.
        for (size_t i = 0; i < pixels.size(); i += 4)
            wrong += pixels[i] != 255 || pixels[i + 1] != 0 || pixels[i + 2] != 0 ? 1 : 0;
        EXPECT_EQ(0, wrong) << "of " << pixels.size() / 4 << " pixels; the first is " << int(pixels[0]) << " "
                            << int(pixels[1]) << " " << int(pixels[2]);

        // The window's context is released and forgotten so that the next case uploads its texture
        // on the master context again, which its first ASSERT demands.
        m_Screen.reset();
        ReleaseWindowGraphicsContext();
        ForgetGraphicsContextWindow(screentest::GameWindow());
        DeleteObject(m_Texture);
        m_Texture = nullptr;
    }
}
} // namespace
