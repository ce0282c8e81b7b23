// The Component members: what the same-named GameObject members do, on the component's game
// object. Without a game object they raise QuarnException "The component is not attached to any
// game object!", except gameObject and active, which answer null and false.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/GameObjectBindings.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ScriptingExportUtility.h"

namespace
{
// Script calls arrive here with the managed wrapper, which is turned into the native component and
// then into the game object that owns it. Apart from Component_get_gameObject, the entry points
// take that second step through GetGameObjectChecked, so the missing-object error is raised in one
// place and the code after it works with a plain reference. The work itself is left to helpers and
// GameObject methods that take the game object. Nothing is kept between calls.
Component& UnwrapComponent(MonoObject* self)
{
    return *static_cast<Component*>(UnwrapSelf(self));
}

// Callers use the returned reference without a null test. That rests on the raise leaving the
// function, since the return below dereferences the pointer.
GameObject& GetGameObjectChecked(MonoObject* self)
{
    GameObject* gameObject = UnwrapComponent(self).GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseQuarnException("The component is not attached to any game object!");
    return *gameObject;
}

MonoObject* WrapFirstComponentOfClass(MonoObject* self, int32_t classID)
{
    // The GameObject argument selects the shared overload of the same name, so this is not a
    // recursion.
    return WrapFirstComponentOfClass(GetGameObjectChecked(self), classID);
}
} // namespace

MonoObject* Component_get_transform(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Transform);
}

MonoObject* Component_get_rigidbody(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Rigidbody);
}

MonoObject* Component_get_camera(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Camera);
}

MonoObject* Component_get_light(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Light);
}

MonoObject* Component_get_animation(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Animation);
}

MonoObject* Component_get_constantForce(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::ConstantForce);
}

MonoObject* Component_get_renderer(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Renderer);
}

MonoObject* Component_get_audio(MonoObject* self)
{
    // The property and the class differ in name here: audio looks for an AudioSource.
    return WrapFirstComponentOfClass(self, ClassID::AudioSource);
}

MonoObject* Component_get_guiText(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::GUIText);
}

MonoObject* Component_get_networkView(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::NetworkView);
}

MonoObject* Component_get_guiElement(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::GUIElement);
}

MonoObject* Component_get_guiTexture(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::GUITexture);
}

MonoObject* Component_get_collider(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::Collider);
}

MonoObject* Component_get_hingeJoint(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::HingeJoint);
}

MonoObject* Component_get_particleEmitter(MonoObject* self)
{
    return WrapFirstComponentOfClass(self, ClassID::ParticleEmitter);
}

MonoObject* Component_get_gameObject(MonoObject* self)
{
    // The pointer goes on unchecked, null included, because a detached component has to answer
    // null here instead of raising.
    return GetManagedWrapper(UnwrapComponent(self).GetGameObjectPtr());
}

MonoObject* Component_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentOfManagedType(GetGameObjectChecked(self), type);
}

MonoArray* Component_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    // The last argument is the only difference from Component_GetComponentsWithCorrectReturnType,
    // which passes true.
    return GetComponentsOfManagedType(GetGameObjectChecked(self), type, false);
}

MonoArray* Component_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
    return GetComponentsOfManagedType(GetGameObjectChecked(self), type, true);
}

// Switches the whole game object, and with it the component's siblings, not this component alone.
// The object is fetched before the value is looked at, so a detached component raises for true and
// false alike.
void Component_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject& gameObject = GetGameObjectChecked(self);
    if (FromScriptingBool(value))
        gameObject.Activate();
    else
        gameObject.Deactivate(kNormalDeactivate);
}

MonoString* Component_get_tag(MonoObject* self)
{
    return GetTagNameChecked(GetGameObjectChecked(self));
}

void Component_set_tag(MonoObject* self, MonoString* value)
{
    // Fetched in its own statement so that a detached component is reported before the tag string
    // is examined.
    GameObject& gameObject = GetGameObjectChecked(self);
    gameObject.SetTag(StringToTagChecked(value));
}

ScriptingBool Component_CompareTag(MonoObject* self, MonoString* tag)
{
    // The operands of == have no fixed evaluation order. Fetching the game object first settles
    // which error a script sees when the component is detached and the tag is bad too.
    GameObject& gameObject = GetGameObjectChecked(self);
    return ToScriptingBool(StringToTagChecked(tag) == gameObject.GetTag());
}

void Component_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    (void)options;
    ScriptingSendMessageUpwards(GetGameObjectChecked(self), methodName, value);
}

void Component_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    (void)options;
    ScriptingSendMessage(GetGameObjectChecked(self), methodName, value);
}

void Component_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* parameter, int32_t options)
{
    (void)options;
    ScriptingBroadcastMessage(GetGameObjectChecked(self), methodName, parameter);
}
