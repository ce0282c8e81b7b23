// Runs of equal lit cubes drawn by mesh renderers on the forward path on Mesa: the loop lets an
// object that joins the waiting batch with the same state as the one before it skip setting its
// pass up again. These frames prove that a cube whose draw needs values of its own (a property
// block, an extra pixel light) still shows them amid such a run, that its neighbours do not take
// them, and that nothing of one frame's set-up carries into the next. Each cube's colour is
// checked at the pixel its centre projects to, against the colour its lighting gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/Camera/CameraFrameScene.h"
#include "Tests/Rendering/RenderTestSuite.h"

using cameratest::CameraFrameScene;

namespace
{
const int kWidth = 128;
const int kHeight = 64;
// The orthographic camera sees x in -2..2 and y in -1..1.
const float kHalfWidth = static_cast<float>(kWidth) / kHeight;
const float kBlackColor[4] = {0, 0, 0, 1};
const int kCubeCount = 7;
const float kCubeHalfSize = 0.2f;

// Base pass: the material's colour times the SH ambient plus the main directional light (both
// per vertex). Additive pass: the colour times the pixel light's colour, flat.
const char kLitColorShader[] =
    "Shader \"Test/LitColor\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform vec4 quarn_SHAr;\n"
    "uniform vec4 quarn_SHAg;\n"
    "uniform vec4 quarn_SHAb;\n"
    "uniform vec4 _Color;\n"
    "varying vec3 lit;\n"
    "void main() {\n"
    "  vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);\n"
    "  vec4 n1 = vec4(n, 1.0);\n"
    "  vec3 lighting = vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1));\n"
    "  lighting += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
    "  lit = _Color.rgb * lighting;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "varying vec3 lit;\n"
    "void main() { gl_FragColor = vec4(lit, 1.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardAdd\" }\n"
    "    Cull Off ZWrite Off ZTest LEqual Blend One One\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _LightColor0;\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = vec4(_Color.rgb * _LightColor0.rgb, 0.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";

// A cube of half size h around its origin, four vertices a face with the face's normal.
Mesh* MakeCubeMesh(float h)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> normals;
    std::vector<uint16_t> indices;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float side : {-1.0f, 1.0f})
        {
            Vector3f normal(0, 0, 0);
            normal[axis] = side;
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            const uint16_t base = static_cast<uint16_t>(vertices.size());
            for (int corner = 0; corner < 4; ++corner)
            {
                Vector3f p(0, 0, 0);
                p[axis] = side * h;
                p[u] = (corner == 1 || corner == 2) ? h : -h;
                p[v] = corner >= 2 ? h : -h;
                vertices.push_back(p);
                normals.push_back(normal);
            }
            for (uint16_t index : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<uint16_t>(base + index));
        }
    }
    EXPECT_TRUE(mesh->SetVertices(vertices.data(), static_cast<int>(vertices.size())));
    EXPECT_TRUE(mesh->SetNormals(normals.data(), static_cast<int>(normals.size())));
    EXPECT_TRUE(mesh->SetTriangles16(indices.data(), static_cast<int>(indices.size()), 0, false));
    return mesh;
}

struct Rgb
{
    float r, g, b;
};

class ForwardBatchStateFrameTest : public RenderTestSuite<kWidth, kHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        CameraFrameScene::Options options;
        options.moreClasses = {&ProvideMeshClasses};
        options.moreAssetClasses = {ClassID::Mesh};
        options.managerSlots = {kRenderSettingsSlot, kQualitySettingsSlot};
        m_Frame.Start(*s_Harness, kWidth, kHeight, options);
        m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
        ASSERT_NE(m_Settings, nullptr);
        GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
        QualitySettings* quality = static_cast<QualitySettings*>(CreateObjectOfClass(ClassID::QualitySettings));
        ASSERT_NE(quality, nullptr);
        GetGameManagerTable().managers[kQualitySettingsSlot] = quality;
        quality->SetPixelLightCount(1);
        SetAmbient(0.1f);
        m_Material = m_Frame.MakeMaterial(kLitColorShader);
        ASSERT_NE(m_Material, nullptr);
        m_Material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 1));
    }

    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        if (m_Camera != nullptr)
            m_Camera->SetEnabled(false);
        m_Frame.Stop();
    }

    void SetAmbient(float ambient) { m_Settings->SetAmbientLight(ColorRGBAf(ambient, ambient, ambient, 1)); }

    Light& MakeLight(const char* name, int type, const Vector3f& position, const ColorRGBAf& color, float intensity,
                     float range)
    {
        GameObject& object = m_Frame.MakeGameObject(name, {"Transform"});
        object.QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(object, ClassID::Light));
        light->SetType(type);
        light->SetColor(color);
        light->SetIntensity(intensity);
        light->SetRange(range);
        m_Settings->GetLightManager().UpdateLight(*light, light->GetLightListIndex());
        return *light;
    }

    // Cube i stands at x = -1.5 + 0.5 i, each one a little farther than the one before, so the
    // nearer-first order of the opaque pass draws them in index order, one batch with one material.
    static Vector3f CubeCentre(int i) { return Vector3f(-1.5f + 0.5f * i, 0.0f, 3.0f + 0.25f * i); }

    void MakeCubes()
    {
        Mesh* mesh = MakeCubeMesh(kCubeHalfSize);
        for (int i = 0; i < kCubeCount; ++i)
        {
            const std::string name = "Cube" + std::to_string(i);
            GameObject& object = m_Frame.MakeGameObject(name.c_str(), {"Transform", "MeshFilter", "MeshRenderer"});
            object.QueryComponent<Transform>()->SetPosition(CubeCentre(i));
            object.QueryComponent<MeshFilter>()->SetMesh(mesh);
            MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
            renderer.SetMaterialCount(1);
            renderer.SetMaterialAt(PPtr<Material>(m_Material), 0);
            m_Renderers.push_back(&renderer);
        }
        m_Camera = &m_Frame.MakeOrthographicCamera("Camera", 0, Rectf(0, 0, 1, 1), kCameraClearSolidColor,
                                                   kBlackColor);
        m_Camera->SetRenderingPath(kRenderingPathForward);
    }

    // Renders a frame and checks the 3 × 3 pixels around where the centre of each cube from
    // first to before last projects.
    void ExpectCubes(const std::vector<Rgb>& expected, const char* what, int first = 0, int last = kCubeCount)
    {
        m_Frame.RenderFrame();
        const std::vector<uint8_t> frame = s_Harness->ReadFrame();
        ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth * kHeight * 4));
        for (int i = first; i < last; ++i)
        {
            const Vector3f centre = CubeCentre(i);
            const int cx = static_cast<int>(std::floor((centre.x / kHalfWidth * 0.5f + 0.5f) * kWidth));
            const int cy = static_cast<int>(std::floor((centre.y * 0.5f + 0.5f) * kHeight));
            const float want[3] = {expected[i].r, expected[i].g, expected[i].b};
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const uint8_t* pixel = &frame[((cy + dy) * kWidth + cx + dx) * 4];
                    for (int c = 0; c < 3; ++c)
                    {
                        const int byte = static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, want[c])) * 255));
                        EXPECT_NEAR(pixel[c], byte, 3) << what << ": cube " << i << " channel " << c << " at ("
                                                       << cx + dx << ", " << cy + dy << ")";
                    }
                }
            }
        }
    }

    CameraFrameScene m_Frame;
    RenderSettings* m_Settings = nullptr;
    Material* m_Material = nullptr;
    Camera* m_Camera = nullptr;
    std::vector<MeshRenderer*> m_Renderers;
};
} // namespace

// Seven white cubes lit alike; the middle one's renderer carries a property block that makes it
// green. It is green in every frame: the cubes before it in the batch do not lend it their white
// set-up. A block's values stay in the material's sheet after its draw, so only the cubes drawn
// before it in the first frame are known to show the material's own white.
TEST_F(ForwardBatchStateFrameTest, APropertyBlockAmidARunOfEqualCubesColoursItsCubeInEveryFrame)
{
    // The sun looks along +z, straight at the cubes' front faces.
    MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 1, 1, 1), 0.2f, 10);
    MakeCubes();
    const int middle = kCubeCount / 2;
    m_Renderers[middle]->GetCustomProperties().AddVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));

    const float lit = 0.1f + 2 * 0.2f;
    std::vector<Rgb> expected(kCubeCount, Rgb{lit, lit, lit});
    expected[middle] = Rgb{0, lit, 0};
    ExpectCubes(expected, "first frame", 0, middle + 1);
    // The later frames are drawn with the batch's vertices kept from the first.
    ExpectCubes(expected, "second frame", middle, middle + 1);
    ExpectCubes(expected, "third frame", middle, middle + 1);
}

// Seven equal cubes under the sun; a red point light of small range reaches only the middle one,
// which gets an additive pass of its own. Only that cube is brighter (by the red light), and the
// cubes drawn after its passes show the plain base lighting.
TEST_F(ForwardBatchStateFrameTest, APixelLightOnOneOfARunOfEqualCubesBrightensOnlyThatCube)
{
    MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 1, 1, 1), 0.2f, 10);
    const int middle = kCubeCount / 2;
    // Just in front of the middle cube; the neighbours' boxes lie 0.3 and more away, beyond its range.
    Light& spark = MakeLight("Spark", kLightTypePoint, CubeCentre(middle) - Vector3f(0, 0, 0.3f),
                             ColorRGBAf(1, 0, 0, 1), 0.3f, 0.2f);
    spark.SetRenderMode(kLightRenderModeImportant);
    MakeCubes();

    const float lit = 0.1f + 2 * 0.2f;
    std::vector<Rgb> expected(kCubeCount, Rgb{lit, lit, lit});
    expected[middle] = Rgb{lit + 0.3f, lit, lit};
    ExpectCubes(expected, "first frame");
    ExpectCubes(expected, "second frame");
}

// The same cubes over three frames while the ambient and the sun change between frames: each
// frame shows its own lighting on every cube, the first of the run and the ones that join it.
TEST_F(ForwardBatchStateFrameTest, AmbientAndLightChangesBetweenFramesReachEveryCubeOfTheRun)
{
    Light& sun = MakeLight("Sun", kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 1, 1, 1), 0.2f, 10);
    MakeCubes();
    struct FrameCase
    {
        float ambient;
        ColorRGBAf sunColor;
    } frames[] = {
        {0.1f, ColorRGBAf(1, 1, 1, 1)},
        {0.3f, ColorRGBAf(1, 1, 1, 1)},
        {0.3f, ColorRGBAf(0, 0, 1, 1)},
        {0.05f, ColorRGBAf(1, 0, 0, 1)},
    };
    for (const FrameCase& frame : frames)
    {
        SetAmbient(frame.ambient);
        sun.SetColor(frame.sunColor);
        m_Settings->GetLightManager().UpdateLight(sun, sun.GetLightListIndex());
        const Rgb want{frame.ambient + 0.4f * frame.sunColor.r, frame.ambient + 0.4f * frame.sunColor.g,
                       frame.ambient + 0.4f * frame.sunColor.b};
        ExpectCubes(std::vector<Rgb>(kCubeCount, want),
                    ("ambient " + std::to_string(frame.ambient)).c_str());
    }
}
