// The Transform members: local and world placement, matrices, directions and points, the
// hierarchy, and turning to look at a point. Records cross by reference in the engine's layouts;
// Euler angles are degrees, the angles of RotateAround and RotateAroundLocal radians.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"

namespace
{
// Below this length the direction to a look-at target counts as none.
const float kLookAtMinimumDistance = 0.00001f;

Transform& UnwrapTransform(MonoObject* self)
{
    return *static_cast<Transform*>(UnwrapSelf(self));
}
} // namespace

MonoObject* Transform_get_parent(MonoObject* self)
{
    return GetManagedWrapper(UnwrapTransform(self).GetParent());
}

void Transform_set_parent(MonoObject* self, MonoObject* value)
{
    // A destroyed transform, or an object of another class, detaches like null does.
    Transform* parent = static_cast<Transform*>(ResolveOptionalArgument(value, ClassID::Transform));
    UnwrapTransform(self).SetParent(parent, true);
}

void Transform_INTERNAL_CALL_LookAt(MonoObject* self, Vector3f* worldPosition, Vector3f* worldUp)
{
    Transform& transform = UnwrapTransform(self);
    const Vector3f forward = *worldPosition - transform.GetPosition();
    Quaternionf rotation = Quaternionf::identity();
    if (LookRotationToQuaternion(forward, *worldUp, &rotation))
    {
        transform.SetRotation(rotation);
        return;
    }
    // The up vector is parallel to the direction: turn the z axis onto it by the shortest arc.
    const float distance = Magnitude(forward);
    if (distance > kLookAtMinimumDistance)
    {
        Matrix3x3f turn;
        turn.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), forward / distance);
        transform.SetRotation(QuaternionFromMatrix3x3(turn));
    }
}

MonoObject* Transform_get_root(MonoObject* self)
{
    return GetManagedWrapper(&UnwrapTransform(self).GetRoot());
}

int32_t Transform_get_childCount(MonoObject* self)
{
    return UnwrapTransform(self).GetChildrenCount();
}

void Transform_DetachChildren(MonoObject* self)
{
    Transform& transform = UnwrapTransform(self);
    // Each detach takes the first child out of the list. A child that cannot be resolved or
    // refuses to move would stay first for ever, so the walk ends there.
    while (transform.GetChildrenCount() > 0)
    {
        Transform* child = transform.GetChild(0);
        if (child == nullptr || !child->SetParent(nullptr, true))
            break;
    }
}

MonoObject* Transform_Find(MonoObject* self, MonoString* name)
{
    Transform& transform = UnwrapTransform(self);
    return GetManagedWrapper(transform.FindChildByPath(ManagedStringToStdString(name).c_str()));
}

ScriptingBool Transform_IsChildOf(MonoObject* self, MonoObject* parent)
{
    const Transform* ancestor = static_cast<Transform*>(UnwrapRequiredArgument(parent));
    return ToScriptingBool(IsTransformChildOf(&UnwrapTransform(self), ancestor));
}

MonoObject* Transform_GetChild(MonoObject* self, int32_t index)
{
    Transform& transform = UnwrapTransform(self);
    if (index < 0 || index >= transform.GetChildrenCount())
        RaiseQuarnException("Transform child out of bounds");
    return GetManagedWrapper(transform.GetChild(index));
}
