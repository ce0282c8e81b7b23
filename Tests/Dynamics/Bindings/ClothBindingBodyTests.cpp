// The cloth bindings' bodies called as the scripting runtime calls them, on wrappers laid out as the
// runtime lays them out, over the real physics layer: what a script's setting does to the physics
// cloth (its flags and values), which the script itself cannot see. No runtime is loaded: the
// bodies reach the receiver through the wrapper's cached pointer or instance ID alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace clothtest;
using namespace dynamicstest;

namespace
{
// The memory of a managed wrapper: the runtime's header, the instance ID, the cached pointer.
struct FakeWrapper
{
    alignas(8) unsigned char bytes[kManagedObjectHeaderSize + 2 * sizeof(void*)] = {};

    FakeWrapper(int32_t instanceID, void* cachedPointer)
    {
        SetWrapperInstanceID(Get(), instanceID);
        SetWrapperCachedPointer(Get(), cachedPointer);
    }
    MonoObject* Get() { return reinterpret_cast<MonoObject*>(bytes); }
};

class ClothBindingBodyTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        m_SavedLayout = gManagedWrapperLayout;
        gManagedWrapperLayout = {kManagedObjectHeaderSize, kManagedObjectHeaderSize + sizeof(void*)};
    }
    void TearDown() override
    {
        gManagedWrapperLayout = m_SavedLayout;
        DynamicsTest::TearDown();
    }

    // `cells` × `cells` squares of `size` about the game object's origin, whose collision
    // triangles the mesh rebuilds from its triangles, as a script's triangles do.
    Mesh& MakeSheetMesh(int cells, float size)
    {
        SheetMeshOptions options;
        options.cells = cells;
        options.size = size;
        options.collision = false;
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        FillSheetMesh(mesh, SheetMesh(options));
        return mesh;
    }

    InteractiveCloth& MakeCloth(int cells, float size, const Vector3f& position)
    {
        GameObject& object = MakeGameObject("cloth", position);
        InteractiveCloth& cloth = Add<InteractiveCloth>(object);
        cloth.SetMesh(MakeSheetMesh(cells, size).GetInstanceID());
        object.Activate();
        return cloth;
    }

    BoxCollider& MakeBox(const Vector3f& position, const Vector3f& size)
    {
        GameObject& object = MakeGameObject("box", position);
        BoxCollider& box = Add<BoxCollider>(object);
        box.SetSize(size);
        object.Activate();
        return box;
    }

    // Fixed steps as the player takes them: the cloths' fixed update, then the physics step.
    void FixedSteps(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            GetFixedUpdateBehaviourList().Run();
            m_Manager->FixedStep();
        }
    }

    static bool HasFlag(const InteractiveCloth& cloth, uint32_t flag)
    {
        return (cloth.GetSDKCloth()->GetFlags() & flag) != 0;
    }

    ManagedWrapperLayout m_SavedLayout = {};
};
} // namespace

TEST_F(ClothBindingBodyTest, SettingsTurnThePhysicsClothsFlagsOnAndOff)
{
    InteractiveCloth& cloth = MakeCloth(2, 1.0f, Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    // Through the instance ID, as a wrapper whose cached pointer was never set.
    FakeWrapper self(cloth.GetInstanceID(), nullptr);

    struct FlagCase
    {
        const char* name;
        void (*set)(MonoObject*, float);
        float value;
        uint32_t flag;
        bool on;
    };
    const FlagCase cases[] = {
        {"bending 0.5", Cloth_set_bendingStiffness, 0.5f, kPhysicsClothBending, true},
        {"bending 0", Cloth_set_bendingStiffness, 0.0f, kPhysicsClothBending, false},
        {"damping 0.5", Cloth_set_damping, 0.5f, kPhysicsClothDamping, true},
        {"damping 0", Cloth_set_damping, 0.0f, kPhysicsClothDamping, false},
        {"collision response 0.4", InteractiveCloth_set_collisionResponse, 0.4f, kPhysicsClothCollisionTwoWay, true},
        {"collision response 0", InteractiveCloth_set_collisionResponse, 0.0f, kPhysicsClothCollisionTwoWay, false},
        {"pressure 2", InteractiveCloth_set_pressure, 2.0f, kPhysicsClothPressure, true},
        {"pressure 0", InteractiveCloth_set_pressure, 0.0f, kPhysicsClothPressure, false},
    };
    for (const FlagCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set(self.Get(), c.value);
        EXPECT_EQ(c.on, HasFlag(cloth, c.flag));
    }
    Cloth_set_bendingStiffness(self.Get(), 0.5f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetBendingStiffness(), 0.5f);

    Cloth_set_useGravity(self.Get(), 0);
    EXPECT_FALSE(HasFlag(cloth, kPhysicsClothGravity));
    Cloth_set_useGravity(self.Get(), 2);
    EXPECT_TRUE(HasFlag(cloth, kPhysicsClothGravity));
    Cloth_set_selfCollision(self.Get(), 1);
    EXPECT_TRUE(HasFlag(cloth, kPhysicsClothSelfCollision));
    EXPECT_EQ(Cloth_get_selfCollision(self.Get()), 1);

    // A value that is not a number never reaches the solver.
    Cloth_set_bendingStiffness(self.Get(), std::numeric_limits<float>::quiet_NaN());
    Cloth_set_stretchingStiffness(self.Get(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(cloth.GetSDKCloth()->GetBendingStiffness(), 0.5f);
    EXPECT_FALSE(std::isnan(cloth.GetSDKCloth()->GetStretchingStiffness()));
}

TEST_F(ClothBindingBodyTest, ATearFactorRebuildsOnlyWhenTearabilityChanges)
{
    InteractiveCloth& cloth = MakeCloth(2, 1.0f, Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    FakeWrapper self(cloth.GetInstanceID(), &cloth);
    ASSERT_FALSE(HasFlag(cloth, kPhysicsClothTearable));

    InteractiveCloth_set_tearFactor(self.Get(), 0.5f);
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    EXPECT_TRUE(HasFlag(cloth, kPhysicsClothTearable));
    EXPECT_EQ(cloth.GetSDKCloth()->GetTearFactor(), 1.5f);
    // Room for the particles tearing adds.
    EXPECT_EQ(cloth.GetParticlePositions().size(), 2u * 9u);

    const PhysicsCloth* tearable = cloth.GetSDKCloth();
    InteractiveCloth_set_tearFactor(self.Get(), 0.7f);
    EXPECT_EQ(cloth.GetSDKCloth(), tearable);
    EXPECT_EQ(cloth.GetSDKCloth()->GetTearFactor(), 1.7f);
    EXPECT_EQ(InteractiveCloth_get_tearFactor(self.Get()), 0.7f);

    InteractiveCloth_set_attachmentTearFactor(self.Get(), 0.25f);
    EXPECT_EQ(cloth.GetSDKCloth()->GetAttachmentTearFactor(), 1.25f);
}

TEST_F(ClothBindingBodyTest, PressureOnATornClothIsStoredButStaysOff)
{
    const float size = 2.0f, height = 2.0f;
    BoxCollider& bar = MakeBox(Vector3f(0.0f, height, -size * 0.5f), Vector3f(size + 0.4f, 0.3f, 0.3f));
    InteractiveCloth& cloth = MakeCloth(8, size, Vector3f(0.0f, height, 0.0f));
    FakeWrapper self(cloth.GetInstanceID(), &cloth);
    FakeWrapper barWrapper(bar.GetInstanceID(), &bar);
    InteractiveCloth_set_tearFactor(self.Get(), 0.1f);
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    InteractiveCloth_AttachToCollider(self.Get(), barWrapper.Get(), 0, 0);
    ASSERT_TRUE(cloth.GetSDKCloth()->IsAttached(0));
    Vector3f pull(0.0f, -400.0f, 0.0f);
    Cloth_INTERNAL_set_externalAcceleration(self.Get(), &pull);
    for (int i = 0; i < 50 && !InteractiveCloth_get_isTeared(self.Get()); ++i)
        FixedSteps(1);
    ASSERT_EQ(InteractiveCloth_get_isTeared(self.Get()), 1);

    InteractiveCloth_set_pressure(self.Get(), 2.0f);
    EXPECT_EQ(InteractiveCloth_get_pressure(self.Get()), 2.0f);
    EXPECT_FALSE(HasFlag(cloth, kPhysicsClothPressure));
}

TEST_F(ClothBindingBodyTest, AttachingToADestroyedColliderDoesNothing)
{
    InteractiveCloth& cloth = MakeCloth(2, 1.0f, Vector3f(0.0f, 2.0f, 0.0f));
    ASSERT_NE(cloth.GetSDKCloth(), nullptr);
    FakeWrapper self(cloth.GetInstanceID(), &cloth);

    // A box over the whole sheet, destroyed: its wrapper keeps only the instance ID.
    BoxCollider& doomed = MakeBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(3.0f, 0.5f, 3.0f));
    FakeWrapper dead(doomed.GetInstanceID(), nullptr);
    DestroyNow(*doomed.GetGameObjectPtr());
    InteractiveCloth_AttachToCollider(self.Get(), dead.Get(), 1, 1);
    InteractiveCloth_AttachToCollider(self.Get(), nullptr, 1, 1);
    EXPECT_FALSE(cloth.GetSDKCloth()->IsAttached(0));

    // The same box alive pins the sheet, and detaching frees it again.
    BoxCollider& box = MakeBox(Vector3f(0.0f, 2.0f, 0.0f), Vector3f(3.0f, 0.5f, 3.0f));
    FakeWrapper live(box.GetInstanceID(), nullptr);
    InteractiveCloth_AttachToCollider(self.Get(), live.Get(), 0, 0);
    EXPECT_TRUE(cloth.GetSDKCloth()->IsAttached(0));
    InteractiveCloth_DetachFromCollider(self.Get(), dead.Get());
    EXPECT_TRUE(cloth.GetSDKCloth()->IsAttached(0));
    InteractiveCloth_DetachFromCollider(self.Get(), live.Get());
    EXPECT_FALSE(cloth.GetSDKCloth()->IsAttached(0));
}
