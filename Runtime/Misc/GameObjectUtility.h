#pragma once

// Assembling and dismantling game objects: adding components by class, by name or as scripts
// under the requirement rules (ComponentRequirement.h), creating game objects with a list of
// components, checking whether a component may be removed, destroying objects and whole
// hierarchies at once, finding game objects by tag and the main camera, sending a message to every
// active game object, and the text forms of components and objects.
//
// Failures return null or false. Functions that take an error text (null for none) empty it and
// write the reason of a refusal there; without one they refuse silently, except where noted.
// Script components need the scripting runtime's hooks (ScriptComponentHooks.h).
//
// Destruction is immediate, and callbacks run while it happens (DeactivateComponent,
// PrepareDestroy, the notification of a dying component). They may destroy further objects, the
// same ones again, or the object whose callback is running; every step looks objects up again by
// instance ID after a callback, and an object that some caller is still inside (ObjectInUseScope.h)
// is taken apart at once but freed only when that caller is done.
//
// Main thread only; DestroyGameObjectAndComponentsLocked also holds the instance-ID map lock for its
// whole run.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageArgument.h"

class Behaviour;
class Component;
class GameObject;
class MessageIdentifier;
class Object;
struct ScriptingClass;

// ---- Adding components and creating game objects ----

// Adds a component of the class, first adding the components it requires that the game object
// lacks, and checks the script for a script behaviour (class 114, `script` is its MonoScript).
// The game object keeps any required component that was added before a later step failed. A
// required component that cannot be added is logged as an error whether or not an error text was
// supplied, and the error text stays empty.
Component* AddComponent(GameObject& gameObject, int32_t classID, Object* script = nullptr,
                        std::string* error = nullptr);

// The class named (a leading "QuarnEngine." is ignored) when it is a component class, otherwise
// the script whose class has that name, as a script behaviour.
Component* AddComponentByName(GameObject& gameObject, const std::string& name, std::string* error = nullptr);

// AddComponentByName for each name, in order, up to the first null; each failure is logged as an
// error with its text.
void AddComponentsByName(GameObject& gameObject, std::initializer_list<const char*> names);

// Creates the component through the class registry, attaches it (which wakes it and sends
// "OnDidAddComponent"), binds a script behaviour to the script, then resets it again, resets it
// from its owner and wakes it as created at run time. No rule is checked. Null when the class
// produces no component, or when the component was destroyed by its own callbacks meanwhile.
Component* CreateAndAttachComponent(GameObject& gameObject, int32_t classID, Object* script,
                                    std::string* error = nullptr);

// A new active game object with a new run-time instance ID and the named components
// (AddComponentsByName). The second form gives it the hide flags before anything else. Null when
// no game object can be created, or when its components destroyed it while being added.
GameObject* CreateGameObject(const std::string& name, std::initializer_list<const char*> componentNames = {});
GameObject* CreateGameObjectWithHideFlags(const std::string& name, int hideFlags,
                                          std::initializer_list<const char*> componentNames = {});

// ResetToDefaults, ResetFromOwner, then AwakeAfterLoad with mode 0.
void ResetAndAwakeObject(Object& object);

// ---- Removing and destroying ----

// False, with the reason, for a Transform and for a component that another component of its game
// object needs and that no other component could stand in for; false without a reason for a
// component that is not in its game object's list.
bool CanRemoveComponent(Component& component, std::string* error = nullptr);

// Destroys the object now: a game object with its hierarchy, a component after CanRemoveComponent
// allows it (unless forced), any other object by deleting it. Null does nothing. Refused with an
// error while physics callbacks forbid it and for an object whose destruction has already begun.
void DestroyObjectImmediate(Object* object, bool forceComponentRemoval = false);

// Marks the game object and every descendant as being destroyed (deactivating them and preparing
// their components), detaches the game object from its parent and deletes the tree, children
// before parents, components before their game object.
void DestroyGameObjectHierarchy(GameObject& gameObject);

// For the collection of unused assets: under the instance-ID map lock, deletes the game object's
// loaded components and then the game object, without callbacks and without loading anything.
void DestroyGameObjectAndComponentsLocked(GameObject& gameObject);

// ---- Queries ----

// For any class but MonoBehaviour the game object's first component of the class; for
// MonoBehaviour the first script component whose managed object is of the script's class.
Component* FindComponentOfClassOrScript(GameObject& gameObject, int32_t classID, Object* script);

// Whether the component's managed class (its script's class for a script behaviour, else the
// class standing for its engine class) is the given class or derives from it.
bool IsComponentOfManagedClass(Component* component, ScriptingClass* managedClass);

// The object when its class is MonoBehaviour or derives from it, else null.
Behaviour* AsMonoBehaviour(Object* object);

// The first active game object with the tag, in the order the tagged list holds them; null when
// none.
GameObject* FindGameObjectWithTag(int tag);
// Appends every active game object with the tag, in list order.
void FindGameObjectsWithTag(int tag, std::vector<GameObject*>& gameObjects);

// The enabled Camera component of the first active game object tagged "MainCamera" (tag 5) that
// has one; null when none.
Behaviour* FindMainCamera();

// Sends the message to every game object that is active when the call starts, in ascending
// instance ID. Game objects that earlier receivers destroyed or deactivated are skipped.
void SendMessageToAllActiveGameObjects(const MessageIdentifier& message,
                                       const MessageArgument& argument = MessageArgument());

// "<script name> (Script)" for a script component with a script, otherwise the class name.
std::string GetComponentDisplayName(Component& component);

// "<name> (<type>)": the type is the script class's full name for a script behaviour (empty
// without one), "QuarnEngine." + the class name otherwise; "null" for no object.
std::string ObjectToString(Object* object);
