#pragma once

// A persistent reference to an object of class T: the target's instance ID, 0 for null. It names
// objects that are not loaded yet; dereferencing finds the target in the instance-ID map and
// otherwise loads it from its file (positive IDs only). Dereferencing with loading belongs to
// the main thread; other threads use InstanceIDToObjectThreadSafe.

#include <cstdint>
#include <string>

#include "Runtime/BaseClasses/BaseObject.h"

template <class T>
class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    explicit PPtr(int32_t instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}

    PPtr& operator=(const T* object)
    {
        m_InstanceID = object != nullptr ? object->GetInstanceID() : 0;
        return *this;
    }

    int32_t GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int32_t instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    // The target whatever its class, or null.
    Object* Resolve() const
    {
        if (m_InstanceID == 0)
            return nullptr;
        Object* object = FindObjectByInstanceID(m_InstanceID);
        return object != nullptr ? object : LoadObjectForInstanceID(m_InstanceID);
    }

    // The target when its class is T or derives from T, else null. The typed accessors below go
    // through it: IDs come from files and scripts, and a reference to an object of another class
    // must not turn into a mistyped pointer.
    T* ResolveChecked() const { return DynamicObjectCast<T>(Resolve()); }

    operator T*() const { return ResolveChecked(); }
    T* operator->() const { return ResolveChecked(); }
    T& operator*() const { return *ResolveChecked(); }

    bool operator==(const PPtr& other) const { return m_InstanceID == other.m_InstanceID; }
    bool operator!=(const PPtr& other) const { return m_InstanceID != other.m_InstanceID; }
    bool operator<(const PPtr& other) const { return m_InstanceID < other.m_InstanceID; }

    // A reference transfers its instance ID: in file form as (m_FileID, m_PathID), in memory form
    // as the ID, and under reference remapping it is offered to the remapping functor.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferReferenceData(m_InstanceID);
    }

    // "PPtr<" + T's class name + ">", the type name of the reference in type trees.
    static const char* GetTypeString()
    {
        static const std::string typeString = std::string("PPtr<") + T::GetClassNameStatic() + ">";
        return typeString.c_str();
    }

private:
    int32_t m_InstanceID;
};
