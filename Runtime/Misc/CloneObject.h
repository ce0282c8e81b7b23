#pragma once

// Deep copies of objects: a single asset, a component, or a whole game-object hierarchy with all
// its components.
//
// Each source is written with the binary writer and read back into a new object of the same class,
// so every serialized field is copied exactly as it would be saved. References between the copied
// objects are then redirected to the copies; references to anything outside the copied set (shared
// assets, objects outside the hierarchy) keep pointing where the source's did. The copies are woken
// as if they had just been created at run time.
//
// Cloning a component or a game object with a Transform copies the game object's whole hierarchy
// below it (not its parent): the copy's root has no parent. A game object without a Transform is
// copied with its components.
//
// Main thread only. Only the creation of the copies holds the instance-ID map lock, so the whole
// set of new instance IDs is assigned in one critical section.

#include <cstdint>
#include <utility>
#include <vector>

class Object;
class Transform;
struct Quaternionf;
struct Vector3f;

// Pairs (source's instance ID, clone's instance ID), sorted by the source's ID once complete.
typedef std::vector<std::pair<int32_t, int32_t>> CloneMap;

// The copy, named with "(Clone)" appended and woken; null (logged) for a null source or when no
// copy could be made (a class that cannot be created, an object its hierarchy reaches twice).
Object* CloneObject(Object* source);

// As CloneObject, then the copy's Transform (the game object's, for a component) is placed at the
// world position and rotation.
Object* InstantiateObject(Object* source, const Vector3f& position, const Quaternionf& rotation);

// InstantiateObject without the wake-up: the caller wakes the copies later with
// AwakeAndActivateClonedObjects on the map. Until then the copied game objects are flagged active
// without being in the active lists.
Object* InstantiateObjectNoAwake(Object* source, const Vector3f& position, const Quaternionf& rotation,
                                 CloneMap& cloneMap);

// Clears each copy's hide flags and wakes the copies as created at run time, kinds in the wake
// queue's order and map order within a kind.
void AwakeAndActivateClonedObjects(const CloneMap& cloneMap);

// The copy without name, placement or wake-up; the map receives every (source, copy) pair. Null
// for a null source, when any copy cannot be created, or for a component its game object does not
// list (then no copy is left behind and the map is empty).
Object* CloneObjectImpl(Object* source, CloneMap& cloneMap);

// The objects a clone of the source copies, in copy order: the source alone when it belongs to no
// game object; otherwise the game object's hierarchy (CollectHierarchyToClone) when it has a
// Transform, else the game object and its components. False when the hierarchy refuses.
bool CollectObjectsToClone(Object* source, std::vector<Object*>& objects);

// Pre-order walk: the transform's game object, its components in component order (the transform
// among them), then each child's hierarchy in child order. It ends on any stored graph: only
// children that name their lister as parent are followed, above a parent chain made to end
// (Transform::GetChild). An object reached twice (data the repair has not seen) refuses the whole
// clone: false, with one error naming the object.
bool CollectHierarchyToClone(Transform& transform, std::vector<Object*>& objects);

// Creates an object of the same class for each object to clone, with new instance IDs assigned
// under one hold of the map lock, and fills the sorted map. False (nothing created) when a class
// produces no object or the objects to clone refuse (CollectObjectsToClone).
bool CollectAndProduceClonedObjects(Object* source, CloneMap& cloneMap);
bool ProduceClonedObjects(const std::vector<Object*>& objects, CloneMap& cloneMap);
