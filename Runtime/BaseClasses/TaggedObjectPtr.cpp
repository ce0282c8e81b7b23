/*
 * Turns a stored instance ID into an object address on first use and writes the answer back into
 * the same word, so later calls take the early return. ResolveChecked adds a class test on top of
 * Resolve, while GetInstanceID reads either form of the word without changing it.
 */
#include "Runtime/BaseClasses/TaggedObjectPtr.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
int32_t UnresolvedInstanceID(uintptr_t word)
{
    // Clears just the tag bit: the word for ID 4 is 5 and comes back as 4. The step through
    // uint32_t drops the upper half of a 64-bit word, so a negative ID, stored zero-extended,
    // regains its sign.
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

Object* TaggedObjectPtr::ResolveChecked(int32_t expectedClassID, const Object& holder, const char* fieldName)
{
    Object* object = Resolve();
    if (object == nullptr || object->InheritsFrom(expectedClassID))
        return object;
    // Dropped before logging: naming the holder may resolve this very reference again.
    SetObject(nullptr);
    ErrorStringObject(FormatString("The reference '%s' of %s '%s' refers to an object of class %s, which is not a %s. "
                                   "The reference is dropped.",
                                   fieldName, holder.GetClassName(), holder.GetName(), object->GetClassName(),
                                   GetClassNameForID(expectedClassID)),
                      holder.GetInstanceID());
    return nullptr;
}

int32_t TaggedObjectPtr::GetInstanceID() const
{
    if ((m_Word & 1u) != 0)
        return UnresolvedInstanceID(m_Word);
    if (m_Word == 0)
        return 0;
    return reinterpret_cast<const Object*>(m_Word)->GetInstanceID();
}
