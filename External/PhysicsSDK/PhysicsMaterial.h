#pragma once

// A surface material of a scene: friction and bounce with their combine modes. Shapes name it by
// its index; index 0 is the scene's default material, used by every shape that names no other.
// A material belongs to its scene (PhysicsScene::CreateMaterial / ReleaseMaterial).

#include <cstdint>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsScene;

struct PhysicsMaterialDesc
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    // The second friction pair, along dirOfAnisotropy when kPhysicsMaterialAnisotropic is set.
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vector3f dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    uint32_t flags = 0;
    int32_t frictionCombineMode = kPhysicsCombineAverage;
    int32_t restitutionCombineMode = kPhysicsCombineAverage;

    // Finite, frictions not negative, restitution within 0 … 1, combine modes 0 … 3.
    bool IsValid() const;
};

class PhysicsMaterial
{
public:
    PhysicsMaterial(PhysicsScene& scene, uint16_t index, const PhysicsMaterialDesc& desc);
    PhysicsMaterial(const PhysicsMaterial&) = delete;
    PhysicsMaterial& operator=(const PhysicsMaterial&) = delete;

    PhysicsScene& GetScene() const { return m_Scene; }
    uint16_t GetMaterialIndex() const { return m_Index; }

    // False, with an error and nothing changed, for a descriptor that is not valid.
    bool LoadFromDesc(const PhysicsMaterialDesc& desc);
    void SaveToDesc(PhysicsMaterialDesc& desc) const { desc = m_Desc; }

    // Setters keep what they are given; contacts use restitution clamped to 0 … 1 and frictions
    // not below 0, and take a combine mode outside 0 … 3 as average.
    void SetDynamicFriction(float value) { m_Desc.dynamicFriction = value; }
    float GetDynamicFriction() const { return m_Desc.dynamicFriction; }
    void SetStaticFriction(float value) { m_Desc.staticFriction = value; }
    float GetStaticFriction() const { return m_Desc.staticFriction; }
    void SetRestitution(float value) { m_Desc.restitution = value; }
    float GetRestitution() const { return m_Desc.restitution; }
    void SetDynamicFrictionV(float value) { m_Desc.dynamicFrictionV = value; }
    float GetDynamicFrictionV() const { return m_Desc.dynamicFrictionV; }
    void SetStaticFrictionV(float value) { m_Desc.staticFrictionV = value; }
    float GetStaticFrictionV() const { return m_Desc.staticFrictionV; }
    void SetDirOfAnisotropy(const Vector3f& direction) { m_Desc.dirOfAnisotropy = direction; }
    Vector3f GetDirOfAnisotropy() const { return m_Desc.dirOfAnisotropy; }
    void SetFlags(uint32_t flags) { m_Desc.flags = flags; }
    uint32_t GetFlags() const { return m_Desc.flags; }
    void SetFrictionCombineMode(int32_t mode) { m_Desc.frictionCombineMode = mode; }
    int32_t GetFrictionCombineMode() const { return m_Desc.frictionCombineMode; }
    void SetRestitutionCombineMode(int32_t mode) { m_Desc.restitutionCombineMode = mode; }
    int32_t GetRestitutionCombineMode() const { return m_Desc.restitutionCombineMode; }

private:
    PhysicsScene& m_Scene;
    uint16_t m_Index;
    PhysicsMaterialDesc m_Desc;
};

// The value two touching surfaces share under the larger of their two combine modes.
float CombinePhysicsMaterialValues(float a, int32_t modeA, float b, int32_t modeB);
