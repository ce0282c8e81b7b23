#pragma once

// OcclusionArea (class 192): a box in its game object's local space, flagged as a view volume
// and/or a target volume, with a target resolution. It describes occlusion data that is computed
// ahead of time and stored with the level; in the player it is plain data, loaded, kept and
// shown to scripts. It registers with no manager (a Component, not a Behaviour).
//
// Stored form, version 2: "m_Size" and "m_Center" (Vector3f), "m_IsViewVolume" and
// "m_IsTargetVolume" (bool, then alignment), "m_TargetResolution" (int; older data named it
// "m_Resolution").

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class OcclusionArea : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(OcclusionArea, Component)
    QUARN_DECLARE_TRANSFER()
public:
    OcclusionArea(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~OcclusionArea() override;

    static void InitializeClass();
    void ResetToDefaults() override;

    // Stored unchanged: negative sizes included.
    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size) { m_Size = size; }
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    bool IsViewVolume() const { return m_IsViewVolume; }
    bool IsTargetVolume() const { return m_IsTargetVolume; }
    int32_t GetTargetResolution() const { return m_TargetResolution; }

private:
    Vector3f m_Size;
    Vector3f m_Center;
    bool m_IsViewVolume;
    bool m_IsTargetVolume;
    int32_t m_TargetResolution;
};

// Hands OcclusionArea to the engine class list; false when the list refuses it.
bool ProvideOcclusionAreaClass();
