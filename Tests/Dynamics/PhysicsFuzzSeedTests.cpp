#include <gtest/gtest.h>

#include <algorithm>

#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
using PhysicsFuzzSeedTest = DynamicsTest;

// The fuzz target's two header bytes: class and reader, then version and byte order.
std::vector<uint8_t> Seed(int classIndex, int reader, uint8_t flags, const std::vector<uint8_t>& object)
{
    std::vector<uint8_t> seed(2 + object.size());
    seed[0] = static_cast<uint8_t>(classIndex + 6 * reader);
    seed[1] = flags;
    std::copy(object.begin(), object.end(), seed.begin() + 2);
    return seed;
}
} // namespace

TEST_F(PhysicsFuzzSeedTest, SeedsAreEveryPhysicsClassInEveryReader)
{
    GameObject& object = MakeGameObject("seed", Vector3f(0.0f, 0.0f, 0.0f));
    Rigidbody& body = Add<Rigidbody>(object);
    body.SetCollisionDetectionMode(2);
    BoxCollider& box = Add<BoxCollider>(object);
    box.SetSize(Vector3f(1.0f, 2.0f, 3.0f));
    SphereCollider& sphere = Add<SphereCollider>(object);
    CapsuleCollider& capsule = Add<CapsuleCollider>(object);
    capsule.SetDirection(2);
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    material->SetName("Seed");
    material->SetBounciness(0.5f);
    m_Manager->IgnoreLayerCollision(1, 2, true);
    Object* objects[6] = {m_Manager, &body, &box, &sphere, &capsule, material};
    const char* names[6] = {"manager", "body", "box", "sphere", "capsule", "material"};
    fuzzseedcorpus::SeedList seeds;
    for (int i = 0; i < 6; ++i)
    {
        seeds.push_back({names[i], Seed(i, 0, 0, Write(*objects[i]))});
        seeds.push_back({std::string(names[i]) + "-big", Seed(i, 1, 0, WriteBigEndian(*objects[i]))});
        seeds.push_back({std::string(names[i]) + "-converting-v2", Seed(i, 2, 1, Write(*objects[i]))});
    }
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPhysicsTransfer", seeds);
}
