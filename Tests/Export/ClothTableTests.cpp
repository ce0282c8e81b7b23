// The cloth classes' rows of the NewDynamics table: every member in its order (scripts bind by
// name, and the module keeps its classes' members together), and the cloth's enabled switch is
// the Behaviour's own function.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::FindModule;
using bindingtest::FunctionOf;
using bindingtest::ClassMembers;
} // namespace

// Compares the rows of each cloth class with a full list, so a member that is missing, added or
// out of place fails. The length of the module's table is not checked, and the order of the
// classes among themselves is not checked here either.
TEST(ClothTable, EachClothClassRegistersItsMembersInOrder)
{
    const InternalCallModule* module = FindModule("NewDynamics");
    ASSERT_NE(nullptr, module);
    struct ClassCase
    {
        const char* className;
        std::vector<std::string> members;
    };
    // get_enabled and set_enabled stand in the Cloth list although their functions are shared with
    // another class; the next test looks at what they are bound to.
    const ClassCase cases[] = {
        {"QuarnEngine.Cloth",
         {"get_bendingStiffness", "set_bendingStiffness", "get_stretchingStiffness", "set_stretchingStiffness",
          "get_damping", "set_damping", "get_thickness", "set_thickness", "INTERNAL_get_externalAcceleration",
          "INTERNAL_set_externalAcceleration", "INTERNAL_get_randomAcceleration", "INTERNAL_set_randomAcceleration",
          "get_useGravity", "set_useGravity", "get_selfCollision", "set_selfCollision", "get_enabled", "set_enabled",
          "get_vertices", "get_normals"}},
        {"QuarnEngine.InteractiveCloth",
         {"get_mesh", "set_mesh", "get_friction", "set_friction", "get_density", "set_density", "get_pressure",
          "set_pressure", "get_collisionResponse", "set_collisionResponse", "get_tearFactor", "set_tearFactor",
          "get_attachmentTearFactor", "set_attachmentTearFactor", "get_attachmentResponse", "set_attachmentResponse",
          "get_isTeared", "INTERNAL_CALL_AddForceAtPosition", "AttachToCollider", "DetachFromCollider"}},
        {"QuarnEngine.SkinnedCloth",
         {"get_coefficients", "set_coefficients", "get_worldVelocityScale", "set_worldVelocityScale",
          "get_worldAccelerationScale", "set_worldAccelerationScale", "SetEnabledFading"}},
        {"QuarnEngine.ClothRenderer", {"get_pauseWhenNotVisible", "set_pauseWhenNotVisible"}},
    };
    for (const ClassCase& c : cases)
        EXPECT_EQ(c.members, ClassMembers(*module, c.className)) << c.className;
}

// Looks the two members up in both modules and compares the function addresses. Equal addresses
// mean that switching a cloth on or off runs the same code as for another Behaviour, so a separate
// cloth version of the switch would fail here.
TEST(ClothTable, TheClothIsEnabledThroughTheBehaviourMembers)
{
    const InternalCallModule* dynamics = FindModule("NewDynamics");
    const InternalCallModule* baseClass = FindModule("BaseClass");
    ASSERT_NE(nullptr, dynamics);
    ASSERT_NE(nullptr, baseClass);
    for (const char* member : {"get_enabled", "set_enabled"})
    {
        // The lookup needs the full row name, class and member joined by two colons, as in
        // QuarnEngine.Cloth::get_enabled.
        const void* cloth = FunctionOf(*dynamics, (std::string("QuarnEngine.Cloth::") + member).c_str());
        // Checked before the comparison because two lookups that both found nothing would
        // otherwise count as equal.
        ASSERT_NE(nullptr, cloth) << member;
        EXPECT_EQ(FunctionOf(*baseClass, (std::string("QuarnEngine.Behaviour::") + member).c_str()), cloth) << member;
    }
}
