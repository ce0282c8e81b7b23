/*
 * Decides which native objects satisfy a load that names a managed type. The query answers for one
 * object or for a game object's component, and the two match functions ask it in that order: one
 * stops at the first hit, the other collects both.
 */
#include "Runtime/Export/ManagedTypeResourceQuery.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingExportUtility.h"

bool ManagedTypeResourceQuery::IsOfType(Object& object) const
{
    MonoObject* wrapper = GetManagedWrapper(&object);
    // An object without a wrapper has no managed class to compare, so it does not match.
    return wrapper != nullptr && mono_class_is_subclass_of(mono_object_get_class(wrapper), m_Class, 1);
}

Object* ManagedTypeResourceQuery::FindComponentOfType(GameObject& gameObject) const
{
    return ResolveWrapper(GetComponentOfManagedType(gameObject, m_Type));
}

Object* FindFirstMatch(Object& object, const ResourceTypeQuery& query)
{
    if (query.IsOfType(object))
        return &object;
    if (GameObject* gameObject = DynamicObjectCast<GameObject>(&object))
        return query.FindComponentOfType(*gameObject);
    return nullptr;
}

void AppendMatches(Object& object, const ResourceTypeQuery& query, std::vector<Object*>& matches)
{
    if (query.IsOfType(object))
        matches.push_back(&object);
    // This is no else branch: with a base type shared by game objects and components, one game
    // object can add two entries.
    if (GameObject* gameObject = DynamicObjectCast<GameObject>(&object))
    {
        if (Object* component = query.FindComponentOfType(*gameObject))
            matches.push_back(component);
    }
}

MonoClass* RequiredTypeClass(MonoReflectionType* type)
{
    MonoClass* managedClass = type != nullptr ? GetClassFromManagedType(type) : nullptr;
    // The raise does not return, so callers can use the result without a null check.
    if (managedClass == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return managedClass;
}
