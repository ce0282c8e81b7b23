#pragma once

// A load by path or name that asks for a managed type: an asset matches when its wrapper's class is
// the requested class or derives from it (interfaces included), and a game object also offers its
// first component of the type. Used by the Resources and AssetBundle loads.
//
// Main thread, inside a call from managed code.

#include <vector>

#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoTypes.h"

class ManagedTypeResourceQuery : public ResourceTypeQuery
{
public:
    // Both must not be null: the bindings raise for a null type before they ask.
    ManagedTypeResourceQuery(MonoReflectionType* type, MonoClass* managedClass)
        : m_Type(type), m_Class(managedClass)
    {
    }

    bool IsOfType(Object& object) const override;
    Object* FindComponentOfType(GameObject& gameObject) const override;

private:
    MonoReflectionType* m_Type;
    MonoClass* m_Class;
};

// The class of the type a load asks for. A null type (or one without a class) raises
// NullReferenceException before anything else is looked at, so a dead receiver and a null type
// report the same way whatever the order of the mistakes; it does not return then.
MonoClass* RequiredTypeClass(MonoReflectionType* type);

// The first match of the object, as a load by path takes it: the object itself when it is of the
// type, else (for a game object) its component of the type; null when neither.
Object* FindFirstMatch(Object& object, const ResourceTypeQuery& query);
// Every match of the object, as the loads of a whole folder or bundle collect them: the object
// when it is of the type, then (for a game object) its component of the type.
void AppendMatches(Object& object, const ResourceTypeQuery& query, std::vector<Object*>& matches);
