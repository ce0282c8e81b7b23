// Particles drawn by whole camera renders on the real OpenGL device under Mesa: particles given
// through WriteParticles in each render mode, with texture-sheet frames, rotation, the sorted
// mode's order, fixed axes and the size limit, under orthographic and perspective cameras. The
// expected pictures come from the quad corner formulas: every corner falls on a pixel edge.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;

namespace
{
const int kWidth = 64;
const int kHeight = 48;
const float kBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};
const float kWhite[4] = {1, 1, 1, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kYellow[4] = {1, 1, 0, 1};

// The texture times the vertex colour, opaque, over whatever is there.
const char kParticleTestShader[] =
    "Shader \"Test/ParticleFrames\" {\n"
    "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    "SubShader { Pass {\n"
    "  Cull Off Lighting Off ZWrite Off\n"
    "  BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "  SetTexture [_MainTex] { combine texture * primary }\n"
    "} }\n"
    "}\n";

// Orthographic, half height 1 over 48 pixels: 24 pixels a unit, the origin at pixel (32, 24).
int OrthoX(float x)
{
    return static_cast<int>(std::lround(32.0f + x * 24.0f));
}
int OrthoY(float y)
{
    return static_cast<int>(std::lround(24.0f + y * 24.0f));
}

// Four quadrants of a square around pixel (cx, cy) of half size h pixels.
void FillQuadrants(ExpectedPicture& picture, int cx, int cy, int h, const float* topLeft, const float* topRight,
                   const float* bottomLeft, const float* bottomRight)
{
    picture.FillRect(cx - h, cy, cx, cy + h, topLeft);
    picture.FillRect(cx, cy, cx + h, cy + h, topRight);
    picture.FillRect(cx - h, cy - h, cx, cy, bottomLeft);
    picture.FillRect(cx, cy - h, cx + h, cy, bottomRight);
}

ScriptParticle Drawn(const Vector3f& position, float size, float lifeShare = 1.0f,
                     const ColorRGBAf& color = ColorRGBAf(1, 1, 1, 1))
{
    ScriptParticle particle = {};
    particle.position = position;
    particle.size = size;
    particle.startEnergy = 10.0f;
    particle.energy = 10.0f * lifeShare;
    particle.color[0] = color.r;
    particle.color[1] = color.g;
    particle.color[2] = color.b;
    particle.color[3] = color.a;
    return particle;
}

class ParticleRenderingTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    static void SetUpTestSuite()
    {
        InstallShaderLayerServices();
        RenderTestSuite<kWidth, kHeight>::SetUpTestSuite();
    }

    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.moreClasses = {&ProvideMeshClasses, &ProvideInputClasses, &ProvideDynamicsClasses,
                               &ProvideParticleClasses};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        // Texels from the bottom row: red, green; then white, blue. The top-left cell is white,
        // so the sheet's first frame shows the particle's own colour.
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatARGB32, 0, 1));
        const ColorRGBAf texels[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 1}};
        texture->SetPixels(0, 0, 2, 2, 4, texels);
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(kTexWrapClamp);
        texture->UpdateImageData();
        m_Material = m_Frame.MakeMaterial(kParticleTestShader);
        ASSERT_NE(nullptr, m_Material);
        m_Material->SetTexture(FastPropertyName("_MainTex"), texture);
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    // A system at the position whose particles are the given ones, drawn in the mode.
    ParticleRenderer& MakeSystem(const char* name, const Vector3f& position, int mode,
                                 const std::vector<ScriptParticle>& particles, int tiles = 1, bool worldSpace = true)
    {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform", "EllipsoidParticleEmitter", "ParticleRenderer"});
        object.QueryComponent<Transform>()->SetPosition(position);
        EllipsoidParticleEmitter* emitter = object.QueryComponent<EllipsoidParticleEmitter>();
        emitter->SetEmit(false);
        emitter->useWorldSpace = worldSpace;
        emitter->maxSize = 2.0f;
        ParticleRenderer* renderer = object.QueryComponent<ParticleRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialAt(PPtr<Material>(m_Material), 0);
        renderer->m_StretchParticles = mode;
        renderer->m_UVAnimation.xTile = renderer->m_UVAnimation.yTile = tiles;
        renderer->BuildUVTiles();
        emitter->WriteParticles(particles.data(), static_cast<int>(particles.size()));
        emitter->UpdateEmitter(0.0f); // the frame step that tells the renderer
        return *renderer;
    }

    CameraFrameScene m_Frame;
    Material* m_Material = nullptr;
};
} // namespace

// Every mode in one orthographic frame, each particle's corners on pixel edges.
TEST_F(ParticleRenderingTest, EveryModeDrawsItsQuadsUnderAnOrthographicCamera)
{
    // Billboards: the whole texture upright, and turned a quarter (its top-left texel at the
    // quad's top-right).
    ScriptParticle turned = Drawn(Vector3f(-0.25f, 0.5f, 5.0f), 0.5f);
    turned.rotation = 90.0f;
    MakeSystem("billboard", Vector3f(0, 0, 0), kParticleBillboard, {Drawn(Vector3f(-0.75f, 0.5f, 5.0f), 0.5f), turned});
    // Forward: from the head along the velocity by lengthScale × size; frame 1 (blue) at 0.6 of life.
    ScriptParticle forward = Drawn(Vector3f(0.25f, 0.5f, 5.0f), 0.25f, 0.6f);
    forward.velocity = Vector3f(1, 0, 0);
    MakeSystem("forward", Vector3f(0, 0, 0), kParticleStretchedForward, {forward}, 2);
    // Stretched: back from the head; frame 2 (red) at 0.3 of life.
    ScriptParticle back = Drawn(Vector3f(-0.5f, -0.25f, 5.0f), 0.25f, 0.3f);
    back.velocity = Vector3f(1, 0, 0);
    MakeSystem("stretched", Vector3f(0, 0, 0), kParticleStretched, {back}, 2);
    // Sorted: the nearer yellow particle, first in the array, ends up drawn over the farther one.
    ParticleRenderer& sorted =
        MakeSystem("sorted", Vector3f(0, 0, 0), kParticleSortedBillboard,
                   {Drawn(Vector3f(0.0f, -0.25f, 4.0f), 0.5f, 1.0f, ColorRGBAf(1, 1, 0, 1)),
                    Drawn(Vector3f(0.0f, -0.25f, 6.0f), 0.5f, 1.0f, ColorRGBAf(0, 1, 1, 1))},
                   2);
    // Horizontal, in the frame of an object turned up a quarter about x: its z axis is world −y.
    ParticleRenderer& flat = MakeSystem("horizontal", Vector3f(0.75f, -0.25f, 5.0f), kParticleHorizontalBillboard,
                                        {Drawn(Vector3f(0, 0, 0), 0.5f)}, 1, false);
    flat.QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.5707964f));
    // Vertical: upright across the camera's view, like an upright billboard here.
    MakeSystem("vertical", Vector3f(0, 0, 0), kParticleVerticalBillboard, {Drawn(Vector3f(-0.75f, -0.75f, 5.0f), 0.5f)});
    // A mode outside 0..5 draws as a billboard.
    MakeSystem("unknown", Vector3f(0, 0, 0), 9, {Drawn(Vector3f(0.25f, -0.75f, 5.0f), 0.5f)});

    Camera& camera = m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor, kBackground);
    m_Frame.RenderFrame();

    ExpectedPicture expected(kWidth, kHeight, kBackground);
    FillQuadrants(expected, OrthoX(-0.75f), OrthoY(0.5f), 6, kWhite, kBlue, kRed, kGreen);
    FillQuadrants(expected, OrthoX(-0.25f), OrthoY(0.5f), 6, kRed, kWhite, kGreen, kBlue);
    expected.FillRect(OrthoX(0.25f), OrthoY(0.375f), OrthoX(0.75f), OrthoY(0.625f), kBlue);
    expected.FillRect(OrthoX(-1.0f), OrthoY(-0.375f), OrthoX(-0.5f), OrthoY(-0.125f), kRed);
    expected.FillRect(OrthoX(-0.25f), OrthoY(-0.5f), OrthoX(0.25f), OrthoY(0.0f), kYellow);
    FillQuadrants(expected, OrthoX(0.75f), OrthoY(-0.25f), 6, kRed, kGreen, kWhite, kBlue);
    FillQuadrants(expected, OrthoX(-0.75f), OrthoY(-0.75f), 6, kWhite, kBlue, kRed, kGreen);
    FillQuadrants(expected, OrthoX(0.25f), OrthoY(-0.75f), 6, kWhite, kBlue, kRed, kGreen);
    m_Frame.ExpectFrame(expected, "EveryMode", 2);

    // The sort stays in the emitter's array: farthest first.
    const ParticleArray& order = sorted.QueryComponent<EllipsoidParticleEmitter>()->GetParticles();
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(6.0f, order[0].position.z);
    camera.SetEnabled(false);
}

// Under a perspective camera a particle keeps its world size with distance, up to the limit of
// its share of the viewport width at its depth.
TEST_F(ParticleRenderingTest, PerspectiveSizesFollowDepthUpToTheViewportShare)
{
    // A 90° vertical field of view over 48 pixels: at distance d, 24 / d pixels a unit.
    MakeSystem("near", Vector3f(0, 0, 0), kParticleBillboard, {Drawn(Vector3f(0.5f, 0.0f, 2.0f), 0.5f)});
    // Size 1 at distance 2, but the limit there is 0.125 of the viewport's 2.667 units: 0.333 wide.
    ParticleRenderer& limited =
        MakeSystem("limited", Vector3f(0, 0, 0), kParticleBillboard, {Drawn(Vector3f(-0.5f, 0.0f, 2.0f), 1.0f)});
    limited.m_MaxParticleSize = 0.125f;
    MakeSystem("far", Vector3f(0, 0, 0), kParticleBillboard, {Drawn(Vector3f(0.0f, 1.0f, 4.0f), 1.0f)});

    Camera& camera = m_Frame.MakeCamera("Perspective");
    camera.SetOrthographic(false);
    camera.SetFieldOfView(90.0f);
    camera.SetNearClipPlane(0.3f);
    camera.SetFarClipPlane(100.0f);
    camera.SetClearFlags(kCameraClearSolidColor);
    camera.SetBackgroundColor(ColorRGBAf(kBackground[0], kBackground[1], kBackground[2], kBackground[3]));
    m_Frame.RenderFrame();

    ExpectedPicture expected(kWidth, kHeight, kBackground);
    FillQuadrants(expected, 32 + 6, 24, 3, kWhite, kBlue, kRed, kGreen);   // 0.5 wide at distance 2: 6 pixels
    FillQuadrants(expected, 32 - 6, 24, 4, kWhite, kBlue, kRed, kGreen);   // clamped to 0.667 × 12
    FillQuadrants(expected, 32, 24 + 6, 3, kWhite, kBlue, kRed, kGreen);   // 1 wide at distance 4
    m_Frame.ExpectFrame(expected, "Perspective", 2);
    camera.SetEnabled(false);
}
