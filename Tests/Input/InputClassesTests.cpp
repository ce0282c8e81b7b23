/*
 * Checks that registering the input classes makes the time and input managers known to the class
 * registry under the expected name, size and base, and that objects can be created from their
 * class IDs alone.
 */
#include "Runtime/Input/InputClasses.h"

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
TEST(InputClassesTest, TheEngineClassListRegistersBothManagersWithTheirFactories)
{
    ResetClassRegistryForTests();
    // Registration starts from an empty registry, and the registry is built before any lookup
    // below.
    ASSERT_TRUE(ProvideInputClasses());
    RegisterEngineClasses();
    Object::BuildClassRegistry();

    const struct
    {
        int32_t classID;
        const char* name;
        int32_t size;
    } cases[] = {
        {ClassID::TimeManager, "TimeManager", static_cast<int32_t>(sizeof(TimeManager))},
        {ClassID::InputManager, "InputManager", static_cast<int32_t>(sizeof(InputManager))},
    };
    for (const auto& c : cases)
    {
        const ClassRTTI* record = LookupClassRTTI(c.classID);
        ASSERT_NE(nullptr, record) << c.name;
        EXPECT_STREQ(c.name, record->name);
        EXPECT_EQ(c.size, record->size) << c.name;
        EXPECT_TRUE(IsDerivedFrom(c.classID, ClassID::GlobalGameManager)) << c.name;
        Object* created = CreateObjectOfClass(c.classID);
        ASSERT_NE(nullptr, created) << c.name;
        EXPECT_EQ(c.classID, created->GetClassIDOfInstance());
        DeleteObject(created);
    }
    // The registry is global, so the test's registrations are dropped instead of carrying over
    // into later tests.
    ResetClassRegistryForTests();
}
} // namespace
