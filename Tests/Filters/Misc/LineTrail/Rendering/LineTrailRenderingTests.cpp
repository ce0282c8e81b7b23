// Lines and trails drawn by whole camera renders on the real OpenGL device under Mesa, with a
// vertex-colour shader. The expected pictures come from the strip formula column by column: the
// width and colour at a column are those at its share of the way along the strip. Pixels whose
// centre lies on a sloped edge (within 0.05 pixels) may go either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;

namespace
{
const int kStripWidth = 64;
const int kStripHeight = 48;
const float kStripBackground[4] = {0.1f, 0.2f, 0.3f, 1.0f};
const float kStripWhite[4] = {1, 1, 1, 1};

// The vertex colour, opaque (a white texture times the primary colour).
const char kStripTestShader[] = "Shader \"Test/StripFrames\" {\n"
                                "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
                                "SubShader { Pass {\n"
                                "  Cull Off Lighting Off ZWrite Off\n"
                                "  BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
                                "  SetTexture [_MainTex] { combine texture * primary }\n"
                                "} }\n"
                                "}\n";

// Orthographic, half height 1 over 48 pixels: 24 pixels a unit, the origin at pixel (32, 24).
const float kPixelsPerUnit = 24.0f;

struct StripKey
{
    float x;         // world x of the point (the strip runs along x at y = 0)
    float halfWidth; // world units
    float color[3];  // bytes / 255 as the strip's vertices carry them
};

// The strip over x from keys.front() to keys.back(), each column's half width and colour linear
// between the keys on either side of its centre. Pixels on a sloped edge take what the frame shows
// when that is one of the two candidates.
ExpectedPicture StripPicture(const std::vector<StripKey>& keys, const std::vector<uint8_t>& frame)
{
    ExpectedPicture picture(kStripWidth, kStripHeight, kStripBackground);
    for (int px = 0; px < kStripWidth; ++px)
    {
        const float x = (static_cast<float>(px) + 0.5f - 32.0f) / kPixelsPerUnit;
        const float lo = std::min(keys.front().x, keys.back().x), hi = std::max(keys.front().x, keys.back().x);
        if (x < lo || x > hi)
            continue;
        size_t k = 0;
        while (k + 2 < keys.size() && (keys[k + 1].x - x) * (keys[k + 1].x - keys[k].x) <= 0.0f)
            ++k;
        const StripKey& a = keys[k];
        const StripKey& b = keys[k + 1];
        const float f = (x - a.x) / (b.x - a.x);
        const float half = (a.halfWidth + (b.halfWidth - a.halfWidth) * f) * kPixelsPerUnit;
        float color[4] = {0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            color[c] = a.color[c] + (b.color[c] - a.color[c]) * f;
        for (int py = 0; py < kStripHeight; ++py)
        {
            const float distance = std::fabs(static_cast<float>(py) + 0.5f - 24.0f);
            if (std::fabs(distance - half) < 0.05f)
            {
                const uint8_t* actual = &frame[static_cast<size_t>(py * kStripWidth + px) * 4];
                bool isLine = true, isBackground = true;
                for (int c = 0; c < 3; ++c)
                {
                    isLine &= std::abs(actual[c] - ColorToByte(color[c])) <= 2;
                    isBackground &= std::abs(actual[c] - ColorToByte(kStripBackground[c])) <= 2;
                }
                if (isBackground)
                    continue;
                if (isLine)
                    picture.SetPixel(px, py, color);
                continue;
            }
            if (distance < half)
                picture.SetPixel(px, py, color);
        }
    }
    return picture;
}

StripKey Key(float x, float halfWidth, int r, int g, int b)
{
    return StripKey{x, halfWidth, {r / 255.0f, g / 255.0f, b / 255.0f}};
}

class LineTrailRenderingTest : public RenderTestSuite<kStripWidth, kStripHeight>
{
protected:
    static void SetUpTestSuite()
    {
        InstallShaderLayerServices();
        RenderTestSuite<kStripWidth, kStripHeight>::SetUpTestSuite();
    }

    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.moreClasses = {&ProvideInputClasses, &ProvideLineAndTrailClasses};
        options.managerSlots = {kTimeManagerSlot};
        m_Frame.Start(*s_Harness, kStripWidth, kStripHeight, options);
        m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
        GetGameManagerTable().managers[kTimeManagerSlot] = m_Time;
        m_Material = m_Frame.MakeMaterial(kStripTestShader);
        ASSERT_NE(nullptr, m_Material);
        m_Material->SetTexture(FastPropertyName("_MainTex"), m_Frame.MakeSolidTexture(kStripWhite));
    }

    void TearDown() override
    {
        if (s_Harness != nullptr)
            m_Frame.Stop();
    }

    template<class T>
    T& MakeStrip(const char* className)
    {
        GameObject& object = m_Frame.MakeGameObject(className, {"Transform", className});
        T& renderer = *object.template QueryComponent<T>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialAt(PPtr<Material>(m_Material), 0);
        return renderer;
    }

    CameraFrameScene m_Frame;
    Material* m_Material = nullptr;
    TimeManager* m_Time = nullptr;
};
} // namespace

// Three points across the view, red to blue, widths 0.2 to 0.4: the middle point is (128, 0, 128).
TEST_F(LineTrailRenderingTest, ALineRunsItsGradientAndWidthsAlongItsPoints)
{
    LineRenderer& line = MakeStrip<LineRenderer>("LineRenderer");
    line.SetVertexCount(3);
    line.SetPosition(0, Vector3f(-1.0f, 0.0f, 5.0f));
    line.SetPosition(1, Vector3f(0.0f, 0.0f, 5.0f));
    line.SetPosition(2, Vector3f(1.0f, 0.0f, 5.0f));
    line.SetWidth(0.2f, 0.4f);
    line.SetColors(ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 1));
    Camera& camera = m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor,
                                                    kStripBackground);
    m_Frame.RenderFrame();
    const ExpectedPicture expected =
        StripPicture({Key(-1.0f, 0.1f, 255, 0, 0), Key(0.0f, 0.15f, 128, 0, 128), Key(1.0f, 0.2f, 0, 0, 255)},
                     s_Harness->ReadFrame());
    m_Frame.ExpectFrame(expected, "LineGradient", 2);
    camera.SetEnabled(false);
}

// A trail behind an object moved right along x one unit a frame, its gradient red at the object
// to blue at the end: the strip starts at the object, runs back to the oldest point still alive,
// and that point drops in the first frame after its time has run out.
TEST_F(LineTrailRenderingTest, ATrailFollowsItsObjectAndDropsItsOldestPointOnTime)
{
    TrailRenderer& trail = MakeStrip<TrailRenderer>("TrailRenderer");
    trail.SetTime(2.0f);
    trail.SetStartWidth(0.25f);
    trail.SetEndWidth(0.5f);
    const ColorRGBA32 keys[5] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(191, 0, 64, 255),
                                 ColorRGBA32(128, 0, 128, 255), ColorRGBA32(64, 0, 191, 255),
                                 ColorRGBA32(0, 0, 255, 255)};
    std::copy(keys, keys + 5, trail.GetColors().m_Color);
    Transform& transform = *trail.QueryComponent<Transform>();
    Camera& camera = m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor,
                                                    kStripBackground);
    // The colour the strip formula gives point i of n.
    auto colourAt = [&](int i, int n, float* out) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const int a = static_cast<int>(262143.0f * t);
        const int j = a >> 16, f = (a >> 8) & 255;
        const uint8_t* c0 = &keys[j].r;
        const uint8_t* c1 = &keys[j + 1].r;
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<float>((c0[c] * (256 - f) + c1[c] * f) / 256) / 255.0f;
    };
    // Frames at times 0, 0.5, … with the object at x = −2.25 + 0.5 × frame; the points live 2 s,
    // so from frame 5 on the point recorded 2.5 s before is gone and the one of 2 s before stays.
    size_t sizes[8];
    for (int frame = 0; frame < 8; ++frame)
    {
        m_Time->SetTime(0.5 * frame);
        transform.SetPosition(Vector3f(-2.25f + 0.5f * static_cast<float>(frame), 0.0f, 5.0f));
        m_Frame.RenderFrame();
        sizes[frame] = trail.GetPoints().size();
    }
    EXPECT_EQ((std::vector<size_t>{1, 2, 3, 4, 5, 5, 5, 5}), std::vector<size_t>(sizes, sizes + 8));
    // The last frame: the object at 1.25 and the points of times 3, 2.5, 2 and 1.5 behind it, at
    // 0.75 … −0.75, under a camera that sees x in −1.333 … 1.333.
    const int n = 5;
    std::vector<StripKey> strip;
    for (int i = 0; i < n; ++i)
    {
        float colour[3];
        colourAt(i, n, colour);
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        strip.push_back(StripKey{1.25f - 0.5f * static_cast<float>(i), 0.5f * (0.25f + 0.25f * t),
                                 {colour[0], colour[1], colour[2]}});
    }
    const ExpectedPicture expected = StripPicture(strip, s_Harness->ReadFrame());
    m_Frame.ExpectFrame(expected, "TrailGradient", 2);
    camera.SetEnabled(false);
}
