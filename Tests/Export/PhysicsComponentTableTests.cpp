// The physics component classes' rows of the NewDynamics table: each class has every member of its
// managed class, and the members whose bodies are the same share one function.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::ClassOf;
using bindingtest::FunctionOf;

// Passes on FindModule's null when the module isn't registered, so each test asserts the result
// before using it.
const InternalCallModule* NewDynamicsModule()
{
    return bindingtest::FindModule("NewDynamics");
}
} // namespace

// Compares the number of rows per class, not their names or order.
TEST(PhysicsComponentTable, EachJointColliderAndControllerClassRegistersEveryMember)
{
    const InternalCallModule* module = NewDynamicsModule();
    ASSERT_NE(nullptr, module);
    std::map<std::string, int> entries;
    // A class's counter starts at 0 on first use, so "QuarnEngine.HingeJoint::get_angle" adds one
    // to "QuarnEngine.HingeJoint".
    for (int index = 0; module->table->names[index] != nullptr; ++index)
        ++entries[ClassOf(module->table->names[index])];

    const std::map<std::string, int> expected = {
        {"QuarnEngine.Joint", 10},           {"QuarnEngine.HingeJoint", 14},
        {"QuarnEngine.SpringJoint", 8},      {"QuarnEngine.CharacterJoint", 16},
        {"QuarnEngine.ConfigurableJoint", 54}, {"QuarnEngine.Collider", 10},
        {"QuarnEngine.BoxCollider", 4},      {"QuarnEngine.SphereCollider", 4},
        {"QuarnEngine.MeshCollider", 6},     {"QuarnEngine.CapsuleCollider", 8},
        {"QuarnEngine.RaycastCollider", 4},  {"QuarnEngine.WheelCollider", 23},
        {"QuarnEngine.CharacterController", 17},
    };
    // Looking up a class without rows yields 0, which fails against its expected count. Classes
    // that are counted but not listed are ignored.
    for (const auto& entry : expected)
        EXPECT_EQ(entry.second, entries[entry.first]) << entry.first;
}

TEST(PhysicsComponentTable, SharedMaterialIsSetByTheMaterialSetter)
{
    const InternalCallModule* module = NewDynamicsModule();
    ASSERT_NE(nullptr, module);
    const void* material = FunctionOf(*module, "QuarnEngine.Collider::set_material");
    // Rules out two missing names comparing equal as null.
    ASSERT_NE(nullptr, material);
    // Equal addresses mean both setters run the same function.
    EXPECT_EQ(material, FunctionOf(*module, "QuarnEngine.Collider::set_sharedMaterial"));
}
