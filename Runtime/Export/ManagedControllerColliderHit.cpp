#include "Runtime/Export/ManagedControllerColliderHit.h"

#include <cstdint>

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
MonoObject* WrapperOrNull(Object* object)
{
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

void SetField(MonoObject* object, const char* name, void* value)
{
    if (MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name))
        mono_field_set_value(object, field, value);
}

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
    Vector3f point = hit.point;
    Vector3f normal = hit.normal;
    Vector3f moveDirection = hit.moveDirection;
    float moveLength = hit.moveLength;
    // Pushing other bodies is not reported: always false.
    int32_t push = 0;
    SetField(managed, "m_Controller", WrapperOrNull(hit.controller));
    SetField(managed, "m_Collider", WrapperOrNull(hit.collider));
    SetField(managed, "m_Point", &point);
    SetField(managed, "m_Normal", &normal);
    SetField(managed, "m_MoveDirection", &moveDirection);
    SetField(managed, "m_MoveLength", &moveLength);
    SetField(managed, "m_Push", &push);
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
