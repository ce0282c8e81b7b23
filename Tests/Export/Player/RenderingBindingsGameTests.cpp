// A script drives the texture, mesh, material, Graphics and render-texture bindings in the player
// with its game window on the headless video driver, so that it renders through OpenGL on Mesa's
// software rasteriser (EGL, no display). The script of the test's own assembly
// (Tests/Export/Managed/RenderingBindingsGame.cs) checks every class's edge cases and bad input as
// tables and logs each failing row, then renders into render textures it reads back and compares
// with what each frame must show: a scene it built, each primitive of GameObject.CreatePrimitive
// against its computed outline (with its collider's size), a surface lit by a light it turns, and
// a Texture2D through Graphics.Blit and Graphics.DrawTexture. The errors the rules log are looked
// for right after the marker lines the script prints around the calls.

#include <gtest/gtest.h>

#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

const char kGameAssemblyName[] = "RenderingBindingsGames.dll";
const char kMarker[] = "Rendering bindings: marker ";

// Between the script's marker lines.
std::string Between(const std::string& log, const std::string& from)
{
    return playertest::Between(log, kMarker, from);
}

class RenderingBindingsGameTest : public playertest::PlayerGameTest
{
protected:
    void Run()
    {
        playertest::PlayerGame game;
        game.assemblyFile = QUARN_RENDERING_BINDINGS_GAME_ASSEMBLY_FILE;
        game.assemblyName = kGameAssemblyName;
        game.productName = "Rendering Bindings";
        game.scripts = {"RenderingBindingsGames.RenderingBindingsDriver", "RenderingBindingsGames.RenderingBindingsPainter"};
        game.rendered = true;
        RunGame(game);
    }
};
} // namespace

// One run carries every table and the rendering: each player start costs seconds.
TEST_F(RenderingBindingsGameTest, AScriptOnTheOpenGLDeviceGetsEveryRuleRendersItsMeshAndReadsTheColoursBack)
{
    Run();
    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Rendering bindings: edge cases done")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Rendering bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    const size_t done = m_Log.find("Rendering bindings: done, ");
    if (done != std::string::npos)
        RecordProperty("summary", m_Log.substr(done, m_Log.find('\n', done) - done));
    EXPECT_FALSE(Contains(m_Log, "Rendering bindings: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    // The errors the rules log, each right after the call that logs it.
    struct LoggedCase
    {
        const char* marker;
        const char* error;
    };
    const LoggedCase cases[] = {
        {"SetPixels 15", "Array size must be at least width*height"},
        {"Texture2D 10001", "Texture has out of range widht / height"},
        {"Cubemap 100", "Texture has non-power of two size"},
        {"Cubemap mip past the chain", "Invalid mip level"},
        {"65536 vertices", "Mesh.vertices is too large. A mesh may not have more than 65000 vertices."},
        {"too few vertices", "Mesh.vertices is too small."},
        {"SetTriangles 7", "The number of supplied triangle indices must be a multiple of 3."},
        {"CombineMeshes itself", "Output mesh can't be the same as one of the input meshes!"},
        {"SetPass count", "Trying to access pass 1, but material 'Script/Edge' subshader (0) has only 1 valid passes."},
        {"SetPass -1", "Trying to access pass -1, but material 'Script/Edge' subshader (0) has only 1 valid passes."},
        {"missing texture environment", "Shader.SetGlobalTexGenMode: no global texture '_NoSuchTexture' is set"},
        {"missing texture environment", "Shader.SetGlobalTextureMatrixName: no global texture '_NoSuchTexture' is set"},
        {"CopyProperties null", "Trying to copy properties from null material."},
        {"DrawMeshNow without a pass", "DrawMesh requires material.SetPass before!"},
        {"DrawMeshNow -2", "Graphics.DrawMeshNow: sub-mesh index -2 is negative"},
        {"Blit null material", "Graphics.Blit: material is null"},
        {"nine vertex lights", "Graphics.SetupVertexLights: 9 lights given, but the device has only 8"},
        {"resize created", "Resizing of render texture that is loaded not supported!"},
        {"Create 100 power of two", "RenderTexture.Create failed: width or height is not a power of two"},
        {"Create 0 wide", "RenderTexture.Create failed: width & height must be larger than 0"},
        {"ReleaseTemporary constructed", "Attempting to release RenderTexture that were not gotten as a temp buffer"},
        {"sub-mesh count -1", "Mesh.subMeshCount: -1 is out of range (0 - 65536)"},
        {"sub-mesh count huge", "Mesh.subMeshCount: 2147483647 is out of range (0 - 65536)"},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string part = Between(m_Log, c.marker);
        ASSERT_FALSE(part.empty()) << m_Log;
        EXPECT_TRUE(Contains(part, c.error)) << part;
    }
    // A strip of 7 has no multiple-of-3 rule.
    EXPECT_FALSE(Contains(Between(m_Log, "SetTriangleStrip 7"), "multiple of 3")) << m_Log;
}
