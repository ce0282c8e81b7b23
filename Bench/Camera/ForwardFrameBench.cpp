// Whole camera frames on Mesa's software rasteriser (320×240): 200 quads in a grid facing the
// camera, lit by a directional light (shadowed, hard) and 4 point lights on the forward path, with
// the level's pixel-light count of 4, and on the light pre-pass path (normals, one light-buffer
// draw per light, the final pass, and the copy of the camera's texture to the window), against
// the same scene unlit (one constant-colour pass) on the vertex-lit path. Each iteration renders
// every camera and reads the frame back, so the GPU work is inside the timing. Items are frames.
//
// Beside them, the case a game meets most: 1,000 lit cubes (mesh filters and mesh renderers with
// the built-in cube mesh, one material, a directional light) at 1024×768 on the forward path,
// each frame finished; and 1,000 cubes that move every frame among 1,000 that never do.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestHarness.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/DefaultResources/PrePassShaders.h"
#include "Tools/DefaultResources/PrimitiveMeshes.h"

using cameratest::ArraysMesh;
using cameratest::TestRenderer;

namespace
{
const int kWidth = 320;
const int kHeight = 240;

bool IsSmokeRun()
{
    // Only the presence of the variable matters, not its value.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

int ObjectCount()
{
    // The quads are laid out 20 to a row, so 200 make ten full rows and the smoke run's 8 make
    // part of one.
    return IsSmokeRun() ? 8 : 200;
}

// The cube scenes: a 1024×768 frame; cubes that stand still, and as many again that move.
const int kCubeWidth = 1024;
const int kCubeHeight = 768;
int CubeCount()
{
    // Count for one set of cubes. The moving scene creates two sets, so it holds twice this
    // number.
    return IsSmokeRun() ? 20 : 1000;
}

// One directional light per vertex from the base pass, with the normals of the mesh.
const char kCubeShader[] =
    "Shader \"Bench/LitCube\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "varying vec3 lighting;\n"
    "void main() {\n"
    "  vec3 n = normalize((_Object2World * vec4(gl_Normal, 0.0)).xyz);\n"
    "  lighting = vec3(0.1) + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "varying vec3 lighting;\n"
    "void main() { gl_FragColor = vec4(lighting, 1.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";

// SH ambient, the main light and four vertex lights per vertex; one point light per pixel.
const char kForwardShader[] =
    "Shader \"Bench/ForwardLit\" {\n"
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
    "uniform vec4 quarn_4LightPosX0;\n"
    "uniform vec4 quarn_4LightPosY0;\n"
    "uniform vec4 quarn_4LightPosZ0;\n"
    "uniform vec4 quarn_4LightAtten0;\n"
    "uniform vec4 quarn_LightColor0;\n"
    "varying vec3 lighting;\n"
    "void main() {\n"
    "  vec3 p = (_Object2World * gl_Vertex).xyz;\n"
    "  vec3 n = normalize((_Object2World * vec4(0.0, 0.0, -1.0, 0.0)).xyz);\n"
    "  vec4 n1 = vec4(n, 1.0);\n"
    "  lighting = vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1));\n"
    "  lighting += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz)) * 2.0;\n"
    "  vec3 toLight = vec3(quarn_4LightPosX0.x, quarn_4LightPosY0.x, quarn_4LightPosZ0.x) - p;\n"
    "  float d2 = dot(toLight, toLight);\n"
    "  lighting += quarn_LightColor0.rgb * max(0.0, dot(n, toLight * inversesqrt(d2))) / (1.0 + d2 * "
    "quarn_4LightAtten0.x);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "varying vec3 lighting;\n"
    "void main() { gl_FragColor = vec4(lighting, 1.0); }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ForwardAdd\" }\n"
    "    Cull Off ZWrite Off Blend One One\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec3 worldPos;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "void main() {\n"
    "  worldPos = (_Object2World * gl_Vertex).xyz;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _WorldSpaceLightPos0;\n"
    "uniform vec4 _LightColor0;\n"
    "uniform mat4 _LightMatrix0;\n"
    "void main() {\n"
    "  vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w);\n"
    "  vec3 l = (_LightMatrix0 * vec4(worldPos, 1.0)).xyz;\n"
    "  float lit = max(0.0, -toLight.z) / (1.0 + 25.0 * dot(l, l));\n"
    "  gl_FragColor = vec4(_LightColor0.rgb * lit * 2.0, 0.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Cull Off Lighting Off Color (1, 1, 1, 1) }\n"
    "  Pass {\n"
    "    Tags { \"LightMode\" = \"ShadowCollector\" }\n"
    "    Cull Off\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec4 shadowCoord;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform mat4 _World2Shadow;\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  shadowCoord = _World2Shadow * (_Object2World * gl_Vertex);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "uniform vec4 _LightShadowData;\n"
    "void main() {\n"
    "  float s = shadowCoord.z > texture2D(_ShadowMapTexture, shadowCoord.xy).r + 0.01 ? _LightShadowData.x : 1.0;\n"
    "  gl_FragColor = vec4(s, s, s, 1.0);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "}\n";

// The forward shader behind the diffuse pre-pass subshader, which the pre-pass path draws with.
std::string PrePassShaderText()
{
    const std::string forward = kForwardShader;
    // The new header replaces the first line of the forward text, which find('\n') + 1 cuts off.
    // The rest brings its own closing brace, and that now closes this Shader block. It depends on
    // the forward text keeping its Shader line, and nothing else, on the first line. The pre-pass
    // subshader is placed first, ahead of the forward one.
    return std::string("Shader \"Bench/PrePassLit\" {\n"
                       "Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) "
                       "_MainTex (\"Base (RGB)\", 2D) = \"white\" {} }\n") +
           GetPrePassDiffuseSubShaderText() + forward.substr(forward.find('\n') + 1);
}

// Selects the scene, the shader and the camera's rendering path together. Both cube values use the
// forward path.
enum class Path
{
    kVertexLitUnlit,
    kForward,
    kPrePass,
    kCubes,
    kMovingAmongStaticCubes,
};

const char kUnlitShader[] = "Shader \"Bench/Unlit\" {\nSubShader { Pass { Cull Off Lighting Off Color (0.5, 0.5, 0.5, 1) } }\n}\n";

// Sets up the engine state one benchmark needs, from the class registry to the camera, and takes
// it down again in the destructor. The registry, the manager table and the message handler are
// reached through global functions, so only one Frame may exist at a time. After construction
// check IsReady, then call Render for the quad scenes or RenderCubeFrame for the cube scenes.
class Frame
{
public:
    explicit Frame(Path path)
    {
        const bool cubes = path == Path::kCubes || path == Path::kMovingAmongStaticCubes;
        const int width = cubes ? kCubeWidth : kWidth;
        const int height = cubes ? kCubeHeight : kHeight;
        // True for the cube scenes as well, which is why the choices below test cubes before lit.
        const bool lit = path != Path::kVertexLitUnlit;
        SetCurrentThreadAsMainThread();
        // Every benchmark run builds a new Frame in the same process, so the registry left by the
        // previous one is cleared before the classes are provided and registered again.
        ResetClassRegistryForTests();
        ProvideEngineClassImplementations();
        ProvideCameraClasses();
        ProvideSceneClasses();
        ProvideShaderClasses();
        ProvideMaterialClasses();
        ProvideRenderSettingsClasses();
        ProvideLightClasses();
        ProvideMeshClasses();
        RegisterEngineClasses();
        // TestRenderer belongs to the tests and not to the engine's classes, so it is registered
        // by hand, before the registry is built. CreateObjectOfClass is later asked for it by
        // class ID.
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        Object::RunClassInitializers();
        handler.BuildMessageTables();
        // The managers, textures and materials below are created only once the harness has
        // succeeded. On failure m_Ready stays false and RenderFrames reports the harness's error.
        if (!m_Harness.Create(width, height))
            return;
        InstallShaderLayerServices();
        InitShaderGlobals();
        CreateBuiltinTextures();
        SetGlobalShaderKeywords(0);

        m_Manager = Make(ClassID::RenderManager, kRenderManagerSlot);
        // The window rectangle has the size the harness was created with, so the camera's view and
        // the rendered frame agree.
        static_cast<RenderManager*>(m_Manager)->SetWindowRect(Rectf(0, 0, width, height));
        m_Scene = Make(ClassID::Scene, kSceneSlot);
        RenderSettings* settings = static_cast<RenderSettings*>(Make(ClassID::RenderSettings, kRenderSettingsSlot));
        settings->SetAmbientLight(ColorRGBAf(0.1f, 0.1f, 0.1f, 1));
        QualitySettings* quality = static_cast<QualitySettings*>(Make(ClassID::QualitySettings, kQualitySettingsSlot));
        // The lit quad scene has five lights, one directional and four point lights, so this limit
        // is one below the number of lights.
        quality->SetPixelLightCount(4);
        // Hard shadows of the main light over the whole scene.
        QualitySetting setting = *quality->GetQualitySetting(quality->GetCurrentLevel());
        // This edits a local copy of the current level's settings. Nothing takes effect until
        // SetQualitySetting writes it back.
        setting.shadows = 1;
        // Reaches well past the quads, which stand at z 12 to 14.
        setting.shadowDistance = 50;
        quality->SetQualitySetting(quality->GetCurrentLevel(), setting);

        // The pre-pass finds its lighting shaders, and the camera its copy shader, by name.
        m_Mapper = static_cast<ScriptMapper*>(Make(ClassID::ScriptMapper, kScriptMapperSlot));
        for (const DefaultShaderText& entry : GetDefaultShaderTexts())
        {
            // A text that gives no material is skipped, and its name stays out of the mapper.
            if (Material* material = Material::CreateMaterialFromText(entry.text, 0))
            {
                // Kept so that the destructor can find the shaders, which it deletes separately
                // from the materials.
                m_DefaultMaterials.push_back(material);
                m_Mapper->AddShader(material->GetShader(), entry.shaderName);
            }
        }

        // The order of the tests matters: the pre-pass and cube scenes also count as lit, so
        // testing lit first would give them the forward shader.
        const std::string text = path == Path::kPrePass ? PrePassShaderText()
                                 : cubes                ? std::string(kCubeShader)
                                 : lit                  ? std::string(kForwardShader)
                                                        : std::string(kUnlitShader);
        m_Material = Material::CreateMaterialFromText(text, 0);
        // Of the four shader texts only the pre-pass one declares _MainTex.
        if (m_Material != nullptr && path == Path::kPrePass)
            m_Material->SetTexture(FastPropertyName("_MainTex"), GetBuiltinWhiteTexture());
        // The cube scenes are complete at the return in this block. The quads, the lamps and the
        // second camera set-up below are for the other paths only.
        if (cubes)
        {
            MakeCubes(path == Path::kMovingAmongStaticCubes);
            GameObject* cameraObject = CreateGameObject("Camera", {"Transform", "Camera"});
            m_GameObjects.push_back(cameraObject->GetInstanceID());
            Camera* camera = cameraObject->QueryComponent<Camera>();
            camera->SetRenderingPath(kRenderingPathForward);
            camera->SetFarClipPlane(100);
            // A directional light has no meaningful position, so the origin will do; the rotation
            // below sets its direction.
            Light& sun = AddLight(kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 0.9f, 0.8f, 1), 0.5f);
            sun.GetGameObjectPtr()->QueryComponent<Transform>()->SetRotation(
                AxisAngleToQuaternion(NormalizeVector3(Vector3f(1, 1, 0)), 0.8f));
            // Asking for a path does not guarantee it. Comparing with the actual path stops a
            // fallback from being timed under the forward path's name.
            m_Ready = m_Material != nullptr && m_CubeMesh != nullptr &&
                      camera->GetActualRenderingPath() == kRenderingPathForward;
            return;
        }
        const int count = ObjectCount();
        for (int i = 0; i < count; ++i)
        {
            // Each mesh is allocated on its own, so the raw pointer given to the renderer stays
            // valid when the vector grows and moves its elements.
            m_Meshes.emplace_back(new ArraysMesh());
            // Mirrored, so that its front faces the camera; the pre-pass normals pass reads the normals.
            ArraysMesh::MakeQuad(*m_Meshes.back(), 0.45f, -0.45f, -0.45f, 0.45f, 0xFFFFFFFFu);
            // One normal per vertex, all towards -z. This is the same direction the forward
            // shader's base pass writes as a constant, so both lit paths shade the same surface.
            m_Meshes.back()->normals.assign(m_Meshes.back()->positions.size(), Vector3f(0, 0, -1));
            GameObject* object = CreateGameObject("Quad", {"Transform"});
            m_GameObjects.push_back(object->GetInstanceID());
            // The integer division picks the row. Quad 45 has column 5, row 2 and depth step 0,
            // which gives (-4.5, -2.5, 12). For 200 quads x runs from -9.5 to 9.5 and y from -4.5
            // to 4.5, centred on the z axis. A spacing of 1 leaves a gap of 0.1 between quads 0.9
            // wide.
            object->QueryComponent<Transform>()->SetPosition(
                Vector3f(float(i % 20) - 9.5f, float(i / 20) - 4.5f, 12.0f + float(i % 3)));
            TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
            renderer->SetMesh(m_Meshes.back().get());
            renderer->SetMaterialCount(1);
            renderer->SetMaterialAt(PPtr<Material>(m_Material), 0);
            object->AddComponentInternal(renderer);
            // The 0.45 matches the quad's corners, and the small depth keeps the box from being
            // completely flat. Change it together with MakeQuad's size.
            renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.45f, 0.45f, 0.01f)));
        }
        // The unlit scene gets no lights at all, so it serves as the baseline without lighting
        // work.
        if (lit)
        {
            Light& sun = AddLight(kLightTypeDirectional, Vector3f(0, 0, 0), ColorRGBAf(1, 0.9f, 0.8f, 1), 0.3f);
            // The shadow type is set on the sun alone; the lamps are left as AddLight makes them.
            sun.GetShadowSettings().m_Type = kShadowTypeHard;
            // The lamps stand at z 10, two units before the nearest quads, and a range of 8 lets
            // each one reach part of the grid rather than all of it.
            const Vector3f lamps[4] = {{-6, -3, 10}, {6, -3, 10}, {-6, 3, 10}, {6, 3, 10}};
            for (const Vector3f& position : lamps)
                AddLight(kLightTypePoint, position, ColorRGBAf(0.3f, 0.6f, 1, 1), 1.0f).SetRange(8);
        }
        GameObject* cameraObject = CreateGameObject("Camera", {"Transform", "Camera"});
        m_GameObjects.push_back(cameraObject->GetInstanceID());
        Camera* camera = cameraObject->QueryComponent<Camera>();
        // The cube paths have returned by now, so the last branch is taken only by
        // kVertexLitUnlit.
        camera->SetRenderingPath(path == Path::kPrePass  ? kRenderingPathLightPrePass
                                 : path == Path::kForward ? kRenderingPathForward
                                                          : kRenderingPathVertexLit);
        camera->SetFarClipPlane(100);
        // As in the cube scenes, a camera that falls back to another path makes the Frame unusable
        // instead of giving a misleading time.
        m_Ready = m_Material != nullptr && camera->GetActualRenderingPath() == camera->GetRenderingPath();
    }

    ~Frame()
    {
        // Objects go in the reverse of their creation order, the camera first. They are looked up
        // by instance ID rather than by a stored pointer, so one that no longer exists is simply
        // passed over.
        for (auto it = m_GameObjects.rbegin(); it != m_GameObjects.rend(); ++it)
        {
            if (GameObject* object = PPtr<GameObject>(*it).ResolveChecked())
                DestroyObjectImmediate(object);
        }
        FlushAllCullers();
        // The renderers were given raw pointers to these meshes, so the meshes are freed only
        // after the game objects are destroyed and the cullers flushed.
        m_Meshes.clear();
        // Shared by all the cubes, so it must outlive the last of them.
        if (m_CubeMesh != nullptr)
            DeleteObject(m_CubeMesh);
        // Pooled textures belong to this frame set-up's device.
        GetRenderBufferManager().Cleanup();
        // Every material goes, the effect materials the camera made too: they would outlive the
        // shaders they draw with, and the next frame set-up would find them by their cached IDs.
        std::vector<Shader*> shaders;
        // The shader pointers are collected now because they are read through the materials, which
        // are deleted next.
        for (Material* material : m_DefaultMaterials)
            shaders.push_back(material->GetShader());
        if (m_Material != nullptr)
            shaders.push_back(m_Material->GetShader());
        std::vector<Object*> materials;
        // This finds m_Material and the default materials as well, so they must not be deleted
        // again through their own pointers.
        Object::CollectObjectsOfClass(ClassID::Material, &materials);
        for (Object* material : materials)
            DeleteObject(material);
        // Shaders go last, once no material is left that refers to them.
        for (Shader* shader : shaders)
            DeleteObject(shader);
        // The reverse of the order in which the constructor made the managers. A manager added
        // there through Make needs its slot in this list too, or it outlives the Frame.
        for (int slot : {kScriptMapperSlot, kQualitySettingsSlot, kRenderSettingsSlot, kSceneSlot, kRenderManagerSlot})
        {
            Object* manager = GetGameManagerTable().managers[slot];
            // The slot is emptied before the delete, so a lookup made during the manager's
            // destruction finds null and not a half-destroyed object.
            GetGameManagerTable().managers[slot] = nullptr;
            DeleteObject(manager);
        }
        // The rest undoes the global set-up of the constructor. The harness is a member, so it is
        // destroyed only after this body has ended and is still there during all these steps.
        ForgetBuiltinTextures();
        CleanupDefaultShader();
        RemoveShaderLayerServices();
        ResetShaderPropertyServices();
        Object::RunClassCleanups();
        GetMessageHandler().Cleanup();
    }

    bool IsReady() const { return m_Ready; }
    // Can be empty although IsReady is false: the harness may have started properly while the
    // camera took another path.
    const std::string& GetError() const { return m_Harness.GetError(); }

    void Render()
    {
        // Changes queued by renderers since the last frame are processed before the cameras draw,
        // so that this frame shows them.
        ProcessPendingRendererUpdates();
        static_cast<RenderManager*>(m_Manager)->RenderCameras();
        benchmark::DoNotOptimize(m_Harness.ReadFrame().data());
    }

    // The cube scenes: the moving cubes take a step as a script would move them, then the frame
    // is drawn and either finished (no read-back: the cost of a frame at this size is the frame's)
    // or presented as the player presents it, the next frame following at once.
    void RenderCubeFrame(bool finish)
    {
        ++m_Step;
        // m_Moving is empty in the scene that stands still, so the loop costs nothing there.
        for (size_t i = 0; i < m_Moving.size(); ++i)
        {
            // Adding the index spreads the cubes around their circles, so they do not all move in
            // step.
            const float phase = 0.05f * static_cast<float>(m_Step) + static_cast<float>(i);
            // The offset is taken from the home position and not from the last one, so each cube
            // stays on a circle of radius 0.3 and rounding errors do not build up. On the first
            // frame cube 0 has phase 0.05 and moves by about (0.015, 0.300).
            m_Moving[i]->SetPosition(m_MovingHome[i] + Vector3f(0.3f * std::sin(phase), 0.3f * std::cos(phase), 0.0f));
        }
        ProcessPendingRendererUpdates();
        static_cast<RenderManager*>(m_Manager)->RenderCameras();
        // Finishing waits for the device to complete the frame, so its whole cost falls inside the
        // iteration. Presenting hands the frame over and lets the next one start.
        if (finish)
            GetGfxDevice().FinishRendering();
        else
            GetGfxDevice().PresentFrame();
    }

private:
    // A grid of cubes in front of the camera, turned so three faces show; with moving, a second
    // grid between them whose cubes move every frame.
    void MakeCubes(bool moving)
    {
        m_CubeMesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
        if (m_CubeMesh == nullptr || !FillPrimitiveMesh(*m_CubeMesh, kPrimitiveMeshCube))
            return;
        const int count = CubeCount();
        const int columns = 40;
        // One rotation shared by every cube.
        const Quaternionf turn = AxisAngleToQuaternion(NormalizeVector3(Vector3f(1, 1, 0.3f)), 0.7f);
        // Set 0 stands still. Set 1 exists only in the moving scene.
        for (int set = 0; set < (moving ? 2 : 1); ++set)
        {
            for (int i = 0; i < count; ++i)
            {
                GameObject* object = CreateGameObject("Cube", {"Transform", "MeshFilter", "MeshRenderer"});
                m_GameObjects.push_back(object->GetInstanceID());
                Transform* transform = object->QueryComponent<Transform>();
                // Cube 85 of set 1 has column 5 and row 2, so x is 0.9 * (5 - 19.5) + 0.45 =
                // -12.6, y is 0.9 * (2 - 12) + 0.45 = -8.55 and z is 28 + 2 + 0 = 30. The shift of
                // 0.45 is half the spacing, which puts the second set in the gaps of the first.
                // The 12.0 centres the 25 rows that 1000 cubes fill.
                const Vector3f position(0.9f * (float(i % columns) - 19.5f) + 0.45f * float(set),
                                        0.9f * (float(i / columns) - 12.0f) + 0.45f * float(set),
                                        28.0f + 2.0f * float(set) + float(i % 5));
                transform->SetPosition(position);
                transform->SetRotation(turn);
                transform->SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
                // Every cube uses the same mesh and the same material, so the cubes differ only in
                // their transforms.
                object->QueryComponent<MeshFilter>()->SetMesh(m_CubeMesh);
                MeshRenderer* renderer = object->QueryComponent<MeshRenderer>();
                renderer->SetMaterialCount(1);
                renderer->SetMaterialAt(PPtr<Material>(m_Material), 0);
                if (set == 1)
                {
                    // The two vectors are filled together and share an index: RenderCubeFrame
                    // reads the home position of m_Moving[i] from m_MovingHome[i]. The raw
                    // pointers hold because the cubes live until the destructor.
                    m_Moving.push_back(transform);
                    m_MovingHome.push_back(position);
                }
            }
        }
    }

    Object* Make(int32_t classID, int slot)
    {
        Object* object = CreateObjectOfClass(classID);
        // The cast is unchecked, so classID must name a class derived from GameManager. The table
        // entry is what the destructor later uses to delete the object.
        GetGameManagerTable().managers[slot] = static_cast<GameManager*>(object);
        return object;
    }

    Light& AddLight(int type, const Vector3f& position, const ColorRGBAf& color, float intensity)
    {
        GameObject* object = CreateGameObject("Light", {"Transform"});
        // Recording the object's ID hands its clean-up to the destructor. The returned reference
        // is for further set-up, such as the range or the shadows, and is valid while the light's
        // game object lives.
        m_GameObjects.push_back(object->GetInstanceID());
        object->QueryComponent<Transform>()->SetPosition(position);
        Light* light = static_cast<Light*>(AddComponent(*object, ClassID::Light));
        light->SetType(type);
        light->SetColor(color);
        light->SetIntensity(intensity);
        return *light;
    }

    // Declared first, so it is destroyed last, after the other members.
    RenderTestHarness m_Harness;
    Object* m_Manager = nullptr;
    Object* m_Scene = nullptr;
    Material* m_Material = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    // These pointers do not own anything: the destructor deletes materials by class, and uses this
    // list only to reach their shaders.
    std::vector<Material*> m_DefaultMaterials;
    std::vector<std::unique_ptr<ArraysMesh>> m_Meshes;
    std::vector<int32_t> m_GameObjects;
    Mesh* m_CubeMesh = nullptr;
    std::vector<Transform*> m_Moving;
    std::vector<Vector3f> m_MovingHome;
    // Counts the cube frames drawn and drives the phase, so the movement depends on the number of
    // frames and not on the clock.
    int m_Step = 0;
    bool m_Ready = false;
};

// presentOnly: the cube frames are presented back to back and finished once at the end, so a
// frame's time is what a player presenting every frame spends on it.
void RenderFrames(benchmark::State& state, Path path, bool presentOnly = false)
{
    // Set-up and tear-down lie outside the state loop and are not timed. The library may call a
    // benchmark function several times while it settles on an iteration count, and each call
    // builds a new Frame.
    Frame frame(path);
    if (!frame.IsReady())
    {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed to keep the loop from rendering an incomplete scene.
        state.SkipWithError(frame.GetError().empty() ? "the camera does not take the path on this device"
                                                     : frame.GetError().c_str());
        return;
    }
    const bool cubes = path == Path::kCubes || path == Path::kMovingAmongStaticCubes;
    for (auto _ : state)
    {
        // Without presentOnly each cube frame is finished before the next begins.
        if (cubes)
            frame.RenderCubeFrame(!presentOnly);
        else
            frame.Render();
    }
    // Presented frames may still be in progress when the loop ends. Waiting here completes them
    // before the Frame is destroyed together with what they draw.
    if (presentOnly)
        GetGfxDevice().FinishRendering();
    state.SetItemsProcessed(state.iterations());
}

void BM_ForwardLitFrame(benchmark::State& state)
{
    RenderFrames(state, Path::kForward);
}
BENCHMARK(BM_ForwardLitFrame)->Unit(benchmark::kMillisecond);

// Draws the same quads and lights as the forward benchmark, so the difference in time comes from
// the rendering path and its shaders.
void BM_PrePassLitFrame(benchmark::State& state)
{
    RenderFrames(state, Path::kPrePass);
}
BENCHMARK(BM_PrePassLitFrame)->Unit(benchmark::kMillisecond);

void BM_VertexLitUnlitFrame(benchmark::State& state)
{
    RenderFrames(state, Path::kVertexLitUnlit);
}
BENCHMARK(BM_VertexLitUnlitFrame)->Unit(benchmark::kMillisecond);

void BM_LitCubesFrame(benchmark::State& state)
{
    RenderFrames(state, Path::kCubes);
}
BENCHMARK(BM_LitCubesFrame)->Unit(benchmark::kMillisecond);

// This scene has 2000 cubes against the 1000 of BM_LitCubesFrame, so the gap between the two
// includes drawing the second set as well as moving it.
void BM_MovingAmongStaticLitCubesFrame(benchmark::State& state)
{
    RenderFrames(state, Path::kMovingAmongStaticCubes);
}
BENCHMARK(BM_MovingAmongStaticLitCubesFrame)->Unit(benchmark::kMillisecond);

// The same scene as BM_LitCubesFrame, but without the wait after each frame, so the two results
// show what that wait adds.
void BM_LitCubesFramesPresented(benchmark::State& state)
{
    RenderFrames(state, Path::kCubes, true);
}
BENCHMARK(BM_LitCubesFramesPresented)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
