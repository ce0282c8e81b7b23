/*
 * Makes and destroys the layer's top-level objects and holds the settings they share. A caller
 * gets the SDK from Create, then asks it for scenes, skeletons and height fields; each creation
 * checks its input, allocates, and records the raw pointer in a list that owns it until the
 * matching release or the destructor. Scenes also call back: they read parameters while stepping,
 * and pass one collision configuration from a destroyed scene to the next.
 */
#include "External/PhysicsSDK/PhysicsSDK.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>

#include "External/PhysicsSDK/PhysicsCCDSkeleton.h"
#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Utilities/LogAssert.h"

std::unique_ptr<PhysicsSDK> PhysicsSDK::Create(uint32_t version)
{
    if (version != kPhysicsSDKVersion)
    {
        ErrorString("Physics SDK version is not supported.");
        return nullptr;
    }
    // Runs only once the version is accepted, so a refused request installs nothing.
    InstallPhysicsBulletCallbacks();
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<PhysicsSDK>(new PhysicsSDK());
}

PhysicsSDK::PhysicsSDK()
{
    m_Parameters[kPhysicsSkinWidth] = 0.025f;
    m_Parameters[kPhysicsDefaultSleepLinearVelocitySquared] = 0.15f * 0.15f;
    m_Parameters[kPhysicsDefaultSleepAngularVelocitySquared] = 0.14f * 0.14f;
    // PhysicsScene::ApplySolverSettings negates this and clamps at zero: -2 gives a restitution
    // threshold of 2, while a positive value gives 0.
    m_Parameters[kPhysicsBounceThreshold] = -2.0f;
    m_Parameters[kPhysicsMaxAngularVelocity] = 7.0f;
    m_Parameters[kPhysicsContinuousCollision] = 0.0f;
    m_Parameters[kPhysicsCCDEpsilon] = 0.01f;
    m_Parameters[kPhysicsImprovedSpringSolver] = 1.0f;
}

std::unique_ptr<btCollisionConfiguration> PhysicsSDK::TakeSpareCollisionConfiguration()
{
    // Moving out leaves the member null, so a second scene created meanwhile builds its own
    // configuration.
    return std::move(m_SpareCollisionConfiguration);
}

void PhysicsSDK::KeepSpareCollisionConfiguration(std::unique_ptr<btCollisionConfiguration> configuration)
{
    // When the slot is taken, the argument is destroyed on return and its pools are freed.
    if (m_SpareCollisionConfiguration == nullptr)
        m_SpareCollisionConfiguration = std::move(configuration);
}

// Each dying scene hands its configuration back through KeepSpareCollisionConfiguration, so scenes
// must go here, while the members still exist. ReleaseScene shortens the list, which ends the
// loop.
PhysicsSDK::~PhysicsSDK()
{
    // Scenes first: their shapes may still name skeletons.
    while (!m_Scenes.empty())
        ReleaseScene(*m_Scenes.back());
    for (PhysicsCCDSkeleton* skeleton : m_Skeletons)
        delete skeleton;
    for (PhysicsHeightField* field : m_HeightFields)
        delete field;
}

bool PhysicsSDK::SetParameter(PhysicsParameter parameter, float value)
{
    // The index is checked before the array is touched, and a refused call keeps the old value.
    if (parameter < 0 || parameter >= kPhysicsParameterCount || !std::isfinite(value))
    {
        ErrorString("Physics SDK parameter is not valid.");
        return false;
    }
    m_Parameters[parameter] = value;
    return true;
}

float PhysicsSDK::GetParameter(PhysicsParameter parameter) const
{
    if (parameter < 0 || parameter >= kPhysicsParameterCount)
        return 0.0f;
    return m_Parameters[parameter];
}

PhysicsScene* PhysicsSDK::CreateScene(const PhysicsSceneDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics scene descriptor is not valid.");
        return nullptr;
    }
    PhysicsScene* scene = new PhysicsScene(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
}

void PhysicsSDK::ReleaseScene(PhysicsScene& scene)
{
    const auto found = std::find(m_Scenes.begin(), m_Scenes.end(), &scene);
    if (found == m_Scenes.end())
        return;
    // Unlisted before deletion, so the list never holds a scene that is being destroyed.
    m_Scenes.erase(found);
    delete &scene;
}

PhysicsCCDSkeleton* PhysicsSDK::CreateCCDSkeleton(const PhysicsSimpleTriangleMesh& mesh)
{
    if (!mesh.IsValid())
    {
        ErrorString("Continuous collision skeleton mesh is not valid.");
        return nullptr;
    }
    PhysicsCCDSkeleton* skeleton = new PhysicsCCDSkeleton(mesh);
    m_Skeletons.push_back(skeleton);
    return skeleton;
}

void PhysicsSDK::ReleaseCCDSkeleton(PhysicsCCDSkeleton& skeleton)
{
    const auto found = std::find(m_Skeletons.begin(), m_Skeletons.end(), &skeleton);
    // A skeleton this SDK does not list is left alone, not deleted.
    if (found == m_Skeletons.end())
        return;
    m_Skeletons.erase(found);
    delete &skeleton;
}

PhysicsHeightField* PhysicsSDK::CreateHeightField(const PhysicsHeightFieldDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics height field descriptor is not valid.");
        return nullptr;
    }
    PhysicsHeightField* field = new PhysicsHeightField();
    // Loaded before it is listed, so listed fields have been through LoadFromDesc.
    field->LoadFromDesc(desc);
    m_HeightFields.push_back(field);
    return field;
}

void PhysicsSDK::ReleaseHeightField(PhysicsHeightField& field)
{
    const auto found = std::find(m_HeightFields.begin(), m_HeightFields.end(), &field);
    if (found == m_HeightFields.end())
        return;
    m_HeightFields.erase(found);
    delete &field;
}
