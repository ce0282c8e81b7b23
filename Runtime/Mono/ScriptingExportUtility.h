#pragma once

// The work behind the script bindings that need more than a lookup: adding components by name or
// managed type, creating scriptable objects, finding components and objects by managed type,
// calling script methods by name (SendMessage and its two walks of the hierarchy), scheduling
// destruction, comparing managed object references and fetching built-in resources. The internal
// calls stay thin and call these.
//
// A managed type is a *script type* when its class is not from the engine's own assembly (the
// MonoManager's first image) or derives from the managed MonoBehaviour class; it is an *engine
// type* otherwise and stands for the registered engine class of the same name. Component lists
// are walked in order and their entries resolved (loaded on demand) as they are visited.
//
// Failures are logged and answered with null, false or nothing; nothing here raises a managed
// exception. Main thread only, inside a call from managed code.

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

class GameObject;
class MonoScript;
class Object;

// ---- Adding components ----

// The component or script named by the string, added through the game-object utility; its
// wrapper (a script's managed instance). On failure the utility's reason is logged (log type) with
// the game object's instance ID and null returned.
MonoObject* AddComponentByName(GameObject& gameObject, MonoString* className);
// The engine class or the script class of the type (a script gets its MonoScript, made for the
// class when none exists). Null, silently, for a null type; otherwise as AddComponentByName.
MonoObject* AddComponentByType(GameObject& gameObject, MonoReflectionType* type);

// ---- Scriptable objects ----

// A new scriptable object of the script with that class name, awake (OnEnable and Awake ran);
// null with an error when there is no such script, it is no ScriptableObject or has no class.
MonoObject* CreateScriptableObjectByName(MonoString* className);
// The same for the type's class (FindScriptForCreateInstance).
MonoObject* CreateScriptableObjectByType(MonoReflectionType* type);
// Runs inside every ScriptableObject constructor: nothing when the engine made the object; a
// script that wrote `new` gets a warning and the object is made into a working instance.
void CreateScriptableObjectFromConstructor(MonoObject* self);
// The MonoScript of a scriptable-object class (kind 1 or 3) with a compiled class; null with an
// error otherwise (also for a null class).
MonoScript* FindScriptForCreateInstance(MonoClass* scriptClass);

// ---- Built-in resources, game objects and references ----

// The built-in resource of the type's engine class with that file name, when its wrapper is of the
// type (or derived); else null.
MonoObject* GetBuiltinResourceOfType(MonoReflectionType* type, MonoString* path);
// A new active game object with a Transform, named by the string ("New Game Object" for null). The
// binding links the managed object.
GameObject* CreateGameObjectForScript(MonoString* name);
// Whether two managed references name the same engine object. A reference counts as null when it
// is null, or when its cached pointer is empty and no object (loaded on demand) has its ID; two
// null references are equal.
bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);

// ---- Finding components and objects ----

// The first component of a registered component class of that name, else the first script
// behaviour whose instance's class is (or derives from, or implements) the named script's class.
MonoObject* GetComponentByName(GameObject& gameObject, MonoString* typeName);
// The first component matching the type (engine type: class derived from it; script type: a
// behaviour whose script class derives from or implements it); its wrapper, or null.
MonoObject* GetComponentOfManagedType(GameObject& gameObject, MonoReflectionType* type);
// Every matching component's wrapper, in component order, in an array of the managed Component
// class, or of the type's class when `typedArray` is set. Null for a null type; empty when none.
// An engine type that a script behaviour derives from (Component, Behaviour) lists a behaviour
// whose script class is missing as a null element.
MonoArray* GetComponentsOfManagedType(GameObject& gameObject, MonoReflectionType* type, bool typedArray);

enum FindObjectsMode
{
    kFindAllObjects = 0,                // Object.FindObjectsOfTypeIncludingAssets
    kFindSceneObjects = 1,              // Object.FindObjectsOfType, FindSceneObjectsOfType
    kFindAllObjectsIncludingHidden = 2, // Resources.FindObjectsOfTypeAll: hide flag 4 too
};
// The wrappers of every live object of the type's engine class (or derived), in ascending
// instance-ID order, in an array of the type's class; script objects only when their class is of
// the type. Null with an error for a null type or one that stands for no engine class.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int mode);

// ---- Calling script methods by name ----

// Calls the method of that name on every script behaviour (class 114, enabled or not) of an active
// game object, with the value as its argument; a coroutine result starts a coroutine. True when
// some behaviour had the method; false, calling nothing, for an inactive game object. The
// receivers are the behaviours the object has when the call starts: one removed by an earlier
// receiver is skipped, one added meanwhile is not called.
bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, MonoObject* value);
// The managed name is converted to UTF-8 for the call. SendMessage: the game object alone;
// SendMessageUpwards: then each ancestor's game object up to the root; BroadcastMessage: then each
// child's, depth first. True when any game object had a receiver.
bool ScriptingSendMessage(GameObject& gameObject, MonoString* methodName, MonoObject* value);
bool ScriptingSendMessageUpwards(GameObject& gameObject, MonoString* methodName, MonoObject* value);
bool ScriptingBroadcastMessage(GameObject& gameObject, MonoString* methodName, MonoObject* value);

// ---- Destruction ----

// Object.Destroy: with a delay of 0 or less a behaviour is disabled at once (a game object: the
// behaviours of it and of its direct children), so they miss the rest of the frame; the object
// goes in the delayed-call pass after the delay. Nothing for ID 0 or an object that cannot be
// found or loaded.
void ScheduleObjectDestruction(int32_t instanceID, float delay);
// Object.DestroyImmediate; assets are not destroyed through this path.
void DestroyImmediateForScript(Object* object);
