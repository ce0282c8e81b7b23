#pragma once

// The surface asset of colliders: friction, bounciness, how two surfaces' values combine, and a
// second, direction-dependent friction pair. Each material owns one material of the main physics
// scene, which shapes name by its index; index 0 is the scene's default material, into which the
// physics manager's default PhysicMaterial copies its values.
//
// Registered class 134. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

struct PhysicsMaterialDesc;
class PhysicsMaterial;

class PhysicMaterial : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(PhysicMaterial, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    PhysicMaterial(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the scene material.
    ~PhysicMaterial() override;

    // The old field name "bouncyness" reads into bounciness.
    static void InitializeClass();

    // Creates (or reloads) the scene material from the fields, with bounciness clamped to 0..1.
    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    // Non-finite values from a file would poison the solver: they fall back to the defaults.
    void CheckConsistency() override;

    float GetDynamicFriction() const { return m_DynamicFriction; }
    float GetStaticFriction() const { return m_StaticFriction; }
    float GetBounciness() const { return m_Bounciness; }
    float GetDynamicFriction2() const { return m_DynamicFriction2; }
    float GetStaticFriction2() const { return m_StaticFriction2; }
    const Vector3f& GetFrictionDirection2() const { return m_FrictionDirection2; }
    int GetFrictionCombine() const { return m_FrictionCombine; }
    int GetBounceCombine() const { return m_BounceCombine; }

    // These two update only this material's scene object, even for the default material.
    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    // Stored and passed on unclamped; the next AwakeAfterLoad clamps it.
    void SetBounciness(float value);
    void SetFrictionDirection2(const Vector3f& direction);
    void SetDynamicFriction2(float value);
    void SetStaticFriction2(float value);
    void SetFrictionCombine(int mode);
    void SetBounceCombine(int mode);

    // Anisotropy on (normalised direction) when the direction is at least 0.1 long, else off.
    void UpdateFrictionDirection();
    // Loads this material's values into the scene's default material (index 0).
    void CopyToDefaultMaterial();

    // The scene material's index; -1 before the first AwakeAfterLoad.
    int GetMaterialIndex() const { return m_MaterialIndex; }
    PhysicsMaterial* GetSceneMaterial() const { return m_SceneMaterial; }
    // For the manager's scene rebuild: the current scene material is forgotten (already released)
    // and the new one adopted.
    void ForgetSceneMaterial() { m_SceneMaterial = nullptr; }
    void AdoptSceneMaterial(PhysicsMaterial* material, int index);

    int32_t GetOwnerInstanceID() const { return m_Owner; }

    // The copy of source owned by owner (its " (Instance)" copy, or a "Default (Instance)" one
    // without a source); the source itself when it already belongs to that owner.
    static PhysicMaterial* CreateMaterialInstance(PhysicMaterial* source, Object* owner);

private:
    bool IsDefaultMaterial() const;
    void FillDescriptor(PhysicsMaterialDesc& desc) const;

    Vector3f m_FrictionDirection2;
    int32_t m_FrictionCombine;
    int32_t m_BounceCombine;
    float m_DynamicFriction;
    float m_StaticFriction;
    float m_Bounciness;
    float m_DynamicFriction2;
    float m_StaticFriction2;
    int32_t m_MaterialIndex;
    PhysicsMaterial* m_SceneMaterial;
    int32_t m_Owner;
};
