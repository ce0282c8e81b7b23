/*
 * Copies a character controller's native hit into a new managed object for scripts. Installing
 * registers ConvertHitRecord with CharacterController, which then reaches the conversion through
 * it; removing puts null in its place. The converter is set on the class and not on one
 * controller, so a single installation serves them all.
 */
#include "Runtime/Export/ManagedControllerColliderHit.h"

#include <cstdint>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Adapts the conversion to the converter's signature, which returns an untyped pointer.
void* ConvertHitRecord(const ControllerColliderHit& hit)
{
    return ConvertControllerColliderHitToManaged(hit);
}
} // namespace

MonoObject* ConvertControllerColliderHitToManaged(const ControllerColliderHit& hit)
{
    MonoManager* manager = GetMonoManager();
    MonoClass* hitClass = manager != nullptr ? manager->GetCommonClasses().controllerColliderHit : nullptr;
    if (hitClass == nullptr)
        return nullptr;
    MonoObject* managed = mono_object_new(mono_domain_get(), hitClass);
    if (managed == nullptr)
        return nullptr;
    // Value fields are set from an address, so the hit's values are copied into locals first;
    // references are passed as the wrapper pointer itself.
    Vector3f point = hit.point;
    Vector3f normal = hit.normal;
    Vector3f moveDirection = hit.moveDirection;
    float moveLength = hit.moveLength;
    // Pushing other bodies is not reported: always false.
    int32_t push = 0;
    SetManagedField(managed, "m_Controller", GetManagedWrapper(hit.controller));
    SetManagedField(managed, "m_Collider", GetManagedWrapper(hit.collider));
    SetManagedField(managed, "m_Point", &point);
    SetManagedField(managed, "m_Normal", &normal);
    SetManagedField(managed, "m_MoveDirection", &moveDirection);
    SetManagedField(managed, "m_MoveLength", &moveLength);
    SetManagedField(managed, "m_Push", &push);
    return managed;
}

void InstallManagedControllerHitConversion()
{
    CharacterController::SetHitRecordConverter(&ConvertHitRecord);
}

void RemoveManagedControllerHitConversion()
{
    CharacterController::SetHitRecordConverter(nullptr);
}
