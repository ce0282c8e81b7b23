// Halos, lens flares and projectors in whole camera renders on the real OpenGL device under Mesa,
// drawn with the default resources' shaders. The frame read back is compared with a picture the
// test computes from the vertices each effect writes, the texture it samples and the blend of its
// shader. Textures are point-sampled so that every pixel's texel is known; the cameras are
// orthographic with half height 1 at the origin looking along +z, so one world unit is 24 pixels
// and (0, 0) lies at pixel (32, 24).
//
// Flares fade out behind colliders through the occlusion ray the player installs; without a
// physics manager nothing occludes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "PlatformDependent/LinuxPlayer/PhysicsFlareOcclusion.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

using cameratest::CameraFrameScene;
using cameratest::DefaultShaderTextNamed;

namespace
{
const int kWidth = 64;
const int kHeight = 48;
const float kPixelsPerUnit = 24.0f;
const float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};
const float kWhite[4] = {1, 1, 1, 1};
const float kRed[4] = {1, 0, 0, 1};

int PixelX(float x)
{
    return static_cast<int>(std::lround(kWidth * 0.5f + x * kPixelsPerUnit));
}

int PixelY(float y)
{
    return static_cast<int>(std::lround(kHeight * 0.5f + y * kPixelsPerUnit));
}

// Bytes as the fixed-function stage multiplies them: the texture's value times the vertex colour.
float Modulate(float texel, uint8_t vertexByte)
{
    return texel * vertexByte / 255.0f;
}

// What an additive pass leaves over the background: the sum, clamped per channel.
void AddOnto(const float background[4], const float added[3], float out[4])
{
    for (int channel = 0; channel < 3; ++channel)
        out[channel] = std::min(1.0f, background[channel] + added[channel]);
    out[3] = 1.0f;
}

class FlareHaloProjectorFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    // The device's built-in texture environments ("_HaloFalloff", "_FlareTexture") come from the
    // shader layer when the device is made: as in the player, the layer is there before the device.
    static void SetUpTestSuite()
    {
        InstallShaderLayerServices();
        RenderTestSuite<kWidth, kHeight>::SetUpTestSuite();
    }

    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.moreClasses = {&ProvideHaloClasses, &ProvideLensFlareClasses, &ProvideProjectorClass,
                               &ProvideMeshClasses, &ProvideInputClasses, &ProvideDynamicsClasses};
        options.moreAssetClasses = {ClassID::Flare, ClassID::Mesh};
        options.managerSlots = {kHaloManagerSlot, kRenderSettingsSlot, kTimeManagerSlot};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        // Half a second a frame: a flare fades fully in within one render and out within two.
        m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
        m_Time->SetTime(1.0);
        m_Time->SetTime(1.5);
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        RemovePhysicsFlareOcclusion();
        GetFlareManager().SetFlareMaterial(nullptr);
        HaloManager::SetHaloMaterial(nullptr);
        m_Frame.Stop();
    }

    Material* MakeMaterial(const char* shaderText)
    {
        EXPECT_NE(shaderText, nullptr);
        Material* material = shaderText != nullptr ? Material::CreateMaterialFromText(shaderText, 0) : nullptr;
        EXPECT_NE(material, nullptr);
        return material;
    }

    // A point-sampled texture without mipmaps; pixels row by row from the bottom.
    Texture2D* MakeTexture(int width, int height, int format, const std::vector<ColorRGBAf>& pixels, int wrapMode)
    {
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        EXPECT_TRUE(texture->InitTexture(width, height, format, 0, 1));
        texture->SetPixels(0, 0, width, height, width * height, pixels.data());
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(wrapMode);
        texture->UpdateImageData();
        return texture;
    }

    Camera& MakeOrthographicCamera()
    {
        return m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBackground);
    }

    void RenderFrame() { m_Frame.RenderFrame(); }
    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance = 2)
    {
        m_Frame.ExpectFrame(expected, name, tolerance);
    }

    CameraFrameScene m_Frame;
    TimeManager* m_Time = nullptr;
};
} // namespace

// Two halos of radius 0.5 over the level's falloff texture, here four alpha-only texels (the kind
// the built-in falloff is). Each halo's fan spans its square with texture coordinates running 0..1
// across it, so each quarter shows one texel's alpha times the vertex colour, added onto the
// background. The left halo stands 10 units away (twice its radius and more: full colour); the
// right one 0.8 units away, where the colour is scaled by 153/256.
TEST_F(FlareHaloProjectorFrameTest, HalosAddTheirFalloffTimesTheirColourOverTheirSquares)
{
    const float falloff[2][2] = {{1.0f, 0.5f}, {0.25f, 0.75f}}; // [row from the bottom][column]
    std::vector<ColorRGBAf> texels;
    for (const auto& row : falloff)
    {
        for (float alpha : row)
            texels.push_back(ColorRGBAf(0, 0, 0, alpha));
    }
    RenderSettings* settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    GetGameManagerTable().managers[kRenderSettingsSlot] = settings;
    settings->SetHaloTexture(MakeTexture(2, 2, kTexFormatAlpha8, texels, kTexWrapClamp));
    settings->AwakeAfterLoad(0);

    HaloManager* manager = static_cast<HaloManager*>(CreateObjectOfClass(ClassID::HaloManager));
    GetGameManagerTable().managers[kHaloManagerSlot] = manager;
    HaloManager::SetHaloMaterial(MakeMaterial(DefaultShaderTextNamed("Hidden/Internal-Halo")));
    manager->AwakeAfterLoad(0);

    struct HaloCase
    {
        float x, y, distance;
        int k; // the fade out of 256; -1: the colour unscaled
    } halos[] = {{-0.75f, 0.25f, 10.0f, -1}, {0.75f, 0.25f, 0.8f, 153}};
    const float size = 0.5f;
    const ColorRGBA32 color(200, 100, 50, 255);
    for (const HaloCase& halo : halos)
        manager->UpdateHalo(manager->AddHalo(), Vector3f(halo.x, halo.y, halo.distance), color, size, 1);
    Camera& camera = MakeOrthographicCamera();
    RenderFrame();

    ExpectedPicture expected(kWidth, kHeight, kBackground);
    const int half = static_cast<int>(size * kPixelsPerUnit);
    for (const HaloCase& halo : halos)
    {
        const uint8_t channels[3] = {color.r, color.g, color.b};
        uint8_t vertex[3];
        for (int c = 0; c < 3; ++c)
            vertex[c] = static_cast<uint8_t>(halo.k < 0 ? channels[c] : (channels[c] * halo.k) >> 8);
        const int cx = PixelX(halo.x);
        const int cy = PixelY(halo.y);
        for (int row = 0; row < 2; ++row)
        {
            for (int column = 0; column < 2; ++column)
            {
                const float added[3] = {Modulate(falloff[row][column], vertex[0]),
                                        Modulate(falloff[row][column], vertex[1]),
                                        Modulate(falloff[row][column], vertex[2])};
                float quarter[4];
                AddOnto(kBackground, added, quarter);
                const int x0 = cx - half + column * half;
                const int y0 = cy - half + row * half;
                expected.FillRect(x0, y0, x0 + half, y0 + half, quarter);
            }
        }
    }
    ExpectFrame(expected, "Halos");
    camera.SetEnabled(false);
}

namespace
{
// A one-element flare: one image over the whole texture, a quad of half-size 0.5 at 10 units, its
// colour not tinted by the source and its size not zoomed, so only the fade scales its colour.
const float kFlareElementColor[4] = {1.0f, 0.8f, 0.6f, 1.0f};
// [row from the bottom][column], RGB.
const float kFlareTexels[2][2][3] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 1, 1}}};
const Vector3f kFlarePosition(0.25f, -0.25f, 10.0f);

// The background with the flare's quad added: each quarter of the quad shows one texel (the image
// rectangle is inset by half a texel, so with two texels a side the texel edges fall on the
// quad's middle) times the element colour faded by the brightness.
ExpectedPicture FlareFrame(float brightness)
{
    ExpectedPicture expected(kWidth, kHeight, kBackground);
    if (brightness <= 0.0f)
        return expected;
    const int half = 12;
    const int cx = PixelX(kFlarePosition.x);
    const int cy = PixelY(kFlarePosition.y);
    for (int row = 0; row < 2; ++row)
    {
        for (int column = 0; column < 2; ++column)
        {
            float added[3];
            for (int c = 0; c < 3; ++c)
            {
                const float tint = std::min(1.0f, std::max(0.0f, kFlareElementColor[c] * brightness));
                added[c] = Modulate(kFlareTexels[row][column][c], static_cast<uint8_t>(tint * 255.0f + 0.5f));
            }
            float quarter[4];
            AddOnto(kBackground, added, quarter);
            const int x0 = cx - half + column * half;
            const int y0 = cy - half + row * half;
            expected.FillRect(x0, y0, x0 + half, y0 + half, quarter);
        }
    }
    return expected;
}
} // namespace

// The flare drawn by a camera with a flare layer matches the quad its element writes. Without a
// physics manager nothing occludes it, whatever the player installed; with one, a box collider
// between the camera and the flare blocks the player's occlusion ray: the flare fades out, by 1.5
// times the frame's half second per render, and is gone in the second render.
TEST_F(FlareHaloProjectorFrameTest, AOneElementFlareMatchesItsQuadAndFadesOutBehindABoxCollider)
{
    InstallPhysicsFlareOcclusion();
    GetFlareManager().SetFlareMaterial(MakeMaterial(DefaultShaderTextNamed("Hidden/Internal-Flare")));
    std::vector<ColorRGBAf> texels;
    for (const auto& row : kFlareTexels)
    {
        for (const float* texel : row)
            texels.push_back(ColorRGBAf(texel[0], texel[1], texel[2], 1));
    }
    Flare* flare = static_cast<Flare*>(CreateObjectOfClass(ClassID::Flare));
    flare->SetTexture(MakeTexture(2, 2, kTexFormatARGB32, texels, kTexWrapClamp));
    flare->SetTextureLayout(2);
    flare->SetUseFog(false);
    FlareElement element;
    element.m_Size = 5.0f; // hundredths of the depth: 0.5 at 10 units
    element.m_Color = ColorRGBAf(kFlareElementColor[0], kFlareElementColor[1], kFlareElementColor[2],
                                 kFlareElementColor[3]);
    element.m_UseLightColor = false;
    element.m_Zoom = false;
    flare->SetElements({element});

    Camera& camera = MakeOrthographicCamera();
    camera.GetGameObjectPtr()->AddComponentInternal(static_cast<Component*>(CreateObjectOfClass(ClassID::FlareLayer)));
    GameObject& source = m_Frame.MakeGameObject("Flare", {"Transform"});
    source.QueryComponent<Transform>()->SetPosition(kFlarePosition);
    LensFlare* lensFlare = static_cast<LensFlare*>(CreateObjectOfClass(ClassID::LensFlare));
    source.AddComponentInternal(static_cast<Component*>(static_cast<Behaviour*>(lensFlare)));
    lensFlare->SetFlare(flare);
    const int handle = lensFlare->GetFlareHandle();
    ASSERT_GE(handle, 0);

    ASSERT_EQ(GetGameManager(kPhysicsManagerSlot), nullptr);
    RenderFrame();
    EXPECT_FLOAT_EQ(1.0f, (*GetFlareManager().GetFades(camera))[handle]) << "no physics manager: never occluded";
    ExpectFrame(FlareFrame(1.0f), "Flare_unoccluded");

    PhysicsManager* physics = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    GetGameManagerTable().managers[kPhysicsManagerSlot] = physics;
    physics->ResetToDefaults();
    physics->AwakeAfterLoad(0);
    GameObject& wall = m_Frame.MakeGameObject("Wall", {"Transform"});
    wall.QueryComponent<Transform>()->SetPosition(kFlarePosition * 0.5f);
    wall.AddComponentInternal(static_cast<Component*>(CreateObjectOfClass(ClassID::BoxCollider)));

    const float fadesOut[] = {0.25f, 0.0f};
    for (float fade : fadesOut)
    {
        SCOPED_TRACE(fade);
        RenderFrame();
        EXPECT_FLOAT_EQ(fade, (*GetFlareManager().GetFades(camera))[handle]);
        ExpectFrame(FlareFrame(fade), "Flare_behind_the_box_" + std::to_string(fade));
    }

    camera.SetEnabled(false);
    DestroyObjectImmediate(&wall);
    GetGameManagerTable().managers[kPhysicsManagerSlot] = nullptr;
    DeleteObject(physics);
}

namespace
{
// A mesh plane across x0..x1, y0..y1 whose front (clockwise as the camera sees it) faces -z, the
// camera: the projector's shader culls back faces.
Mesh* MakePlaneMesh(float x0, float y0, float x1, float y1)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    const Vector3f vertices[4] = {Vector3f(x0, y0, 0), Vector3f(x1, y0, 0), Vector3f(x1, y1, 0), Vector3f(x0, y1, 0)};
    const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    EXPECT_TRUE(mesh->SetVertices(vertices, 4));
    EXPECT_TRUE(mesh->SetNormals(normals, 4));
    EXPECT_TRUE(mesh->SetTriangles16(indices, 6, 0, false));
    return mesh;
}

const char kWhitePlaneShader[] = "Shader \"Test/WhitePlane\" {\nSubShader {\n  Pass {\n    Cull Off\n"
                                 "    Lighting Off\n    Color (1, 1, 1, 1)\n  }\n}\n}\n";
} // namespace

// A perspective projector at the camera's position throws a red cookie with a one-texel white
// border (clamped, so everything outside its frustum samples white) through the multiplying
// projector shader onto two white planes 5 units ahead. Its frustum meets them in the square
// x, y -0.5..0.5: the half on the left plane turns red, the half on the right plane, whose layer
// the projector ignores, stays white, and so does everything outside the frustum.
TEST_F(FlareHaloProjectorFrameTest, AProjectorTurnsItsFrustumRedOnAPlaneAndSparesTheIgnoredLayer)
{
    const int kIgnoredLayer = 9;
    const int cookieSize = 64;
    std::vector<ColorRGBAf> cookie(cookieSize * cookieSize, ColorRGBAf(1, 0, 0, 1));
    for (int y = 0; y < cookieSize; ++y)
    {
        for (int x = 0; x < cookieSize; ++x)
        {
            if (x == 0 || y == 0 || x == cookieSize - 1 || y == cookieSize - 1)
                cookie[y * cookieSize + x] = ColorRGBAf(1, 1, 1, 1);
        }
    }
    Material* projection = MakeMaterial(DefaultShaderTextNamed("Projector/Multiply"));
    projection->SetTexture(FastPropertyName("_ShadowTex"),
                           MakeTexture(cookieSize, cookieSize, kTexFormatARGB32, cookie, kTexWrapClamp));

    Material* white = MakeMaterial(kWhitePlaneShader);
    struct PlaneCase
    {
        const char* name;
        float x0, x1;
        int layer;
    } planes[] = {{"Receiver", -2.0f, 0.0f, 0}, {"Ignored", 0.0f, 2.0f, kIgnoredLayer}};
    for (const PlaneCase& plane : planes)
    {
        GameObject& object = m_Frame.MakeGameObject(plane.name, {"Transform", "MeshFilter", "MeshRenderer"});
        object.SetLayer(plane.layer);
        object.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
        object.QueryComponent<MeshFilter>()->SetMesh(MakePlaneMesh(plane.x0, -1.5f, plane.x1, 1.5f));
        MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(PPtr<Material>(white), 0);
    }

    GameObject& projectorObject = m_Frame.MakeGameObject("Projector", {"Transform"});
    Projector* projector = static_cast<Projector*>(CreateObjectOfClass(ClassID::Projector));
    projector->SetMaterial(projection);
    // tan(half the field of view) = 0.1: the frustum is 1 unit wide and high at 5 units.
    projector->SetFieldOfView(2.0f * std::atan(0.1f) * 57.29578f);
    projector->SetAspectRatio(1.0f);
    projector->SetNearClipPlane(1.0f);
    projector->SetFarClipPlane(20.0f);
    projector->SetIgnoreLayers(1u << kIgnoredLayer);
    projectorObject.AddComponentInternal(static_cast<Component*>(static_cast<Behaviour*>(projector)));
    // The shader's queue is the opaque 2000: the projection comes after the opaque planes.
    ASSERT_EQ(2501, projector->GetRegisteredQueue());

    Camera& camera = MakeOrthographicCamera();
    RenderFrame();

    ExpectedPicture expected(kWidth, kHeight, kWhite);
    expected.FillRect(PixelX(-0.5f), PixelY(-0.5f), PixelX(0.0f), PixelY(0.5f), kRed);
    ExpectFrame(expected, "Projector", 1);
    camera.SetEnabled(false);
}
