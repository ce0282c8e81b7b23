#include "Tests/Dynamics/Player/PhysicsGameTest.h"

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Dynamics/DynamicsServices.h"

void PhysicsGameTest::SetUp()
{
    // The writer starts once per process; the classes must be there before it does.
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses() && ProvideDynamicsClasses();
    ASSERT_TRUE(s_Provided);
    PlayerGameTest::SetUp();
}
