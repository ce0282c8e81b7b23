// The GameObject members: creation, components by type and name, the component shortcuts,
// layer, tag and activation, searches by tag and path, and messages to the scripts of a game
// object and its hierarchy.

#include "Runtime/Export/GameObjectBindings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationSampling.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/CreatePrimitive.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ScriptingExportUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Serves the GameObject calls of scripts: it unwraps the managed receiver, works on the native
// object and wraps what comes back. The component getters share WrapFirstComponentOfClass and
// differ only in the class ID they pass. The tag members go through StringToTagChecked and
// GetTagNameChecked, which translate between names and numbers and raise when there is no match.
// Since a raise skips C++ destructors, those two leave their string work to helpers that have
// returned before it happens.
GameObject& UnwrapGameObject(MonoObject* self)
{
    return *static_cast<GameObject*>(UnwrapSelf(self));
}

// The tag number, or -1 with the name copied into the buffer for the message. The strings die
// with this frame, before the caller raises.
int LookUpTag(MonoString* tagName, char* nameBuffer, size_t bufferSize)
{
    const std::string name = ManagedStringToStdString(tagName);
    const int tag = TagNameToIndex(name);
    // The buffer is written only on failure, so the caller may read it only after a negative
    // result. A name too long for it is cut, leaving room for the terminating zero.
    if (tag < 0)
        std::snprintf(nameBuffer, bufferSize, "%s", name.c_str());
    return tag;
}

// Null when the tag number has no name.
MonoString* TagNameOrNull(const GameObject& gameObject)
{
    const std::string name = TagIndexToName(gameObject.GetTag());
    return name.empty() ? nullptr : CreateManagedStringFromStdString(name);
}

// The game object's instance ID goes along with the message, which ties the error to that object.
void LogNotSupported(const char* message, const GameObject& gameObject)
{
    LogMessageFromString(message, 0, kBaseClassModuleSourcePath, 0, kLogModeError, gameObject.GetInstanceID());
}
} // namespace

// Returns only for a defined tag, so callers need no test for a negative number. The name is kept
// in a plain array because this frame is left by the raise, and a std::string in it would never be
// destroyed.
int StringToTagChecked(MonoString* tagName)
{
    char name[kManagedExceptionMessageBufferSize];
    const int tag = LookUpTag(tagName, name, sizeof(name));
    if (tag < 0)
        RaiseQuarnException("Tag: %s is not defined!", name);
    return tag;
}

// A game object stores only the tag's number, so it can carry one that has no name; that case
// raises instead of returning null to the script.
MonoString* GetTagNameChecked(const GameObject& gameObject)
{
    MonoString* name = TagNameOrNull(gameObject);
    if (name == nullptr)
        RaiseQuarnException("GameObject has undefined tag!");
    return name;
}

// The component getters below all end here, so a change to the lookup or the wrapping reaches
// every one of them.
MonoObject* WrapFirstComponentOfClass(GameObject& gameObject, int32_t classID)
{
    // `transform` is the member scripts use most, often every frame: the game object keeps it.
    Component* component = classID == ClassID::Transform ? gameObject.GetTransformComponent()
                                                         : gameObject.FindComponentOfClass(classID);
    return GetManagedWrapper(component);
}

MonoObject* GameObject_CreatePrimitive(int32_t type)
{
    return GetManagedWrapper(CreatePrimitive(type));
}

ScriptingBool GameObject_get_isStatic(MonoObject* self)
{
    // Static batching is decided when a game is built; at run time no game object is static.
    UnwrapSelf(self);
    return ToScriptingBool(false);
}

// The value is dropped, in keeping with the getter, which answers false whatever was set. The
// receiver is still unwrapped, as in the other members.
void GameObject_set_isStatic(MonoObject* self, ScriptingBool value)
{
    (void)value;
    UnwrapSelf(self);
}

MonoObject* GameObject_get_transform(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Transform);
}

MonoObject* GameObject_get_rigidbody(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Rigidbody);
}

MonoObject* GameObject_get_camera(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Camera);
}

MonoObject* GameObject_get_light(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Light);
}

MonoObject* GameObject_get_animation(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Animation);
}

MonoObject* GameObject_get_constantForce(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::ConstantForce);
}

MonoObject* GameObject_get_renderer(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Renderer);
}

MonoObject* GameObject_get_audio(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::AudioSource);
}

MonoObject* GameObject_get_guiText(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::GUIText);
}

MonoObject* GameObject_get_networkView(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::NetworkView);
}

MonoObject* GameObject_get_guiElement(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::GUIElement);
}

MonoObject* GameObject_get_guiTexture(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::GUITexture);
}

MonoObject* GameObject_get_collider(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::Collider);
}

MonoObject* GameObject_get_hingeJoint(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::HingeJoint);
}

MonoObject* GameObject_get_particleEmitter(MonoObject* self)
{
    return WrapFirstComponentOfClass(UnwrapGameObject(self), ClassID::ParticleEmitter);
}

int32_t GameObject_get_layer(MonoObject* self)
{
    return static_cast<int32_t>(UnwrapGameObject(self).GetLayer());
}

void GameObject_set_active(MonoObject* self, ScriptingBool value)
{
    GameObject& gameObject = UnwrapGameObject(self);
    if (FromScriptingBool(value))
        gameObject.Activate();
    else
        gameObject.Deactivate(kNormalDeactivate);
}

MonoString* GameObject_get_tag(MonoObject* self)
{
    return GetTagNameChecked(UnwrapGameObject(self));
}

// The name is translated before SetTag is called, so an undefined tag raises and leaves the game
// object with its old one.
void GameObject_set_tag(MonoObject* self, MonoString* value)
{
    GameObject& gameObject = UnwrapGameObject(self);
    gameObject.SetTag(StringToTagChecked(value));
}

// Compares tag numbers, not strings. An undefined name raises rather than answering false, so a
// script cannot use this to probe whether a tag exists.
ScriptingBool GameObject_CompareTag(MonoObject* self, MonoString* tag)
{
    GameObject& gameObject = UnwrapGameObject(self);
    return ToScriptingBool(StringToTagChecked(tag) == gameObject.GetTag());
}

MonoObject* GameObject_FindGameObjectWithTag(MonoString* tag)
{
    return GetManagedWrapper(FindGameObjectWithTag(StringToTagChecked(tag)));
}

MonoArray* GameObject_FindGameObjectsWithTag(MonoString* tag)
{
    // Must come before the vectors: an undefined tag raises here, and a raise would skip their
    // destructors and leak their memory.
    const int tagNumber = StringToTagChecked(tag);
    std::vector<GameObject*> gameObjects;
    FindGameObjectsWithTag(tagNumber, gameObjects);
    // A vector of GameObject pointers cannot be passed as an array of Object pointers, so each
    // pointer is converted into a second vector.
    std::vector<Object*> objects(gameObjects.begin(), gameObjects.end());
    // With no match the size passed is 0. The class ID names the element type, as the pointers
    // themselves are only typed as Object.
    return CreateManagedObjectArray(objects.data(), objects.size(), ClassID::GameObject);
}

// No option makes a missing receiver an error: a script learns nothing of one.
void GameObject_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    (void)options;
    ScriptingSendMessageUpwards(UnwrapGameObject(self), methodName, value);
}

void GameObject_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value, int32_t options)
{
    (void)options;
    // The method name and the value are passed on still in managed form; nothing is converted
    // here.
    ScriptingSendMessage(UnwrapGameObject(self), methodName, value);
}

void GameObject_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* parameter, int32_t options)
{
    (void)options;
    ScriptingBroadcastMessage(UnwrapGameObject(self), methodName, parameter);
}

// The managed object exists already when this is called, so the new native object is linked to it
// instead of getting a wrapper of its own. If creation gives null, nothing is linked.
void GameObject_Internal_CreateGameObject(MonoObject* mono, MonoString* name)
{
    if (GameObject* gameObject = CreateGameObjectForScript(name))
        LinkManagedWrapper(mono, gameObject);
}

void GameObject_SampleAnimation(MonoObject* self, MonoObject* animation, float time)
{
    // The clip is unwrapped before the receiver, so when both are bad the argument's failure comes
    // first. An object of another class makes the cast give null, and the call then samples
    // nothing.
    AnimationClip* clip = DynamicObjectCast<AnimationClip>(UnwrapRequiredArgument(animation));
    GameObject& gameObject = UnwrapGameObject(self);
    // The wrap mode is the clip's own; the script supplies only the time.
    if (clip != nullptr)
        SampleAnimationOnGameObject(gameObject, *clip, time, clip->GetWrapMode());
}

// Plays nothing and ignores the argument; the receiver is unwrapped only because the error message
// carries its instance ID.
void GameObject_PlayAnimation(MonoObject* self, MonoObject* animation)
{
    (void)animation;
    LogNotSupported("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();",
                    UnwrapGameObject(self));
}

// Stops nothing; like GameObject_PlayAnimation it only logs an error for the receiver.
void GameObject_StopAnimation(MonoObject* self)
{
    LogNotSupported("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();",
                    UnwrapGameObject(self));
}

// The name is treated as a path and matched against active transforms only; the result is the game
// object of the transform found, or null.
MonoObject* GameObject_Find(MonoString* name)
{
    // The temporary string lives until the end of this statement, so the pointer from c_str() is
    // valid during the search but must not be kept after it.
    Transform* transform = FindActiveTransformWithPath(ManagedStringToStdString(name).c_str());
    return transform != nullptr ? GetManagedWrapper(transform->GetGameObjectPtr()) : nullptr;
}
