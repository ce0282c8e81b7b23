/*
 * Builds small scenes on a real graphics device, renders them through the engine's cameras and
 * compares the frame with an expected picture. Start brings up the engine through the camera test
 * fixture, then adds the scene, shader services, built-in textures and, on request, a script
 * mapper with the default shaders. The functions that make objects or render go through that
 * engine, so they may only be used between Start and Stop. RenderFrame draws and ExpectFrame then
 * compares. Stop takes everything down in an order that removes users before the things they use.
 */
#include "Tests/Camera/CameraFrameScene.h"

#include <gtest/gtest.h>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tests/Rendering/RenderTestFrame.h"

using rendertest::kBlack;

namespace cameratest
{
// Builds the text of a one-pass shader that draws a constant colour. Culling is off, so quads of
// either winding show. `extra` is inserted inside the SubShader ahead of the pass and has to bring
// its own line breaks. Numbers are written with six decimals, so 0.5 becomes 0.500000.
std::string ConstantShader(const std::string& name, const float color[4], const std::string& extra)
{
    return "Shader \"" + name + "\" {\nSubShader {\n" + extra + "  Pass {\n    Cull Off\n    Lighting Off\n" +
           "    Color (" + std::to_string(color[0]) + ", " + std::to_string(color[1]) + ", " +
           std::to_string(color[2]) + ", " + std::to_string(color[3]) + ")\n  }\n}\n}\n";
}

// The name must match exactly; an unknown one gives null. The result points at the table's own
// text, so the caller must not free it.
const char* DefaultShaderTextNamed(const std::string& name)
{
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        if (name == entry.shaderName)
            return entry.text;
    }
    return nullptr;
}

// The camera fixture's engine, drawing on the current (real) device instead of a recording one.
struct CameraFrameScene::Engine : CameraTestBase
{
    explicit Engine(const std::vector<bool (*)()>& moreClasses) : m_MoreClasses(moreClasses) {}
    void ProvideMoreClasses() override
    {
        // A failed ASSERT leaves only this function: the remaining providers are skipped, but the
        // caller goes on.
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideRenderSettingsClasses());
        ASSERT_TRUE(ProvideLightClasses());
        for (bool (*provide)() : m_MoreClasses)
            ASSERT_TRUE(provide());
    }
    void RegisterMoreClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
    }
    void Start()
    {
        // Set before SetUp, so that setup already sees the choice of device.
        m_UseRecordingDevice = false;
        SetUp();
    }
    void Stop() { TearDown(); }
    // GoogleTest makes this pure virtual, so an empty body is needed to create an Engine at all.
    // No test runner drives it; Start and Stop call SetUp and TearDown by hand.
    void TestBody() override {}
    using CameraTestBase::MakeCamera;
    using CameraTestBase::MakeGameObject;
    using CameraTestBase::Manager;
    using CameraTestBase::m_Log;

    std::vector<bool (*)()> m_MoreClasses;
};

// Constructor and destructor are defined here because Engine is complete only in this place, and
// the owning pointer needs the full type to delete it. The destructor does not run Stop, so the
// user of the scene has to call it.
CameraFrameScene::CameraFrameScene() = default;
CameraFrameScene::~CameraFrameScene() = default;

void CameraFrameScene::Start(RenderTestHarness& harness, int width, int height, const Options& options)
{
    m_Harness = &harness;
    // Kept for Stop, which needs the manager slots and the extra asset classes.
    m_Options = options;
    m_Engine.reset(new Engine(options.moreClasses));
    m_Engine->Start();
    m_Scene = CreateObjectOfClass(ClassID::Scene);
    // The scene is entered in the manager table by hand, so Stop has to clear the slot and delete
    // the scene itself.
    GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
    InstallShaderLayerServices();
    InitShaderGlobals();
    CreateBuiltinTextures();
    SetGlobalShaderKeywords(0);
    if (options.builtinShaders)
    {
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        ASSERT_NE(nullptr, m_Mapper);
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        for (const DefaultShaderText& entry : GetDefaultShaderTexts())
        {
            // The material is made only to get a shader out of the text. Nothing here keeps it;
            // Stop finds it by class and deletes it.
            Material* material = Material::CreateMaterialFromText(entry.text, 0);
            ASSERT_NE(nullptr, material) << entry.shaderName;
            m_Mapper->AddShader(material->GetShader(), entry.shaderName);
        }
    }
    // The cameras' window and the device viewport get the same size. The clear below gives pixels
    // that no camera draws a known colour.
    m_Engine->Manager().SetWindowRect(Rectf(0, 0, static_cast<float>(width), static_cast<float>(height)));
    harness.ResetState();
    harness.GetDevice().SetViewport(0, 0, width, height);
    harness.GetDevice().Clear(kGfxClearAll, kBlack, 1.0f, 0);
}

void CameraFrameScene::Stop()
{
    // The engine pointer is null before Start and after a finished Stop, so an extra call does
    // nothing.
    if (m_Engine == nullptr)
        return;
    // Unbound first, so that no render texture is still the active target when the buffers are
    // released.
    RenderTexture::SetActive(nullptr);
    GetRenderBufferManager().Cleanup();
    m_Engine->Stop();
    FlushAllCullers();
    // Cleared only after the engine's teardown, because MakeQuad hands renderers the plain
    // addresses of these meshes.
    m_Meshes.clear();
    for (int32_t slot : m_Options.managerSlots)
    {
        GameManager* manager = GetGameManagerTable().managers[slot];
        // The slot is emptied before the manager is deleted, so the table does not point at a dead
        // object. These managers belong to Stop and must not be deleted elsewhere.
        GetGameManagerTable().managers[slot] = nullptr;
        DeleteObject(manager);
    }
    // Materials come first because they refer to the shaders and textures that follow. Extra
    // classes are appended, so they are deleted after these three.
    std::vector<int32_t> assetClasses = {ClassID::Material, ClassID::Shader, ClassID::Texture};
    assetClasses.insert(assetClasses.end(), m_Options.moreAssetClasses.begin(), m_Options.moreAssetClasses.end());
    for (int32_t classID : assetClasses)
    {
        std::vector<Object*> objects;
        // The objects are gathered in a separate list first, so deleting them does not disturb the
        // search.
        Object::CollectObjectsOfClass(classID, &objects);
        for (Object* object : objects)
            DeleteObject(object);
    }
    // Set only when Start was asked for the built-in shaders.
    if (m_Mapper != nullptr)
    {
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        DeleteObject(m_Mapper);
        m_Mapper = nullptr;
    }
    GetGameManagerTable().managers[kSceneSlot] = nullptr;
    DeleteObject(m_Scene);
    m_Scene = nullptr;
    // Frees the fixture object, whose teardown already ran above, and makes the pointer null,
    // which is what the check at the top of Stop relies on.
    m_Engine.reset();
    ForgetBuiltinTextures();
    CleanupDefaultShader();
    RemoveShaderLayerServices();
    SetGlobalShaderKeywords(0);
    // Resets the default for each texture dimension, so none goes on naming a texture that is
    // gone.
    for (int dimension = 0; dimension < kTexDimCount; ++dimension)
        SetDefaultTextureID(dimension, 0);
    ResetShaderPropertyServices();
}

Material* CameraFrameScene::MakeMaterial(const std::string& shaderText)
{
    Material* material = Material::CreateMaterialFromText(shaderText, 0);
    // ASSERT can't be used in a function that returns a value, so after a failure the caller still
    // receives the null.
    EXPECT_NE(material, nullptr);
    return material;
}

// Each mesh is allocated on its own, so the returned reference stays valid when more meshes are
// added. It lasts until Stop.
ArraysMesh& CameraFrameScene::NewMesh()
{
    m_Meshes.emplace_back(new ArraysMesh());
    return *m_Meshes.back();
}

// Makes a game object with a quad from (x0, y0) to (x1, y1) in its local space. The transform
// holds only the distance along z, so the corners are also the world x and y. Pass x0 < x1 and y0
// < y1, or the half sizes of the box below turn negative.
TestRenderer& CameraFrameScene::MakeQuad(const std::string& name, float x0, float y0, float x1, float y1,
                                         float distance, Material* material, int layer, bool frontFacing)
{
    ArraysMesh& mesh = NewMesh();
    // Mirrored along x, the triangles wind the other way round.
    ArraysMesh::MakeQuad(mesh, frontFacing ? x1 : x0, y0, frontFacing ? x0 : x1, y1, 0xFFFFFFFFu);
    GameObject& object = m_Engine->MakeGameObject(name.c_str(), {"Transform"});
    object.SetLayer(layer);
    object.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, distance));
    TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
    renderer->SetMesh(&mesh);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(PPtr<Material>(material), 0);
    object.AddComponentInternal(renderer);
    // The box is given as centre and half size. For x0 = -1 and x1 = 0.5 the centre is -0.25 and
    // the half width 0.75. It is computed from the unmirrored corners, so frontFacing does not
    // affect it, and the 0.01 keeps it from being flat.
    renderer->SetLocalBox(AABB(Vector3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, 0),
                               Vector3f((x1 - x0) * 0.5f, (y1 - y0) * 0.5f, 0.01f)));
    return *renderer;
}

// The projection is orthographic with a fixed size, so a quad's distance decides what it covers or
// hides but not how large it appears.
Camera& CameraFrameScene::MakeOrthographicCamera(const char* name, float depth, const Rectf& rect,
                                                 uint32_t clearFlags, const float background[4], uint32_t cullingMask)
{
    Camera& camera = m_Engine->MakeCamera(name);
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(1);
    camera.SetNormalizedViewportRect(rect);
    camera.SetClearFlags(clearFlags);
    camera.SetBackgroundColor(ColorRGBAf(background[0], background[1], background[2], background[3]));
    camera.SetCullingMask(cullingMask);
    camera.SetDepth(depth);
    return camera;
}

Texture2D* CameraFrameScene::MakeSolidTexture(const float color[4])
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    // 16 is 4 times 4, one colour per texel. To change the size, change InitTexture, this count
    // and SetPixels together.
    std::vector<ColorRGBAf> pixels(16, ColorRGBAf(color[0], color[1], color[2], color[3]));
    texture->SetPixels(0, 0, 4, 4, 16, pixels.data());
    texture->UpdateImageData();
    return texture;
}

GameObject& CameraFrameScene::MakeGameObject(const char* name, std::initializer_list<const char*> components)
{
    return m_Engine->MakeGameObject(name, components);
}

Camera& CameraFrameScene::MakeCamera(const char* name)
{
    return m_Engine->MakeCamera(name);
}

void CameraFrameScene::RenderFrame()
{
    // Applied before the cameras run, so renderer changes made since the last frame show up in
    // this one.
    ProcessPendingRendererUpdates();
    m_Engine->Manager().RenderCameras();
}

void CameraFrameScene::ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance)
{
    const ImageComparison result = m_Harness->CompareFrame(expected, tolerance, name);
    // The engine's log is added to the failure text, since a message there may explain a wrong
    // picture. The test goes on afterwards, so several frames can be reported.
    EXPECT_TRUE(result.Matches()) << name << ": " << result.Describe() << m_Engine->m_Log.Dump();
}

// The log belongs to the engine, so read it before Stop.
std::string CameraFrameScene::LogDump()
{
    return m_Engine->m_Log.Dump();
}
} // namespace cameratest
