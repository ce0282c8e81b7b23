#include "Runtime/BaseClasses/TaggedObjectPtr.h"

#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
int32_t UnresolvedInstanceID(uintptr_t word)
{
    return static_cast<int32_t>(static_cast<uint32_t>(word & ~static_cast<uintptr_t>(1)));
}
} // namespace

Object* TaggedObjectPtr::Resolve()
{
    if ((m_Word & 1u) == 0)
        return reinterpret_cast<Object*>(m_Word);

    const int32_t instanceID = UnresolvedInstanceID(m_Word);
    Object* object = nullptr;
    if (instanceID != 0)
    {
        object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            object = LoadObjectForInstanceID(instanceID);
    }
    m_Word = reinterpret_cast<uintptr_t>(object);
    return object;
}

int32_t TaggedObjectPtr::GetInstanceID() const
{
    if ((m_Word & 1u) != 0)
        return UnresolvedInstanceID(m_Word);
    if (m_Word == 0)
        return 0;
    return reinterpret_cast<const Object*>(m_Word)->GetInstanceID();
}
