#pragma once

// What the camera tests that draw whole frames on Mesa share: the engine's classes with cameras,
// lights and shaders started on the harness' OpenGL device, a scene in its slot, and quads of test
// renderers seen by orthographic cameras. Optionally the player's script mapper names every
// built-in shader of the default resources, as a game's data would. Everything made through it is
// destroyed by Stop.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Math/Rect.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/Rendering/RenderTestHarness.h"

class Material;
class Object;
class ScriptMapper;
class Texture2D;

namespace cameratest
{
// One pass in a constant colour, seen from both sides; `extra` goes before the pass (tags).
std::string ConstantShader(const std::string& name, const float color[4], const std::string& extra = "");

// The text of the default resources' shader of that name, or null.
const char* DefaultShaderTextNamed(const std::string& name);

class CameraFrameScene
{
public:
    struct Options
    {
        bool builtinShaders = false; // the script mapper names the default resources' shaders
        std::vector<bool (*)()> moreClasses; // class providers beyond the cameras', lights' and shaders'
        std::vector<int32_t> moreAssetClasses; // destroyed by Stop with the materials, shaders, textures
        std::vector<int32_t> managerSlots; // game managers the test made there, destroyed by Stop
        std::vector<void (*)()> moreRegistrations; // after the engine's class list is registered
        std::vector<void (*)()> moreMessages; // once the messages are numbered
    };

    CameraFrameScene();
    ~CameraFrameScene();

    // Starts on the harness' device with a window of width × height, cleared to black. Failures
    // are reported as test failures.
    void Start(RenderTestHarness& harness, int width, int height, const Options& options);
    void Start(RenderTestHarness& harness, int width, int height) { Start(harness, width, height, Options()); }
    void Stop();

    Material* MakeMaterial(const std::string& shaderText);
    // An empty mesh that lives until Stop, and the one made last (a quad's, after MakeQuad).
    ArraysMesh& NewMesh();
    ArraysMesh& LastMesh() { return *m_Meshes.back(); }
    // A quad across x0..x1, y0..y1 at the distance ahead of a camera at the origin looking along
    // +z, drawn with the material, in the layer; it shows its front to the camera when
    // frontFacing, else its back (which passes that cull back faces leave out).
    TestRenderer& MakeQuad(const std::string& name, float x0, float y0, float x1, float y1, float distance,
                           Material* material, int layer = 0, bool frontFacing = false);
    // A camera at the origin looking along +z, orthographic with half height 1.
    Camera& MakeOrthographicCamera(const char* name, float depth, const Rectf& rect, uint32_t clearFlags,
                                   const float background[4], uint32_t cullingMask = ~0u);
    // A 4 × 4 texture of one colour.
    Texture2D* MakeSolidTexture(const float color[4]);
    GameObject& MakeGameObject(const char* name, std::initializer_list<const char*> components);
    Camera& MakeCamera(const char* name);

    void RenderFrame();
    // Compares the harness' frame with the picture; a mismatch fails the test with the log.
    void ExpectFrame(const ExpectedPicture& expected, const std::string& name, int tolerance = 1);
    std::string LogDump();

private:
    struct Engine;
    std::unique_ptr<Engine> m_Engine;
    RenderTestHarness* m_Harness = nullptr;
    Options m_Options;
    Object* m_Scene = nullptr;
    ScriptMapper* m_Mapper = nullptr;
    std::vector<std::unique_ptr<ArraysMesh>> m_Meshes;
};
} // namespace cameratest
