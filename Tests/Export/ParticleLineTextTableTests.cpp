// The Graphics module's rows of the particle classes, TrailRenderer, LineRenderer and TextMesh:
// every member in its order (scripts bind by name, and the module keeps a class's members
// together), the classes in the module's order, and the curve members behind the shared stubs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::FindModule;
using bindingtest::ClassMembers;
using bindingtest::FirstRowOf;
using bindingtest::FunctionOf;
} // namespace

// Checks only the listed classes. The module's total row count is not compared, so rows of other
// classes in Graphics don't affect the result.
TEST(ParticleLineTextTable, EachClassRegistersItsMembersInOrder)
{
    const InternalCallModule* module = FindModule("Graphics");
    // Without the module there is no table to read, so the test ends here instead of dereferencing
    // null below.
    ASSERT_NE(nullptr, module);
    struct ClassCase
    {
        const char* className;
        // Expected in registration order, each name as it stands after the "::".
        std::vector<std::string> members;
    };
    // The sequence of the entries is itself part of the check: the loop below expects each class's
    // first row to lie after that of the entry above it.
    const ClassCase cases[] = {
        {"QuarnEngine.TextMesh",
         {"get_text", "set_text", "get_font", "set_font", "get_fontSize", "set_fontSize", "get_fontStyle",
          "set_fontStyle", "get_offsetZ", "set_offsetZ", "get_alignment", "set_alignment", "get_anchor", "set_anchor",
          "get_characterSize", "set_characterSize", "get_lineSpacing", "set_lineSpacing", "get_tabSize",
          "set_tabSize"}},
        {"QuarnEngine.ParticleEmitter",
         {"get_emit", "set_emit", "get_minSize", "set_minSize", "get_maxSize", "set_maxSize", "get_minEnergy",
          "set_minEnergy", "get_maxEnergy", "set_maxEnergy", "get_minEmission", "set_minEmission", "get_maxEmission",
          "set_maxEmission", "get_emitterVelocityScale", "set_emitterVelocityScale", "INTERNAL_get_worldVelocity",
          "INTERNAL_set_worldVelocity", "INTERNAL_get_localVelocity", "INTERNAL_set_localVelocity",
          "INTERNAL_get_rndVelocity", "INTERNAL_set_rndVelocity", "get_useWorldSpace", "set_useWorldSpace",
          "get_rndRotation", "set_rndRotation", "get_angularVelocity", "set_angularVelocity", "get_rndAngularVelocity",
          "set_rndAngularVelocity", "get_particles", "set_particles", "get_particleCount",
          "INTERNAL_CALL_ClearParticles", "Emit2", "Emit3", "Simulate", "get_enabled", "set_enabled"}},
        {"QuarnEngine.ParticleAnimator",
         {"get_doesAnimateColor", "set_doesAnimateColor", "INTERNAL_get_worldRotationAxis",
          "INTERNAL_set_worldRotationAxis", "INTERNAL_get_localRotationAxis", "INTERNAL_set_localRotationAxis",
          "get_sizeGrow", "set_sizeGrow", "INTERNAL_get_rndForce", "INTERNAL_set_rndForce", "INTERNAL_get_force",
          "INTERNAL_set_force", "get_damping", "set_damping", "get_autodestruct", "set_autodestruct",
          "get_colorAnimation", "set_colorAnimation"}},
        {"QuarnEngine.TrailRenderer",
         {"get_time", "set_time", "get_startWidth", "set_startWidth", "get_endWidth", "set_endWidth",
          "get_autodestruct", "set_autodestruct"}},
        {"QuarnEngine.ParticleRenderer",
         {"get_particleRenderMode", "set_particleRenderMode", "get_lengthScale", "set_lengthScale",
          "get_velocityScale", "set_velocityScale", "get_cameraVelocityScale", "set_cameraVelocityScale",
          "get_maxParticleSize", "set_maxParticleSize", "get_uvAnimationXTile", "set_uvAnimationXTile",
          "get_uvAnimationYTile", "set_uvAnimationYTile", "get_uvAnimationCycles", "set_uvAnimationCycles",
          "get_uvTiles", "set_uvTiles", "get_widthCurve", "set_widthCurve", "get_heightCurve", "set_heightCurve",
          "get_rotationCurve", "set_rotationCurve"}},
        {"QuarnEngine.LineRenderer",
         {"INTERNAL_CALL_SetWidth", "INTERNAL_CALL_SetColors", "INTERNAL_CALL_SetVertexCount",
          "INTERNAL_CALL_SetPosition", "get_useWorldSpace", "set_useWorldSpace"}},
    };
    // One below the lowest row index, so TextMesh may start at row 0 but may not be absent.
    int previous = -1;
    for (const ClassCase& c : cases)
    {
        // A mismatch is reported with the class name and the loop goes on, so one run shows every
        // class that differs.
        EXPECT_EQ(c.members, ClassMembers(*module, c.className)) << c.className;
        const int first = FirstRowOf(*module, c.className);
        // Only the sequence matters, not the distance: if TextMesh starts at row 30, its 20
        // members put ParticleEmitter at row 50 or later, and other classes may lie between them.
        // A class with no rows gives -1 and fails.
        EXPECT_GT(first, previous) << c.className << " follows the class before it";
        previous = first;
    }
}

// The three curve properties of ParticleRenderer must resolve to one getter and one setter
// function. The width curve's pair serves as the reference for the height and rotation curves.
TEST(ParticleLineTextTable, CurveMembersShareTheStubs)
{
    const InternalCallModule* module = FindModule("Graphics");
    ASSERT_NE(nullptr, module);
    const void* getter = FunctionOf(*module, "QuarnEngine.ParticleRenderer::get_widthCurve");
    const void* setter = FunctionOf(*module, "QuarnEngine.ParticleRenderer::set_widthCurve");
    // Needed before the comparisons: FunctionOf returns null for an unknown name, so if all the
    // names were missing, null would equal null and the test would pass without any registered
    // function.
    ASSERT_NE(nullptr, getter);
    ASSERT_NE(nullptr, setter);
    // The full name is built in a temporary string. It lives until the FunctionOf call has
    // returned, and the lookup only needs the characters while it compares them.
    for (const char* member : {"get_heightCurve", "get_rotationCurve"})
        EXPECT_EQ(getter, FunctionOf(*module, (std::string("QuarnEngine.ParticleRenderer::") + member).c_str()));
    // Setters are compared with the setter alone; whether the getter and the setter differ from
    // each other is not checked.
    for (const char* member : {"set_heightCurve", "set_rotationCurve"})
        EXPECT_EQ(setter, FunctionOf(*module, (std::string("QuarnEngine.ParticleRenderer::") + member).c_str()));
}
